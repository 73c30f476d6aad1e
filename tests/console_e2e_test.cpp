// The sysop's console as the sysop sees it: the vorlap program in a real terminal (a tmux
// pane of 80 x 25), started in a BBS directory written by the stand-in on a local call, the
// sysop's keys typed into that terminal and the screen read back from it. The caller record
// the door leaves behind (EXITINFO.BBS) is checked after the door has ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/records/records.h"
#include "door/testing/door_fixture.h"
#include "tests/bbs_standin.h"
#include "tests/screen_text.h"
#include "tests/tmux_session.h"

namespace {

using screen_text::Screen;
using tmux_session::TmuxSession;

// Rows of the local screen, 0-based: the poll's answer prompt and the two status rows.
constexpr int kPromptRow = 11;
constexpr int kStatusRow1 = 23;
constexpr int kStatusRow2 = 24;
// Where the cursor waits after "Uw antwoord [0..2]: ".
constexpr std::pair<int, int> kPromptCursor = {20, 11};

bool Has(const std::string& row, const std::string& text) {
  return row.find(text) != std::string::npos;
}

// length characters of row from column (0-based); shorter when the row ends before.
std::string Field(const std::string& row, std::size_t column, std::size_t length) {
  return column < row.size() ? row.substr(column, length) : "";
}

class SysopConsole : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    if (!tmux_session::TmuxAvailable()) GTEST_SKIP() << "tmux is missing (scripts/setup.sh)";
    settings_.system_dir = HostFile("RA");
    settings_.poll_dir = HostFile("POLL");
    settings_.status_page = 1;
  }

  // Writes the BBS (unless told not to) and starts vorlap with the arguments in the node's
  // directory, in a terminal of the size. extra_environment: settings beyond the drives, RA
  // and VORLAP (a TERM given replaces xterm-256color).
  std::unique_ptr<TmuxSession> Run(const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& extra_environment = {},
                                   int rows = 25, bool write_bbs = true) {
    if (write_bbs) {
      bbs_standin::WriteBbs(settings_);
    } else {
      std::filesystem::create_directories(bbs_standin::DropDir(settings_));
    }
    tmux_session::Launch launch;
    launch.directory = bbs_standin::DropDir(settings_);
    launch.environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "DOS_DRIVE_C=" + temp_dir_,
                          "RA=C:\\RA", "VORLAP=C:\\POLL"};
    const bool own_term = std::any_of(extra_environment.begin(), extra_environment.end(),
                                      [](const std::string& e) { return e.starts_with("TERM="); });
    if (!own_term) launch.environment.push_back("TERM=xterm-256color");
    launch.environment.insert(launch.environment.end(), extra_environment.begin(),
                              extra_environment.end());
    launch.command = {std::string(VORLAP_BIN_DIR) + "/vorlap"};
    launch.command.insert(launch.command.end(), arguments.begin(), arguments.end());
    launch.rows = rows;
    auto door = std::make_unique<TmuxSession>(temp_dir_, launch);
    EXPECT_TRUE(door->started()) << door->diagnostics();
    return door;
  }

  // Starts the door on flag A3 and waits for the answer prompt.
  std::unique_ptr<TmuxSession> StartDoor(const std::vector<std::string>& extra_environment = {}) {
    auto door = Run({"A3"}, extra_environment);
    EXPECT_TRUE(door->WaitForText("Uw antwoord [0..2]:")) << door->diagnostics();
    EXPECT_TRUE(door->WaitForScreen([&](const Screen&) { return door->Cursor() == kPromptCursor; }))
        << "cursor at " << door->Cursor().first << "," << door->Cursor().second;
    return door;
  }

  // Presses a key and waits until the status rows satisfy done.
  static bool PressAndWaitForStatus(
      TmuxSession& door, const std::vector<std::string>& keys,
      const std::function<bool(const std::string&, const std::string&)>& done) {
    door.SendKeys(keys);
    return door.WaitForScreen(
        [&](const Screen& screen) { return done(screen[kStatusRow1], screen[kStatusRow2]); });
  }

  // The caller record as the door left it for the BBS (all zero when it is not whole).
  ExitInfoImage ExitInfo() {
    std::filesystem::path file =
        std::filesystem::path(bbs_standin::DropDir(settings_)) / "EXITINFO.BBS";
    std::string bytes = ReadFile(file.lexically_relative(temp_dir_).string());
    ExitInfoImage record;
    record.Clear();
    if (bytes.size() != exitinfo::kSize) {
      ADD_FAILURE() << "EXITINFO.BBS has " << bytes.size() << " bytes";
      return record;
    }
    std::copy(bytes.begin(), bytes.end(), record.data());
    return record;
  }

  // Alt-Q: back to the BBS with exit code 0.
  static void QuitToBbs(TmuxSession& door) {
    door.SendKeys({"M-q"});
    EXPECT_EQ(door.WaitForExit(), 0) << door.diagnostics();
  }

  bbs_standin::BbsSettings settings_;
};

