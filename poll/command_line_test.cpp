/*
 * Feeds ReadCommandLine literal argument lists and checks the action, the fields and the messages
 * that come back. The charset variable is passed in as text, so the environment of the test run
 * has no influence. Read supplies the program's name in front of each list, and DoorArguments
 * makes what is left for the door comparable. Single options and mistakes are rows in tables of
 * cases; combinations whose fields matter are spelled out one by one.
 */
#include "poll/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

// The list is taken by value, so putting the name in front leaves the caller's table row as it
// was. The vector is gone on return, but the pointers kept in door_arguments lead to string
// literals and stay valid.
CommandLine Read(std::vector<const char*> arguments, std::string_view charset_variable = "") {
  arguments.insert(arguments.begin(), "vorlap");
  return ReadCommandLine(static_cast<int>(arguments.size()), arguments.data(), charset_variable);
}

// Copies into std::string so that EXPECT_EQ compares the text; vectors of const char* would be
// compared by address.
std::vector<std::string> DoorArguments(const CommandLine& line) {
  return {line.door_arguments.begin(), line.door_arguments.end()};
}

TEST(CommandLine, TheBbssArgumentsGoToTheDoorInTheirOrder) {
  const CommandLine none = Read({});
  EXPECT_EQ(none.action, Action::kRunDoor);
  EXPECT_EQ(DoorArguments(none), std::vector<std::string>{"vorlap"});

  // The flag comes back in lower case as given: reading the line neither checks it nor changes it.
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
  // 1 and 255 are the two ends of the range; 0 and 256, just outside, are among the usage errors
  // below. The list action leaves node at its default 0.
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
  // Each row holds one mistake and a part of its message, enough to tell which check spoke.
  // "--attach 2 A3" shows that only one argument is taken as the node, and "A3 --attach" that an
  // argument before the option counts as well.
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
      {{"--attach", "2", "--stdio"}, "no door option such as --stdio"},
      {{"A3", "--dropfile"}, "--dropfile needs a value"},
      {{"A3", "--dropfile="}, "--dropfile needs a file name"},
      {{"A3", "--charset", "latin1"}, "--charset takes cp437 or utf8, not \"latin1\""},
      {{"A3", "--connect", "localhost"},
       "--connect needs HOST:PORT or unix:PATH, not \"localhost\""},
      {{"A3", "--connect", "unix:"}, "not \"unix:\""},
      {{"A3", "--connect", "host:0"}, "not \"host:0\""},
      {{"A3", "--connect", ":23"}, "not \":23\""},
      {{"A3", "--stdio", "--connect", "h:23"}, "--stdio and --connect exclude each other"},
      {{"A3", "--stdio=yes"}, "unknown option --stdio=yes"},
      {{"--results", "--reset"}, "--results and --reset exclude each other"},
      {{"--reset", "--attach", "2"}, "--reset and --attach exclude each other"},
      {{"--reset", "--reset"}, "--reset is given twice"},
      {{"--results", "A3"}, "--results runs no door, so it takes no door argument such as \"A3\""},
      {{"--reset", "--stdio"}, "--reset runs no door, so it takes no door option such as --stdio"},
      {{"--init"}, "--init needs a value"},
      {{"--init="}, "--init needs a directory"},
      {{"--init", "/srv/v", "--home", "/srv/w"}, "--init makes the home it names"},
      {{"--json"}, "--json goes with --results only"},
      {{"A3", "--json"}, "--json goes with --results only"},
      {{"A3", "--home="}, "--home needs a directory"},
      {{"A3", "--home", "/a", "--home", "/b"}, "--home is given twice"},
      {{"--results=yes"}, "unknown option --results=yes"},
  };
  for (const Case& c : cases) {
    const CommandLine line = Read(c.arguments);
    EXPECT_EQ(line.action, Action::kUsageError) << c.message_part;
    // Prints the whole message on failure, which shows at once when a different check answered
    // first.
    EXPECT_NE(line.error.find(c.message_part), std::string::npos) << line.error;
  }
}

TEST(CommandLine, TheCallersLineOptionsAreTakenBesideTheDoorsArguments) {
  // Mixes both ways of giving a value and puts a door argument after the options: "x" must follow
  // "A3" although two options stand between them.
  CommandLine line = Read({"A3", "--dropfile", "/bbs/door32.sys", "--charset=UTF8", "x"});
  EXPECT_EQ(line.action, Action::kRunDoor);
  EXPECT_EQ(DoorArguments(line), (std::vector<std::string>{"vorlap", "A3", "x"}));
  EXPECT_EQ(line.drop_file, "/bbs/door32.sys");
  EXPECT_EQ(line.charset, CallerCharset::kUtf8);
  EXPECT_EQ(CallerLineOption(line), "");

  // Here the option comes first, so its value must be used up and not turn up among the door's
  // arguments.
  line = Read({"--connect", "127.0.0.1:7001", "A3"});
  EXPECT_EQ(DoorArguments(line), (std::vector<std::string>{"vorlap", "A3"}));
  EXPECT_EQ(CallerLineOption(line), "connect:127.0.0.1:7001");
  // The brackets hold colons of their own, so this row fails if the port is looked for after the
  // first colon.
  EXPECT_EQ(CallerLineOption(Read({"--connect=[::1]:23", "A3"})), "connect:[::1]:23");
  EXPECT_EQ(CallerLineOption(Read({"A3", "--connect", "unix:/run/bbs/node1.sock"})),
            "connect:unix:/run/bbs/node1.sock");
  EXPECT_EQ(CallerLineOption(Read({"A3", "--stdio"})), "stdio");
}

