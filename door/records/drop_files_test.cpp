#include "door/records/drop_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "door/bbs/language.h"
#include "door/bbs/node_presence.h"
#include "door/records/activity_log.h"
#include "door/records/bbs_config.h"
#include "door/records/drop_file_kind.h"
#include "door/records/exit_info.h"
#include "door/serial/fossil_link.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"
#include "door/wiring/door_state.h"
#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "tests/bbs_standin.h"
#include "tests/screen_text.h"
#include "util/multitasker.h"

namespace {

// The local screen's text, one line per row, trailing blanks dropped.
std::string ScreenText() {
  return screen_text::Screen::OfLocalScreen().Text();
}

// The door started in C:\NODE3 by a BBS that is not RemoteAccess; the poll's home is C:\POLL
// (its log C:\POLL\VORLAP.LOG). No variable RA, no Config.RA, unless a test puts them there.
class DropFilesTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    real_cout_ = std::cout.rdbuf(local_copy_.rdbuf());
    unsetenv("RA");
    settings_.system_dir = HostFile("RA");
    settings_.node_dir = HostFile("NODE3");
    settings_.multi_line = true;
    settings_.node = 3;
    settings_.speed = 38400;
    settings_.name = "Jane Roe";
    settings_.handle = "Janie";
    settings_.user_record_number = 42;
    settings_.time_limit = 45;
    dos::SetProgramHostPath(HostFile("DOORS/VORLAP"));
    platform_.virtual_clock().Set(2026, 12, 22, 13, 45, 0);
    std::filesystem::create_directories(HostFile("NODE3"));
    std::filesystem::create_directories(HostFile("POLL"));
  }
  void TearDown() override {
    unsetenv("RA");
    dos::SetProgramHostPath("");
    ResetDoorState();
    std::cout.rdbuf(real_cout_);
    DoorFixture::TearDown();
  }

  void StartProgram() {
    ASSERT_EQ(chdir(HostFile("NODE3").c_str()), 0);
    DetectMultitasker();
    StartKitModules();
    BuiltInLogFile = "C:\\POLL\\VORLAP.LOG";
  }

  // Another case in the same test.
  void FreshCase() {
    ASSERT_EQ(chdir(temp_dir_.c_str()), 0);
    std::filesystem::remove_all(HostFile("NODE3"));
    std::filesystem::remove_all(HostFile("RA"));
    std::filesystem::create_directories(HostFile("NODE3"));
    platform_.caller() = testing_platform::ScriptedFossil{};
    ResetDoorState();
    unsetenv("RA");
  }

  // Every file under the temporary directory and its bytes.
  std::map<std::string, std::string> AllFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp_dir_)) {
      if (!entry.is_regular_file()) continue;
      std::string name = entry.path().lexically_relative(temp_dir_).string();
      files[name] = ReadFile(name);
    }
    return files;
  }

  std::string Door32(int comm_type = 2, int handle = 7) const {
    return bbs_standin::BuildDoor32Sys(settings_, comm_type, handle);
  }

  bbs_standin::BbsSettings settings_;
  std::ostringstream local_copy_;
  std::streambuf* real_cout_ = nullptr;
};

