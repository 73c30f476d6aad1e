#include "poll/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

CommandLine Read(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "vorlap");
  return ReadCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

std::vector<std::string> DoorArguments(const CommandLine& line) {
  return {line.door_arguments.begin(), line.door_arguments.end()};
}

TEST(CommandLine, TheBbssArgumentsGoToTheDoorInTheirOrder) {
  const CommandLine none = Read({});
  EXPECT_EQ(none.action, Action::kRunDoor);
  EXPECT_EQ(DoorArguments(none), std::vector<std::string>{"vorlap"});

  const CommandLine flag = Read({"a3", "extra"});
  EXPECT_EQ(flag.action, Action::kRunDoor);
  EXPECT_EQ(DoorArguments(flag), (std::vector<std::string>{"vorlap", "a3", "extra"}));
  // A single dash is no option: the door judges it as a flag.
  EXPECT_EQ(Read({"-x"}).action, Action::kRunDoor);
}

TEST(CommandLine, AttachTakesANodeOrListsTheNodes) {
  struct Case {
    std::vector<const char*> arguments;
    Action action;
    int node;
  };
  const Case cases[] = {
      {{"--attach", "2"}, Action::kAttach, 2},     {{"--attach=17"}, Action::kAttach, 17},
      {{"--attach", "255"}, Action::kAttach, 255}, {{"--attach", "1"}, Action::kAttach, 1},
      {{"--attach"}, Action::kListNodes, 0},
  };
  for (const Case& c : cases) {
    const CommandLine line = Read(c.arguments);
    EXPECT_EQ(line.action, c.action) << c.arguments[0];
    EXPECT_EQ(line.node, c.node) << c.arguments[0];
  }
}

TEST(CommandLine, WrongOptionsAreUsageErrorsThatSayWhatIsWrong) {
  struct Case {
    std::vector<const char*> arguments;
    const char* message_part;
  };
  const Case cases[] = {
      {{"--attach", "0"}, "1 to 255, not \"0\""},
      {{"--attach", "256"}, "not \"256\""},
      {{"--attach", "two"}, "not \"two\""},
      {{"--attach", "2x"}, "not \"2x\""},
      {{"--attach", "-3"}, "not \"-3\""},
      {{"--attach="}, "not \"\""},
      {{"--attach", "2", "A3"}, "no door argument such as \"A3\""},
      {{"A3", "--attach"}, "no door argument such as \"A3\""},
      {{"--attach", "2", "--attach", "3"}, "given twice"},
      {{"--attack", "2"}, "unknown option --attack"},
      {{"--"}, "unknown option --"},
  };
  for (const Case& c : cases) {
    const CommandLine line = Read(c.arguments);
    EXPECT_EQ(line.action, Action::kUsageError) << c.message_part;
    EXPECT_NE(line.error.find(c.message_part), std::string::npos) << line.error;
  }
}

}  // namespace
