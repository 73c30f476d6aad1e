#include "door/console/sysop_chat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/input/sysop_key_table.h"
#include "door/output/door_device.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"
#include "door/wiring/door_state.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "tests/bbs_standin.h"
#include "tests/screen_text.h"
#include "util/multitasker.h"

namespace {

using screen_text::Screen;

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kF2 = 60;
constexpr const char* kChatStarts = "Sysop breaking in for a chat:";
constexpr const char* kChatEnds = "Sysop chat mode ended";

std::string LocalRow(int row) {  // 0-based, trailing blanks dropped
  std::string line;
  for (int column = 0; column < bios::kScreenColumns; ++column) {
    line += static_cast<char>(VideoScreen()[row * bios::kScreenRowBytes + column * 2]);
  }
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::uint8_t LocalAttribute(int column, int row) {
  return VideoScreen()[row * bios::kScreenRowBytes + column * 2 + 1];
}

std::vector<std::uint8_t> LocalCells() {
  return {VideoScreen(), VideoScreen() + bios::kVideoBytes};
}

// A remote caller on a single-line system in C:\RA, the door run open; a question and its
// prompt on the screen, where the door waits for the caller's answer when the sysop breaks in.
class SysopChatTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    real_cout_ = std::cout.rdbuf(local_copy_.rdbuf());
    setenv("RA", "C:\\RA", 1);
    settings_.system_dir = HostFile("RA");
    settings_.system_path = "C:\\RA";
    settings_.speed = 38400;
    settings_.com_port = 1;
    settings_.status_page = 10;
    platform_.virtual_clock().Set(2026, 12, 22, 13, 45, 0);
    // The sysop's terminal: a view of the local screen to chat from.
    platform_.keys().present = true;
    // Each idle pass with no key waiting on either side takes the script's next step.
    platform_.on_idle = [this] {
      if (next_step_ < steps_.size() && LocalKeyQueue.empty() && RemoteKeyQueue.empty() &&
          platform_.keys().keys.empty() && platform_.caller().incoming.empty()) {
        steps_[next_step_++]();
      }
    };
  }
  void TearDown() override {
    platform_.on_idle = nullptr;
    unsetenv("RA");
    ResetDoorState();
    std::cout.rdbuf(real_cout_);
    DoorFixture::TearDown();
  }

  void OpenRun() {
    bbs_standin::WriteBbs(settings_);
    DetectMultitasker();
    StartKitModules();
    ASSERT_EQ(RunUntilEnd(StartDoor), -1);
    DoorClrScr();
    // The prompt leaves a colour code open, as the poll's does.
    DoorWrite("`A14:Question?\r\n`A11:Answer: `A15");
    before_chat_ = LocalCells();
    cursor_before_ = {crt::WhereX(), crt::WhereY()};
    Sent().clear();
  }

  // The door waits for the caller's key while the steps run; the key it gets, or -1 when the
  // program ended (exit code in ended_).
  int WaitForAnswer() {
    int key = -1;
    ended_ = RunUntilEnd([&] { key = WaitKey(); });
    return key;
  }

  void Local(const std::string& keys) { platform_.keys().Push(keys); }
  void LocalExtended(std::uint8_t scan_code) { platform_.keys().PushExtended(scan_code); }
  void Caller(const std::string& keys) { platform_.caller().Send(keys); }
  std::string& Sent() { return platform_.caller().sent; }

  bbs_standin::BbsSettings settings_;
  std::vector<std::function<void()>> steps_;
  std::size_t next_step_ = 0;
  std::vector<std::uint8_t> before_chat_;
  std::pair<int, int> cursor_before_;
  int ended_ = -1;
  std::stringstream local_copy_;
  std::streambuf* real_cout_ = nullptr;
};

