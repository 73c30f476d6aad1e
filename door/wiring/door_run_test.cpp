/*
 * Drives whole door runs on the test platform, from the unit start-up through StartDoor to the
 * exit routine, and then checks what is left: files, the local screen, the log and the calls
 * recorded by the scripted FOSSIL. DoorRunTest keeps the BBS description in settings_, which
 * OpenRun writes to disk before it starts the program, so a test changes settings_ first. Every
 * run that ends does so inside RunUntilEnd, which gives the exit code, or -1 when the body
 * returned. Tests with a table of cases that open runs call FreshCase between them. The last tests
 * cover DoorDelay with a counting poll.
 */
#include "door/wiring/door_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <sstream>
#include <string>

#include "base/runtime.h"
#include "door/bbs/language.h"
#include "door/console/sysop_keys.h"
#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/input/sysop_key_table.h"
#include "door/output/door_device.h"
#include "door/output/screen_save.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "door/records/bbs_config.h"
#include "door/records/caller_record.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/records/run_state.h"
#include "door/serial/fossil_link.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_state.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "tests/bbs_standin.h"
#include "tests/screen_text.h"
#include "util/multitasker.h"

// The start of the program image (GNU linker), where code address 0000:0000 is.
extern "C" const char __executable_start[];

namespace {

constexpr std::uint8_t kFossilInitialise = 0x04;
constexpr std::uint8_t kFossilDeinitialise = 0x05;

// The machine address offset bytes into the program image.
const void* InImage(std::uintptr_t offset) {
  // The sum is made on integers, because the array is declared without a size to index within.
  return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(__executable_start) +
                                       offset);
}

// The whole local screen, one line per row, trailing blanks dropped.
std::string ScreenText() {
  return screen_text::Screen::OfLocalScreen().Text();
}

// The offsets where two record images differ, for a readable failure ("" when equal).
std::string Differences(const std::string& got, const std::string& want) {
  std::string text;
  // The loop below covers only the common length, so a difference in size has to be reported here.
  // Equal sizes with byte 5 changed give " offset 5;".
  if (got.size() != want.size()) text += "size " + std::to_string(got.size()) + ";";
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    if (got[i] != want[i]) text += " offset " + std::to_string(i) + ";";
  }
  return text;
}

// A multi-line RemoteAccess system in C:\RA (named by the variable RA) and node 2 starting
// the door in its own directory C:\NODE2; the program file is C:\DOORS\VORLAP.
class DoorRunTest : public DoorFixture {
 protected:
  // The base set-up comes first: HostFile needs the temporary directory, and the reset of the door
  // state must not undo what is set here.
  void SetUp() override {
    DoorFixture::SetUp();
    // Without a local terminal the local console copies its text to what standard output
    // was: here a buffer of the test's own.
    real_cout_ = std::cout.rdbuf(local_copy_.rdbuf());
    // The environment belongs to the whole test process, so TearDown removes the variable again.
    setenv("RA", "C:\\RA", 1);
    settings_.system_dir = HostFile("RA");
    settings_.node_dir = HostFile("NODE2");
    settings_.system_path = "C:\\RA";
    settings_.node = 2;
    settings_.multi_line = true;
    settings_.status_page = 3;
    settings_.time_of_writing = "12:00";
    dos::SetProgramHostPath(HostFile("DOORS/VORLAP"));
    // The clock differs from the 12:00 in the settings. A record that holds 13:45 was therefore
    // written back by the door and is not the one the BBS left.
    platform_.virtual_clock().Set(2026, 12, 22, 13, 45, 0);
  }
  void TearDown() override {
    unsetenv("RA");
    dos::SetProgramHostPath("");
    ResetDoorState();  // the standard streams as they were before the program started
    // After the reset, which puts back the stream buffer found at the program's start, here the
    // one of local_copy_. That member dies with the fixture, so cout must not keep pointing to it.
    std::cout.rdbuf(real_cout_);
    DoorFixture::TearDown();
  }

  // The program's start in the node's directory: the multitasker's and the kit's unit
  // start-ups.
  void StartProgram() {
    std::filesystem::create_directories(HostFile("NODE2"));
    // The kit takes the start directory from the current one, so the change has to come before
    // StartKitModules.
    ASSERT_EQ(chdir(HostFile("NODE2").c_str()), 0);
    // StartDoor asks for DESQview when it sets up local screen writing, so the detection runs
    // ahead of it.
    DetectMultitasker();
    StartKitModules();
  }

  // Writes the BBS, starts the program and opens the run; false when the program ended.
  bool OpenRun() {
    // Writes settings_ as they are now; a change made after this call does not reach the files of
    // this run.
    bbs_standin::WriteBbs(settings_);
    StartProgram();
    return RunUntilEnd(StartDoor) == -1;
  }

