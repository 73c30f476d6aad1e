#include "door/console/sysop_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/input/sysop_key_table.h"
#include "door/output/door_device.h"
#include "door/output/screen_save.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"
#include "door/wiring/door_state.h"
#include "platform/bios/bios.h"
#include "platform/platform.h"
#include "platform/testing/test_platform.h"
#include "tests/bbs_standin.h"
#include "tests/screen_text.h"
#include "util/multitasker.h"
#include "util/text.h"

namespace {

constexpr std::uint8_t kEscapeKey = 27;
constexpr const char* kLockedOutText = "Your access has been suspended.";
constexpr const char* kRunningCommandText = "Running the sysop's command.";

// One row of the local screen (0-based), trailing blanks dropped.
std::string ScreenRow(int row) {
  return screen_text::Screen::OfCells(VideoScreen())[row];
}

std::string ScreenText() {
  return screen_text::Screen::OfCells(VideoScreen()).Text();
}

// A single-line RemoteAccess system in C:\RA (named by the variable RA); the door starts in
// C:\ with the caller on page 1 of the status line.
class SysopKeysTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    // Without a local terminal the local console copies its text to what standard output
    // was: here a buffer of the test's own.
    real_cout_ = std::cout.rdbuf(local_copy_.rdbuf());
    setenv("RA", "C:\\RA", 1);
    settings_.system_dir = HostFile("RA");
    settings_.system_path = "C:\\RA";
    settings_.languages[0].texts.push_back({37, 0, kLockedOutText});
    settings_.languages[0].texts.push_back({473, 0, kRunningCommandText});
    platform_.virtual_clock().Set(2026, 12, 22, 13, 45, 0);
  }
  void TearDown() override {
    unsetenv("RA");
    unsetenv("COMSPEC");
    ResetDoorState();  // the standard streams as they were before the program started
    std::cout.rdbuf(real_cout_);
    DoorFixture::TearDown();
  }

  // Writes the BBS, runs the unit start-ups and opens the door run.
  void OpenRun() {
    bbs_standin::WriteBbs(settings_);
    DetectMultitasker();
    StartKitModules();
    ASSERT_EQ(RunUntilEnd(StartDoor), -1);
  }

  void UseRemoteCaller() {
    settings_.speed = 38400;
    settings_.com_port = 1;
  }

  // The sysop presses the extended key, then the keys behind it, and the door polls its
  // input once, as it does in every wait. Returns the exit code when the program ended.
  int Press(std::uint8_t scan_code, const std::string& keys_after = "") {
    platform_.keys().PushExtended(scan_code);
    platform_.keys().Push(keys_after);
    return RunUntilEnd([] { KeyAvailable(); });
  }

  // An executable shell script in C:\ that leaves its arguments, one a line, in C:\<name>.OUT.
  void WriteRecordingProgram(const std::string& name) {
    const std::string out = HostFile(name + ".OUT");
    WriteFile(name + ".SH", "#!/bin/sh\nprintf '%s\\n' ran \"$@\" > " + out + "\n");
    std::filesystem::permissions(HostFile(name + ".SH"), std::filesystem::perms::owner_all);
  }

  std::uint16_t Security() const { return ExitInfoRecord.Word(exitinfo::kSecurity); }
  std::uint16_t MinutesLeft() const { return ExitInfoRecord.Word(exitinfo::kTimeLimit); }
  std::int16_t MinutesUsed() const { return ExitInfoRecord.SignedWord(exitinfo::kElapsed); }

  ExitInfoImage WrittenExitInfo() const {
    ExitInfoImage image;
    std::string bytes = ReadFile("RA/EXITINFO.BBS");
    std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.data());
    return image;
  }

  bbs_standin::BbsSettings settings_;
  std::stringstream local_copy_;
  std::streambuf* real_cout_ = nullptr;
};

