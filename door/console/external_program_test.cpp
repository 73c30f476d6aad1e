#include "door/console/external_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/output/display_codes.h"
#include "door/output/door_device.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/serial/fossil_link.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"
#include "door/wiring/door_state.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "tests/bbs_standin.h"
#include "util/multitasker.h"

namespace {

constexpr std::uint8_t kFossilInitialise = 0x04;
constexpr std::uint8_t kFossilDeinitialise = 0x05;
// What one run of a program takes on the clock in these tests: ten minutes.
constexpr std::uint32_t kProgramTicks = 10 * kTicksPerMinute;

// The test platform on which a program's run takes time: the local terminal is handed to the
// program (Suspend) and the clock moves on until it is taken back.
class ProgramTimePlatform : public testing_platform::TestPlatform {
 public:
  platform::LocalTerminal& terminal() override { return terminal_; }
  // How often a program has been given the local terminal.
  int program_runs() const { return terminal_.suspends; }

 private:
  class Terminal : public testing_platform::ScriptedTerminal {
   public:
    explicit Terminal(ProgramTimePlatform& owner) : owner_(owner) {}
    void Suspend() override {
      ScriptedTerminal::Suspend();
      owner_.virtual_clock().AdvanceTicks(kProgramTicks);
    }

   private:
    ProgramTimePlatform& owner_;
  };
  Terminal terminal_{*this};
};

// A remote caller on node 2 of a multi-line system in C:\RA, the door started in the node's
// directory C:\NODE2 with status page 1 showing.
class ExternalProgramTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    platform::Install(&program_platform_);
    real_cout_ = std::cout.rdbuf(local_copy_.rdbuf());
    setenv("RA", "C:\\RA", 1);
    settings_.system_dir = HostFile("RA");
    settings_.node_dir = HostFile("NODE2");
    settings_.system_path = "C:\\RA";
    settings_.node = 2;
    settings_.multi_line = true;
    settings_.speed = 38400;
    settings_.com_port = 2;
    settings_.status_page = 1;
    settings_.time_limit = 45;
    settings_.user_record_number = 17;
    dos::SetProgramHostPath(HostFile("DOORS/VORLAP"));
    std::filesystem::create_directories(HostFile("OUT"));
  }
  void TearDown() override {
    unsetenv("RA");
    unsetenv("COMSPEC");
    dos::SetProgramHostPath("");
    ResetDoorState();
    std::cout.rdbuf(real_cout_);
    DoorFixture::TearDown();
  }

  // Writes the BBS and opens the door run; false when the program ended.
  bool OpenRun() {
    bbs_standin::WriteBbs(settings_);
    if (chdir(HostFile("NODE2").c_str()) != 0) return false;
    DetectMultitasker();
    StartKitModules();
    return RunUntilEnd(StartDoor) == -1;
  }

  // A shell script in the temporary directory, executable.
  void WriteScript(const std::string& name, const std::string& body) {
    WriteFile(name, "#!/bin/sh\n" + body);
    std::filesystem::permissions(HostFile(name), std::filesystem::perms::owner_all);
  }
  // A program that leaves its arguments (one a line), its directory and the caller record and
  // UserOn.BBS as it found them in C:\OUT.
  void WriteRecordingProgram(const std::string& name, const std::string& more = "") {
    const std::string out = HostFile("OUT");
    WriteScript(name, "printf '%s\\n' \"$@\" > " + out + "/args\npwd > " + out +
                          "/cwd\ncp EXITINFO.BBS " + out + "/exitinfo\ncp " + HostFile("RA") +
                          "/UserOn.BBS " + out + "/useron\n" + more);
  }
  std::string Out(const std::string& name) const { return ReadFile("OUT/" + name); }
  bool ProgramRan() const { return FileThere("OUT/args"); }

  // The node's UserOn.BBS record: node 2 is the second record.
  static UserOnRecord NodeRecord(const std::string& file) {
    UserOnRecord record;
    if (file.size() >= 2 * useron::kSize) {
      std::copy_n(file.data() + useron::kSize, useron::kSize,
                  reinterpret_cast<char*>(record.data()));
    }
    return record;
  }

  std::vector<std::uint8_t> FossilFunctions() {
    std::vector<std::uint8_t> functions;
    for (const auto& call : program_platform_.caller().calls) {
      if (call.function == kFossilInitialise || call.function == kFossilDeinitialise) {
        functions.push_back(call.function);
      }
    }
    return functions;
  }

  ProgramTimePlatform program_platform_;
  bbs_standin::BbsSettings settings_;
  std::ostringstream local_copy_;
  std::streambuf* real_cout_ = nullptr;
};

