// The vorlap program with Linux paths as BBSes on Linux give them: a home, a start directory
// and a drop file far longer than DOS could name, and every reason the door cannot serve a
// call said on standard error (where a BBS keeps it), in the log, and to the caller.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "door/testing/door_fixture.h"
#include "tests/bbs_standin.h"
#include "tests/door_process.h"
#include "tests/screen_text.h"

namespace {

using door_process::CallerLine;
using door_process::DoorOptions;
using door_process::DoorProcess;
using screen_text::Screen;

const std::string kNotAvailable = "The poll is not available right now.";

class HostPaths : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    // Each well over 200 characters, and over 255 with a file name behind it.
    home_ = Long("home");
    start_ = Long("start");
    drop_dir_ = Long("drop");
    for (const std::string& dir : {home_, start_, drop_dir_}) {
      std::filesystem::create_directories(dir);
    }
    bbs_standin::WriteHostFile(home_ + "/VRAAG.DAT", Poll(3, 5));
    bbs_standin::BbsSettings caller;
    caller.name = "Piped Caller";
    caller.speed = 38400;
    caller.com_port = 1;
    bbs_standin::WriteHostFile(drop_dir_ + "/DOOR.SYS", bbs_standin::BuildDoorSys(caller));
  }

  std::string Long(const std::string& name) const {
    return std::filesystem::weakly_canonical(HostFile(name)).string() + "/" +
           std::string(110, name[0]) + "/" + std::string(110, 'x');
  }

  static std::string Poll(int tea, int coffee) {
    return bbs_standin::BuildPoll({"Tea or coffee?"}, {{tea, "Tea"}, {coffee, "Coffee"}});
  }

  // The door as a native door is started: the caller on standard input and output, the drop
  // file named on the command line, the home in VORLAP as a Linux path.
  std::unique_ptr<DoorProcess> Start(const std::string& home, const std::string& drop_file,
                                     CallerLine line = CallerLine::kStandardIoSocket) {
    DoorOptions options;
    options.program = std::string(VORLAP_BIN_DIR) + "/vorlap";
    options.directory = start_;
    options.arguments = {"A3", "--stdio", "--dropfile", drop_file};
    options.environment = {"VORLAP=" + home, "TERM=dumb"};
    options.line = line;
    auto door = std::make_unique<DoorProcess>(options);
    EXPECT_TRUE(door->started());
    return door;
  }

  // Every file under the test's directory.
  std::set<std::string> AllFiles() const {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp_dir_)) {
      if (!entry.is_directory()) files.insert(entry.path().string());
    }
    return files;
  }

  // A file by its host path.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string home_;
  std::string start_;
  std::string drop_dir_;
};

TEST_F(HostPaths, LongHomeStartDirectoryAndDropFileVoteAndLogInTheHomeOnly) {
  const std::set<std::string> before = AllFiles();
  auto door = Start(home_, drop_dir_ + "/DOOR.SYS");
  ASSERT_TRUE(door->WaitForCaller("]: ")) << door->to_caller();
  EXPECT_TRUE(Screen::OfCaller(door->to_caller()).HasRows({"  [ 0]  Tea", "  [ 1]  Coffee"}))
      << Screen::OfCaller(door->to_caller()).Dump();
  door->TypeRemote("1");
  ASSERT_TRUE(door->WaitForCaller("ENTER")) << door->to_caller();
  door->TypeRemote("\r");
  EXPECT_EQ(door->Finish(), 0);
  EXPECT_EQ(door->screen(), "") << "nothing on standard error";

  EXPECT_EQ(Read(home_ + "/VRAAG.DAT"), Poll(3, 6));
  const std::string log = Read(home_ + "/VORLAP.LOG");
  EXPECT_NE(log.find(" STARTED: Vorlap 1.0\r\n"), std::string::npos) << log;
  // What the vote wrote is in the home; nothing anywhere else, none cut into a stray name.
  for (const std::string& file : AllFiles()) {
    if (before.count(file) != 0) continue;
    EXPECT_EQ(file.compare(0, home_.size() + 1, home_ + "/"), 0) << file;
  }
  for (const char* name : {"VORLAP.LOG", "TOLV.LOG", "VRAAG.DAT"}) {
    EXPECT_FALSE(std::filesystem::exists(std::string(VORLAP_BIN_DIR) + "/" + name)) << name;
  }
}

// The attach socket lies under a home far longer than a socket address (108 bytes), and
// "vorlap --attach" finds the door there by the same lookup of the home.
TEST_F(HostPaths, TheNodeListFindsTheDoorUnderALongHome) {
  auto door = Start(home_, drop_dir_ + "/DOOR.SYS");
  ASSERT_TRUE(door->WaitForCaller("]: ")) << door->to_caller();
  EXPECT_TRUE(std::filesystem::exists(home_ + "/run/node1.sock"));
  door_process::Launch launch;
  launch.program = std::string(VORLAP_BIN_DIR) + "/vorlap";
  launch.arguments = {"--attach"};
  launch.environment = {"VORLAP=" + home_};
  const door_process::RunResult list = door_process::Run(launch);
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_TRUE(Screen::OfLines(list.output).Has("Piped Caller")) << list.output;
  door->TypeRemote("0");
  ASSERT_TRUE(door->WaitForCaller("ENTER")) << door->to_caller();
  door->TypeRemote("\r");
  EXPECT_EQ(door->Finish(), 0);
  EXPECT_EQ(Read(home_ + "/VRAAG.DAT"), Poll(4, 5));
}