TEST_F(DropFilesTest, DetectionTakesTheFirstDropFileInItsOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> node_files;  // in NODE3
    bool remote_access;                   // a RemoteAccess system in C:\RA, named by RA
    bool found;
    DropFileKind kind;
    BbsState bbs;
  };
  using K = DropFileKind;
  using B = BbsState;
  const Case cases[] = {
      {"DOOR32.SYS alone", {"DOOR32.SYS"}, false, true, K::kDoor32, B::kBuiltInDefaults},
      {"in lower case", {"door32.sys"}, false, true, K::kDoor32, B::kBuiltInDefaults},
      {"DOOR32.SYS first",
       {"DORINFO1.DEF", "DOOR.SYS", "DOOR32.SYS"},
       false,
       true,
       K::kDoor32,
       B::kBuiltInDefaults},
      {"DOOR.SYS before DORINFO",
       {"DorInfo1.Def", "door.sys"},
       false,
       true,
       K::kDoorSys,
       B::kBuiltInDefaults},
      {"DORINFOn.DEF of another node",
       {"DORINFO4.DEF"},
       false,
       true,
       K::kDorInfo,
       B::kBuiltInDefaults},
      {"DORINFO.DEF is no drop file", {"DORINFO.DEF"}, false, false, K::kRemoteAccess, B::kNone},
      {"nothing at all", {}, false, false, K::kRemoteAccess, B::kNone},
      {"RemoteAccess with its EXITINFO.BBS",
       {"EXITINFO.BBS", "DorInfo1.Def", "DOOR.SYS"},
       true,
       true,
       K::kRemoteAccess,
       B::kRemoteAccess},
      {"RemoteAccess's own DorInfo1.Def",
       {"DorInfo1.Def"},
       true,
       true,
       K::kRemoteAccess,
       B::kRemoteAccess},
      {"DOOR32.SYS beside RemoteAccess without EXITINFO.BBS",
       {"DOOR32.SYS"},
       true,
       true,
       K::kDoor32,
       B::kRemoteAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshCase();
    if (c.remote_access) {
      bbs_standin::WriteBbs(settings_);
      std::filesystem::remove(HostFile("NODE3/EXITINFO.BBS"));
      std::filesystem::remove(HostFile("NODE3/DorInfo1.Def"));
      setenv("RA", "C:\\RA", 1);
    }
    for (const std::string& name : c.node_files) WriteFile("NODE3/" + name, "x\r\n");
    StartProgram();
    PrepareExitInfo(StartDir);  // as StartDoor does before the detection
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    const int end = RunUntilEnd(DetectBbs);
    std::cout.rdbuf(old);
    EXPECT_EQ(end, c.found ? -1 : 0) << out.str();
    EXPECT_EQ(DetectedBbs, c.bbs);
    if (c.found) {
      EXPECT_EQ(CallerDropFile(), c.kind);
    } else {
      EXPECT_EQ(out.str(), " \xFE No BBS system detected, halting !\r\n");
    }
  }
}

TEST_F(DropFilesTest, Door32CallerRunsOnBuiltInDefaultsAndNothingIsWrittenBack) {
  WriteFile("NODE3/door32.sys", Door32());
  StartProgram();
  const auto before = AllFiles();

  ASSERT_EQ(RunUntilEnd(StartDoor), -1) << ScreenText();
  EXPECT_EQ(CallerDropFile(), DropFileKind::kDoor32);
  EXPECT_EQ(DetectedBbs, BbsState::kBuiltInDefaults);
  EXPECT_EQ(ExitInfoRecord.Text(exitinfo::kName), "Jane Roe");
  EXPECT_EQ(ExitInfoRecord.Text(exitinfo::kHandle), "Janie");
  EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kUserRecordNumber), 42);
  EXPECT_EQ(NodeNumber, 3);
  EXPECT_FALSE(LocalMode);
  EXPECT_EQ(FossilPort, 0);
  // The caller's socket as the drop file names it, for the FOSSIL driver's COM1.
  EXPECT_EQ(platform_.caller().named_lines[0], "telnet:7");
  // The status line shows the caller from the drop file.
  EXPECT_NE(ScreenText().find("Jane Roe of  at 38400 bps"), std::string::npos) << ScreenText();
  EXPECT_NE(ScreenText().find("Security: 100   Time: 45 mins"), std::string::npos) << ScreenText();
  // The kit's English texts, without a warning or a pause.
  EXPECT_EQ(LanguageName(), "English");
  EXPECT_EQ(GetLanguageText(64), "Sorry, daily time limit exceeded -- call back tomorrow.");
  EXPECT_EQ(ScreenText().find("Unable"), std::string::npos) << ScreenText();
  // Paging all day; the sysop's choice lasts the run, in no file.
  EXPECT_TRUE(SysopAvailable());
  WritePageState(kPagingOff);
  EXPECT_FALSE(SysopAvailable());
  WriteLog(ShortText("STARTED: Vorlap 1.0"));
  WriteNodeActivity(ShortText("Beantwoord de Vorlap"));

  EXPECT_EQ(RunUntilEnd([] { runtime::Halt(0); }), 0);
  // One new file: the door's own log, in the full line form, node 3.
  auto after = AllFiles();
  EXPECT_EQ(after["POLL/VORLAP.LOG"], "> 22-Dec 13:45:00 RA03 STARTED: Vorlap 1.0\r\n");
  after.erase("POLL/VORLAP.LOG");
  EXPECT_EQ(after, before);
}