  // Another case in the same test: a fresh program and a BBS not yet written.
  void FreshCase() {
    // Leaves NODE2 before it is deleted, since the case before may have made it the current
    // directory.
    ASSERT_EQ(chdir(temp_dir_.c_str()), 0);
    std::filesystem::remove_all(HostFile("RA"));
    std::filesystem::remove_all(HostFile("NODE2"));
    // A new scripted caller also forgets the recorded calls and the bytes sent, which the checks
    // of the next case would otherwise find. settings_ is not reset: a case must set each field
    // that an earlier one changed.
    platform_.caller() = testing_platform::ScriptedFossil{};
    ResetDoorState();
  }

  // A speed other than 0 is what makes StartDoor treat the call as remote. Call this before
  // OpenRun.
  void UseRemoteCaller() {
    settings_.speed = 38400;
    settings_.com_port = 2;
  }

  // Read from the node's directory, the same place from which the run took the record.
  std::string WrittenExitInfo() const { return ReadFile("NODE2/EXITINFO.BBS"); }
  std::string Log() const { return ReadFile("RA/RA.LOG"); }

  // Every file under the temporary directory and its bytes.
  std::map<std::string, std::string> AllFiles() const {
    // Two such maps are equal only if no file was added, removed or changed between them. Empty
    // directories do not count.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp_dir_)) {
      if (!entry.is_regular_file()) continue;
      std::string name = entry.path().lexically_relative(temp_dir_).string();
      files[name] = ReadFile(name);
    }
    return files;
  }

  bbs_standin::BbsSettings settings_;
  std::ostringstream local_copy_;
  std::streambuf* real_cout_ = nullptr;
};

// ---- Unit start-up ----

TEST_F(DoorRunTest, UnitStartUpTakesTheDirectoriesInBothForms) {
  struct Case {
    const char* directory;  // host directory under the temporary drive C:
    const char* reported;
    const char* with_backslash;
  };
  // The root already ends in a backslash and gets no second one; the host's Node7 is reported in
  // capitals.
  const Case cases[] = {
      {"NODE2", "C:\\NODE2", "C:\\NODE2\\"},
      {"", "C:\\", "C:\\"},
      {"BBS/Node7", "C:\\BBS\\NODE7", "C:\\BBS\\NODE7\\"},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(HostFile(c.directory));
    ASSERT_EQ(chdir(HostFile(c.directory).c_str()), 0);
    // Runs once for each case without a reset between, so each start must replace the directories
    // of the one before.
    StartKitModules();
    EXPECT_EQ(StartDirAsReported.str(), c.reported);
    EXPECT_EQ(StartDir.str(), c.with_backslash);
    // The program's directory comes from the program file's path and stays the same wherever the
    // door is started.
    EXPECT_EQ(ProgramDir.str(), "C:\\DOORS\\");
  }
}

TEST_F(DoorRunTest, UnitStartUpRefillsTheSysopKeyTableAndSetsTheStartStates) {
  constexpr std::uint8_t kAltE = 18;  // no kit key
  SysopKey door_program_key = [] {};
  // Two of these codes belong to the kit and two do not, so both outcomes are seen: a slot
  // refilled with the kit's handler and a slot emptied.
  for (std::uint8_t code : {sysop_key::kAltQ, sysop_key::kAltF10, kAltE, std::uint8_t{150}}) {
    SetSysopKey(code, door_program_key);
  }
  // Values other than the start states; with the defaults in place the checks below would pass
  // even if the start-up set nothing.
  NodeNumber = 9;
  ComPortNumber = 4;
  HandlersEnabled = false;

  StartProgram();

  // Keys of no kit handler are empty again; the kit's keys hold the console's handlers.
  EXPECT_EQ(SysopKeyFor(kAltE), nullptr);
  EXPECT_EQ(SysopKeyFor(150), nullptr);
  EXPECT_EQ(SysopKeyFor(sysop_key::kAltQ), QuitToBbs);
  EXPECT_EQ(SysopKeyFor(sysop_key::kDown), TakeMinute);
  EXPECT_NE(SysopKeyFor(sysop_key::kAltF10), nullptr);
  EXPECT_NE(SysopKeyFor(sysop_key::kAltF10), door_program_key);
  EXPECT_TRUE(HandlersEnabled);
  EXPECT_EQ(NodeNumber, 1);
  EXPECT_EQ(ComPortNumber, 0);
  EXPECT_FALSE(DoorOpen);
}

TEST_F(DoorRunTest, TheResetTakesBackEveryHookThatTheStartUpsInstalled) {
  ASSERT_TRUE(OpenRun());
  // The hooks must be in place before the reset, or finding them null afterwards would prove
  // nothing.
  ASSERT_NE(RedrawStatusPage, nullptr);
  ASSERT_NE(MinuteHandler, nullptr);
  ASSERT_NE(InactivityHandler, nullptr);
  ASSERT_NE(SysopKeyFor(sysop_key::kAltQ), nullptr);

  ResetDoorState();

  // A case that needs the wiring installs it through the start functions again.
  EXPECT_EQ(RedrawStatusPage, nullptr);
  EXPECT_EQ(MinuteHandler, nullptr);
  EXPECT_EQ(InactivityHandler, nullptr);
  EXPECT_EQ(SysopKeyFor(sysop_key::kAltQ), nullptr);
  EXPECT_EQ(SetDoorDelayPoll(nullptr), nullptr);
}