TEST(CommandLine, TheCharsetOptionWinsOverTheVariable) {
  EXPECT_EQ(Read({"A3"}).charset, CallerCharset::kCp437);
  EXPECT_EQ(Read({"A3"}, "utf8").charset, CallerCharset::kUtf8);
  EXPECT_EQ(Read({"A3"}, "UTF-8").charset, CallerCharset::kUtf8);
  EXPECT_EQ(Read({"A3"}, "latin1").error, "VORLAP_CHARSET takes cp437 or utf8, not \"latin1\"");
  // The option names the default charset while the variable says utf8, so this fails if cp437 on
  // the command line is mistaken for no option at all.
  EXPECT_EQ(Read({"A3", "--charset", "cp437"}, "utf8").charset, CallerCharset::kCp437);
  // A valid option leaves a wrong variable unread; attaching reads none.
  EXPECT_EQ(Read({"A3", "--charset", "utf8"}, "latin1").action, Action::kRunDoor);
  EXPECT_EQ(Read({"--attach", "2"}, "latin1").action, Action::kAttach);
}

// The sysop's actions without a call, and the home beside them or beside a run of the door.
TEST(CommandLine, TheSysopsActionsAndTheHome) {
  // The blank in the path stays: an argument is one value and is not split again.
  CommandLine line = Read({"--init", "/srv/vorlap home"});
  EXPECT_EQ(line.action, Action::kInit);
  EXPECT_EQ(line.init_dir, "/srv/vorlap home");

  // --json stands before the action it needs, which passes only while the pair is judged after the
  // last option. The wrong charset variable must not matter, since no door runs.
  line = Read({"--json", "--home=/srv/v", "--results"}, "latin1");
  EXPECT_EQ(line.action, Action::kResults);
  EXPECT_TRUE(line.json);
  EXPECT_EQ(line.home, "/srv/v");
  EXPECT_EQ(Read({"--results"}).json, false);

  line = Read({"--reset", "--home", "/srv/v"});
  EXPECT_EQ(line.action, Action::kReset);
  EXPECT_EQ(line.home, "/srv/v");

  // The home is allowed beside a run of the door and does not count as a door argument.
  line = Read({"--home", "/srv/v", "A3", "--stdio"});
  EXPECT_EQ(line.action, Action::kRunDoor);
  EXPECT_EQ(DoorArguments(line), (std::vector<std::string>{"vorlap", "A3"}));
  EXPECT_EQ(line.home, "/srv/v");
  EXPECT_EQ(Read({"--attach", "3", "--home", "/srv/v"}).action, Action::kAttach);
}

// --help and --version are answered whatever else the command line holds; --help wins.
TEST(CommandLine, HelpAndVersionAreAnsweredBeforeAnythingElse) {
  struct Case {
    std::vector<const char*> arguments;
    Action action;
  };
  // The rows with "A3" or "--attach 2" would give another action without the last option.
  // "--version --help" covers one order of the pair, the one in which help comes later.
  const Case cases[] = {
      {{"--help"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"--version", "--help"}, Action::kHelp},
      {{"A3", "--help"}, Action::kHelp},
      {{"--attach", "2", "--version"}, Action::kVersion},
      {{"-h"}, Action::kHelp},
      {{"A3", "-h"}, Action::kHelp},
  };
  for (const Case& c : cases) {
    // PrintToString shows the whole list, since several rows begin with the same argument.
    EXPECT_EQ(Read(c.arguments).action, c.action) << testing::PrintToString(c.arguments);
  }
  EXPECT_TRUE(HelpText().starts_with("usage: vorlap FLAG"));
  // What an attached sysop needs before attaching: how to leave, and who types.
  EXPECT_NE(HelpText().find("Ctrl-]"), std::string_view::npos);
  // The phrase must stay on one line of the help text: a line break inside it would make the
  // search fail.
  EXPECT_NE(HelpText().find("later one watches"), std::string_view::npos);
  EXPECT_TRUE(VersionText().starts_with("Vorlap 1.0"));
}

}  // namespace
