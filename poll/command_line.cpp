/*
 * Turns argv and the charset variable into one CommandLine, without opening a file or printing.
 * ReadCommandLine walks the arguments once: those without "--" are kept for the door, -h apart,
 * and an option is looked up in kOptions, given its value and passed to its Take function, which
 * writes into a shared Reading. The first error ends the walk. After it --help or --version is
 * answered; otherwise CheckTheWholeLine judges the combinations, which has to wait until then
 * because options may come in any order.
 */
#include "poll/command_line.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view kOptionPrefix = "--";
// The one short option: -h is --help.
constexpr std::string_view kShortHelp = "-h";
// NodeNumberOf relies on this limit for its cast: a larger one would no longer fit the
// std::uint8_t it returns.
constexpr int kHighestNode = 255;

// The version as the banner and the BBS log name it.
constexpr std::string_view kVersionText =
    "Vorlap 1.0, a one-question poll door for RemoteAccess 2.x\n";

// A raw string, printed exactly as it stands here, line breaks included. A closing parenthesis
// directly followed by a double quote would end it early, so the text must not contain that pair.
constexpr std::string_view kHelpText =
    R"(usage: vorlap FLAG [--home DIR] [--dropfile PATH]
                  [--stdio | --connect HOST:PORT|unix:PATH] [--charset cp437|utf8]
       vorlap --init DIR
       vorlap --results [--json] [--home DIR]
       vorlap --reset [--home DIR]
       vorlap --attach [N] [--home DIR]
       vorlap --help | -h | --version

Vorlap is a one-question poll door for a RemoteAccess 2.x BBS. The BBS starts it in the
node's directory with one argument, the user flag to toggle (a letter A to D and a digit 1
to 8, e.g. "vorlap A3"): the door shows the question of VRAAG.DAT, takes the caller's
answer as one key, counts the vote, toggles the flag in the caller's record (so the BBS's
menus can tell who has voted) and shows the results. The exit code is 0 on every way out
but a runtime error (2 for a mistake in the options).

The door reads RemoteAccess's EXITINFO.BBS, else DOOR32.SYS, DOOR.SYS or DORINFOn.DEF in
the start directory, or the file --dropfile names. --stdio: the caller is on standard input
and output; --connect: the door connects to the caller's line itself; --charset utf8: the
caller's terminal speaks UTF-8 (default: VORLAP_CHARSET, else cp437). --home DIR: the
door's home directory (VRAAG.DAT, VORLAP.STR), as VORLAP=DIR.

For the sysop, without a call:
  --init DIR      makes DIR a home: a sample VRAAG.DAT and the English VORLAP.STR
  --results       the question and each answer's votes (--json: as JSON)
  --reset         a new poll: every count 0, a new voter list (the old file: VRAAG.$$$)
  --attach N      shows node N's running door in this terminal; alone: lists the nodes
                  (under the door's home; from a home where no door has run, those of
                  every running door of this Unix user). The first sysop to attach types
                  and a later one watches until the typing one goes; Ctrl-] detaches and
                  leaves the door running. Alt-C chats with the caller from either screen;
                  Alt-J and Alt-F1..Alt-F10 need the sysop's own terminal at the node.

Environment:
  VORLAP          the door's home directory (VRAAG.DAT, VORLAP.STR) as a DOS path;
                  default the program's own directory
  RA              the BBS system directory as a DOS path
  COMSPEC         the sysop's DOS shell (Alt-J) as a DOS path; default $SHELL
  DOS_DRIVE_<X>   the host directory of drive X: (an unmapped C: is the host root)
  FOSSIL_COM<n>   the caller's port for COM n: a tty path, telnet:FD, raw:FD, stdio,
                  connect:HOST:PORT or connect:unix:PATH (default: the drop file's line;
                  RemoteAccess's EXITINFO.BBS alone: /dev/ttyS<n-1>)
  VORLAP_CHARSET  cp437 or utf8, when --charset is not given

The sysop's keys during a call: F1..F10 status pages, Alt-Q quit to the BBS, Alt-H hang up,
Alt-L lock out, Alt-S security, Alt-O paging, Alt-N sysop next, Up/Down a minute more or
less, Alt-J DOS shell, Alt-G line noise, Alt-C chat with the caller, Alt-F1..Alt-F10 the
BBS's sysop commands.
See vorlap(1), and vorlap(5) for VRAAG.DAT and VORLAP.STR.
)";