TEST_F(DoorRunTest, TheResetLeavesEveryModuleAsInAFreshProgram) {
  UseRemoteCaller();
  // The opposite of the start state, in which ANSI is on and AVATAR off, so the reset has both to
  // turn back.
  settings_.ansi = false;
  settings_.avatar = true;
  ASSERT_TRUE(OpenRun());
  // What a call leaves behind, in every floor, beyond what StartDoor set.
  LocalKeyQueue = "x";
  RemoteKeyQueue = "y";
  InactivityTicks = 3;
  StopKeys = "S";
  AvatarInsertMode = true;
  LocalAttr = 0x1E;
  UsedTicks = 5;
  ExternalProgramRunning = true;
  HandlersEnabled = false;
  ShowLanguageWarnings = false;
  DefaultLanguageFile = "OTHER.RAL";
  // Proves that the run left its mark on the flag and on both records before the reset is judged.
  ASSERT_TRUE(DoorOpen);
  ASSERT_NE(ExitInfoRecord, ExitInfoImage{});
  ASSERT_NE(ConfigRecord, ConfigImage{});

  ResetDoorState();

  // records
  EXPECT_FALSE(DoorOpen);
  EXPECT_FALSE(LocalMode);
  EXPECT_TRUE(StartDir.empty() && StartDirAsReported.empty() && ProgramDir.empty());
  EXPECT_TRUE(DosShellStartText.empty() && DosShellEndText.empty());
  EXPECT_EQ(ExitInfoRecord, ExitInfoImage{});
  EXPECT_TRUE(UseAnsi);
  EXPECT_FALSE(UseAvatar);
  EXPECT_EQ(NodeNumber, 1);
  EXPECT_EQ(ComPortNumber, 0);
  EXPECT_TRUE(ExitInfoPath.empty() && DropFileLine.empty());
  EXPECT_FALSE(ExitInfoWasRead);
  // The fresh value here is -1, not 0.
  EXPECT_EQ(UserOnRecordNumber, -1);
  EXPECT_EQ(ConfigRecord, ConfigImage{});
  EXPECT_EQ(ModemRecord, ModemImage{});
  EXPECT_TRUE(BbsSystemDir.empty());
  EXPECT_EQ(DetectedBbs, BbsState::kNone);
  EXPECT_FALSE(ConfigWasRead);
  // bbs, serial, output
  EXPECT_EQ(LanguageRecord, LanguageImage{});
  EXPECT_TRUE(ShowLanguageWarnings);
  EXPECT_EQ(DefaultLanguageFile.str(), "ENGLISH.RAL");
  EXPECT_EQ(FossilPort, kNoPort);
  EXPECT_EQ(LocalAttr, 7);
  EXPECT_EQ(RemoteAttr, 7);
  EXPECT_FALSE(AvatarInsertMode);
  EXPECT_TRUE(StopKeys.empty());
  // input
  EXPECT_TRUE(LocalKeyQueue.empty() && RemoteKeyQueue.empty());
  EXPECT_FALSE(LastKeyWasLocal);
  EXPECT_EQ(InactivityTicks, 0);
  EXPECT_EQ(LastTickReading, 0);
  EXPECT_EQ(UsedTicks, 0);
  EXPECT_FALSE(ExternalProgramRunning);
  EXPECT_FALSE(SysopChatRunning);
  EXPECT_TRUE(HandlersEnabled);
}

TEST_F(DoorRunTest, SysopKeySlotsExistForCodes0To150Only) {
  SysopKey handler = [] {};
  // Codes 0 and 150 are the ends of the table. 151 and 255 lie past it: setting them is ignored
  // and reading them gives null.
  SetSysopKey(0, handler);
  SetSysopKey(150, handler);
  SetSysopKey(151, handler);
  SetSysopKey(255, handler);
  EXPECT_EQ(SysopKeyFor(0), handler);
  EXPECT_EQ(SysopKeyFor(150), handler);
  EXPECT_EQ(SysopKeyFor(151), nullptr);
  EXPECT_EQ(SysopKeyFor(255), nullptr);
  // Storing null empties a slot again.
  SetSysopKey(150, nullptr);
  EXPECT_EQ(SysopKeyFor(150), nullptr);
}

// ---- BBS detection ----