TEST_F(SysopKeysTest, FillsTheKitKeysOnly) {
  OpenRun();
  const std::set<int> kit_keys = {16,  24,  31,  34,  35,  36,  38,  46,  49,  72, 80,
                                  104, 105, 106, 107, 108, 109, 110, 111, 112, 113};
  for (int scan_code = 0; scan_code < static_cast<int>(kSysopKeySlots); ++scan_code) {
    EXPECT_EQ(SysopKeyFor(static_cast<std::uint8_t>(scan_code)) != nullptr,
              kit_keys.count(scan_code) == 1)
        << "scan code " << scan_code;
  }
  // Alt-E, which no kit key takes (the help page names none for it), reaches the door's
  // reader as an extended key.
  ASSERT_EQ(Press(18), -1);
  EXPECT_EQ(WaitKey(), 0);
  EXPECT_EQ(WaitKey(), 18);
}

TEST_F(SysopKeysTest, QuitEndsTheDoorWithTheRecordWrittenBack) {
  settings_.time_limit = 42;
  OpenRun();
  EXPECT_EQ(Press(16), 0);
  EXPECT_EQ(WrittenExitInfo().Word(exitinfo::kTimeLimit), 42);
}

TEST_F(SysopKeysTest, ChangeSecurityPrompt) {
  struct Case {
    const char* what;
    std::uint16_t security;
    std::string keys;  // after Alt-S; "\0" + scan code is an extended key
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"typing replaces the shown value", 100, "12\r", 12},
      {"backspace edits the shown value", 250, "\b\r", 25},
      {"Enter alone keeps it", 250, "\r", 250},
      {"ESC leaves it", 100, "7\x1b", 100},
      {"a digit past 65535 is ignored", 100, "99999\r", 9999},
      {"65535 is the largest", 100, "65535\r", 65535},
      {"other keys wait", 100, "x5\r", 5},
      {"Alt-N reads as 0, then '1'", 100, std::string("\0\x31\r", 3), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDoorState();
    settings_.security = c.security;
    OpenRun();
    const std::uint16_t minutes_before = MinutesLeft();
    ASSERT_EQ(Press(31, c.keys), -1);
    EXPECT_EQ(Security(), c.expected);
    if (c.keys.back() == kEscapeKey) {
      EXPECT_EQ(MinutesLeft(), minutes_before);
    }
    // The status line is redrawn over the prompt.
    EXPECT_EQ(ScreenRow(24).rfind("Security: " + std::to_string(c.expected) + " ", 0), 0u)
        << ScreenRow(24);
    EXPECT_TRUE(platform_.keys().keys.empty());
  }
}

TEST_F(SysopKeysTest, NewSecurityTakesItsLimits) {
  settings_.security = 100;
  settings_.time_limit = 90;
  settings_.minutes_used = 5;
  OpenRun();
  // Level 12 has the limits of level 10: 30 minutes a day, 5 of them used.
  ASSERT_EQ(Press(31, "12\r"), -1);
  EXPECT_EQ(Security(), 12);
  EXPECT_EQ(MinutesLeft(), 25);
  EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kDownloadLimit), 100 + 10 * 11);  // local call
  EXPECT_NE(ScreenRow(24).find("Time: 25 mins"), std::string::npos);
  EXPECT_EQ(Press(16), 0);
  EXPECT_EQ(WrittenExitInfo().Word(exitinfo::kSecurity), 12);
}

TEST_F(SysopKeysTest, PromptShowsTheValueBeingTyped) {
  settings_.security = 100;
  OpenRun();
  // Stop in the middle of the typing: the prompt row shows what is typed so far.
  platform_.keys().present = true;
  platform_.keys().PushExtended(31);
  platform_.keys().Push("4");
  platform_.idle_limit = platform_.idle_passes + 3;  // the prompt waits for the next key
  EXPECT_EQ(RunUntilEnd([] { KeyAvailable(); }), 250);
  EXPECT_EQ(ScreenRow(23), "Enter new security: 4_");
  EXPECT_EQ(ScreenRow(24), "");
}