TEST_F(SysopChatTest, BothSidesTypeInTheirColoursAndTheScreensComeBack) {
  OpenRun();
  const std::uint16_t minutes_left = ExitInfoRecord.Word(exitinfo::kTimeLimit);
  std::vector<std::string> chat_rows;
  std::pair<int, int> chat_colours;
  steps_ = {
      [&] { LocalExtended(sysop_key::kAltC); },
      [&] { Local("Hi"); },
      [&] { Caller("yo"); },
      [&] { Caller(std::string("x") + static_cast<char>(kBackspace)); },
      [&] { Caller("\r"); },
      [&] { Caller("ok\x7F!"); },  // DEL takes back too
      // Five minutes of chat: no minute is charged, no inactivity counted.
      [&] { platform_.virtual_clock().AdvanceMilliseconds(5 * 60 * 1000); },
      [&] {
        for (int row = 0; row < 6; ++row) chat_rows.push_back(LocalRow(row));
        chat_colours = {LocalAttribute(0, 3), LocalAttribute(2, 3)};
        Local(std::string(1, static_cast<char>(kEscape)));
      },
      [&] { Caller("0"); },
  };
  EXPECT_EQ(WaitForAnswer(), '0');
  ASSERT_EQ(ended_, -1);

  // The chat below the question: text 69 on a line of its own, then one line typed by both.
  EXPECT_EQ(chat_rows[1], "Answer:");
  EXPECT_EQ(chat_rows[2], kChatStarts);
  EXPECT_EQ(chat_rows[3], "Hiyo");
  EXPECT_EQ(chat_rows[4], "o!");
  EXPECT_EQ(chat_colours, std::make_pair(int{kSysopChatColour}, int{kCallerChatColour}));
  // The caller saw the same, the colour changing between the sides, and text 71 at the end.
  const std::string sent = Sent();
  EXPECT_NE(sent.find(kChatStarts), std::string::npos);
  EXPECT_NE(sent.find("Hi\x1B[36myo"), std::string::npos) << ::testing::PrintToString(sent);
  EXPECT_NE(sent.find(kChatEnds), std::string::npos);

  // The local screen is back as it was; the caller's screen shows the same picture again.
  EXPECT_EQ(LocalCells(), before_chat_);
  EXPECT_EQ(std::make_pair(crt::WhereX(), crt::WhereY()), cursor_before_);
  const Screen caller = Screen::OfCaller(sent.substr(sent.find(kChatEnds)));
  EXPECT_EQ(caller[0], "Question?");
  EXPECT_EQ(caller[1], "Answer:");
  EXPECT_EQ(caller[2], "");
  EXPECT_EQ(caller.cursor(), std::make_pair(cursor_before_.first - 1, cursor_before_.second - 1));
  // The door's colour again, on both screens (the prompt's light cyan).
  EXPECT_EQ(LocalAttr, 11);
  EXPECT_EQ(RemoteAttr, 11);
  EXPECT_EQ(sent.find("`A15"), std::string::npos) << "the open code is no text";

  EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kTimeLimit), minutes_left);
  EXPECT_LT(InactivityTicks, kTicksPerMinute);
  EXPECT_FALSE(SysopChatRunning);
}

TEST_F(SysopChatTest, LongLinesWrapAtTheScreensEdgeWithTheirLastWord) {
  OpenRun();
  std::vector<std::string> rows;
  int moved_word_colour = 0;
  steps_ = {
      [&] { LocalExtended(sysop_key::kAltC); },
      [&] { Local(std::string(74, 'x') + " hello" + std::string(85, 'y')); },
      [&] {
        for (int row = 3; row < 6; ++row) rows.push_back(LocalRow(row));
        moved_word_colour = LocalAttribute(0, 4);
        LocalExtended(sysop_key::kAltC);
      },
      [&] { Caller("0"); },
  };
  EXPECT_EQ(WaitForAnswer(), '0');
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], std::string(74, 'x'));
  // "hello" moved whole; the word without a blank breaks where the line is full.
  EXPECT_EQ(rows[1], "hello" + std::string(74, 'y'));
  EXPECT_EQ(rows[2], std::string(11, 'y'));
  EXPECT_EQ(moved_word_colour, kSysopChatColour);
}