TEST_F(DoorRunTest, NoConfigAndNoVariableEndsWithTheMessageAndTouchesNoFile) {
  unsetenv("RA");
  // The BBS is complete but lies where neither the start directory nor the variable leads to it.
  settings_.system_dir = HostFile("ELSEWHERE");
  bbs_standin::WriteBbs(settings_);
  // Without a Config.RA, a DorInfo1.Def alone would be a caller's drop file.
  std::filesystem::remove(HostFile("NODE2/DorInfo1.Def"));
  StartProgram();
  // Taken after the start-up, so the comparison covers StartDoor and the exit routine alone.
  const auto before = AllFiles();

  // A missing BBS is an ordinary end with exit code 0, not a runtime error.
  EXPECT_EQ(RunUntilEnd(StartDoor), 0);

  EXPECT_NE(ScreenText().find(" \xFE No BBS system detected, halting !\n"), std::string::npos)
      << ScreenText();
  EXPECT_FALSE(DoorOpen);
  EXPECT_EQ(AllFiles(), before);
}

TEST_F(DoorRunTest, DetectionFindsConfigHereOrThroughTheVariable) {
  struct Case {
    const char* what;
    bool in_start_directory;  // Config.RA in the node's directory, else in C:\RA
    bool variable_set;
    std::uint16_t version;
    bool config_is_directory;
    const char* output;  // nullptr: detection succeeds
  };
  // Version 200h is the lowest accepted here: 202h passes and 1FFh is refused. The directory case
  // gives two messages, first for the file that cannot be opened and then for the BBS that was not
  // found.
  const Case cases[] = {
      {"found through RA", false, true, 0x200, false, nullptr},
      {"found here, RA unset", true, false, 0x200, false, nullptr},
      {"newer version", false, true, 0x202, false, nullptr},
      {"not here, RA unset", false, false, 0x200, false,
       " \xFE No BBS system detected, halting !\r\n"},
      {"version 1FFh", false, true, 0x1FF, false, " \xFE Incompatible Remote Access version\r\n"},
      {"a directory named Config.RA", false, true, 0x200, true,
       "\xFE Error opening CONFIG.RA!\r\n \xFE No BBS system detected, halting !\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshCase();
    settings_.config_version = c.version;
    bbs_standin::WriteBbs(settings_);
    if (c.in_start_directory) {
      // Moved rather than copied, so that the node's directory is the only place left to find it.
      std::filesystem::rename(HostFile("RA/Config.RA"), HostFile("NODE2/Config.RA"));
    }
    if (c.config_is_directory) {
      std::filesystem::remove(HostFile("RA/Config.RA"));
      std::filesystem::create_directories(HostFile("RA/Config.RA"));
    }
    // Set or removed in each round, because the case before may have left it the other way.
    if (c.variable_set) {
      setenv("RA", "C:\\RA", 1);
    } else {
      unsetenv("RA");
      // Without a Config.RA, DorInfo1.Def alone would be a caller's drop file.
      std::filesystem::remove(HostFile("NODE2/DorInfo1.Def"));
    }
    ASSERT_EQ(chdir(HostFile("NODE2").c_str()), 0);
    // StartKitModules does not run in this test, so the directory that detection searches is given
    // by hand.
    StartDir = "C:\\NODE2\\";
    std::ostringstream out;
    // The local console is not installed here either. The messages go straight to cout, and the
    // buffer holds their exact bytes, line ends included.
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());

    int end = RunUntilEnd(DetectBbs);

    // Put back before the checks and before out goes away at the end of the round, or cout would
    // keep a dangling buffer.
    std::cout.rdbuf(old);
    if (c.output == nullptr) {
      EXPECT_EQ(end, -1);
      EXPECT_EQ(DetectedBbs, BbsState::kRemoteAccess);
      EXPECT_EQ(out.str(), "");
    } else {
      EXPECT_EQ(end, 0);
      EXPECT_EQ(out.str(), c.output);
    }
  }
}

TEST_F(DoorRunTest, MissingExitInfoEndsWithItsMessageAndWritesNothing) {
  bbs_standin::WriteBbs(settings_);
  std::filesystem::remove(HostFile("NODE2/EXITINFO.BBS"));
  StartProgram();

  EXPECT_EQ(RunUntilEnd(StartDoor), 0);

  EXPECT_NE(ScreenText().find("\xFE Error opening EXITINFO.BBS! (READ)\n"), std::string::npos)
      << ScreenText();
  // The run already counts as open when the record is read, so the exit routine reaches its
  // write-back. With nothing read it must not create a record, in the node's directory or in the
  // system's.
  EXPECT_FALSE(FileThere("NODE2/EXITINFO.BBS"));
  EXPECT_FALSE(FileThere("RA/EXITINFO.BBS"));
}

// ---- Opening the run ----