TEST_F(DropFilesTest, TheCommandLinesDropFileWinsAndMayLieAnywhere) {
  WriteFile("NODE3/DOOR.SYS", bbs_standin::BuildDoorSys(settings_));
  settings_.name = "Named Caller";
  WriteFile("TMP/ENIGMA/door32.sys", Door32(2, -1));
  SetDropFilePath(HostFile("TMP/ENIGMA/door32.sys"));
  platform_.caller().on_standard_io = true;
  StartProgram();

  ASSERT_EQ(RunUntilEnd(StartDoor), -1) << ScreenText();
  EXPECT_EQ(CallerDropFile(), DropFileKind::kDoor32);
  EXPECT_EQ(ExitInfoRecord.Text(exitinfo::kName), "Named Caller");
  // The caller on standard input and output: COM1 is that line, the file's handle unused.
  EXPECT_EQ(FossilPort, 0);
  EXPECT_TRUE(platform_.caller().named_lines.empty());
}

TEST_F(DropFilesTest, ANamedFileOfNoKnownKindEndsTheDoor) {
  WriteFile("NODE3/DOOR32.SYS", Door32());
  WriteFile("TMP/caller.txt", Door32());
  SetDropFilePath(HostFile("TMP/caller.txt"));
  StartProgram();
  const auto before = AllFiles();

  EXPECT_EQ(RunUntilEnd(StartDoor), 0);
  // The local console's copy of the screen's lines (the square in UTF-8).
  EXPECT_NE(local_copy_.str().find("\u25A0 C:\\TMP\\CALLER.TXT: not a drop file (EXITINFO.BBS, "
                                   "DOOR32.SYS, DOOR.SYS, DORINFOn.DEF)\n"),
            std::string::npos)
      << local_copy_.str();
  // And on standard error, with the host path, as every other refusal.
  EXPECT_EQ(runtime::WordsAtEnd(), "vorlap: " + HostFile("TMP/caller.txt") +
                                       ": not a drop file (EXITINFO.BBS, DOOR32.SYS, DOOR.SYS, "
                                       "DORINFOn.DEF)\n");
  EXPECT_FALSE(DoorOpen);
  EXPECT_EQ(AllFiles(), before);

  // A named drop file that is not there says so as EXITINFO.BBS does.
  FreshCase();
  SetDropFilePath(HostFile("TMP/door.sys"));
  StartProgram();
  EXPECT_EQ(RunUntilEnd(StartDoor), 0);
  EXPECT_NE(ScreenText().find("\xFE Error opening DOOR.SYS! (READ)"), std::string::npos)
      << ScreenText();
}

TEST_F(DropFilesTest, ANamedExitInfoIsReadWhereItLiesBesideTheConfiguration) {
  settings_.multi_line = false;  // the configuration would read C:\RA\EXITINFO.BBS
  bbs_standin::WriteBbs(settings_);
  setenv("RA", "C:\\RA", 1);
  settings_.name = "Elsewhere Caller";
  bbs_standin::WriteHostFile(HostFile("TMP/EXITINFO.BBS"),
                             bbs_standin::Bytes(bbs_standin::BuildExitInfo(settings_)));
  SetDropFilePath(HostFile("TMP/exitinfo.bbs"));
  StartProgram();

  ASSERT_EQ(RunUntilEnd(StartDoor), -1) << ScreenText();
  EXPECT_EQ(CallerDropFile(), DropFileKind::kRemoteAccess);
  EXPECT_EQ(ExitInfoRecord.Text(exitinfo::kName), "Elsewhere Caller");
  EXPECT_EQ(RunUntilEnd([] { runtime::Halt(0); }), 0);
  EXPECT_EQ(ReadFile("TMP/EXITINFO.BBS").size(), exitinfo::kSize);  // written back there
}