TEST_F(SysopKeysTest, PromptRowsComeBackWithTheStatusLineOff) {
  settings_.status_page = kStatusOff;
  OpenRun();
  LocalAttr = 7;
  WriteScreenText(0, 23, "door text on row 24");
  WriteScreenText(0, 24, "door text on row 25");
  ASSERT_EQ(Press(31, "\x1b"), -1);
  EXPECT_EQ(ScreenRow(23), "door text on row 24");
  EXPECT_EQ(ScreenRow(24), "door text on row 25");
  ASSERT_EQ(Press(24, "\x1b"), -1);
  EXPECT_EQ(ScreenRow(23), "door text on row 24");
  EXPECT_EQ(StatusPage(), kStatusOff);
}

TEST_F(SysopKeysTest, PromptsWatchTheCallWhileTheyWait) {
  // A remote call; the sysop opens a prompt and then, at the fifth pass of its wait, ...
  struct Case {
    const char* what;
    std::function<void(testing_platform::TestPlatform&)> then;
    int exit_code;    // -1: the prompt is left and the door goes on
    const char* log;  // the log line of the end, or nullptr
  };
  auto at_pass_five = [](std::function<void(testing_platform::TestPlatform&)> act) {
    return [act](testing_platform::TestPlatform& platform) {
      const int fifth = platform.idle_passes + 5;
      platform.on_idle = [&platform, fifth, act] {
        if (platform.idle_passes == fifth) act(platform);
      };
    };
  };
  const Case cases[] = {
      {"the caller hangs up", at_pass_five([](auto& p) { p.caller().carrier = false; }), 0,
       "Carrier lost."},
      {"the sysop's terminal goes: ESC", at_pass_five([](auto& p) {
         p.keys().present = false;
         platform::DeliverHostEvent(platform::HostEvent::kLocalTerminalGone);
       }),
       -1, nullptr},
      {"SIGTERM", at_pass_five([](auto&) {
         platform::DeliverHostEvent(platform::HostEvent::kTerminateRequested);
       }),
       0, nullptr},
      {"Alt-Q", at_pass_five([](auto& p) { p.keys().PushExtended(16); }), 0, nullptr},
      {"nobody types for four minutes", [](auto&) {}, 0,
       "Keyboard inactivity timeout. User disconnected."},
      {"the caller's time runs out",
       [](auto&) {
         CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 1);
         UsedTicks = kTicksPerMinute - 1;
       },
       0, nullptr},
  };
  for (std::uint8_t prompt : {31, 24}) {  // Alt-S, Alt-O
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(prompt == 31 ? "Alt-S, " : "Alt-O, ") + c.what);
      ResetDoorState();
      platform_.caller() = testing_platform::ScriptedFossil{};
      platform_.on_idle = nullptr;
      std::remove(HostFile("RA/RA.LOG").c_str());
      std::remove(HostFile("RA/PageStat.RA").c_str());
      UseRemoteCaller();
      settings_.security = 100;
      settings_.time_limit = 30;
      OpenRun();
      platform_.keys().present = true;
      c.then(platform_);
      EXPECT_EQ(Press(prompt), c.exit_code);
      platform_.on_idle = nullptr;
      EXPECT_EQ(Security(), 100);
      EXPECT_FALSE(FileThere("RA/PageStat.RA"));
      if (c.exit_code == 0) {
        EXPECT_EQ(WrittenExitInfo().Word(exitinfo::kSecurity), 100);
      }
      if (c.log != nullptr) {
        EXPECT_NE(ReadFile("RA/RA.LOG").find(c.log), std::string::npos) << ReadFile("RA/RA.LOG");
      }
    }
  }
}

TEST_F(SysopKeysTest, KeysTypedAtAPromptStayWithThePrompt) {
  // A minute charged while the prompt waits writes its warning, and output polls the input:
  // that poll leaves the keys typed at the prompt alone.
  settings_.security = 100;
  settings_.time_limit = 4;
  OpenRun();
  platform_.keys().present = true;
  platform_.on_idle = [this] {
    if (!platform_.keys().keys.empty() || MinutesUsed() > 0) return;
    platform_.keys().Push("12\r");
    UsedTicks = kTicksPerMinute;
  };
  ASSERT_EQ(Press(31), -1);
  EXPECT_EQ(Security(), 12);
  EXPECT_TRUE(LocalKeyQueue.empty());
  EXPECT_EQ(MinutesUsed(), 1);  // the minute was charged while the prompt waited
}