TEST_F(DoorRunTest, LocalRunOpensInOrderWithoutTouchingTheSerialPort) {
  // AVATAR instead of ANSI, and page 1 instead of the fixture's 3: the checks below can then pass
  // only with values taken from the caller record.
  settings_.ansi = false;
  settings_.avatar = true;
  settings_.status_page = 1;
  ASSERT_TRUE(OpenRun());

  EXPECT_TRUE(DoorOpen);
  EXPECT_TRUE(LocalMode);
  EXPECT_TRUE(DoorOutputInstalled());
  EXPECT_TRUE(ExitInfoWasRead);
  EXPECT_EQ(NodeNumber, 2);
  EXPECT_FALSE(UseAnsi);
  EXPECT_TRUE(UseAvatar);
  // The language's texts 72 and 73 with their colour code.
  EXPECT_EQ(DosShellStartText.str(), "\r\n`A11:The sysop has gone to DOS, please wait...\r\n");
  EXPECT_EQ(DosShellEndText.str(), "\r\n`A11:The sysop is back.\r\n");
  EXPECT_EQ(ReadFile("RA/UserDoes.2"), "Using a door created with TOLV v3.00\r\n");
  // The caller record's page is on the status line, and the door's window above it.
  EXPECT_EQ(StatusPage(), 1);
  // The screen has 25 rows; a bottom at 23 leaves the last two to the status line.
  EXPECT_EQ(crt::WindowBottom(), 23);
  EXPECT_NE(ScreenText().find("John Doe"), std::string::npos) << ScreenText();
  EXPECT_EQ(FossilPort, kNoPort);

  EXPECT_EQ(RunUntilEnd([] { runtime::Halt(0); }), 0);
  // The scripted driver records its calls, so an empty list covers opening, sending and closing
  // alike.
  EXPECT_TRUE(platform_.caller().calls.empty()) << "no FOSSIL call in a local run";
  EXPECT_FALSE(DoorOutputInstalled());
  EXPECT_FALSE(FileThere("RA/UserDoes.2"));
}

TEST_F(DoorRunTest, RemoteRunOpensThePortBeforeAnythingIsSent) {
  UseRemoteCaller();
  ASSERT_TRUE(OpenRun());

  EXPECT_FALSE(LocalMode);
  const auto& calls = platform_.caller().calls;
  // Stops here when nothing was recorded, since front() of an empty list is undefined.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().function, kFossilInitialise);
  EXPECT_EQ(calls.front().dx, 1) << "COM2 is FOSSIL port 1";
  // The clear screen at the end of the start already reached an ANSI caller.
  EXPECT_NE(platform_.caller().sent.find("\x1B[2J"), std::string::npos);

  EXPECT_EQ(RunUntilEnd([] { runtime::Halt(0); }), 0);
  // The release is the last thing the driver sees: nothing is sent once the port is gone.
  EXPECT_EQ(platform_.caller().calls.back().function, kFossilDeinitialise);
}

TEST_F(DoorRunTest, LocalScreenWritingFollowsTheConfigurationUnlessInAMultitasker) {
  struct Case {
    bool direct_video;
    bool snow_check;
    bool desqview;
    bool expect_direct;
  };
  // In the second case the configuration asks for direct writing but DESQview forbids it, while
  // the snow check still follows the configuration. In the third the configuration alone turns
  // direct writing off.
  const Case cases[] = {
      {true, false, false, true},
      {true, true, true, false},
      {false, true, false, false},
  };
  for (const Case& c : cases) {
    FreshCase();
    settings_.direct_video = c.direct_video;
    settings_.snow_check = c.snow_check;
    // Set before OpenRun, whose start-up looks for the multitasker.
    platform_.dv().present = c.desqview;
    ASSERT_TRUE(OpenRun());
    EXPECT_EQ(crt::DirectVideo(), c.expect_direct);
    EXPECT_EQ(crt::CheckSnow(), c.snow_check);
  }
}

TEST_F(DoorRunTest, SecondStartKeepsTheOpenRun) {
  ASSERT_TRUE(OpenRun());
  // A mark that a second opening would wipe out, since preparing the record zeroes it and reading
  // it brings back the file's value.
  CallerRecordForTests().SetByte(exitinfo::kFlags, 0x55);

  // -1 says that StartDoor returned and did not end the program.
  EXPECT_EQ(RunUntilEnd(StartDoor), -1);

  EXPECT_EQ(ExitInfoRecord.Byte(exitinfo::kFlags), 0x55);
  EXPECT_TRUE(ExitInfoWasRead);
}

// ---- The exit routine ----

TEST_F(DoorRunTest, NormalEndWritesTheRecordBackWithTheCurrentStatusPage) {
  ASSERT_TRUE(OpenRun());
  // The record as the BBS wrote it; opening the run has not changed the file yet.
  const std::string before = WrittenExitInfo();
  CallerRecordForTests().SetByte(exitinfo::kFlags, 0x04);
  ShowStatusPage(5);  // the sysop's F5

  EXPECT_EQ(RunUntilEnd([] { runtime::Halt(0); }), 0);

  // Built from the old file with three fields changed. Any other byte that the door altered on the
  // way is reported with its offset.
  ExitInfoImage expected;
  std::copy(before.begin(), before.end(), expected.data());
  expected.SetByte(exitinfo::kFlags, 0x04);
  expected.SetByte(exitinfo::kStatusPage, 5);
  expected.SetText(exitinfo::kTimeOfCreation, "13:45");
  EXPECT_EQ(Differences(WrittenExitInfo(), bbs_standin::Bytes(expected)), "");
  // The status line is off and the whole screen the local console's again.
  EXPECT_EQ(crt::WindowBottom(), 25);
  EXPECT_EQ(Log().find("Runtime error"), std::string::npos);
}