TEST_F(ExternalProgramTest, SwitchesAreExpandedWithTheCallersData) {
  ASSERT_TRUE(OpenRun());
  setenv("COMSPEC", "C:\\SHELL.SH", 1);
  struct Case {
    const char* command;
    const char* expanded;
  };
  const std::vector<Case> cases = {
      {"*C /C DIR", "C:\\SHELL.SH /C DIR"},
      {"*c /c dir", "C:\\SHELL.SH /c dir"},
      {"PROG *F *L", "PROG John Doe"},
      {"PROG *B *N *P *R *T *G", "PROG 38400 2 2 17 45 1"},
      {"PROG *X *", "PROG *X *"},
      {"PROG **C", "PROG *C:\\SHELL.SH"},
      {"PROG *!*0*1*A*D*M*a*m.", "PROG ."},
      {"*", "*"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandSwitches(c.command).command, c.expanded) << c.command;
  }

  // A name without a blank is the first and the last name; a switch inside a name is text.
  CallerRecordForTests().SetText(exitinfo::kName, "Sysop");
  EXPECT_EQ(ExpandSwitches("*F/*L").command, "Sysop/Sysop");
  CallerRecordForTests().SetText(exitinfo::kName, "Bob *C*H");
  const ExpandedCommand name = ExpandSwitches("PROG *L");
  EXPECT_EQ(name.command, "PROG *C*H");
  EXPECT_FALSE(name.keep_port_open);

  // A local plain-text caller with a negative record number.
  CallerRecordForTests().SetWord(exitinfo::kBaudRate, 0);
  CallerRecordForTests().SetSignedWord(exitinfo::kUserRecordNumber, -1);
  UseAnsi = false;
  EXPECT_EQ(ExpandSwitches("*B *R *G").command, "0 -1 0");

  // Each replacement is cut to 40 characters, the command to 255.
  setenv("COMSPEC", std::string(50, 'S').c_str(), 1);
  EXPECT_EQ(ExpandSwitches("*C").command, std::string(40, 'S'));
  std::string many;
  for (int i = 0; i < 20; ++i) many += "*C";
  EXPECT_EQ(ExpandSwitches(many.c_str()).command, std::string(255, 'S'));
}

TEST_F(ExternalProgramTest, SwitchesWithEffects) {
  ASSERT_TRUE(OpenRun());
  struct Case {
    const char* command;
    const char* expanded;
    bool keep_port_open;
    bool clear_wants_chat;
    bool show_node_status;
    const char* node_status_text;
  };
  const std::vector<Case> cases = {
      {"PROG *H/X", "PROG /X", true, false, false, ""},
      {"PROG *h *#", "PROG  ", true, true, false, ""},
      {"PROG *UPOLLING /X", "PROG  /X", false, false, true, "POLLING"},
      {"PROG *UABCDEFGHIJKL X", "PROG IJKL X", false, false, true, "ABCDEFGH"},
      {"PROG *U", "PROG ", false, false, true, ""},
      {"*U*U*U", "", false, false, true, "*U*U"},
      {"PROG *u12345678", "PROG ", false, false, true, "12345678"},
  };
  for (const Case& c : cases) {
    const ExpandedCommand e = ExpandSwitches(c.command);
    EXPECT_EQ(e.command, c.expanded) << c.command;
    EXPECT_EQ(e.keep_port_open, c.keep_port_open) << c.command;
    EXPECT_EQ(e.clear_wants_chat, c.clear_wants_chat) << c.command;
    EXPECT_EQ(e.show_node_status, c.show_node_status) << c.command;
    EXPECT_EQ(e.node_status_text, c.node_status_text) << c.command;
  }
}

TEST_F(ExternalProgramTest, ProgramRunsInTheStartDirectoryWithTheNodeStatus) {
  ASSERT_TRUE(OpenRun());
  WriteRecordingProgram("REC.SH");
  // The door has moved elsewhere meanwhile; the caller record has changed in memory.
  std::filesystem::create_directories(HostFile("ELSEWHERE"));
  ASSERT_EQ(dos::ChangeDirectory("C:\\ELSEWHERE"), dos::kOk);
  CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 33);
  program_platform_.caller().calls.clear();

  RunExternal("  C:\\REC.SH *UPOLLING /X");

  ASSERT_TRUE(ProgramRan());
  EXPECT_EQ(Out("args"), "/X\n");
  EXPECT_EQ(Out("cwd"), HostFile("NODE2") + "\n");
  ExitInfoImage seen;
  const std::string exitinfo = Out("exitinfo");
  ASSERT_EQ(exitinfo.size(), exitinfo::kSize);
  std::copy(exitinfo.begin(), exitinfo.end(), reinterpret_cast<char*>(seen.data()));
  EXPECT_EQ(seen.Word(exitinfo::kTimeLimit), 33);
  const UserOnRecord during = NodeRecord(Out("useron"));
  EXPECT_EQ(during.Byte(useron::kStatus), kExternalProgramStatus);
  EXPECT_EQ(during.Text(useron::kStatusText), "POLLING");

  // Afterwards: the previous status, the door's directory, the port closed for the program
  // and opened again, the status line drawn again.
  const UserOnRecord after = NodeRecord(ReadFile("RA/UserOn.BBS"));
  EXPECT_EQ(after.Byte(useron::kStatus), 0);
  ShortText directory;
  ASSERT_EQ(dos::GetCurrentDirectory(0, &directory), dos::kOk);
  EXPECT_EQ(directory, "C:\\ELSEWHERE");
  EXPECT_EQ(FossilFunctions(), (std::vector<std::uint8_t>{kFossilDeinitialise, kFossilInitialise}));
  EXPECT_EQ(StatusPage(), 1);
  EXPECT_EQ(crt::WindowBottom(), 23);
  EXPECT_FALSE(ExternalProgramRunning);
}