TEST_F(HostPaths, EveryFailureIsSaidOnStandardErrorInTheLogAndToTheCaller) {
  const std::string poll_file = home_ + "/VRAAG.DAT";
  const std::string missing_home = HostFile("no/such/home");
  const struct {
    const char* what;
    std::string vorlap;     // the home named
    std::string poll;       // VRAAG.DAT's bytes ("" none; "/" a directory)
    std::string drop_file;  // "" the one in place
    std::string reason;     // on standard error after "vorlap: ", and in the log
    std::string log;        // the log file
    bool caller_told;       // the caller's line is open by then
  } cases[] = {
      {"no VRAAG.DAT", home_, "", "",
       "ERROR: Cannot read VRAAG.DAT: " + poll_file + ": No such file or directory (error 2)",
       home_ + "/VORLAP.LOG", true},
      {"VRAAG.DAT cannot be read", home_, "/", "",
       "ERROR: Cannot read VRAAG.DAT: " + poll_file + ": Permission denied (error 5)",
       home_ + "/VORLAP.LOG", true},
      {"VRAAG.DAT too large", home_, Poll(1, 1) + std::string(1 << 20, '#'), "",
       "ERROR: Cannot read VRAAG.DAT: " + poll_file + ": more than 1048576 bytes",
       home_ + "/VORLAP.LOG", true},
      {"no question", home_, "! 4 Tea\r\n", "",
       poll_file + " holds no question (a line that starts with \"?\")", home_ + "/VORLAP.LOG",
       true},
      {"no answer", home_, "? Tea or coffee?\r\n", "",
       poll_file + " holds no answer (a line that starts with \"!\")", home_ + "/VORLAP.LOG", true},
      // Without a home the log goes to the start directory.
      {"no home", missing_home, Poll(3, 5), "",
       "no home: " + missing_home + " (VORLAP=" + missing_home + "): No such file or directory",
       start_ + "/VORLAP.LOG", true},
      {"a drop file that cannot be read", home_, Poll(3, 5), drop_dir_ + "/gone/DOOR.SYS",
       "cannot read the drop file " + drop_dir_ + "/gone/DOOR.SYS: No such file or directory " +
           "(error 3)",
       home_ + "/VORLAP.LOG", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(poll_file);
    std::filesystem::remove(c.log);
    if (c.poll == "/") {
      std::filesystem::create_directory(poll_file);
    } else if (!c.poll.empty()) {
      bbs_standin::WriteHostFile(poll_file, c.poll);
    }
    auto door = Start(c.vorlap, c.drop_file.empty() ? drop_dir_ + "/DOOR.SYS" : c.drop_file);
    EXPECT_EQ(door->Finish(), 0);
    EXPECT_EQ(door->screen(), "vorlap: " + c.reason + "\n");
    const std::string log = Read(c.log);
    EXPECT_NE(log.find(" " + c.reason + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(door->to_caller().find(kNotAvailable) != std::string::npos, c.caller_told)
        << door->to_caller();
    EXPECT_EQ(door->to_caller().find("]: "), std::string::npos) << door->to_caller();
  }
}

// A BBS that gives the door one pseudo-terminal as descriptors 0, 1 and 2: standard error is
// the caller's screen, so the sysop's line goes to the system log instead, never to the caller.
TEST_F(HostPaths, StandardErrorThatIsTheCallersLineKeepsTheSysopsLineFromTheCaller) {
  std::filesystem::remove(home_ + "/VRAAG.DAT");
  auto door = Start(home_, drop_dir_ + "/DOOR.SYS", CallerLine::kStandardIoTerminal);
  EXPECT_EQ(door->Finish(), 0);
  EXPECT_NE(door->to_caller().find(kNotAvailable), std::string::npos) << door->to_caller();
  EXPECT_EQ(door->to_caller().find("vorlap:"), std::string::npos) << door->to_caller();
  EXPECT_NE(Read(home_ + "/VORLAP.LOG").find("ERROR: Cannot read VRAAG.DAT: "), std::string::npos);
}

TEST_F(HostPaths, TheCallersLineIsTheSysopsWhenVorlapStrHasANinthLine) {
  bbs_standin::WriteHostFile(home_ + "/VRAAG.DAT", "! 4 Tea\r\n");
  std::string texts;
  for (int line = 1; line <= 8; ++line) texts += "text " + std::to_string(line) + "\r\n";
  bbs_standin::WriteHostFile(home_ + "/VORLAP.STR", texts + "Vote again tomorrow.\r\n");
  auto door = Start(home_, drop_dir_ + "/DOOR.SYS");
  EXPECT_EQ(door->Finish(), 0);
  EXPECT_NE(door->to_caller().find("Vote again tomorrow.\r\n"), std::string::npos)
      << door->to_caller();
  EXPECT_EQ(door->to_caller().find(kNotAvailable), std::string::npos) << door->to_caller();
}

}  // namespace
