#include "poll/command_line.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view kOptionPrefix = "--";
constexpr std::string_view kAttach = "--attach";
constexpr int kHighestNode = 255;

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
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!IsOption(argument)) {
      line.door_arguments.push_back(argv[i]);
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
      if (!HostAndPort(value)) {
        return UsageError("--connect needs HOST:PORT, not \"" + std::string(value) + "\"");
      }
      line.connect = value;
    } else {
      charset_option = CharsetNamed(value);
      if (!charset_option) {
        return UsageError("--charset takes cp437 or utf8, not \"" + std::string(value) + "\"");
      }
    }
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