TEST_F(SysopConsole, FunctionKeysSwitchTheStatusPagesAndLeaveTheDoorsScreenAlone) {
  // Paging on all day (PageStat.RA 3), so "[PAGE ON]" never depends on the time of day.
  settings_.page_state = 3;
  auto door = StartDoor();
  ASSERT_TRUE(door->started());
  const Screen question = door->Screen();
  // The poll has switched the status line off before its question screen.
  EXPECT_EQ(question[kStatusRow1], "");
  EXPECT_EQ(question[kStatusRow2], "");

  struct Page {
    const char* key;
    // Texts the two rows hold; nullptr: the row is empty; "": the row holds something.
    const char* first;
    const char* second;
    bool in_status_colours = false;  // also look at the first row's colours
  };
  const Page pages[] = {
      {"F1", "John Doe of Amsterdam at 0 bps", "Security: 100   Time: 60 mins "},
      {"F2", "Voice#: 020-5550102", "Times Called : 42"},
      {"F3", "UpLoads: 300k, 3 files", "Flags: (A):--------  (B):--------"},
      {"F4", "Last Caller: Jane Roe    Total System Calls : 1234", "Next Event: none, errlvl: 0"},
      {"F5", "Msgs posted    : 7", "Handle   : Johnny"},
      {"F6", "", ""},
      {"F7", "", nullptr},  // no EMSI session: a label alone
      {"F9", "ALT: [C]hat [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS",
       "     [S]ecurity [O]verride Paging  \xE2\x86\x91-Inc Time \xE2\x86\x93-Dec Time  "
       "[F1]-[F7]=Extra Stats"},
      {"F8", nullptr, nullptr},  // two blank rows
      {"F1", "[PAGE ON]  [Line: 1]", "[ANSI]", true},
      {"F10", nullptr, nullptr},
  };
  auto row_matches = [](const std::string& row, const char* expected) {
    if (expected == nullptr) return row.empty();
    return *expected == '\0' ? !row.empty() : Has(row, expected);
  };
  std::string previous_first = "?", previous_second = "?";
  for (const Page& page : pages) {
    SCOPED_TRACE(page.key);
    EXPECT_TRUE(PressAndWaitForStatus(*door, {page.key},
                                      [&](const std::string& first, const std::string& second) {
                                        // Pages whose rows are only "something" must change.
                                        bool changed = first != previous_first ||
                                                       second != previous_second ||
                                                       page.first == nullptr;
                                        return changed && row_matches(first, page.first) &&
                                               row_matches(second, page.second);
                                      }))
        << door->diagnostics();
    Screen screen = door->Screen();
    previous_first = screen[kStatusRow1];
    previous_second = screen[kStatusRow2];
    for (int row = 0; row < kStatusRow1; ++row) {
      EXPECT_EQ(screen[row], question[row]) << "row " << row + 1;
    }
    EXPECT_EQ(door->Cursor(), kPromptCursor);
    if (page.in_status_colours) {
      // Config.RA's status colours: bright white on blue.
      std::string coloured = door->RowWithColours(kStatusRow1);
      EXPECT_TRUE(Has(coloured, "44m") || Has(coloured, "48;5;4m")) << coloured;
    }
  }
  // The BBS gets back the page the sysop chose last.
  EXPECT_TRUE(PressAndWaitForStatus(
      *door, {"F3"},
      [](const std::string& first, const std::string&) { return Has(first, "UpLoads"); }));
  QuitToBbs(*door);
  EXPECT_EQ(ExitInfo().Byte(exitinfo::kStatusPage), 3);
}

