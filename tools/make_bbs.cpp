// make-bbs: writes a RemoteAccess 2.x BBS directory for the door from command-line settings
// (the BBS stand-in), for the demo and the end-to-end tests. See --help.

#include <array>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/bbs_standin.h"
#include "tests/tool_options.h"

namespace {

// Printed on standard output for --help and on standard error after a usage error. Parse does not
// read this text, so an option or default that changes has to be changed here as well.
constexpr const char* kUsage = R"(usage: make-bbs SYSTEM_DIR [options]

Writes the files RemoteAccess 2.x leaves for a door: Config.RA, Modem.RA, LIMITS.RA,
UserOn.BBS, Language.Ra and ENGLISH.RAL in SYSTEM_DIR, and EXITINFO.BBS and DorInfo1.Def
in SYSTEM_DIR (single-line) or in the node directory (--multi-line --node-dir). Paths
stored inside the files are DOS paths through the DOS_DRIVE_<X> mappings of this
environment; run the door with the same mappings.

Where:
  --node-dir DIR          the node's start directory for its drop files (multi-line;
                          default SYSTEM_DIR/NODE<n>)
  --poll-dir DIR          also write VRAAG.DAT there
  --system-path PATH      DOS path stored as the system directory (default: SYSTEM_DIR's)
The caller:
  --name TEXT             caller's name (default "John Doe")
  --handle TEXT           caller's handle
  --location TEXT         caller's location
  --speed N               connection speed in bit/s; 0 = local call (default 0)
  --ansi | --no-ansi      ANSI terminal (default on)
  --avatar                AVATAR terminal
  --no-clear-screens      caller does not want clear screens
  --rip                   RIP graphics on
  --error-free            error-free connection
  --time-limit N          minutes left in this call (default 60)
  --minutes-used N        minutes used today (default 0)
  --security N            security level (default 100)
  --download-limit N      download limit in kilobytes
  --flags LIST            user flags that are set, e.g. A3,B1,D8
  --language N            language number (default 1)
  --date-format N         1 DD-MM-YY, 2 MM-DD-YY, 3 YY-MM-DD, 4 DD-Mmm-YY
  --status-page N         status-line page 1..9, 10 = off (default 1)
  --screen-length N       screen length in lines (default 24)
  --wants-chat            the caller has paged the sysop
The system:
  --node N                node number (default 1)
  --multi-line            a multi-line system
  --com N                 COM port in DorInfo1.Def (default 0 local, 1 remote)
  --config-version N      Config.RA version, e.g. 0x200 (default) or 0x110
  --config-size N         write only the first N bytes of Config.RA
  --log-file PATH         DOS name of the BBS log ("*N" = node; default SYSTEM\RA.LOG)
  --short-log             short log line style
  --sysop-command N=TEXT  command for Alt-F<N> (N = 1..10)
  --no-dos-shell          switch the sysop's DOS shell key off
  --node-files-path PATH  DOS directory for the node files
  --text-files-path PATH  DOS directory of the display files
  --direct-video          write the local screen straight to video memory
  --page-state N          write PageStat.RA with N (1 paging hours, 2 off, 3 on)
  --limit LEVEL:MINUTES[:KB]  an access level; the first one replaces the defaults
  --other NODE:NAME[:LOCATION]  another node's caller in UserOn.BBS
  --not-on-line           no UserOn.BBS record for the caller
  --text N:COLOUR:TEXT    a text in language 1's .RAL file (added or replaced)
  --no-ral                do not write the .RAL file
The poll:
  --question TEXT         a question line; the first one replaces the default
  --answer [VOTES:]TEXT   an answer; the first one replaces the defaults
  --help                  this text
)";

// Base 0 lets the prefix choose the base for every numeric option: 0x200 is 512, and 010 is 8, not
// 10. Text left over after the number, or a value outside low to high, throws a UsageError that
// names the option.
long Number(const std::string& text, long low, long high, const std::string& option) {
  return OptionNumber(text, low, high, option, 0);
}

// "A3,B1": every letter A to D followed by a digit 1 to 8 sets that flag.
std::array<std::uint8_t, 4> Flags(const std::string& list) {
  std::array<std::uint8_t, 4> flags{};
  // Slides over the list one character at a time and looks at pairs, so separators are optional
  // and pairs that are no flag are skipped without an error. The bound i + 1 keeps the second
  // character of the pair inside the string.
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    char set = static_cast<char>(std::toupper(static_cast<unsigned char>(list[i])));
    char flag = list[i + 1];
    if (set >= 'A' && set <= 'D' && flag >= '1' && flag <= '8') {
      // One byte per letter, digit 1 in the lowest bit: "A3" sets bit 2 of flags[0] (value 4),
      // "D8" sets bit 7 of flags[3] (value 128). Naming a flag twice changes nothing.
      flags[set - 'A'] = static_cast<std::uint8_t>(flags[set - 'A'] | (1 << (flag - '1')));
    }
  }
  return flags;
}

