#include "poll/command_line.h"

#include <charconv>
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

CommandLine UsageError(std::string message) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(message);
  return line;
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc > 0) line.door_arguments.push_back(argv[0]);
  bool attach_seen = false;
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
    if (name != kAttach) return UsageError("unknown option " + std::string(argument));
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
      return UsageError("--attach takes a node number from 1 to 255, not \"" + std::string(value) +
                        "\"");
    }
    line.action = CommandLine::Action::kAttach;
  }
  if (attach_seen && line.door_arguments.size() > 1) {
    return UsageError("--attach runs no door, so it takes no door argument such as \"" +
                      std::string(line.door_arguments[1]) + "\"");
  }
  return line;
}