TEST_F(SysopConsole, SecurityKeySetsTheTypedLevelWithItsLimits) {
  auto door = StartDoor();
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(PressAndWaitForStatus(*door, {"F1"}, [](const std::string&, const std::string& s) {
    return Has(s, "Security: 100   Time: 60 mins");
  })) << door->diagnostics();
  // The prompt shows the level; typing replaces it.
  const std::pair<std::vector<std::string>, std::string> steps[] = {
      {{"M-s"}, "Enter new security: 100_"},
      {{"1"}, "Enter new security: 1_"},
      {{"2"}, "Enter new security: 12_"},
  };
  for (const auto& [keys, prompt] : steps) {
    SCOPED_TRACE(prompt);
    EXPECT_TRUE(PressAndWaitForStatus(*door, keys,
                                      [&](const std::string& first, const std::string& second) {
                                        return first == prompt && second.empty();
                                      }))
        << door->diagnostics();
  }
  // Level 10 of LIMITS.RA is the highest not above 12: 30 minutes a day.
  EXPECT_TRUE(PressAndWaitForStatus(*door, {"Enter"},
                                    [](const std::string& first, const std::string& second) {
                                      return Has(first, "John Doe") &&
                                             Has(second, "Security: 12    Time: 30 mins");
                                    }))
      << door->diagnostics();
  EXPECT_EQ(door->Cursor(), kPromptCursor);
  QuitToBbs(*door);
  EXPECT_EQ(ExitInfo().Word(exitinfo::kSecurity), 12);
  EXPECT_EQ(ExitInfo().Word(exitinfo::kTimeLimit), 30);
  EXPECT_EQ(ExitInfo().Word(exitinfo::kDownloadLimit), 210) << "level 10's limit for a local call";
}

TEST_F(SysopConsole, SysopNextKeyPressedTwiceLeavesTheFlagAsItWas) {
  for (bool sysop_next : {false, true}) {
    SCOPED_TRACE(sysop_next ? "flag set" : "flag clear");
    settings_.sysop_next = sysop_next;
    auto door = StartDoor();
    ASSERT_TRUE(door->started());
    auto shows_mark = [](bool on) {
      return [on](const std::string& first, const std::string& second) {
        return Has(first, "John Doe") && (Field(second, 38, 4) == "[SN]") == on;
      };
    };
    EXPECT_TRUE(PressAndWaitForStatus(*door, {"F1"}, shows_mark(sysop_next)))
        << door->diagnostics();
    EXPECT_TRUE(PressAndWaitForStatus(*door, {"M-n"}, shows_mark(!sysop_next)))
        << door->diagnostics();
    EXPECT_TRUE(PressAndWaitForStatus(*door, {"M-n"}, shows_mark(sysop_next)))
        << door->diagnostics();
    QuitToBbs(*door);
    EXPECT_EQ(ExitInfo().Byte(exitinfo::kSysopNext), sysop_next ? 1 : 0);
  }
}

TEST_F(SysopConsole, UpAndDownAddAndTakeMinutes) {
  auto door = StartDoor();
  ASSERT_TRUE(door->started());
  auto page1_minutes = [](const std::string& minutes) {
    return [minutes](const std::string& first, const std::string& second) {
      return Has(first, "John Doe") && Has(second, " Time: " + minutes + " mins ");
    };
  };
  ASSERT_TRUE(PressAndWaitForStatus(
      *door, {"F3"},
      [](const std::string& first, const std::string&) { return Has(first, "UpLoads"); }))
      << door->diagnostics();
  // Up with another page showing brings page 1 with the new time.
  EXPECT_TRUE(PressAndWaitForStatus(*door, {"Up"}, page1_minutes("61"))) << door->diagnostics();
  EXPECT_TRUE(PressAndWaitForStatus(*door, {"Up", "Up"}, page1_minutes("63")))
      << door->diagnostics();
  EXPECT_TRUE(PressAndWaitForStatus(*door, {"Down"}, page1_minutes("62"))) << door->diagnostics();
  EXPECT_EQ(door->Cursor(), kPromptCursor);
  QuitToBbs(*door);
  EXPECT_EQ(ExitInfo().Word(exitinfo::kTimeLimit), 62);
  EXPECT_EQ(ExitInfo().SignedWord(exitinfo::kElapsed), -2) << "three minutes given, one taken";
}