// Cuts at the first parts - 1 separators only, so the last part may contain the separator itself:
// "5:Ann:Room 2:B" in 3 parts gives "5", "Ann" and "Room 2:B". With fewer separators the result is
// shorter, which callers check; it holds at least one part, even for empty text.
std::vector<std::string> Split(const std::string& text, char separator, std::size_t parts) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (out.size() + 1 < parts) {
    std::size_t at = text.find(separator, from);
    if (at == std::string::npos) break;
    out.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  out.push_back(text.substr(from));
  return out;
}

// Goes through the words once, from left to right, on top of the defaults in BbsSettings. A later
// word overrides an earlier one, so "--no-ansi --ansi" leaves ANSI on. Checks that need several
// settings together wait until after the loop.
bbs_standin::BbsSettings Parse(int argc, char** argv) {
  bbs_standin::BbsSettings s;
  // Limits, questions and answers come with defaults. The first option of a kind clears them and
  // sets its flag here; later ones of that kind add to the list.
  bool limits_given = false, questions_given = false, answers_given = false;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // Moves i on to the value, so the loop does not read that word as an option. The value may
    // itself start with "-", which lets --minutes-used take a negative number. The reference
    // option still names the option afterwards, because args does not change.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
      return args[++i];
    };
    // The ranges passed in fit the types the results are cast to, so the casts below lose nothing.
    // A new numeric option needs a range that fits its field.
    auto number = [&](long low, long high) { return Number(value(), low, high, option); };
    if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      // Ends the program from inside the parse, before anything is written. A wrong word ahead of
      // --help is still reported as an error first.
      std::exit(0);
    } else if (option.empty() || option[0] != '-') {
      // Every word that starts with "-" is an option: a mistyped one ("-name", "--nmae") is
      // an error, never a directory to write into.
      if (!s.system_dir.empty()) throw UsageError("more than one system directory");
      // Made absolute against the current directory; the directory need not exist yet for that.
      s.system_dir = std::filesystem::absolute(option).string();
    } else if (option == "--node-dir") {
      s.node_dir = std::filesystem::absolute(value()).string();
    } else if (option == "--poll-dir") {
      s.poll_dir = std::filesystem::absolute(value()).string();
    } else if (option == "--system-path") {
      // Kept as typed, unlike the directories above: this is a DOS path, and making it absolute on
      // the host would spoil it.
      s.system_path = value();
    } else if (option == "--name") {
      s.name = value();
    } else if (option == "--handle") {
      s.handle = value();
    } else if (option == "--location") {
      s.location = value();
    } else if (option == "--speed") {
      s.speed = static_cast<std::uint16_t>(number(0, 65535));
    } else if (option == "--ansi") {
      s.ansi = true;
    } else if (option == "--no-ansi") {
      s.ansi = false;
    } else if (option == "--avatar") {
      s.avatar = true;
    } else if (option == "--no-clear-screens") {
      s.clear_screens = false;
    } else if (option == "--rip") {
      s.rip = true;
    } else if (option == "--error-free") {
      s.error_free = true;
    } else if (option == "--time-limit") {
      s.time_limit = static_cast<std::uint16_t>(number(0, 65535));
    } else if (option == "--minutes-used") {
      s.minutes_used = static_cast<std::int16_t>(number(-32768, 32767));
    } else if (option == "--security") {
      s.security = static_cast<std::uint16_t>(number(0, 65535));
    } else if (option == "--download-limit") {
      s.download_limit = static_cast<std::uint16_t>(number(0, 65535));
    } else if (option == "--flags") {
      s.user_flags = Flags(value());
    } else if (option == "--language") {
      s.language = static_cast<std::uint8_t>(number(0, 255));
    } else if (option == "--date-format") {
      s.date_format = static_cast<std::uint8_t>(number(0, 255));
    } else if (option == "--status-page") {
      s.status_page = static_cast<std::uint8_t>(number(0, 255));
    } else if (option == "--screen-length") {
      s.screen_length = static_cast<std::uint16_t>(number(0, 65535));
    } else if (option == "--wants-chat") {
      s.wants_chat = true;
    } else if (option == "--node") {
      s.node = static_cast<std::uint8_t>(number(1, 255));
    } else if (option == "--multi-line") {
      s.multi_line = true;
    } else if (option == "--com") {
      s.com_port = static_cast<int>(number(0, 9));
    } else if (option == "--config-version") {
      s.config_version = static_cast<std::uint16_t>(number(0, 65535));
    } else if (option == "--config-size") {
      // Zero is allowed; more than config::kSize is a usage error.
      s.config_size = static_cast<std::size_t>(number(0, config::kSize));
    } else if (option == "--log-file") {
      s.log_file = value();
    } else if (option == "--short-log") {
      s.short_log_style = true;
    } else if (option == "--sysop-command") {
      // Only the first "=" splits, so the command may contain more of them.
      std::vector<std::string> parts = Split(value(), '=', 2);
      if (parts.size() != 2) throw UsageError("--sysop-command wants N=TEXT");
      // Keys count from 1 and the array from 0: "10=TEXT" fills entry 9. Giving the same key again
      // replaces its command.
      s.sysop_commands[Number(parts[0], 1, 10, option) - 1] = parts[1];
    } else if (option == "--no-dos-shell") {
      s.dos_shell = false;
    } else if (option == "--node-files-path") {
      s.node_files_path = value();
    } else if (option == "--text-files-path") {
      s.text_files_path = value();
    } else if (option == "--direct-video") {
      s.direct_video = true;
    } else if (option == "--page-state") {
      s.page_state = static_cast<int>(number(0, 255));
    } else if (option == "--limit") {
      std::vector<std::string> parts = Split(value(), ':', 3);
      if (parts.size() < 2) throw UsageError("--limit wants LEVEL:MINUTES[:KB]");
      if (!limits_given) s.limits.clear();
      limits_given = true;
      bbs_standin::LimitsLevel level;
      level.security = static_cast<std::uint16_t>(Number(parts[0], 0, 65535, option));
      level.minutes_per_day = static_cast<std::uint16_t>(Number(parts[1], 0, 65535, option));
      // Without the third part the download limit is 0. The one figure then goes into every entry
      // of level.download.
      auto kilobytes =
          static_cast<std::uint16_t>(parts.size() > 2 ? Number(parts[2], 0, 65535, option) : 0);
      level.download.fill(kilobytes);
      s.limits.push_back(level);
    } else if (option == "--other") {
      std::vector<std::string> parts = Split(value(), ':', 3);
      if (parts.size() < 2) throw UsageError("--other wants NODE:NAME[:LOCATION]");
      bbs_standin::OnLine other;
      other.node = static_cast<std::uint8_t>(Number(parts[0], 1, 255, option));
      other.name = parts[1];
      // The option has no field of its own for a handle, so the name serves as both.
      other.handle = parts[1];
      if (parts.size() > 2) other.location = parts[2];
      s.others.push_back(other);
    } else if (option == "--not-on-line") {
      s.caller_on_line = false;
    } else if (option == "--text") {
      std::vector<std::string> parts = Split(value(), ':', 3);
      if (parts.size() != 3) throw UsageError("--text wants N:COLOUR:TEXT");
      bbs_standin::RalText text{static_cast<std::uint16_t>(Number(parts[0], 1, 65535, option)),
                                static_cast<std::uint8_t>(Number(parts[1], 0, 255, option)),
                                parts[2]};
      auto& texts = s.languages.front().texts;
      // Removing an earlier text of the same number first keeps numbers unique: the last --text
      // for a number wins, over a default text as well, and moves to the end of the list.
      std::erase_if(texts, [&](const bbs_standin::RalText& t) { return t.number == text.number; });
      texts.push_back(text);
    } else if (option == "--no-ral") {
      s.languages.front().write_ral = false;
    } else if (option == "--question") {
      if (!questions_given) s.questions.clear();
      questions_given = true;
      s.questions.push_back(value());
    } else if (option == "--answer") {
      if (!answers_given) s.answers.clear();
      answers_given = true;
      std::string text = value();
      bbs_standin::PollAnswer answer{0, text};
      std::size_t colon = text.find(':');
      // A prefix counts as votes only if everything before the first colon is digits and there is
      // at least one: "12:Yes" gives 12 votes for "Yes", while "At 10:30" and ":Yes" stay whole
      // with 0 votes. An answer that itself starts with digits and a colon needs a vote count in
      // front, as in "0:10:30".
      if (colon != std::string::npos && colon > 0 &&
          text.find_first_not_of("0123456789") == colon) {
        // The upper bound is the largest 32-bit signed value; a higher count is a usage error, not
        // a wrapped number.
        answer.votes =
            static_cast<std::int32_t>(Number(text.substr(0, colon), 0, 2147483647, option));
        answer.text = text.substr(colon + 1);
      }
      s.answers.push_back(answer);
    } else {
      throw UsageError("unknown option " + option + " (make-bbs --help lists them)");
    }
  }
  if (s.system_dir.empty()) throw UsageError("no system directory given");
  // Built only now because --node may follow --multi-line: with /srv/bbs and --node 3, in either
  // order, the directory is /srv/bbs/NODE3. A directory from --node-dir is left alone, and without
  // --multi-line none is filled in.
  if (s.multi_line && s.node_dir.empty()) {
    s.node_dir = (std::filesystem::path(s.system_dir) / ("NODE" + std::to_string(s.node))).string();
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Comes before WriteBbs, since the DOS paths stored in the files depend on the drive mappings.
    dos::ReloadDriveMappings();
    // Parse returns before WriteBbs starts, so a mistake on the command line leaves no files
    // behind.
    bbs_standin::WriteBbs(Parse(argc, argv));
  } catch (const UsageError& error) {
    // UsageError is itself a std::exception, so its handler has to stand first. Status 2 means a
    // wrong command line and brings the usage text; other failures, such as one while writing,
    // give 1 and the message alone.
    std::cerr << "make-bbs: " << error.what() << "\n\n" << kUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "make-bbs: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