TEST_F(ExternalProgramTest, HoldKeepsThePortOpenAndIsGoneFromTheCommand) {
  ASSERT_TRUE(OpenRun());
  WriteRecordingProgram("REC.SH");
  program_platform_.caller().calls.clear();
  RunExternal("C:\\REC.SH *H A");
  EXPECT_EQ(Out("args"), "A\n");
  EXPECT_EQ(FossilFunctions(), std::vector<std::uint8_t>{kFossilInitialise});
}

TEST_F(ExternalProgramTest, ChangesTheProgramMadeToTheCallerRecordAreTakenOver) {
  ASSERT_TRUE(OpenRun());
  // Minutes left 7 (offset 1293) and the wants-chat flag (offset 1317) set by the program.
  WriteScript("TIME.SH",
              "printf '\\007\\000' | dd of=EXITINFO.BBS bs=1 seek=1293 conv=notrunc 2>/dev/null\n"
              "printf '\\001' | dd of=EXITINFO.BBS bs=1 seek=1317 conv=notrunc 2>/dev/null\n");
  RunExternal("C:\\TIME.SH");
  EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kTimeLimit), 7);
  EXPECT_EQ(ExitInfoRecord.Byte(exitinfo::kWantsChat), 1);
  // With *# the wants-chat flag is cleared after the program.
  RunExternal("C:\\TIME.SH *#");
  EXPECT_EQ(ExitInfoRecord.Byte(exitinfo::kWantsChat), 0);
}

TEST_F(ExternalProgramTest, TheProgramsTimeIsNotChargedToTheCaller) {
  ASSERT_TRUE(OpenRun());
  WriteScript("QUICK.SH", "exit 3\n");
  CallWatch();
  const std::uint16_t minutes_left = ExitInfoRecord.Word(exitinfo::kTimeLimit);
  RunExternal("C:\\QUICK.SH");
  ASSERT_EQ(program_platform_.program_runs(), 1);  // the ten minutes passed
  EXPECT_EQ(InactivityTicks, 0);
  CallWatch();
  EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kTimeLimit), minutes_left);
  EXPECT_LT(UsedTicks, kTicksPerMinute);
}

TEST_F(ExternalProgramTest, AProgramThatCannotRunIsPassedOverSilently) {
  ASSERT_TRUE(OpenRun());
  WriteFile("PLAIN.TXT", "not a program");
  std::filesystem::create_directories(HostFile("ADIR"));
  const std::vector<std::string> commands = {
      "C:\\MISSING.EXE /X",
      "C:\\PLAIN.TXT",
      "C:\\ADIR",
      "",
      "   ",
      "*",
      "**",
      "*U",
      "*U*",
      "*#*H*",
      std::string(255, '*'),
  };
  for (const std::string& command : commands) {
    program_platform_.caller().calls.clear();
    EXPECT_EQ(RunUntilEnd([&] { RunExternal(ShortText(command)); }), -1) << command;
    EXPECT_EQ(FossilFunctions().back(), kFossilInitialise) << command;
    EXPECT_EQ(StatusPage(), 1) << command;
    EXPECT_FALSE(ExternalProgramRunning) << command;
  }
  ShortText directory;
  ASSERT_EQ(dos::GetCurrentDirectory(0, &directory), dos::kOk);
  EXPECT_EQ(directory, "C:\\NODE2");
}

TEST_F(ExternalProgramTest, DosShellAndTheCommandCodeRunThroughTheRunner) {
  settings_.control_code_24 = true;
  settings_.dos_shell = false;
  ASSERT_TRUE(OpenRun());
  WriteRecordingProgram("SHELL.SH");
  setenv("COMSPEC", "C:\\SHELL.SH", 1);

  EXPECT_EQ(DosShellCommand(), "*C");
  ConfigRecord.SetByte(config::kDosShellSwitch, 1);
  EXPECT_EQ(DosShellCommand(), "*C*M");
  RunDosShell();
  EXPECT_EQ(Out("args"), "\n");  // the shell, with no parameters

  DoorWrite("\x18*C hello there|");
  EXPECT_EQ(Out("args"), "hello\nthere\n");
}

}  // namespace