TEST_F(SysopConsole, DownAtTheLastMinuteEndsTheDoorWithTheTimeLimitText) {
  settings_.time_limit = 1;
  auto door = StartDoor();
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(PressAndWaitForStatus(*door, {"F1"}, [](const std::string&, const std::string& s) {
    return Has(s, " Time: 1 mins ");
  })) << door->diagnostics();
  door->SendKeys({"Down"});
  EXPECT_EQ(door->WaitForExit(), 0) << door->diagnostics();
  Screen screen = door->Screen();
  EXPECT_TRUE(Has(screen.Joined(), "Sorry, daily time limit exceeded -- call back tomorrow."))
      << screen.Dump();
  EXPECT_EQ(ExitInfo().Word(exitinfo::kTimeLimit), 0);
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"),
            bbs_standin::BuildPoll(settings_.questions, settings_.answers));
}

TEST_F(SysopConsole, HangUpKeyInALocalCallEndsTheDoor) {
  auto door = StartDoor();
  ASSERT_TRUE(door->started());
  door->SendKeys({"M-h"});
  EXPECT_EQ(door->WaitForExit(), 0) << door->diagnostics();
  EXPECT_EQ(ExitInfo().Word(exitinfo::kTimeLimit), 60);
  EXPECT_EQ(ExitInfo().Word(exitinfo::kSecurity), 100);
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"),
            bbs_standin::BuildPoll(settings_.questions, settings_.answers));
}

TEST_F(SysopConsole, LockOutShowsItsScreenAndSendsTheCallerBackWithNothing) {
  const std::string lockout_text = "The sysop has locked you out of this board.";
  const std::string built_in_text =
      "Sorry, but your access to this system has been suspended by the sysop.";
  for (bool with_screen : {true, false}) {
    SCOPED_TRACE(with_screen ? "LockOut screen present" : "no LockOut screen");
    settings_.text_files_path = "C:\\TXT\\";
    std::filesystem::remove(HostFile("TXT/LOCKOUT.ASC"));
    std::filesystem::remove(HostFile("RA/RA.LOG"));
    if (with_screen) WriteFile("TXT/LOCKOUT.ASC", lockout_text + "\r\n");
    auto door = StartDoor();
    ASSERT_TRUE(door->started());
    door->SendKeys({"M-l"});
    EXPECT_EQ(door->WaitForExit(), 0) << door->diagnostics();
    Screen screen = door->Screen();
    // Both screens were cleared first: the lock-out text stands on the top row.
    EXPECT_EQ(screen[0], with_screen ? lockout_text : built_in_text) << screen.Dump();
    for (int row = 1; row < screen.size(); ++row) {
      EXPECT_EQ(screen[row], "") << "row " << row + 1 << "\n" << screen.Dump();
    }
    EXPECT_EQ(ExitInfo().Word(exitinfo::kSecurity), 0);
    EXPECT_EQ(ExitInfo().Word(exitinfo::kTimeLimit), 0);
    EXPECT_TRUE(Has(ReadFile("RA/RA.LOG"), "User disconnected after lockout message.\r\n"));
  }
}