// substr shortens itself to the text there is, so "" and "-" are compared without reading past
// their end and are no options. "--" alone is one, and ends as an unknown option because no table
// entry has that name.
bool IsOption(std::string_view argument) {
  return argument.substr(0, kOptionPrefix.size()) == kOptionPrefix;
}

// A node number 1 to 255 written in decimal digits alone; 0 when the text is none.
std::uint8_t NodeNumberOf(std::string_view text) {
  int node = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, node);
  // The number must use up the whole text: "2x" parses as 2 but stops before the x. "-3" parses
  // too and falls to the range check, and a number too big for int comes back as an error. 0 can
  // stand for failure because it is no valid node.
  if (text.empty() || error != std::errc{} || stop != end || node < 1 || node > kHighestNode) {
    return 0;
  }
  return static_cast<std::uint8_t>(node);
}

// A charset name as the option and the variable give it, in any case.
std::optional<CallerCharset> CharsetNamed(std::string_view text) {
  std::string name;
  // Only A to Z are lowered, by hand, so the result does not depend on the locale: "UTF-8" becomes
  // "utf-8".
  for (char c : text) name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (name == "cp437") return CallerCharset::kCp437;
  if (name == "utf8" || name == "utf-8") return CallerCharset::kUtf8;
  return std::nullopt;
}

// HOST:PORT with a host (an IPv6 address in brackets) and a port from 1 to 65535.
bool HostAndPort(std::string_view text) {
  // The last colon is the one before the port, so an address with colons of its own works:
  // "[::1]:23" gives the port 23. A colon at position 0 means there is no host.
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view port = text.substr(colon + 1);
  unsigned number = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  // An empty port, as in "host:", fails as a parse error, and "23x" fails because the parse stops
  // before the end. The parse is unsigned, so a minus sign is an error as well.
  return error == std::errc() && end == port.data() + port.size() && number >= 1 && number <= 65535;
}

// unix:PATH, a Unix stream socket's path.
bool SocketPath(std::string_view text) {
  constexpr std::string_view kUnix = "unix:";
  // The size must be greater than the prefix, not equal to it: "unix:" alone names no path.
  return text.size() > kUnix.size() && text.substr(0, kUnix.size()) == kUnix;
}

// Starts from a new CommandLine, so nothing read before the mistake reaches the caller: home, node
// and door_arguments are back at their defaults.
CommandLine UsageError(std::string message) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(message);
  return line;
}

}  // namespace