TEST_F(DropFilesTest, DamagedLinesAreShownAndLoggedAndAnUnusableFileEndsTheDoor) {
  std::string door_sys = bbs_standin::BuildDoorSys(settings_);
  door_sys.replace(door_sys.find("\r\n45\r\n"), 6, "\r\nlots\r\n");  // minutes remaining
  WriteFile("NODE3/DOOR.SYS", door_sys);
  platform_.caller().named_ports = {0};  // FOSSIL_COM1
  StartProgram();
  ASSERT_EQ(RunUntilEnd(StartDoor), -1) << ScreenText();
  const std::string problem = "DOOR.SYS line 19 (minutes remaining) unreadable: \"lots\"";
  // The local console's copy of the screen's lines (the square in UTF-8): the door clears the
  // screen after the pause that follows them.
  EXPECT_NE(local_copy_.str().find("\u25A0 " + problem + "\n"), std::string::npos)
      << local_copy_.str();
  EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kTimeLimit), 60);
  EXPECT_EQ(ReadFile("POLL/VORLAP.LOG"), "> 22-Dec 13:45:00 RA03 " + problem + "\r\n");

  FreshCase();
  WriteFile("NODE3/DOOR.SYS", "LPT1:\r\n2400\r\n");
  StartProgram();
  EXPECT_EQ(RunUntilEnd(StartDoor), 0);
  EXPECT_NE(
      ScreenText().find("\xFE DOOR.SYS gives no comm port (line 1: COMn:, COM0: for a local call)"),
      std::string::npos)
      << ScreenText();
  EXPECT_FALSE(FileThere("NODE3/EXITINFO.BBS"));
}

TEST_F(DropFilesTest, ALineTheDriverCannotOpenIsExplainedOnTheScreenAndInTheLog) {
  WriteFile("NODE3/DOOR32.SYS", Door32(2, 9));
  platform_.caller().refuse_init = true;
  platform_.caller().line_problem = "COM1 (telnet:9): not an open, connected socket";
  StartProgram();

  EXPECT_EQ(RunUntilEnd(StartDoor), 0);
  const std::string screen = ScreenText();
  const std::size_t problem = screen.find("\xFE COM1 (telnet:9): not an open, connected socket");
  EXPECT_NE(problem, std::string::npos) << screen;
  EXPECT_GT(screen.find("Unable to initialize fossil driver!!"), problem) << screen;
  EXPECT_EQ(ReadFile("POLL/VORLAP.LOG"),
            "> 22-Dec 13:45:00 RA03 COM1 (telnet:9): not an open, connected socket\r\n");
}

// A remote call that names no line the door can reach the caller on (no handle, nothing on
// the command line or in FOSSIL_COM<n>) ends before any line is opened or key read: never
// /dev/ttyS<n-1>, never the local console as the caller's.
TEST_F(DropFilesTest, ARemoteCallWithoutALineEndsBeforeAnyLineOrKey) {
  for (const std::string& drop_file : {Door32(2, -1), bbs_standin::BuildDoorSys(settings_)}) {
    FreshCase();
    WriteFile(drop_file[0] == '2' ? "NODE3/DOOR32.SYS" : "NODE3/DOOR.SYS", drop_file);
    platform_.keys().keys.clear();
    platform_.keys().shutdowns = 0;
    platform_.keys().PushExtended(36);  // Alt-J, the sysop's shell, already typed
    StartProgram();
    EXPECT_EQ(RunUntilEnd(StartDoor), 0);
    EXPECT_TRUE(platform_.caller().calls.empty());  // no 04h, nor anything else
    EXPECT_EQ(platform_.keys().keys.size(), 2u);
    EXPECT_GE(platform_.keys().shutdowns, 1);  // the terminal given back before the message
    const std::string log = ReadFile("POLL/VORLAP.LOG");
    EXPECT_NE(log.find(" RA03 DOOR"), std::string::npos) << log;
    EXPECT_NE(log.find(": start the door with --stdio, --connect or FOSSIL_COM1"),
              std::string::npos)
        << log;
  }
}

