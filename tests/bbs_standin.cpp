/*
 * Turns one BbsSettings into the files a RemoteAccess system leaves for a door, so that tests can
 * start the door without a BBS. The Build functions return the bytes of one file or record each,
 * and WriteBbs gathers most of them and puts them on disk through WriteHostFile. Binary records
 * are filled by field offset, while the text drop files give each value its meaning by line
 * position. Two kinds of path run side by side: host paths say where files are written, DOS paths
 * go inside the records for the door to read.
 */
#include "tests/bbs_standin.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/dos/dos.h"
#include "util/text.h"

namespace bbs_standin {
namespace {

constexpr const char* kCrLf = "\r\n";

std::string WithBackslash(const std::string& dos_path) {
  return DirWithBackslash(ShortText(dos_path)).str();
}

std::string Joined(const std::string& directory, const std::string& name) {
  return (std::filesystem::path(directory) / name).string();
}

// The smallest stored word S whose position S - (S shr 8) is the byte position wanted.
std::uint16_t StoredRalPosition(std::size_t position) {
  // The search starts at the position itself and climbs until the value fits, so it stops at the
  // smallest one. Position 255 is stored as 255, although 256 would decode to it too; position 256
  // fails with 256 (256 - 1 = 255) and is stored as 257.
  std::size_t stored = position;
  while (stored - (stored >> 8) != position) stored = position + (stored >> 8);
  // The check comes before the cast, which would silently drop the high bits. The last position
  // that fits is 65280, stored as 65535.
  if (stored > 0xFFFF) throw std::invalid_argument("a .RAL file passes 16-bit positions");
  auto word = static_cast<std::uint16_t>(stored);
  // Decoding with the shared ral::EntryPosition makes sure that this search and the reading side
  // agree on the formula.
  if (ral::EntryPosition(word) != position) throw std::logic_error(".RAL position");
  return word;
}

// Writes the low byte first, whatever the host's byte order. The two bytes must already be in the
// string; it does not grow.
void PutWord(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

}  // namespace

std::vector<LimitsLevel> DefaultLimits() {
  auto level = [](std::uint16_t security, std::uint16_t minutes, std::uint16_t k) {
    LimitsLevel entry;
    entry.security = security;
    entry.minutes_per_day = minutes;
    for (std::size_t i = 0; i < entry.download.size(); ++i) {
      // Each download limit in a level is 10 higher than the one before it (100, 110, 120 for
      // security 10), so a test can tell from the value which entry was read.
      entry.download[i] = static_cast<std::uint16_t>(k + 10 * i);
    }
    return entry;
  };
  return {level(10, 30, 100), level(50, 60, 500), level(100, 90, 1000), level(32000, 1440, 30000)};
}

Language DefaultLanguage() {
  Language language;
  // An entry is a text number, a colour and the text. The numbers have gaps, which BuildRal fills
  // with empty entries, and the twelve months follow each other from 384.
  language.texts = {
      {1, 15, "Y Yes"},
      {2, 15, "N No"},
      {40, 14, "minutes"},
      {64, 12, "Sorry, daily time limit exceeded -- call back tomorrow."},
      {65, 12, "WARNING -- Time remaining:"},
      {66, 12, "* User Inactivity Timeout, Disconnecting *"},
      {67, 12, "You are about to be disconnected for inactivity!"},
      {68, 14, "YN= Continue? [Yes/no/=]\xFF"},
      {72, 11, "The sysop has gone to DOS, please wait..."},
      {73, 11, "The sysop is back."},
      {258, 14, "Press (Enter) to continue:"},
      {384, 0, "Jan"},
      {385, 0, "Feb"},
      {386, 0, "Mar"},
      {387, 0, "Apr"},
      {388, 0, "May"},
      {389, 0, "Jun"},
      {390, 0, "Jul"},
      {391, 0, "Aug"},
      {392, 0, "Sep"},
      {393, 0, "Oct"},
      {394, 0, "Nov"},
      {395, 0, "Dec"},
  };
  return language;
}

std::string SystemPath(const BbsSettings& settings) {
  std::string path = settings.system_path;
  // system_dir is a host path, so its DOS name is looked up. A system_path in the settings goes
  // before it and need not match the directory written to.
  if (path.empty()) path = dos::DosPathOf(settings.system_dir).str();
  return WithBackslash(path);
}

// A node directory counts only on a multi-line system; with multi_line off, node_dir is ignored
// and the drop files go to the system directory.
std::string DropDir(const BbsSettings& settings) {
  return settings.multi_line && !settings.node_dir.empty() ? settings.node_dir
                                                           : settings.system_dir;
}

ExitInfoImage BuildExitInfo(const BbsSettings& s) {
  namespace x = exitinfo;
  // Fields that are not set below keep what a new ExitInfoImage holds.
  ExitInfoImage r;
  r.SetWord(x::kBaudRate, s.speed);
  r.SetLong(x::kSystemCalls, s.system_calls);
  r.SetText(x::kLastCaller, s.last_caller);
  r.SetText(x::kName, s.name);
  r.SetText(x::kLocation, s.location);
  r.SetText(x::kAddress1, s.address[0]);
  r.SetText(x::kAddress2, s.address[1]);
  r.SetText(x::kAddress3, s.address[2]);
  r.SetText(x::kHandle, s.handle);
  r.SetText(x::kComment, s.comment);
  r.SetText(x::kDataPhone, s.data_phone);
  r.SetText(x::kVoicePhone, s.voice_phone);
  r.SetText(x::kLastTime, s.last_time);
  r.SetText(x::kLastDate, s.last_date);
  // Clear screen and ANSI are bits of one byte, so they are joined in a single write; a second
  // SetByte would wipe the first. AVATAR has its bit in the second attribute byte.
  r.SetByte(x::kAttribute, static_cast<std::uint8_t>((s.clear_screens ? x::kClearScreenBit : 0) |
                                                     (s.ansi ? x::kAnsiBit : 0)));
  r.SetByte(x::kAttribute2, s.avatar ? x::kAvatarBit : 0);
  for (std::size_t set = 0; set < s.user_flags.size(); ++set) {
    // The flag sets lie in consecutive bytes, set 0 first.
    r.SetByte(x::kFlags + set, s.user_flags[set]);
  }
  r.SetLong(x::kCredit, s.credit);
  r.SetWord(x::kMsgsPosted, s.messages_posted);
  r.SetWord(x::kSecurity, s.security);
  r.SetLong(x::kNoCalls, s.times_called);
  r.SetLong(x::kUploads, s.uploads);
  r.SetLong(x::kDownloads, s.downloads);
  r.SetLong(x::kUploadsK, s.uploads_k);
  r.SetLong(x::kDownloadsK, s.downloads_k);
  // Unlike the words around it, this one is signed, so minutes_used may be negative.
  r.SetSignedWord(x::kElapsed, s.minutes_used);
  r.SetWord(x::kScreenLength, s.screen_length);
  r.SetWord(x::kGroup, s.group);
  r.SetText(x::kFirstDate, s.first_date);
  r.SetText(x::kBirthDate, s.birth_date);
  r.SetText(x::kSubDate, s.subscription_date);
  r.SetByte(x::kLanguage, s.language);
  r.SetByte(x::kDateFormat, s.date_format);
  r.SetByte(x::kSex, s.sex);
  r.SetWord(x::kTimeLimit, s.time_limit);
  // The poll knows a voter by this number together with the name, so two settings that play
  // different callers must differ in at least one of them.
  r.SetWord(x::kUserRecordNumber, s.user_record_number);
  r.SetWord(x::kTimesPaged, s.times_paged);
  r.SetWord(x::kDownloadLimit, s.download_limit);
  r.SetText(x::kTimeOfCreation, s.time_of_writing);
  r.SetByte(x::kWantsChat, s.wants_chat ? 1 : 0);
  r.SetByte(x::kErrorFree, s.error_free ? 1 : 0);
  r.SetByte(x::kSysopNext, s.sysop_next ? 1 : 0);
  r.SetByte(x::kStatusPage, s.status_page);
  r.SetByte(x::kRipGraphics, s.rip ? 1 : 0);
  return r;
}

ConfigImage BuildConfig(const BbsSettings& s) {
  namespace c = config;
  const std::string system = SystemPath(s);
  ConfigImage r;
  r.SetWord(c::kVersion, s.config_version);
  for (std::size_t day = 0; day < 7; ++day) {
    // Start and end times alternate per day: Entry moves each field on by the stride for every
    // day, so day 2 lies two strides after day 0.
    r.SetText(c::kPagingStart.Entry(day, c::kPagingStride), s.paging_start[day]);
    r.SetText(c::kPagingEnd.Entry(day, c::kPagingStride), s.paging_end[day]);
  }
  r.SetText(c::kTextFilesPath,
            s.text_files_path.empty() ? system + "TXTFILES\\" : s.text_files_path);
  r.SetText(c::kMsgBasePath, s.msg_base_path.empty() ? system + "MSGBASE\\" : s.msg_base_path);
  r.SetText(c::kSystemPath, system);
  r.SetText(c::kLogFileName, s.log_file.empty() ? system + "RA.LOG" : s.log_file);
  r.SetByte(c::kDirectVideo, s.direct_video ? 1 : 0);
  r.SetByte(c::kSnowCheck, s.snow_check ? 1 : 0);
  r.SetByte(c::kControlCode24, s.control_code_24 ? 1 : 0);
  r.SetByte(c::kStatusForeground, s.status_foreground);
  r.SetByte(c::kStatusBackground, s.status_background);
  r.SetByte(c::kChatForeground, s.chat_foreground);
  r.SetByte(c::kChatBackground, s.chat_background);
  r.SetByte(c::kMultiLine, s.multi_line ? 1 : 0);
  r.SetByte(c::kLogStyle, s.short_log_style ? 1 : 0);
  for (std::size_t key = 0; key < s.sysop_commands.size(); ++key) {
    // The key index chooses the slot, so an empty command still holds its place and the later ones
    // do not move up.
    r.SetText(c::kSysopCommands.Entry(key, c::kSysopCommandStride), s.sysop_commands[key]);
  }
  r.SetByte(c::kDosShellSwitch, s.dos_shell ? 1 : 0);
  // Written as given: unlike the paths above, an empty one gets no default.
  r.SetText(c::kNodeFilesPath, s.node_files_path);
  return r;
}

ModemImage BuildModem(const BbsSettings& s) {
  ModemImage r;
  r.SetByte(modem::kBreakOnPurge, s.break_on_purge ? 1 : 0);
  r.SetText(modem::kErrorFreeText, s.error_free_text);
  return r;
}

// The levels follow each other without a header and in the order given; nothing sorts them or
// drops duplicates. No levels give an empty file.
std::string BuildLimits(const std::vector<LimitsLevel>& levels) {
  std::string bytes;
  for (const LimitsLevel& level : levels) {
    LimitsEntry entry;
    entry.SetWord(limits::kSecurity, level.security);
    entry.SetWord(limits::kMinutesPerDay, level.minutes_per_day);
    for (std::size_t i = 0; i < level.download.size(); ++i) {
      // The limits are 16-bit words in a row from kDownload300, so the one with index 3 lies 6
      // bytes further on.
      entry.SetWord(limits::kDownload300 + 2 * i, level.download[i]);
    }
    bytes += Bytes(entry);
  }
  return bytes;
}

std::string BuildDorInfo(const BbsSettings& s) {
  // An explicit com_port wins, even 0. Without one, speed 0 means a local call on COM0 and any
  // other speed COM1.
  int port = s.com_port.value_or(s.speed == 0 ? 0 : 1);
  // The name is split at its first blank: "Jan van Dam" gives "Jan" and "van Dam". A name without
  // a blank goes whole into the first name and leaves the last name empty, but its line is still
  // written.
  std::string first = s.name.substr(0, s.name.find(' '));
  std::string last =
      s.name.find(' ') == std::string::npos ? "" : s.name.substr(s.name.find(' ') + 1);
  std::string sysop_first = s.sysop_name.substr(0, s.sysop_name.find(' '));
  std::string sysop_last = s.sysop_name.find(' ') == std::string::npos
                               ? ""
                               : s.sysop_name.substr(s.sysop_name.find(' ') + 1);
  // This number has one value for the best mode, so AVATAR hides ANSI. RIP has no value here; a
  // RIP caller without the other two gets 0.
  int graphics = s.avatar ? 2 : (s.ansi ? 1 : 0);
  std::string lines[] = {
      s.bbs_name,
      sysop_first,
      sysop_last,
      "COM" + std::to_string(port),
      std::to_string(s.speed) + " BAUD,N,8,1",
      " 0",
      UpperText(ShortText(first)).str(),
      UpperText(ShortText(last)).str(),
      s.location,
      std::to_string(graphics),
      std::to_string(s.security),
      std::to_string(s.time_limit),
      "-1",
  };
  std::string text;
  // The last line and empty lines get their line end too, since a reader finds a value by counting
  // lines.
  for (const std::string& line : lines) text += line + kCrLf;
  return text;
}

// The connection type and handle are parameters because the settings do not hold them. WriteBbs
// does not write this file; a test that needs it must write the returned text itself.
std::string BuildDoor32Sys(const BbsSettings& s, int comm_type, int handle) {
  // The order of the tests decides when several modes are on: AVATAR gives 2 even with RIP, and
  // RIP gives 3 even with ANSI.
  int emulation = s.avatar ? 2 : s.rip ? 3 : s.ansi ? 1 : 0;
  std::string lines[] = {
      std::to_string(comm_type),
      std::to_string(handle),
      std::to_string(s.speed),
      "Vorlap BBS stand-in",
      std::to_string(s.user_record_number),
      s.name,
      s.handle,
      std::to_string(s.security),
      std::to_string(s.time_limit),
      std::to_string(emulation),
      std::to_string(s.node),
  };
  std::string text;
  for (const std::string& line : lines) text += line + kCrLf;
  return text;
}

std::string BuildDoorSys(const BbsSettings& s) {
  int port = s.com_port.value_or(s.speed == 0 ? 0 : 1);
  // The record's MM-DD-YY dates as DOOR.SYS writes them, MM/DD/YY.
  auto date = [](std::string text) {
    for (char& c : text) {
      if (c == '-') c = '/';
    }
    return text;
  };
  // The 52 lines are told apart by position alone, so the fixed and empty ones must stay where
  // they are; dropping one would shift every value after it. The time left appears twice, first in
  // seconds and then in minutes: a limit of 30 gives 1800 and 30. The graphics line puts RIP first
  // and reports AVATAR as GR, like ANSI. As with DOOR32.SYS, WriteBbs leaves this file to the
  // test.
  std::string lines[] = {
      "COM" + std::to_string(port) + ":",
      std::to_string(s.speed),
      "8",
      std::to_string(s.node),
      std::to_string(s.speed),
      "Y",
      "N",
      "Y",
      "Y",
      s.name,
      s.location,
      s.voice_phone,
      s.data_phone,
      "",
      std::to_string(s.security),
      std::to_string(s.times_called),
      date(s.last_date),
      std::to_string(s.time_limit * 60),
      std::to_string(s.time_limit),
      s.rip                ? "RIP"
      : s.ansi || s.avatar ? "GR"
                           : "NG",
      std::to_string(s.screen_length),
      "Y",
      "",
      "",
      date(s.subscription_date),
      std::to_string(s.user_record_number),
      "Z",
      std::to_string(s.uploads),
      std::to_string(s.downloads),
      "0",
      std::to_string(s.download_limit),
      date(s.birth_date),
      "",
      "",
      s.sysop_name,
      s.handle,
      "00:00",
      s.error_free ? "Y" : "N",
      "N",
      "Y",
      "7",
      "0",
      "",
      "",
      s.last_time,
      "9999",
      "0",
      std::to_string(s.uploads_k),
      std::to_string(s.downloads_k),
      s.comment,
      "0",
      std::to_string(s.messages_posted),
  };
  std::string text;
  for (const std::string& line : lines) text += line + kCrLf;
  return text;
}

// The record holds the node number as a field, but its place in the file also follows from that
// number; BuildUserOn sees to the place.
UserOnRecord BuildUserOnRecord(const OnLine& caller) {
  UserOnRecord r;
  r.SetText(useron::kName, caller.name);
  r.SetText(useron::kHandle, caller.handle);
  r.SetByte(useron::kLine, caller.node);
  r.SetWord(useron::kBaud, caller.speed);
  r.SetText(useron::kCity, caller.location);
  r.SetByte(useron::kStatus, caller.status);
  r.SetText(useron::kStatusText, caller.status_text);
  return r;
}

std::string BuildUserOn(const BbsSettings& s) {
  std::vector<OnLine> callers = s.others;
  // The caller comes after the others, so when another entry has the same node, the caller's
  // record overwrites it.
  if (s.caller_on_line) callers.push_back({s.node, s.name, s.handle, s.location, s.speed, 0, ""});
  std::size_t nodes = 0;
  for (const OnLine& caller : callers) nodes = std::max<std::size_t>(nodes, caller.node);
  // The file reaches up to the highest node in use, and nodes without a caller stay zero bytes.
  // Callers on nodes 1 and 3 give three records, the middle one all zero.
  std::string bytes(nodes * useron::kSize, '\0');
  for (const OnLine& caller : callers) {
    // Slots count from node 1, so node 0 has none, and the subtraction below would end up outside
    // the string.
    if (caller.node == 0) continue;
    bytes.replace((caller.node - 1) * useron::kSize, useron::kSize,
                  Bytes(BuildUserOnRecord(caller)));
  }
  return bytes;
}

LanguageImage BuildLanguageRecord(const Language& language, const std::string& system_path) {
  LanguageImage r;
  r.SetText(languagera::kName, language.name);
  // stored_ral_name goes into the record as it stands, without the system path. WriteBbs still
  // writes the file under ral_file, so a test can make the record point somewhere else.
  r.SetText(languagera::kRalFile, language.stored_ral_name.empty() ? system_path + language.ral_file
                                                                   : language.stored_ral_name);
  r.SetText(languagera::kDisplayPath, language.display_path);
  return r;
}

// Records follow the order of s.languages, and nothing in them gives their number, so changing
// that order changes which language a position stands for.
std::string BuildLanguageRa(const BbsSettings& s) {
  std::string bytes;
  for (const Language& language : s.languages) {
    bytes += Bytes(BuildLanguageRecord(language, SystemPath(s)));
  }
  return bytes;
}

std::string BuildRal(const std::vector<RalText>& texts) {
  // The table runs up to the highest text number, not the number of texts: texts 1 and 395 alone
  // still give 395 entries.
  std::size_t count = 0;
  for (const RalText& text : texts) count = std::max<std::size_t>(count, text.number);
  std::vector<const RalText*> by_number(count + 1, nullptr);
  for (const RalText& text : texts) {
    // Slot 0 stays unused because texts count from 1. When a number occurs twice, the later text
    // wins.
    if (text.number > 0) by_number[text.number] = &text;
  }

  // Room for the count and for one position word per text is reserved first, so the entries can
  // simply be appended. With two texts the first entry starts at byte 6.
  std::string bytes(2 + 2 * count, '\0');
  PutWord(bytes, 0, static_cast<std::uint16_t>(count));
  for (std::size_t k = 1; k <= count; ++k) {
    // The position must be taken before the entry is appended, while the size of the string is
    // still where the entry begins. If text 1 is "Y Yes", its colour byte and 5 characters put
    // text 2 at byte 12.
    PutWord(bytes, 2 * k, StoredRalPosition(bytes.size()));
    const RalText* text = by_number[k];
    // A number without a text still gets a colour byte of 0, so its position is its own and its
    // text is empty.
    bytes += static_cast<char>(text ? text->colour : 0);
    // The length of an entry is kept in a byte: only 255 text bytes are meaningful.
    if (text) bytes += text->text.substr(0, 255);
  }
  return bytes;
}

std::string BuildPoll(const std::vector<std::string>& questions,
                      const std::vector<PollAnswer>& answers) {
  std::string text;
  for (const std::string& question : questions) text += "? " + question + kCrLf;
  text += kCrLf;
  for (const PollAnswer& answer : answers) {
    // A negative count is written as 0, so the poll file has no minus sign in its counts.
    text +=
        "! " + std::to_string(std::max<std::int32_t>(answer.votes, 0)) + " " + answer.text + kCrLf;
  }
  return text;
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  // An error here is not reported on its own: if the directory is really missing, the open below
  // fails and the check at the end throws.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // Binary mode keeps the CR LF pairs and record bytes as they were built, and an older, longer
  // file leaves no tail behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The file is closed before the check because the last bytes may reach the disk only then; a
  // full disk would otherwise go unnoticed.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Running this again overwrites the files it writes, which also sets the votes in VRAAG.DAT back
// to the settings. It removes nothing, so a PageStat.RA from an earlier run stays when page_state
// is no longer set.
void WriteBbs(const BbsSettings& s) {
  if (s.system_dir.empty()) throw std::runtime_error("no system directory given");
  const std::string& system = s.system_dir;
  const std::string drops = DropDir(s);

  // A smaller config_size cuts the record off, which gives the door a short Config.RA; a larger
  // one adds nothing beyond the full size.
  WriteHostFile(Joined(system, "Config.RA"),
                Bytes(BuildConfig(s)).substr(0, std::min(s.config_size, config::kSize)));
  WriteHostFile(Joined(system, "Modem.RA"), Bytes(BuildModem(s)));
  WriteHostFile(Joined(system, "LIMITS.RA"), BuildLimits(s.limits));
  WriteHostFile(Joined(system, "UserOn.BBS"), BuildUserOn(s));
  WriteHostFile(Joined(system, "Language.Ra"), BuildLanguageRa(s));
  for (const Language& language : s.languages) {
    // With write_ral off, Language.Ra still lists the language but its text file is not written.
    if (language.write_ral)
      WriteHostFile(Joined(system, language.ral_file), BuildRal(language.texts));
  }
  if (s.page_state) {
    WriteHostFile(Joined(system, "PageStat.RA"), std::to_string(*s.page_state) + kCrLf);
  }
  // The two drop files go to the caller's drop directory, which on a multi-line system may be the
  // node's own, while the files above stay in the system directory.
  WriteHostFile(Joined(drops, "EXITINFO.BBS"), Bytes(BuildExitInfo(s)));
  WriteHostFile(Joined(drops, "DorInfo1.Def"), BuildDorInfo(s));
  if (!s.poll_dir.empty()) {
    WriteHostFile(Joined(s.poll_dir, "VRAAG.DAT"), BuildPoll(s.questions, s.answers));
  }
}

}  // namespace bbs_standin
