#include "poll/command_line.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view kOptionPrefix = "--";
constexpr std::string_view kAttach = "--attach";
constexpr std::string_view kHelp = "--help";
constexpr std::string_view kShortHelp = "-h";
constexpr std::string_view kVersion = "--version";
constexpr int kHighestNode = 255;

// The version as the banner and the BBS log name it.
constexpr std::string_view kVersionText =
    "Vorlap 1.0, a one-question poll door for RemoteAccess 2.x\n";

constexpr std::string_view kHelpText =
    R"(usage: vorlap FLAG [--dropfile PATH] [--stdio | --connect HOST:PORT|unix:PATH]
                  [--charset cp437|utf8]
       vorlap --attach [N]
       vorlap --help | -h | --version

Vorlap is a one-question poll door for a RemoteAccess 2.x BBS. The BBS starts it in the
node's directory with one argument, the user flag to toggle (a letter A to D and a digit 1
to 8, e.g. "vorlap A3"): the door shows the question of VRAAG.DAT, takes the caller's
answer as one key, counts the vote, toggles the flag in the caller's record (so the BBS's
menus can tell who has voted) and shows the results. The exit code is 0 on every way out
but a runtime error (2 for a mistake in the options). "vorlap --attach N" shows node N's
running door in this terminal, and "vorlap --attach" lists the nodes (under the door's home
directory; from a home where no door has run, every running door of this Unix user). On an
attached view the first sysop to attach types and a later one watches until the typing one
goes; Ctrl-] detaches and leaves the door running. Alt-C chats with the caller from either
screen; Alt-J and Alt-F1..Alt-F10 need the sysop's own terminal at the node.

The door reads RemoteAccess's EXITINFO.BBS, else DOOR32.SYS, DOOR.SYS or DORINFOn.DEF in
the start directory, or the file --dropfile names. --stdio: the caller is on standard input
and output; --connect: the door connects to the caller's line itself; --charset utf8: the
caller's terminal speaks UTF-8 (default: VORLAP_CHARSET, else cp437).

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
See vorlap(1).
)";

bool IsOption(std::string_view argument) {
  return argument.substr(0, kOptionPrefix.size()) == kOptionPrefix;
}

// A node number 1 to 255 written in decimal digits alone; 0 when the text is none.
std::uint8_t NodeNumberOf(std::string_view text) {
  int node = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, node);
  if (text.empty() || error != std::errc{} || stop != end || node < 1 || node > kHighestNode) {
    return 0;
  }
  return static_cast<std::uint8_t>(node);
}

// A charset name as the option and the variable give it, in any case.
std::optional<CallerCharset> CharsetNamed(std::string_view text) {
  std::string name;
  for (char c : text) name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (name == "cp437") return CallerCharset::kCp437;
  if (name == "utf8" || name == "utf-8") return CallerCharset::kUtf8;
  return std::nullopt;
}

// HOST:PORT with a host (an IPv6 address in brackets) and a port from 1 to 65535.
bool HostAndPort(std::string_view text) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view port = text.substr(colon + 1);
  unsigned number = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  return error == std::errc() && end == port.data() + port.size() && number >= 1 && number <= 65535;
}

// unix:PATH, a Unix stream socket's path.
bool SocketPath(std::string_view text) {
  constexpr std::string_view kUnix = "unix:";
  return text.size() > kUnix.size() && text.substr(0, kUnix.size()) == kUnix;
}

CommandLine UsageError(std::string message) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(message);
  return line;
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv, std::string_view charset_variable) {
  CommandLine line;
  if (argc > 0) line.door_arguments.push_back(argv[0]);
  bool attach_seen = false;
  std::string door_option;  // the first option for a run of the door
  std::optional<CallerCharset> charset_option;
  CommandLine::Action answer = CommandLine::Action::kRunDoor;  // --help or --version given
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == kShortHelp) {
      answer = CommandLine::Action::kHelp;
      continue;
    }
    if (!IsOption(argument)) {
      line.door_arguments.push_back(argv[i]);
      continue;
    }
    if (argument == kHelp) {
      answer = CommandLine::Action::kHelp;
      continue;
    }
    if (argument == kVersion) {
      if (answer != CommandLine::Action::kHelp) answer = CommandLine::Action::kVersion;
      continue;
    }
    std::string_view value;
    bool has_value = false;
    std::string_view name = argument;
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      has_value = true;
    }
    if (name == kAttach) {
      if (attach_seen) return UsageError("--attach is given twice");
      attach_seen = true;
      if (!has_value && i + 1 < argc && !IsOption(argv[i + 1])) {
        value = argv[++i];
        has_value = true;
      }
      if (!has_value) {
        line.action = CommandLine::Action::kListNodes;
        continue;
      }
      line.node = NodeNumberOf(value);
      if (line.node == 0) {
        return UsageError("--attach takes a node number from 1 to 255, not \"" +
                          std::string(value) + "\"");
      }
      line.action = CommandLine::Action::kAttach;
      continue;
    }
    if (name == "--stdio" && !has_value) {
      line.stdio = true;
      if (door_option.empty()) door_option = name;
      continue;
    }
    if (name != "--dropfile" && name != "--connect" && name != "--charset") {
      return UsageError("unknown option " + std::string(argument));
    }
    if (!has_value) {
      if (i + 1 >= argc) return UsageError(std::string(name) + " needs a value");
      value = argv[++i];
    }
    if (door_option.empty()) door_option = name;
    if (name == "--dropfile") {
      if (value.empty()) return UsageError("--dropfile needs a file name");
      line.drop_file = value;
    } else if (name == "--connect") {
      if (!HostAndPort(value) && !SocketPath(value)) {
        return UsageError("--connect needs HOST:PORT or unix:PATH, not \"" + std::string(value) +
                          "\"");
      }
      line.connect = value;
    } else {
      charset_option = CharsetNamed(value);
      if (!charset_option) {
        return UsageError("--charset takes cp437 or utf8, not \"" + std::string(value) + "\"");
      }
    }
  }
  if (answer != CommandLine::Action::kRunDoor) {
    line.action = answer;
    return line;
  }
  if (attach_seen && line.door_arguments.size() > 1) {
    return UsageError("--attach runs no door, so it takes no door argument such as \"" +
                      std::string(line.door_arguments[1]) + "\"");
  }
  if (attach_seen && !door_option.empty()) {
    return UsageError("--attach runs no door, so it takes no door option such as " + door_option);
  }
  if (line.stdio && !line.connect.empty()) {
    return UsageError("--stdio and --connect exclude each other");
  }
  if (charset_option) {
    line.charset = *charset_option;
  } else if (!charset_variable.empty() && !attach_seen) {
    std::optional<CallerCharset> from_variable = CharsetNamed(charset_variable);
    if (!from_variable) {
      return UsageError("VORLAP_CHARSET takes cp437 or utf8, not \"" +
                        std::string(charset_variable) + "\"");
    }
    line.charset = *from_variable;
  }
  return line;
}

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