// The command line's line, or FOSSIL_COM1, makes a call the file calls local a remote one.
TEST_F(DropFilesTest, ANamedLineMakesALocalFileARemoteCall) {
  WriteFile("NODE3/DOOR32.SYS", Door32(0, -1));
  platform_.caller().command_line_line = true;
  StartProgram();
  ASSERT_EQ(RunUntilEnd(StartDoor), -1) << ScreenText();
  EXPECT_FALSE(LocalMode);
  EXPECT_EQ(FossilPort, 0);
  EXPECT_TRUE(platform_.caller().initialised);
  EXPECT_TRUE(platform_.caller().named_lines.empty());
}

// A BBS that writes comm type 0 for every call, with the caller's socket as the handle: a
// remote call on that socket, noted in the log; a handle that is no socket stays local.
TEST_F(DropFilesTest, ALocalDoor32OnAConnectedSocketIsARemoteCallOnIt) {
  for (bool socket : {true, false}) {
    SCOPED_TRACE(socket ? "a connected socket" : "no socket");
    FreshCase();
    std::filesystem::remove(HostFile("POLL/VORLAP.LOG"));
    WriteFile("NODE3/DOOR32.SYS", Door32(0, 4));
    if (socket) platform_.caller().connected_sockets = {4};
    StartProgram();
    ASSERT_EQ(RunUntilEnd(StartDoor), -1) << ScreenText();
    EXPECT_EQ(LocalMode, !socket);
    EXPECT_EQ(platform_.caller().initialised, socket);
    if (socket) {
      EXPECT_EQ(platform_.caller().named_lines[0], "telnet:4");
    }
    const std::string note =
        "DOOR32.SYS says comm type 0 (local), but its handle 4 is a connected socket: a remote "
        "call on that socket";
    EXPECT_EQ(ReadFile("POLL/VORLAP.LOG").find(note) != std::string::npos, socket);
    EXPECT_EQ(RunUntilEnd([] { runtime::Halt(0); }), 0);
  }
}

TEST_F(DropFilesTest, ASystemDirectoryNamedByRaKeepsTheNodeFilesThere) {
  std::filesystem::create_directories(HostFile("RA"));
  setenv("RA", "C:\\RA", 1);  // a system directory, without a Config.RA in it
  WriteFile("RA/PageStat.RA", "2\r\n");
  WriteFile("NODE3/DORINFO3.DEF", bbs_standin::BuildDorInfo(settings_));
  platform_.caller().named_ports = {0};
  StartProgram();

  ASSERT_EQ(RunUntilEnd(StartDoor), -1) << ScreenText();
  EXPECT_EQ(DetectedBbs, BbsState::kBuiltInDefaults);
  EXPECT_EQ(CallerDropFile(), DropFileKind::kDorInfo);
  EXPECT_EQ(NodeNumber, 3);
  EXPECT_EQ(ExitInfoRecord.Text(exitinfo::kName), "JANE ROE");
  EXPECT_FALSE(SysopAvailable());  // PageStat.RA says paging off
  WriteNodeActivity(ShortText("Beantwoord de Vorlap"));
  EXPECT_EQ(ReadFile("RA/UserDoes.3"), "Beantwoord de Vorlap\r\n");
  EXPECT_EQ(RunUntilEnd([] { runtime::Halt(0); }), 0);
  EXPECT_FALSE(FileThere("RA/UserDoes.3"));
}

}  // namespace