TEST_F(SysopChatTest, TheStatusPagesStillSwitchAndTheSavedOneComesBack) {
  settings_.status_page = 1;
  OpenRun();
  std::string status_during_chat;
  steps_ = {
      [&] { LocalExtended(sysop_key::kAltC); },
      [&] { LocalExtended(kF2); },
      [&] {
        status_during_chat = LocalRow(23);
        LocalExtended(sysop_key::kAltC);
      },
      [&] { Caller("0"); },
  };
  EXPECT_EQ(WaitForAnswer(), '0');
  EXPECT_NE(status_during_chat.find("Voice#"), std::string::npos) << status_during_chat;
  EXPECT_EQ(StatusPage(), 1);
  EXPECT_EQ(LocalCells(), before_chat_);
}

TEST_F(SysopChatTest, AnAvatarCallersScreenComesBackToo) {
  settings_.avatar = true;
  settings_.status_page = 2;  // the caller's share is rows 1 to 23
  OpenRun();
  steps_ = {
      [&] { LocalExtended(sysop_key::kAltC); },
      [&] { Caller("a line the caller types"); },
      [&] { Local(std::string(1, static_cast<char>(kEscape))); },
      [&] { Caller("0"); },
  };
  EXPECT_EQ(WaitForAnswer(), '0');
  const std::string sent = Sent();
  const Screen caller =
      Screen::OfCaller(sent.substr(sent.find(kChatEnds)), screen_text::Form::kAvatar);
  EXPECT_EQ(caller[0], "Question?");
  EXPECT_EQ(caller[1], "Answer:");
  EXPECT_FALSE(caller.Has("a line the caller types"));
  EXPECT_EQ(caller.cursor(), std::make_pair(cursor_before_.first - 1, cursor_before_.second - 1));
  EXPECT_EQ(LocalCells(), before_chat_);
}

TEST_F(SysopChatTest, APlainCallerGetsTheRowsUpToThePromptAgain) {
  settings_.ansi = false;
  OpenRun();
  steps_ = {
      [&] { LocalExtended(sysop_key::kAltC); },
      [&] { Caller("hello"); },
      [&] { Local(std::string(1, static_cast<char>(kEscape))); },
      [&] { Caller("0"); },
  };
  EXPECT_EQ(WaitForAnswer(), '0');
  const std::string sent = Sent();
  const std::string after = sent.substr(sent.find(kChatEnds));
  EXPECT_TRUE(after.ends_with("\r\nQuestion?\r\nAnswer: ")) << after;
  EXPECT_EQ(sent.find('\x1B'), std::string::npos) << "no ANSI to a plain caller";
  EXPECT_EQ(LocalCells(), before_chat_);
}

TEST_F(SysopChatTest, TheSysopGoingAwayEndsTheChatAndTheDoorGoesOn) {
  OpenRun();
  steps_ = {
      [&] { LocalExtended(sysop_key::kAltC); },
      [&] { Caller("hello?"); },
      // The last view of the local screen detaches (or its terminal closes).
      [&] { platform_.keys().present = false; },
      [&] { Caller("0"); },
  };
  EXPECT_EQ(WaitForAnswer(), '0');
  EXPECT_NE(Sent().find(kChatEnds), std::string::npos);
  EXPECT_EQ(LocalCells(), before_chat_);
  EXPECT_FALSE(SysopChatRunning);
}

TEST_F(SysopChatTest, CarrierLossEndsTheDoorFromInsideTheChat) {
  OpenRun();
  steps_ = {
      [&] { LocalExtended(sysop_key::kAltC); },
      [&] { Local("are you there?"); },
      [&] { platform_.caller().carrier = false; },
  };
  EXPECT_EQ(WaitForAnswer(), -1);
  EXPECT_EQ(ended_, 0);
  EXPECT_NE(ReadFile("RA/RA.LOG").find("Carrier lost."), std::string::npos);
}

}  // namespace
