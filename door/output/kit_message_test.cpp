// The kit's own messages in the middle of the door program's text: the poll's answer prompt
// leaves its colour code "`A15" open on purpose, and whatever the kit writes before the poll
// goes on (warnings, time-up, inactivity, lock-out, sysop keys, shell messages, display files,
// the noise burst) shows nothing of it, on either screen, for ANSI, AVATAR and plain-text
// callers; the caller's screen, rebuilt by an independent terminal emulator (pyte), equals the
// local one. Afterwards the poll's own output goes on with its code as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "door/input/keyboard.h"
#include "door/output/door_device.h"
#include "door/output/output_test_fixture.h"
#include "door/output/terminal.h"
#include "door/records/exit_info.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"
#include "door/wiring/door_state.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "tests/bbs_standin.h"
#include "tests/pyte_screens.h"
#include "util/multitasker.h"

namespace {

// The poll's answer prompt as the poll writes it: its last colour code has no colon.
constexpr const char* kAnswerPrompt = "`A11:Uw antwoord [`A12:0`A11:..`A12:2`A11:]: `A15";
constexpr std::uint32_t kTicksPerMinute = 1092;

struct Form {
  CallerKind kind;
  const char* name;  // screens.py's name
};
constexpr Form kForms[] = {
    {CallerKind::kAnsi, "ansi"}, {CallerKind::kAvatar, "avatar"}, {CallerKind::kPlain, "plain"}};

class KitMessageTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    real_cout_ = std::cout.rdbuf(local_copy_.rdbuf());
    setenv("RA", "C:\\RA", 1);
    bbs_standin::WriteHostFile(HostFile("RA/TXTFILES/BULLETIN.ASC"),
                               "`A14:Bulletin`A7: of the day\r\n");
    bbs_standin::WriteHostFile(HostFile("RA/TXTFILES/BULLETIN.ANS"),
                               "\x1B[1;33mBulletin\x1B[0m of the day\r\n");
    bbs_standin::WriteHostFile(HostFile("RA/TXTFILES/BULLETIN.AVT"),
                               "\x16\x01\x0E"
                               "Bulletin\x16\x01\x07 of the day\r\n");
  }
  void TearDown() override {
    unsetenv("RA");
    ResetDoorState();
    std::cout.rdbuf(real_cout_);
    DoorFixture::TearDown();
  }

  // A remote caller of the form on a single-line system in C:\RA, Alt-F1 the bulletin.
  bbs_standin::BbsSettings Settings(const Form& form) {
    bbs_standin::BbsSettings settings;
    settings.system_dir = HostFile("RA");
    settings.system_path = "C:\\RA";
    settings.speed = 38400;
    settings.com_port = 1;
    settings.sysop_commands[0] = "#BULLETIN";
    settings.ansi = form.kind == CallerKind::kAnsi;
    settings.avatar = form.kind == CallerKind::kAvatar;
    return settings;
  }

  // A fresh program opens the door run and shows the poll's question and answer prompt.
  void OpenRunWithPrompt(const bbs_standin::BbsSettings& settings) {
    ResetDoorState();
    platform_.caller() = testing_platform::ScriptedFossil{};
    platform_.keys().keys.clear();
    platform_.virtual_clock().Set(2026, 12, 22, 13, 45, 0);
    bbs_standin::WriteBbs(settings);
    DetectMultitasker();
    StartKitModules();
    ASSERT_EQ(RunUntilEnd(StartDoor), -1);
    DoorWrite("`G1,3:`A14:  Welke drank?\r\n\r\n");
    DoorWrite(kAnswerPrompt);
    prompt_sent_ = Sent().size();
  }

  std::string& Sent() { return platform_.caller().sent; }
  std::string SentSincePrompt() { return Sent().substr(prompt_sent_); }

  // Everything the caller got, rebuilt by pyte, beside the local screen above the status line.
  void ExpectSameScreens(const Form& form) {
    WriteFile("sent.bin", Sent());
    WriteFile("cells.bin",
              std::string(reinterpret_cast<const char*>(bios::VideoMemory()), bios::kVideoBytes));
    const pyte_screens::Comparison same =
        pyte_screens::WithCells(HostFile("sent.bin"), form.name, HostFile("cells.bin"),
                                TextAreaBottom(), crt::CursorColumn() + 1, crt::CursorRow() + 1);
    EXPECT_EQ(same.exit_code, 0) << same.report << "\nsent: " << Visible(Sent());
  }

  // Nothing of an unfinished code shows: no backquote on the local screen or at the caller.
  void ExpectNoCodeShown() {
    for (int row = 0; row < bios::kScreenRows; ++row) {
      const std::uint8_t* cells = bios::VideoMemory() + row * bios::kScreenRowBytes;
      for (int column = 0; column < bios::kScreenColumns; ++column) {
        EXPECT_NE(cells[column * 2], '`') << "column " << column + 1 << ", row " << row + 1;
      }
    }
    EXPECT_EQ(Sent().find('`'), std::string::npos) << Visible(Sent());
  }

 public:
  // The sysop presses the extended key; the door polls its input once.
  int Press(std::uint8_t scan_code) {
    platform_.keys().PushExtended(scan_code);
    return RunUntilEnd([] { KeyAvailable(); });
  }
  // Minutes pass with no key; then the door polls its input once.
  int Idle(int minutes) {
    platform_.virtual_clock().AdvanceTicks(static_cast<std::uint32_t>(minutes) *
                                           (kTicksPerMinute + 1));
    return RunUntilEnd([] { KeyAvailable(); });
  }

 protected:
  std::stringstream local_copy_;
  std::streambuf* real_cout_ = nullptr;
  std::size_t prompt_sent_ = 0;
};