namespace {

// What reading the options gathers before the checks of the whole line.
struct Reading {
  CommandLine line;
  std::string sysop_option;  // the first option that runs no door (--attach, --init, ...)
  std::string door_option;   // the first option for a run of the door
  // Kept apart from line.charset, whose default is cp437 already: only an absent value here tells
  // "not given" from "--charset cp437", and so whether the variable counts.
  std::optional<CallerCharset> charset_option;
  CommandLine::Action answer = CommandLine::Action::kRunDoor;  // --help or --version given
};

// An option's value: the text after "=" or the next argument, absent when the option has
// none.
using Value = std::optional<std::string_view>;
// Takes one option into the reading; the usage error's message, or "" when it is right.
using Taker = std::string (*)(Reading& reading, Value value);

struct Option {
  std::string_view name;
  enum class Takes {
    kNothing,   // the option alone; "--name=value" is an unknown option
    kValue,     // a value, after "=" or as the next argument whatever it is
    kMaybeOne,  // a value after "=" or as the next argument when that is no option
  } takes;
  // Of these only kDoor is tested while reading, to remember the first such option. The
  // one-at-a-time rule of kNoDoor is kept by TakeSysopAction, so the Take function of a new
  // sysop's action has to go through it.
  enum class Runs {
    kAny,     // beside any action
    kDoor,    // an option of a run of the door
    kNoDoor,  // an action of the sysop's that runs no door; one of them at a time
  } runs;
  // For a kValue option the reading loop has made sure that the value is present, so those
  // functions dereference it unchecked. It may still be empty, as in "--home=".
  Taker take;
};

// A sysop's action that runs no door, given as the option name: one at a time.
std::string TakeSysopAction(Reading& reading, std::string_view name, CommandLine::Action action) {
  // sysop_option doubles as the mark that an action was taken. With "--results --reset" it holds
  // "--results" when --reset arrives, and the message names the two in the order they were typed.
  if (!reading.sysop_option.empty()) {
    return reading.sysop_option == name
               ? std::string(name) + " is given twice"
               : reading.sysop_option + " and " + std::string(name) + " exclude each other";
  }
  reading.sysop_option = name;
  reading.line.action = action;
  return "";
}

std::string TakeHelp(Reading& reading, Value) {
  // Goes into answer and not into line.action, where a sysop's action read later would overwrite
  // it.
  reading.answer = CommandLine::Action::kHelp;
  return "";
}

std::string TakeVersion(Reading& reading, Value) {
  // Leaves an earlier --help in place; a later --help overwrites kVersion. So help wins in either
  // order.
  if (reading.answer != CommandLine::Action::kHelp) reading.answer = CommandLine::Action::kVersion;
  return "";
}

std::string TakeAttach(Reading& reading, Value value) {
  if (!value) return TakeSysopAction(reading, "--attach", CommandLine::Action::kListNodes);
  // The conflict with an earlier action is reported before the node is judged: "--reset --attach
  // two" complains of the pair, not of "two".
  if (std::string error = TakeSysopAction(reading, "--attach", CommandLine::Action::kAttach);
      !error.empty()) {
    return error;
  }
  reading.line.node = NodeNumberOf(*value);
  // "--attach=" ends here too: its value is present but empty, so it is a wrong node and not a
  // request for the list.
  if (reading.line.node == 0) {
    return "--attach takes a node number from 1 to 255, not \"" + std::string(*value) + "\"";
  }
  return "";
}

std::string TakeInit(Reading& reading, Value value) {
  if (value->empty()) return "--init needs a directory";
  reading.line.init_dir = *value;
  return TakeSysopAction(reading, "--init", CommandLine::Action::kInit);
}

std::string TakeResults(Reading& reading, Value) {
  return TakeSysopAction(reading, "--results", CommandLine::Action::kResults);
}

std::string TakeJson(Reading& reading, Value) {
  // Not judged here, since --results may still follow; CheckTheWholeLine looks at the pair.
  reading.line.json = true;
  return "";
}

std::string TakeReset(Reading& reading, Value) {
  return TakeSysopAction(reading, "--reset", CommandLine::Action::kReset);
}

std::string TakeHome(Reading& reading, Value value) {
  if (value->empty()) return "--home needs a directory";
  // An empty home can serve as "not given" because the line above refuses an empty value.
  if (!reading.line.home.empty()) return "--home is given twice";
  reading.line.home = *value;
  return "";
}

std::string TakeStdio(Reading& reading, Value) {
  reading.line.stdio = true;
  return "";
}

std::string TakeDropFile(Reading& reading, Value value) {
  if (value->empty()) return "--dropfile needs a file name";
  reading.line.drop_file = *value;
  return "";
}

std::string TakeConnect(Reading& reading, Value value) {
  if (!HostAndPort(*value) && !SocketPath(*value)) {
    return "--connect needs HOST:PORT or unix:PATH, not \"" + std::string(*value) + "\"";
  }
  // A second --connect replaces the first, as a second --dropfile or --charset does; only --home
  // and the sysop's actions refuse to be repeated.
  reading.line.connect = *value;
  return "";
}

std::string TakeCharset(Reading& reading, Value value) {
  reading.charset_option = CharsetNamed(*value);
  if (!reading.charset_option) {
    return "--charset takes cp437 or utf8, not \"" + std::string(*value) + "\"";
  }
  return "";
}

using Takes = Option::Takes;
using Runs = Option::Runs;
// Names are compared whole, so the order of the rows has no effect and a shortened option such as
// "--drop" is unknown.
constexpr Option kOptions[] = {
    {"--help", Takes::kNothing, Runs::kAny, TakeHelp},
    {"--version", Takes::kNothing, Runs::kAny, TakeVersion},
    {"--home", Takes::kValue, Runs::kAny, TakeHome},
    {"--attach", Takes::kMaybeOne, Runs::kNoDoor, TakeAttach},
    {"--init", Takes::kValue, Runs::kNoDoor, TakeInit},
    {"--results", Takes::kNothing, Runs::kNoDoor, TakeResults},
    {"--json", Takes::kNothing, Runs::kAny, TakeJson},
    {"--reset", Takes::kNothing, Runs::kNoDoor, TakeReset},
    {"--stdio", Takes::kNothing, Runs::kDoor, TakeStdio},
    {"--dropfile", Takes::kValue, Runs::kDoor, TakeDropFile},
    {"--connect", Takes::kValue, Runs::kDoor, TakeConnect},
    {"--charset", Takes::kValue, Runs::kDoor, TakeCharset},
};

const Option* OptionNamed(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// The checks of the whole line once every option is read; the usage error's message, or "".
std::string CheckTheWholeLine(Reading& reading, std::string_view charset_variable) {
  CommandLine& line = reading.line;
  const bool runs_door = reading.sysop_option.empty();
  // The first entry is the program's name, so a real door argument means a size above 1, and index
  // 1 is the first of them.
  if (!runs_door && line.door_arguments.size() > 1) {
    return reading.sysop_option + " runs no door, so it takes no door argument such as \"" +
           std::string(line.door_arguments[1]) + "\"";
  }
  if (!runs_door && !reading.door_option.empty()) {
    return reading.sysop_option + " runs no door, so it takes no door option such as " +
           reading.door_option;
  }
  if (line.json && line.action != CommandLine::Action::kResults) {
    return "--json goes with --results only";
  }
  if (line.action == CommandLine::Action::kInit && !line.home.empty()) {
    return "--init makes the home it names, so it takes no --home";
  }
  if (line.stdio && !line.connect.empty()) return "--stdio and --connect exclude each other";
  if (reading.charset_option) {
    line.charset = *reading.charset_option;
  } else if (!charset_variable.empty() && runs_door) {
    std::optional<CallerCharset> from_variable = CharsetNamed(charset_variable);
    if (!from_variable) {
      return "VORLAP_CHARSET takes cp437 or utf8, not \"" + std::string(charset_variable) + "\"";
    }
    line.charset = *from_variable;
  }
  return "";
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv, std::string_view charset_variable) {
  Reading reading;
  CommandLine& line = reading.line;
  // With argc 0 the list stays empty, so its users cannot count on a first entry.
  if (argc > 0) line.door_arguments.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == kShortHelp) {
      reading.answer = CommandLine::Action::kHelp;
      continue;
    }
    if (!IsOption(argument)) {
      line.door_arguments.push_back(argv[i]);
      continue;
    }
    // The first "=" ends the name and later ones belong to the value: "--dropfile=a=b" gives
    // "a=b". Without one, equals is npos and substr below takes the whole argument as the name.
    const std::size_t equals = argument.find('=');
    const Option* option = OptionNamed(argument.substr(0, equals));
    Value value;
    if (equals != std::string_view::npos) value = argument.substr(equals + 1);
    if (option == nullptr || (option->takes == Takes::kNothing && value)) {
      return UsageError("unknown option " + std::string(argument));
    }
    if (!value && option->takes == Takes::kValue) {
      if (i + 1 >= argc) return UsageError(std::string(option->name) + " needs a value");
      // The next argument is taken even when it looks like an option: "--home --stdio" makes
      // "--stdio" the home. The increment keeps the loop from reading it a second time.
      value = argv[++i];
    } else if (!value && option->takes == Takes::kMaybeOne && i + 1 < argc &&
               !IsOption(argv[i + 1])) {
      value = argv[++i];
    }
    if (option->runs == Runs::kDoor && reading.door_option.empty()) {
      reading.door_option = option->name;
    }
    if (std::string error = option->take(reading, value); !error.empty()) {
      return UsageError(std::move(error));
    }
  }
  // Comes before the checks of the whole line, so "--results A3 --help" still gets the help. A
  // mistake found while reading, such as an unknown option, has already returned.
  if (reading.answer != CommandLine::Action::kRunDoor) {
    line.action = reading.answer;
    return line;
  }
  if (std::string error = CheckTheWholeLine(reading, charset_variable); !error.empty()) {
    return UsageError(std::move(error));
  }
  return line;
}

// At most one of the two is set in a line that ReadCommandLine accepted. A socket keeps its own
// prefix behind the added one: "unix:/run/n1" becomes "connect:unix:/run/n1".
std::string CallerLineOption(const CommandLine& command_line) {
  if (command_line.stdio) return "stdio";
  if (!command_line.connect.empty()) return "connect:" + command_line.connect;
  return "";
}

std::string_view HelpText() {
  return kHelpText;
}

std::string_view VersionText() {
  return kVersionText;
}