TEST_F(SysopConsole, DosShellRunsComspecAndGivesBackTheScreenAndTheDirectory) {
  // The command interpreter: shows where it runs, leaves for the root (which cannot move
  // the door) and waits for a line from the sysop, which it keeps.
  WriteFile("SHELL.SH",
            "#!/bin/sh\n"
            "echo \"SHELL IN $(pwd)\"\n"
            "cd /\n"
            "read line\n"
            "echo \"$line\" > \"$DOS_DRIVE_C/SHELL.OUT\"\n");
  std::filesystem::permissions(HostFile("SHELL.SH"), std::filesystem::perms::owner_all);
  auto door = StartDoor({"COMSPEC=C:\\SHELL.SH"});
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(PressAndWaitForStatus(
      *door, {"F1"},
      [](const std::string& first, const std::string&) { return Has(first, "John Doe"); }))
      << door->diagnostics();
  const Screen before = door->Screen();
  const pid_t pid = door->ProgramPid();
  const std::string proc_cwd = "/proc/" + std::to_string(pid) + "/cwd";
  const auto directory_before = std::filesystem::read_symlink(proc_cwd);

  door->SendKeys({"M-j"});
  ASSERT_TRUE(door->WaitForText("SHELL IN ")) << door->diagnostics();
  // The program runs in the start directory, the node's own.
  const std::string node_dir = std::filesystem::canonical(bbs_standin::DropDir(settings_)).string();
  EXPECT_TRUE(door->WaitForText("SHELL IN " + node_dir)) << door->diagnostics();
  door->Type("typed in the shell");
  door->SendKeys({"Enter"});
  ASSERT_TRUE(door->WaitForText("The sysop is back.")) << door->diagnostics();
  EXPECT_EQ(ReadFile("SHELL.OUT"), "typed in the shell\n");

  const Screen after = door->Screen();
  // The question and the status line are back as they were, the shell's output is gone.
  for (int row = 0; row < kPromptRow; ++row) EXPECT_EQ(after[row], before[row]) << row + 1;
  EXPECT_TRUE(after[kPromptRow].starts_with(before[kPromptRow])) << after.Dump();
  EXPECT_EQ(after[kStatusRow1], before[kStatusRow1]);
  EXPECT_EQ(after[kStatusRow2], before[kStatusRow2]);
  int back_row = -1;
  for (int row = 0; row < kStatusRow1; ++row) {
    EXPECT_FALSE(Has(after[row], "SHELL IN")) << after.Dump();
    if (Has(after[row], "The sysop has gone to DOS, please wait...")) {
      EXPECT_GT(row, kPromptRow) << after.Dump();
    }
    if (after[row] == "The sysop is back.") back_row = row;
  }
  EXPECT_GT(back_row, kPromptRow) << after.Dump();
  // The cursor goes on where the door's output left it: after the line of text 73.
  EXPECT_EQ(door->Cursor(), std::make_pair(0, back_row + 1));
  EXPECT_EQ(std::filesystem::read_symlink(proc_cwd), directory_before);

  // The door has its keyboard back: a vote and Enter end the poll as usual.
  door->Type("1");
  ASSERT_TRUE(door->WaitForText("ENTER")) << door->diagnostics();
  door->SendKeys({"Enter"});
  EXPECT_EQ(door->WaitForExit(), 0) << door->diagnostics();
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"),
            bbs_standin::BuildPoll(settings_.questions,
                                   {{0, "Great"}, {1, "Fine"}, {0, "Could be better"}}));
  EXPECT_EQ(ExitInfo().Byte(exitinfo::kFlags), 4) << "flag A3 in the node's EXITINFO.BBS";
}

// What the program writes before the door opens stays readable on the terminal after it
// ends: the usage, an illegal flag, a BBS not found, each with exit code 0 for the BBS.
TEST_F(SysopConsole, MessagesOfAStartThatEndsStayOnTheScreenAfterwards) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "Usage: Vorlap <FLAG>"},
      {{"Z9"}, "Illegal FLAG Z9"},
      {{"A3"}, "No BBS system detected, halting !"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(message);
    const bool no_bbs = !arguments.empty() && arguments[0] == "A3";
    if (no_bbs) {
      std::filesystem::remove(HostFile("RA/Config.RA"));
      // Without a Config.RA, a DorInfo1.Def alone would be a caller's drop file.
      std::filesystem::remove(bbs_standin::DropDir(settings_) + "/DorInfo1.Def");
    }
    auto door = Run(
        arguments, no_bbs ? std::vector<std::string>{"RA=C:\\NOWHERE"} : std::vector<std::string>{},
        25, !no_bbs);
    ASSERT_TRUE(door->started());
    EXPECT_EQ(door->WaitForExit(), 0) << door->diagnostics();
    const Screen after = door->Screen();
    EXPECT_TRUE(after.Has(message)) << after.Dump();
    EXPECT_TRUE(after.Has("Vorlap 1.0")) << "the banner too\n" << after.Dump();
  }
}

// A terminal type without a terminfo entry falls back to one that has: the door shows its
// screen and takes its keys, and says so.
TEST_F(SysopConsole, UnknownTerminalTypeFallsBackAndTheDoorWorks) {
  auto door = StartDoor({"TERM=alacritty"});
  ASSERT_TRUE(door->started());
  EXPECT_TRUE(PressAndWaitForStatus(
      *door, {"F1"},
      [](const std::string& first, const std::string&) { return Has(first, "John Doe"); }))
      << door->diagnostics();
  QuitToBbs(*door);
  EXPECT_TRUE(
      door->Screen().Has("vorlap: no terminfo entry for TERM=alacritty; using "
                         "xterm-256color."))
      << door->Screen().Dump();
}