TEST_F(KitMessageTest, MessagesAfterTheOpenPromptShowNoCodeAndBothScreensAgree) {
  if (!pyte_screens::Available()) GTEST_SKIP() << "python3-pyte is not installed";
  struct Case {
    const char* what;
    int minutes_left;
    std::function<int(KitMessageTest&)> act;
    const char* shown;  // a text the message shows the caller
    int exit_code;      // -1: the door goes on
  };
  const Case cases[] = {
      {"the inactivity warning", 60, [](KitMessageTest& t) { return t.Idle(3); },
       "You are about to be disconnected", -1},
      {"the inactivity disconnect", 60, [](KitMessageTest& t) { return t.Idle(4); },
       "Inactivity Timeout", 0},
      {"a time warning", 4, [](KitMessageTest& t) { return t.Idle(1); }, "Time remaining: 3", -1},
      {"the time-up", 1, [](KitMessageTest& t) { return t.Idle(1); }, "time limit exceeded", 0},
      {"a minute taken (Down)", 3, [](KitMessageTest& t) { return t.Press(80); },
       "Time remaining: 2", -1},
      {"the lock-out (Alt-L)", 60, [](KitMessageTest& t) { return t.Press(38); }, "suspended", 0},
      {"a display file (Alt-F1)", 60, [](KitMessageTest& t) { return t.Press(104); }, "of the day",
       -1},
  };
  for (const Form& form : kForms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(form.name) + ": " + c.what);
      bbs_standin::BbsSettings settings = Settings(form);
      settings.time_limit = static_cast<std::uint16_t>(c.minutes_left);
      OpenRunWithPrompt(settings);
      EXPECT_EQ(c.act(*this), c.exit_code);
      EXPECT_NE(SentSincePrompt().find(c.shown), std::string::npos) << Visible(SentSincePrompt());
      ExpectNoCodeShown();
      // After a display file the door's screen comes back; a plain-text terminal can only go on
      // writing, so it shows the screen's lines again below the file instead.
      const bool screen_back = c.what == std::string("a display file (Alt-F1)");
      if (!(screen_back && form.kind == CallerKind::kPlain)) ExpectSameScreens(form);
    }
  }
}

// The noise burst and the DOS shell's two texts show no code either; after the shell both
// screens agree (the noise's control characters show as glyphs on the local screen only, as
// every control character does, so its screens are not compared).
TEST_F(KitMessageTest, NoiseAndShellTextsAfterTheOpenPromptShowNoCode) {
  WriteFile("SHELL.SH", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(HostFile("SHELL.SH"), std::filesystem::perms::owner_all);
  setenv("COMSPEC", "C:\\SHELL.SH", 1);
  for (const Form& form : kForms) {
    for (std::uint8_t key : {34, 36}) {  // Alt-G, Alt-J
      SCOPED_TRACE(std::string(form.name) + (key == 34 ? ": Alt-G" : ": Alt-J"));
      OpenRunWithPrompt(Settings(form));
      EXPECT_EQ(Press(key), -1);
      EXPECT_GT(SentSincePrompt().size(), 20u);
      ExpectNoCodeShown();
      if (key == 36 && pyte_screens::Available()) ExpectSameScreens(form);
    }
  }
  unsetenv("COMSPEC");
}

// The poll's own path keeps its bytes: a message in between leaves the prompt's code open for
// the output that follows, which completes it exactly as without the message.
TEST_F(KitMessageTest, ThePollsNextOutputCompletesItsCodeAsBefore) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    OpenRunWithPrompt(Settings(form));
    DoorClrScr();
    const std::string without_message = SentSincePrompt();

    OpenRunWithPrompt(Settings(form));
    EXPECT_EQ(Idle(3), -1);  // the inactivity warning
    const std::size_t after_message = Sent().size();
    EXPECT_NE(SentSincePrompt().find("disconnected"), std::string::npos);
    DoorClrScr();
    EXPECT_EQ(Visible(Sent().substr(after_message)), Visible(without_message));
  }
}

}  // namespace