TEST_F(SysopKeysTest, PagingOptionsWritePageStat) {
  struct Case {
    const char* what;
    std::string keys;
    const char* page_stat;  // nullptr: not written
  };
  const Case cases[] = {
      {"h: paging hours, upper-cased", "h", "1\r\n"},
      {"O: paging off", "O", "2\r\n"},
      {"n: paging on", "n", "3\r\n"},
      {"other keys wait", "xq3N", "3\r\n"},
      {"Up reads as 0, then 'H'", std::string("\0\x48", 2), "1\r\n"},
      {"ESC leaves it", "\x1b", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDoorState();
    std::remove(HostFile("RA/PageStat.RA").c_str());
    OpenRun();
    ASSERT_EQ(Press(24, c.keys), -1);
    if (c.page_stat == nullptr) {
      EXPECT_FALSE(FileThere("RA/PageStat.RA"));
    } else {
      EXPECT_EQ(ReadFile("RA/PageStat.RA"), c.page_stat);
    }
    EXPECT_EQ(ScreenRow(23).substr(0, 8), settings_.name.substr(0, 8));
  }
}

TEST_F(SysopKeysTest, PagingPromptAndStatusMark) {
  OpenRun();
  platform_.keys().present = true;
  platform_.keys().PushExtended(24);
  platform_.idle_limit = platform_.idle_passes + 3;
  EXPECT_EQ(RunUntilEnd([] { KeyAvailable(); }), 250);
  EXPECT_EQ(ScreenRow(23), "Paging options: Paging Hours/Off/oN. (H/O/N)");
  EXPECT_EQ(ScreenRow(24), "");

  ResetDoorState();
  OpenRun();
  ASSERT_EQ(Press(24, "o"), -1);
  EXPECT_NE(ScreenRow(23).find("[PAGE OFF]"), std::string::npos);
  ASSERT_EQ(Press(24, "n"), -1);
  EXPECT_NE(ScreenRow(23).find("[PAGE ON]"), std::string::npos);
}

TEST_F(SysopKeysTest, SysopNextTogglesAndRedrawsPageOne) {
  settings_.status_page = 3;
  OpenRun();
  ASSERT_EQ(Press(49), -1);
  EXPECT_EQ(ExitInfoRecord.Byte(exitinfo::kSysopNext), 1);
  EXPECT_EQ(StatusPage(), 1);
  EXPECT_NE(ScreenRow(24).find("[SN]"), std::string::npos);
  ASSERT_EQ(Press(49), -1);
  EXPECT_EQ(ExitInfoRecord.Byte(exitinfo::kSysopNext), 0);
  EXPECT_EQ(ScreenRow(24).find("[SN]"), std::string::npos);
}

TEST_F(SysopKeysTest, UpAndDownGiveAndTakeMinutes) {
  settings_.status_page = 3;
  settings_.time_limit = 20;
  settings_.minutes_used = 10;
  OpenRun();
  ASSERT_EQ(Press(72), -1);
  EXPECT_EQ(MinutesLeft(), 21);
  EXPECT_EQ(MinutesUsed(), 9);
  EXPECT_EQ(StatusPage(), 1);
  EXPECT_NE(ScreenRow(24).find("Time: 21 mins"), std::string::npos);

  // A part of a minute already counted is dropped: exactly one minute goes.
  UsedTicks = 500;
  ASSERT_EQ(Press(80), -1);
  ASSERT_EQ(Press(80), -1);
  EXPECT_EQ(MinutesLeft(), 19);
  EXPECT_EQ(MinutesUsed(), 11);
  EXPECT_LT(UsedTicks, kTicksPerMinute);
  EXPECT_NE(ScreenRow(24).find("Time: 19 mins"), std::string::npos);
  EXPECT_EQ(Press(16), 0);
  EXPECT_EQ(WrittenExitInfo().Word(exitinfo::kTimeLimit), 19);
  EXPECT_EQ(WrittenExitInfo().SignedWord(exitinfo::kElapsed), 11);
}

TEST_F(SysopKeysTest, TakingTheLastMinuteEndsTheDoor) {
  UseRemoteCaller();
  settings_.time_limit = 1;
  OpenRun();
  EXPECT_EQ(Press(80), 0);
  EXPECT_NE(platform_.caller().sent.find("Sorry, daily time limit exceeded -- call back tomorrow."),
            std::string::npos);
  EXPECT_EQ(WrittenExitInfo().Word(exitinfo::kTimeLimit), 0);
}

TEST_F(SysopKeysTest, TakingAMinuteWarnsInTheLastThree) {
  UseRemoteCaller();
  settings_.time_limit = 3;
  OpenRun();
  ASSERT_EQ(Press(80), -1);
  EXPECT_NE(platform_.caller().sent.find("WARNING -- Time remaining: 2 "), std::string::npos);
}

TEST_F(SysopKeysTest, HangUp) {
  // Local: the door ends at once.
  OpenRun();
  EXPECT_EQ(Press(35), 0);

  // Remote: DTR goes down and the door carries on until the carrier is gone.
  ResetDoorState();
  platform_.caller() = testing_platform::ScriptedFossil{};
  UseRemoteCaller();
  OpenRun();
  ASSERT_EQ(Press(35), -1);
  EXPECT_FALSE(platform_.caller().dtr);
  platform_.caller().carrier = false;
  EXPECT_EQ(RunUntilEnd([] { KeyAvailable(); }), 0);
  EXPECT_NE(ReadFile("RA/RA.LOG").find("Carrier lost."), std::string::npos);
}

TEST_F(SysopKeysTest, LockOutWithoutScreenShowsText37) {
  UseRemoteCaller();
  settings_.security = 100;
  settings_.time_limit = 40;
  settings_.minutes_used = 20;
  OpenRun();
  EXPECT_EQ(Press(38), 0);
  EXPECT_NE(platform_.caller().sent.find(kLockedOutText), std::string::npos);
  EXPECT_FALSE(platform_.caller().dtr);
  EXPECT_GE(platform_.caller().purges, 1);
  EXPECT_NE(ReadFile("RA/RA.LOG").find("User disconnected after lockout message."),
            std::string::npos);
  ExitInfoImage written = WrittenExitInfo();
  EXPECT_EQ(written.Word(exitinfo::kSecurity), 0);
  EXPECT_EQ(written.Word(exitinfo::kTimeLimit), 0);
  EXPECT_EQ(written.SignedWord(exitinfo::kElapsed), 60);
}

TEST_F(SysopKeysTest, LockOutShowsItsScreenInPlaceOfText37) {
  UseRemoteCaller();
  OpenRun();
  bbs_standin::WriteHostFile(HostFile("RA/TXTFILES/LOCKOUT.ASC"), "Goodbye for good.\r\n");
  EXPECT_EQ(Press(38), 0);
  EXPECT_NE(platform_.caller().sent.find("Goodbye for good."), std::string::npos);
  EXPECT_EQ(platform_.caller().sent.find(kLockedOutText), std::string::npos);
  EXPECT_EQ(WrittenExitInfo().Word(exitinfo::kSecurity), 0);
  EXPECT_EQ(WrittenExitInfo().Word(exitinfo::kTimeLimit), 0);
}

TEST_F(SysopKeysTest, LockOutChargesNoMinuteOnTopOfTheWholeTime) {
  // Almost a minute is counted when the lock-out message is written, and the message then
  // takes a while to leave the driver: no minute may be charged once the whole time is
  // taken, or the minutes left would wrap to 65535.
  UseRemoteCaller();
  settings_.time_limit = 5;
  OpenRun();
  // The caller's half-sent cursor key holds the first output of the handler in the input
  // poll until its last byte comes; then the driver holds 200 bytes still to send.
  platform_.caller().Send("\x1b[");
  platform_.on_idle = [this] {
    if (!platform_.caller().incoming.empty() || platform_.caller().transmit_backlog > 0) return;
    UsedTicks = kTicksPerMinute - 2;
    platform_.caller().transmit_backlog = 200;
    platform_.caller().Send("A");
  };
  EXPECT_EQ(Press(38), 0);
  EXPECT_EQ(WrittenExitInfo().Word(exitinfo::kTimeLimit), 0);
  EXPECT_EQ(WrittenExitInfo().Word(exitinfo::kSecurity), 0);
}

TEST_F(SysopKeysTest, LockOutTakesMoreThan32767Minutes) {
  settings_.time_limit = 40000;
  OpenRun();
  EXPECT_EQ(Press(38), 0);
  EXPECT_EQ(WrittenExitInfo().Word(exitinfo::kTimeLimit), 0);
  EXPECT_EQ(WrittenExitInfo().SignedWord(exitinfo::kElapsed), 40000 - 65536);
}

TEST_F(SysopKeysTest, SysopCommandsThatDoNothing) {
  settings_.sysop_commands[0] = "?C:\\TOOLS\\EDIT.EXE";
  settings_.sysop_commands[1] = "   ";
  OpenRun();
  const std::string screen = ScreenText();
  for (std::uint8_t key : {104, 105, 113}) {  // "?...", blanks, unset
    ASSERT_EQ(Press(key), -1);
    EXPECT_EQ(ScreenText(), screen);
  }
  EXPECT_TRUE(LocalKeyQueue.empty());
}

TEST_F(SysopKeysTest, SysopCommandShowsADisplayFileWithMorePrompts) {
  settings_.sysop_commands[2] = "  #NEWS  ";
  settings_.screen_length = 10;
  UseRemoteCaller();
  OpenRun();
  std::string news;
  for (int line = 1; line <= 15; ++line) news += "News line " + std::to_string(line) + "\r\n";
  bbs_standin::WriteHostFile(HostFile("RA/TXTFILES/NEWS.ASC"), news);
  // Alt-F3; the caller goes on at the more prompt with Enter.
  bool answered = false;
  DoorWrite("Your answer: ");
  const std::string screen = ScreenText();
  std::string top_row_at_the_prompt;
  platform_.on_idle = [this, &answered, &top_row_at_the_prompt] {
    if (answered || platform_.caller().sent.find("Continue?") == std::string::npos) return;
    top_row_at_the_prompt = ScreenRow(0);
    platform_.caller().Send("\r");
    answered = true;
  };
  ASSERT_EQ(Press(106), -1);
  const std::string& sent = platform_.caller().sent;
  const std::size_t prompt = sent.find("Continue? [Yes/no/=]");
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_LT(sent.find("News line 9"), prompt);
  EXPECT_GT(sent.find("News line 15"), prompt);
  // The file from the top left, then the door's screen as it was, the caller's too.
  EXPECT_EQ(top_row_at_the_prompt, "News line 1");
  EXPECT_EQ(ScreenText(), screen);
  EXPECT_GT(sent.rfind("Your answer:"), sent.find("News line 15"));
}

TEST_F(SysopKeysTest, SysopCommandRunsAProgram) {
  settings_.sysop_commands[9] = "C:\\EDIT.SH *N /X";
  OpenRun();
  WriteRecordingProgram("EDIT");
  DoorWrite("caller's screen");
  ASSERT_EQ(Press(113), -1);  // Alt-F10
  EXPECT_EQ(ReadFile("EDIT.OUT"), "ran\n1\n/X\n");
  // The program ran on a clear screen under the note; the door's screen is back.
  EXPECT_EQ(ScreenRow(0), "caller's screen");
}

TEST_F(SysopKeysTest, DosShellRunsTheInterpreterAndKeepsTheScreen) {
  UseRemoteCaller();
  OpenRun();
  WriteRecordingProgram("SHELL");
  setenv("COMSPEC", "C:\\SHELL.SH", 1);
  DoorWrite("before the shell");
  const std::string sent_before = platform_.caller().sent;
  ASSERT_EQ(Press(36), -1);
  EXPECT_EQ(ReadFile("SHELL.OUT"), "ran\n");
  const std::string sent = platform_.caller().sent.substr(sent_before.size());
  const std::size_t gone = sent.find("The sysop has gone to DOS, please wait...");
  const std::size_t back = sent.find("The sysop is back.");
  ASSERT_NE(gone, std::string::npos);
  ASSERT_NE(back, std::string::npos);
  EXPECT_LT(gone, back);
  EXPECT_NE(ScreenText().find("before the shell"), std::string::npos);
  EXPECT_EQ(StatusPage(), 1);
  EXPECT_EQ(ScreenRow(23).substr(0, 8), settings_.name.substr(0, 8));
}

// A shell with no DOS name (the demo maps only C:, so $SHELL has none) or naming no program:
// the sysop reads why on the status rows, the next key takes the note away and goes nowhere
// else, and the caller sees nothing.
TEST_F(SysopKeysTest, DosShellWithoutAProgramShowsTheSysopANote) {
  UseRemoteCaller();
  OpenRun();
  platform_.keys().present = true;  // the sysop's terminal, where the note waits for a key
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "No DOS shell: COMSPEC is empty (no drive maps the shell's directory)."},
      {"C:\\NOSHELL.EXE", "No DOS shell: COMSPEC C:\\NOSHELL.EXE names no program here."},
  };
  // C: is the test's directory: /bin has no DOS name.
  const char* real_shell = std::getenv("SHELL");
  const std::string kept_shell = real_shell != nullptr ? real_shell : "";
  setenv("SHELL", "/bin/sh", 1);
  for (const auto& [comspec, note] : cases) {
    SCOPED_TRACE(note);
    if (comspec == nullptr) {
      unsetenv("COMSPEC");
    } else {
      setenv("COMSPEC", comspec, 1);
    }
    const std::string status = ScreenRow(23);
    const std::size_t sent_before = platform_.caller().sent.size();
    std::string shown;
    // What the sysop reads while the note waits; then a key.
    platform_.on_idle = [this, &shown] {
      if (!shown.empty()) return;
      shown = ScreenRow(23);
      platform_.keys().Push("1");
    };
    ASSERT_EQ(Press(36), -1);
    EXPECT_EQ(shown, note);
    EXPECT_EQ(ScreenRow(23), status) << "the status line is back";
    EXPECT_EQ(platform_.caller().sent.size(), sent_before);
    EXPECT_FALSE(KeyAvailable()) << "the key went to the note";
  }
  platform_.on_idle = nullptr;
  if (kept_shell.empty()) {
    unsetenv("SHELL");
  } else {
    setenv("SHELL", kept_shell.c_str(), 1);
  }
}

TEST_F(SysopKeysTest, NoiseBurstIsFiftyOneSafeBytes) {
  UseRemoteCaller();
  settings_.ansi = false;
  OpenRun();
  const std::size_t before = platform_.caller().sent.size();
  ASSERT_EQ(Press(34), -1);
  const std::string noise = platform_.caller().sent.substr(before);
  EXPECT_EQ(noise.size(), 51u);
  // Never a byte that would start a code at the caller or in the door's own output chain
  // (24 runs a command there).
  const std::string never("\x01\x06\x0b\x0c\x11\x13\x16\x17\x18\x19\x1a`", 12);
  for (int i = 0; i < 20000; ++i) {
    std::uint8_t byte = NoiseByte();
    ASSERT_EQ(never.find(static_cast<char>(byte)), std::string::npos) << int{byte};
    ASSERT_LE(byte, 254);
  }
}

}  // namespace