// The DOS shell starts at the top left of an empty screen, also on a terminal that keeps no
// second screen (the door's picture is then still there when the shell starts).
TEST_F(SysopConsole, DosShellStartsAtTheTopOfAnEmptyScreen) {
  WriteFile("SHELL.SH", "#!/bin/sh\necho SHELL TOP\nread line\n");
  std::filesystem::permissions(HostFile("SHELL.SH"), std::filesystem::perms::owner_all);
  for (const char* term : {"TERM=xterm-256color", "TERM=vt100"}) {
    SCOPED_TRACE(term);
    auto door = StartDoor({term, "COMSPEC=C:\\SHELL.SH"});
    ASSERT_TRUE(door->started());
    door->SendKeys({"M-j"});
    ASSERT_TRUE(door->WaitForText("SHELL TOP")) << door->diagnostics();
    const Screen in_shell = door->Screen();
    EXPECT_EQ(in_shell.RowOf("SHELL TOP"), 0) << in_shell.Dump();
    EXPECT_FALSE(in_shell.Has("Uw antwoord")) << in_shell.Dump();
    door->SendKeys({"Enter"});
    ASSERT_TRUE(door->WaitForText("The sysop is back.")) << door->diagnostics();
    QuitToBbs(*door);
  }
}

// A terminal of 80 x 24: a note on its top row, the status line on its bottom two.
TEST_F(SysopConsole, SmallTerminalKeepsTheStatusRowsInSight) {
  settings_.status_page = 1;
  auto door = Run({"A3"}, {}, 24);
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(door->WaitForText("Uw antwoord [0..2]:")) << door->diagnostics();
  door->SendKeys({"F1"});
  EXPECT_TRUE(door->WaitForScreen([](const Screen& screen) {
    return screen.size() == 24 && Has(screen[22], "John Doe") && Has(screen[23], "Security: 100") &&
           Has(screen[0], "Vorlap needs 80x25, this terminal is 80x24: rows 1-2 not shown");
  })) << door->diagnostics();
  QuitToBbs(*door);
}

// The demo as its README says: scripts/demo.sh starts the door, and Alt-J starts the
// sysop's shell (its directory is a drive of its own), which gives the door back on exit.
// The script runs from a copy of the source tree whose build directory holds this build's
// programs.
TEST_F(SysopConsole, DemoStartsTheShellOnAltJ) {
  namespace fs = std::filesystem;
  const fs::path tree = HostFile("tree");
  fs::create_directories(tree / "scripts");
  fs::copy_file(fs::path(VORLAP_SOURCE_DIR) / "scripts" / "demo.sh", tree / "scripts" / "demo.sh");
  fs::copy(fs::path(VORLAP_SOURCE_DIR) / "demo", tree / "demo", fs::copy_options::recursive);
  fs::create_directories(tree / "build" / "bin");
  for (const char* program : {"make-bbs", "vorlap"}) {
    fs::create_symlink(fs::path(VORLAP_BIN_DIR) / program, tree / "build" / "bin" / program);
  }
  tmux_session::Launch launch;
  launch.directory = temp_dir_;
  launch.environment = {"PATH=/usr/bin:/bin",
                        "LANG=C.UTF-8",
                        "TERM=xterm-256color",
                        "SHELL=/bin/sh",
                        "VORLAP_BUILD_DIR=" + (tree / "build").string(),
                        "VORLAP_NO_BUILD=1"};
  launch.command = {"/bin/bash", (tree / "scripts" / "demo.sh").string()};
  TmuxSession demo(temp_dir_, launch);
  ASSERT_TRUE(demo.started()) << demo.diagnostics();
  ASSERT_TRUE(demo.WaitForText("Press Enter to start.")) << demo.diagnostics();
  demo.SendKeys({"Enter"});
  ASSERT_TRUE(demo.WaitForText("Uw antwoord [")) << demo.diagnostics();
  demo.SendKeys({"M-j"});
  // /bin/sh's prompt at the top of the screen ("#" for root)
  ASSERT_TRUE(demo.WaitForScreen([](const Screen& screen) {
    return screen[0] == "$" || screen[0] == "#";
  })) << demo.diagnostics();
  demo.Type("echo SHELL-$((6*7))");
  demo.SendKeys({"Enter"});
  ASSERT_TRUE(demo.WaitForText("SHELL-42")) << demo.diagnostics();
  demo.Type("exit");
  demo.SendKeys({"Enter"});
  ASSERT_TRUE(demo.WaitForText("The sysop is back.")) << demo.diagnostics();
  demo.SendKeys({"M-q"});
  EXPECT_TRUE(demo.WaitForText("The door ended with exit code 0.")) << demo.diagnostics();
  EXPECT_EQ(demo.WaitForExit(), 0) << demo.diagnostics();
}

}  // namespace