TEST_F(DoorRunTest, EndChangesBackToTheStartDirectory) {
  ASSERT_TRUE(OpenRun());
  // Moves away first; otherwise the directory would be right even if the exit routine did nothing.
  ASSERT_EQ(dos::ChangeDirectory("C:\\RA"), dos::kOk);

  EXPECT_EQ(RunUntilEnd([] { runtime::Halt(0); }), 0);

  // Drive number 0 means the current drive, as in the DOS call.
  ShortText now;
  ASSERT_EQ(dos::GetCurrentDirectory(0, &now), dos::kOk);
  EXPECT_EQ(now.str(), "C:\\NODE2");
}

TEST_F(DoorRunTest, EndBeforeTheRunOpensStillChangesBack) {
  // Only the unit start-up runs. It registers the exit routine, and with DoorOpen still false that
  // routine skips all but the speaker and the directory.
  StartProgram();
  ASSERT_EQ(dos::ChangeDirectory("C:\\"), dos::kOk);

  EXPECT_EQ(RunUntilEnd([] { runtime::Halt(0); }), 0);

  ShortText now;
  ASSERT_EQ(dos::GetCurrentDirectory(0, &now), dos::kOk);
  EXPECT_EQ(now.str(), "C:\\NODE2");
}

TEST_F(DoorRunTest, EveryRuntimeErrorIsLoggedOnceAndTheRecordStillGoesBack) {
  struct Case {
    const char* what;
    void (*fail)();
    int exit_code;
    const char* log_line;  // nullptr: the address is not fixed
  };
  // An address prints as its high and low 16 bits: 0x000102A4 becomes 0001:02A4. The two faults
  // pass a machine address inside the image, from which the door must subtract the image's start
  // to reach the same form.
  const Case cases[] = {
      {"runtime error 200", [] { runtime::RunError(200, 0x0001'02A4); }, 200,
       "Runtime error 200 at 0001:02A4 within door, back to the BBS.\r\n"},
      // The host reports where the fault was; the door names it from the image's start.
      {"protection fault", [] { platform::CurrentFatalErrorHandler()(216, InImage(0x0003'0FFE)); },
       216, "Runtime error 216 at 0003:0FFE within door, back to the BBS.\r\n"},
      {"division fault", [] { platform::CurrentFatalErrorHandler()(200, InImage(0x0000'0010)); },
       200, "Runtime error 200 at 0000:0010 within door, back to the BBS.\r\n"},
      {"out of memory", [] { std::get_new_handler()(); }, 203, nullptr},
      {"write error", [] { runtime::RunError(101); }, 101, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the RA directory and the log in it, so that each case counts its own lines only.
    FreshCase();
    ASSERT_TRUE(OpenRun());
    CallerRecordForTests().SetByte(exitinfo::kFlags, 0x04);

    EXPECT_EQ(RunUntilEnd(c.fail), c.exit_code);

    const std::string log = Log();
    const std::string prefix = "Runtime error " + std::to_string(c.exit_code) + " at ";
    std::size_t at = log.find(prefix);
    ASSERT_NE(at, std::string::npos) << log;
    // A second match would mean that the error was logged again during the shutdown.
    EXPECT_EQ(log.find("Runtime error", at + 1), std::string::npos) << "one line only";
    if (c.log_line != nullptr) {
      // Compared up to the end of the log, so nothing may follow the error's line.
      EXPECT_EQ(log.substr(at), c.log_line);
    } else {
      // The 9 skips an address of the form ssss:oooo, four digits, a colon and four digits, whose
      // value depends on where the code was placed.
      EXPECT_EQ(log.substr(at + prefix.size() + 9), " within door, back to the BBS.\r\n");
    }
    const std::string written = WrittenExitInfo();
    EXPECT_EQ(static_cast<std::uint8_t>(written[exitinfo::kFlags]), 0x04);
    // The field is a length byte followed by its text, so six bytes hold the 5 and the characters
    // of 13:45.
    EXPECT_EQ(written.substr(exitinfo::kTimeOfCreation.offset, 6),
              "\x05"
              "13:45");
  }
}

TEST_F(DoorRunTest, ReadErrorInTheLanguageFileAfterTheRunOpenedIsLoggedAndTheRecordGoesBack) {
  // Written first, because the one-byte language file below has to replace the good one.
  bbs_standin::WriteBbs(settings_);
  // One byte: the file opens, but its text count cannot be read.
  bbs_standin::WriteHostFile(HostFile("RA/ENGLISH.RAL"), "\x01");
  StartProgram();

  // The caller record is read before the language, so by the time of this error there is a record
  // to give back.
  EXPECT_EQ(RunUntilEnd(StartDoor), 100);

  EXPECT_NE(Log().find("Runtime error 100 at "), std::string::npos) << Log();
  EXPECT_EQ(WrittenExitInfo().substr(exitinfo::kTimeOfCreation.offset, 6),
            "\x05"
            "13:45");
}

TEST_F(DoorRunTest, RecordThatCannotBeWrittenBackGivesTwoLinesAndThreeBells) {
  UseRemoteCaller();
  ASSERT_TRUE(OpenRun());
  // Takes the write permission from everyone. Reading still works, which the comparison at the end
  // needs.
  std::filesystem::permissions(HostFile("NODE2/EXITINFO.BBS"),
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  const std::string before = WrittenExitInfo();

  EXPECT_EQ(RunUntilEnd([] { runtime::Halt(0); }), 0);

  EXPECT_NE(ScreenText().find("Error while opening: C:\\NODE2\\EXITINFO.BBS (Write)\n"
                              "Please check this out and run again.\n"),
            std::string::npos)
      << ScreenText();
  // Through DoorOutput the bells are the display code Ctrl-G: they sound at the caller.
  const std::string& sent = platform_.caller().sent;
  // The write-back fails before DoorRemove has run, so standard output still leads to the caller.
  EXPECT_EQ(sent.substr(sent.size() - 3), "\a\a\a");
  EXPECT_EQ(Differences(WrittenExitInfo(), before), "");
}

TEST_F(DoorRunTest, ShutdownDrainsTheCallerOutputBeforeReleasingThePort) {
  UseRemoteCaller();
  ASSERT_TRUE(OpenRun());
  // Set once the run is open, so that the wait falls into the shutdown and not into the start.
  platform_.caller().transmit_backlog = 20;

  EXPECT_EQ(RunUntilEnd([] {
              DoorWrite("Goodbye");
              runtime::Halt(0);
            }),
            0);

  EXPECT_NE(platform_.caller().sent.find("Goodbye"), std::string::npos);
  // A backlog still above 0 would mean that the port was let go with output waiting in the driver.
  EXPECT_EQ(platform_.caller().transmit_backlog, 0) << "waited until everything was sent";
  EXPECT_EQ(platform_.caller().calls.back().function, kFossilDeinitialise);
}

// ---- The host's requests to end ----

TEST_F(DoorRunTest, HostRequestsDuringAKeyWait) {
  struct Case {
    const char* what;
    platform::HostEvent event;
    bool remote;
    bool ends;
  };
  const Case cases[] = {
      {"terminate, local call", platform::HostEvent::kTerminateRequested, false, true},
      {"terminate, remote call", platform::HostEvent::kTerminateRequested, true, true},
      {"terminal gone, local call", platform::HostEvent::kLocalTerminalGone, false, true},
      {"terminal gone, remote call", platform::HostEvent::kLocalTerminalGone, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshCase();
    // FreshCase keeps settings_, so the speed and port of a remote case before this one are taken
    // back here.
    settings_.speed = 0;
    settings_.com_port.reset();
    if (c.remote) UseRemoteCaller();
    ASSERT_TRUE(OpenRun());
    CallerRecordForTests().SetByte(exitinfo::kFlags, 0x04);
    int passes = 0;
    // The event comes in the third idle pass, in the middle of the wait. The key in the tenth lets
    // WaitKey return if the call goes on; a run that ends never gets that far.
    platform_.on_idle = [&] {
      ++passes;
      if (passes == 3) platform::DeliverHostEvent(c.event);
      if (passes == 10) platform_.caller().Send("k");
    };

    int end = RunUntilEnd([] { WaitKey(); });

    // The function refers to passes and to the case, so it must be gone before they are.
    platform_.on_idle = nullptr;
    if (c.ends) {
      EXPECT_EQ(end, 0);
      EXPECT_EQ(static_cast<std::uint8_t>(WrittenExitInfo()[exitinfo::kFlags]), 0x04);
    } else {
      EXPECT_EQ(end, -1) << "the remote caller's key arrived";
      EXPECT_FALSE(runtime::ExitRoutineStarted());
    }
  }
}

TEST_F(DoorRunTest, TerminalGoneBeforeALocalRunOpensEndsItOnceTheCallIsKnown) {
  bbs_standin::WriteBbs(settings_);
  StartProgram();
  // The run is not open yet, so the handler only notes the event. StartDoor acts on it once the
  // caller record shows a local call.
  platform::DeliverHostEvent(platform::HostEvent::kLocalTerminalGone);

  EXPECT_EQ(RunUntilEnd(StartDoor), 0);

  // The end comes after the record was read, which is why it can be written back with the new time
  // below.
  EXPECT_TRUE(ExitInfoWasRead);
  EXPECT_EQ(WrittenExitInfo().substr(exitinfo::kTimeOfCreation.offset, 6),
            "\x05"
            "13:45");
}

TEST_F(DoorRunTest, TerminateRequestDuringTheShutdownDoesNotCutTheWriteBackShort) {
  UseRemoteCaller();
  ASSERT_TRUE(OpenRun());
  CallerRecordForTests().SetByte(exitinfo::kFlags, 0x04);
  platform_.caller().transmit_backlog = 30;  // WaitSent waits in the idle pass
  // Repeats the request in each idle pass of the drain. The handler has to return every time,
  // because the exit routine has already started.
  platform_.on_idle = [] { platform::DeliverHostEvent(platform::HostEvent::kTerminateRequested); };

  EXPECT_EQ(RunUntilEnd([] { runtime::Halt(0); }), 0);

  platform_.on_idle = nullptr;
  EXPECT_EQ(static_cast<std::uint8_t>(WrittenExitInfo()[exitinfo::kFlags]), 0x04);
  // Removing this file comes after the write-back, so its absence shows that the routine went on
  // past that step.
  EXPECT_FALSE(FileThere("RA/UserDoes.2"));
}

// CountingPoll is a plain function and can capture nothing, so its counter lives outside the
// fixture.
int poll_calls = 0;
bool CountingPoll() {
  ++poll_calls;
  return false;
}

// DoorDelay with a poll that counts its calls in place of the input module's.
class DoorDelayTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    // The counter outlives a test case and must start again from 0.
    poll_calls = 0;
    SetDoorDelayPoll(CountingPoll);  // the reset takes it away again
    DetectMultitasker();
  }
};

// A tick lasts about 54.9 ms. 27 ms is 0.49 of a tick and gives 0, 28 ms is 0.51 and gives 1; 82
// ms is 1.49 and gives 1, 83 ms is 1.51 and gives 2. 1000 ms is 18.2 ticks and gives 18.
TEST_F(DoorDelayTest, WaitsTheNearestWholeTickAndPollsEveryPass) {
  // Set by hand, without a run: with the door closed DoorDelay neither polls nor counts ticks.
  DoorOpen = true;
  struct Case {
    std::uint16_t ms;
    std::uint32_t ticks;
  };
  for (Case c :
       std::initializer_list<Case>{{0, 0}, {27, 0}, {28, 1}, {82, 1}, {83, 2}, {1000, 18}}) {
    poll_calls = 0;
    platform_.idle_passes = 0;
    // Each case begins at the same time, so where the clock stands within a tick cannot change the
    // result.
    platform_.virtual_clock().Set(2026, 12, 22, 12, 0, 0, 50);
    std::uint32_t before = bios::TickCount();
    DoorDelay(c.ms);
    EXPECT_EQ(bios::TickCount() - before, c.ticks) << c.ms << " ms";
    EXPECT_EQ(poll_calls, static_cast<int>(c.ticks)) << c.ms << " ms";
    // Every pass blocks in the host.
    EXPECT_EQ(platform_.idle_passes, static_cast<int>(c.ticks)) << c.ms << " ms";
  }
}

TEST_F(DoorDelayTest, UnderDesqviewEveryPassGivesUpTheTimeSlice) {
  platform_.dv().present = true;
  // The detection in SetUp ran before DESQview was made present, so it has to be repeated.
  DetectMultitasker();
  DoorOpen = true;
  DoorDelay(1000);
  EXPECT_EQ(platform_.dv().time_slices, 18);
  EXPECT_EQ(poll_calls, 18);
}

TEST_F(DoorDelayTest, AcrossMidnightEndsOnTime) {
  DoorOpen = true;
  // Less than a second before midnight, so a wait of 1000 ms must cross it.
  platform_.virtual_clock().Set(2026, 12, 31, 23, 59, 59, 50);
  std::uint32_t before = bios::TickCount();
  // Compared with a target of before + 18 the count, back at 0, would never get there.
  EXPECT_EQ(RunUntilEnd([] { DoorDelay(1000); }), -1);
  // The count starts again from 0 at midnight. Begun 10 ticks before the end of the day, a wait of
  // 18 ticks ends at 8, which is before + 18 less a day's ticks.
  EXPECT_EQ(bios::TickCount(), before + 18 - bios::kTicksPerDay);
}

TEST_F(DoorDelayTest, BeforeTheDoorIsOpenAPlainDelay) {
  DoorDelay(300);
  // The milliseconds reach the platform unrounded; 300 ms is no whole number of ticks.
  EXPECT_EQ(platform_.delayed_ms, 300u);
  EXPECT_EQ(platform_.idle_passes, 0);
  EXPECT_EQ(poll_calls, 0);
}

}  // namespace
