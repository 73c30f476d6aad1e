// The sysop attached to a running door: the vorlap program run as a BBS runs it (here without
// a local terminal, the caller on a socket), and "vorlap --attach" in a real terminal (a tmux
// pane of 80 x 25) playing the sysop somewhere else, its keys typed there and its screen read
// back from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/testing/door_fixture.h"
#include "platform/dos/dos.h"
#include "tests/bbs_standin.h"
#include "tests/door_process.h"
#include "tests/screen_text.h"
#include "tests/tmux_session.h"

namespace {

using door_process::DoorOptions;
using door_process::DoorProcess;
using screen_text::Screen;
using tmux_session::TmuxSession;

constexpr const char* kPrompt = "Uw antwoord [0..2]:";
constexpr const char* kSocket = "POLL/run/node1.sock";
constexpr int kStatusRow = 23;  // 0-based, the first status row
constexpr uid_t kNobody = 65534;

class SysopAttach : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    if (!tmux_session::TmuxAvailable()) GTEST_SKIP() << "tmux is missing (scripts/setup.sh)";
    dos::ReloadDriveMappings();
    settings_.system_dir = HostFile("RA");
    settings_.poll_dir = HostFile("POLL");
    settings_.speed = 38400;
    settings_.com_port = 1;
    bbs_standin::WriteBbs(settings_);
  }

  std::vector<std::string> Settings() const {
    return {"DOS_DRIVE_C=" + temp_dir_, "RA=C:\\RA", "VORLAP=C:\\POLL"};
  }
  static std::string Vorlap() { return std::string(VORLAP_BIN_DIR) + "/vorlap"; }

  // The door on node 1 as a BBS without a local terminal starts it, waiting at its prompt.
  std::unique_ptr<DoorProcess> StartHeadlessDoor() {
    DoorOptions options;
    options.program = Vorlap();
    options.directory = bbs_standin::DropDir(settings_);
    options.arguments = {"A3"};
    options.environment = Settings();
    auto door = std::make_unique<DoorProcess>(options);
    EXPECT_TRUE(door->WaitForCaller("]: ")) << door->to_caller();
    return door;
  }

  // "vorlap --attach ..." in a terminal of its own.
  std::unique_ptr<TmuxSession> Attach(const std::vector<std::string>& arguments) {
    tmux_session::Launch launch;
    launch.directory = temp_dir_;
    launch.environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=xterm-256color"};
    for (const std::string& setting : Settings()) launch.environment.push_back(setting);
    launch.command = {Vorlap(), "--attach"};
    launch.command.insert(launch.command.end(), arguments.begin(), arguments.end());
    auto view = std::make_unique<TmuxSession>(temp_dir_, launch);
    EXPECT_TRUE(view->started()) << view->diagnostics();
    return view;
  }

  // "vorlap --attach" (the node list) or another sysop command, run to its end.
  door_process::RunResult RunVorlap(const std::vector<std::string>& arguments,
                                    std::optional<uid_t> user = std::nullopt) {
    door_process::Launch launch;
    launch.program = user ? CopyForAnyUser(Vorlap()) : Vorlap();
    launch.arguments = arguments;
    launch.environment = Settings();
    launch.user = user;
    return door_process::Run(launch);
  }

  // A copy of the program that another Unix user may run: the build tree may lie in a
  // directory only its owner can enter (a checkout under /root).
  std::string CopyForAnyUser(const std::string& program) {
    if (any_user_dir_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "vorlap-bin-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) return program;
      any_user_dir_ = pattern;
      std::filesystem::permissions(any_user_dir_, std::filesystem::perms(0755));
    }
    const std::filesystem::path copy = std::filesystem::path(any_user_dir_) / "vorlap";
    std::error_code ec;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing,
                               ec);
    return ec ? program : copy.string();
  }

  void TearDown() override {
    if (!any_user_dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(any_user_dir_, ec);
    }
    DoorFixture::TearDown();
  }

  std::string any_user_dir_;

  // Reads what the door sends the caller until the caller's screen satisfies done; false
  // after the launcher's patience.
  static bool WaitForCallerScreen(DoorProcess& door,
                                  const std::function<bool(const Screen&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + door_process::kPatience;
    while (!done(Screen::OfCaller(door.to_caller()))) {
      if (std::chrono::steady_clock::now() > deadline || !door.Pump(100)) return false;
    }
    return true;
  }

  // The caller picks answer 1 and ends the door with Enter.
  static void VoteToTheEnd(DoorProcess& door) {
    door.TypeRemote("1");
    ASSERT_TRUE(door.WaitForCaller("ENTER")) << door.to_caller();
    ASSERT_TRUE(door.WaitForCaller(": ")) << door.to_caller();
    door.TypeRemote("\r");
    EXPECT_EQ(door.Finish(), 0);
  }

  bbs_standin::BbsSettings settings_;
};

TEST_F(SysopAttach, ASysopAttachesSwitchesPagesChatsAndDetachesWhileTheCallerVotes) {
  auto door = StartHeadlessDoor();
  ASSERT_TRUE(door->started());
  EXPECT_TRUE(FileThere(kSocket));

  auto view = Attach({"1"});
  ASSERT_TRUE(view->WaitForText(kPrompt)) << view->diagnostics();
  const Screen question = view->Screen();
  EXPECT_TRUE(question.Has("What do you think of this BBS?")) << question.Dump();
  EXPECT_TRUE(question.Has("[ 1]  Fine")) << question.Dump();

  // F2: the status line's second page, on the sysop's view only.
  view->SendKeys({"F2"});
  ASSERT_TRUE(view->WaitForScreen([](const Screen& s) {
    return s[kStatusRow].find("Voice#: 020-5550102") == 0;
  })) << view->diagnostics();
  view->SendKeys({"F10"});
  ASSERT_TRUE(view->WaitForScreen([](const Screen& s) { return s[kStatusRow].empty(); }));
  EXPECT_EQ(door->to_caller().find("Voice#"), std::string::npos);

  // Alt-C: a chat both ways, on both screens.
  view->SendKeys({"M-c"});
  ASSERT_TRUE(door->WaitForCaller("Sysop breaking in for a chat:")) << door->to_caller();
  ASSERT_TRUE(view->WaitForText("Sysop breaking in for a chat:")) << view->diagnostics();
  view->Type("hello caller");
  ASSERT_TRUE(door->WaitForCaller("hello caller")) << door->to_caller();
  door->TypeRemote("hi sysop");
  ASSERT_TRUE(view->WaitForText("hello callerhi sysop")) << view->diagnostics();
  view->SendKeys({"Escape"});
  ASSERT_TRUE(door->WaitForCaller("Sysop chat mode ended")) << door->to_caller();
  // Both screens come back to the question.
  ASSERT_TRUE(view->WaitForScreen([](const Screen& s) {
    return s.Has(kPrompt) && !s.Has("hi sysop") && !s.Has("Sysop chat mode ended");
  })) << view->diagnostics();
  ASSERT_TRUE(WaitForCallerScreen(*door, [](const Screen& s) {
    return s.BeforeCursor() == "Uw antwoord [0..2]: ";
  })) << Screen::OfCaller(door->to_caller()).Dump();
  const Screen caller = Screen::OfCaller(door->to_caller());
  EXPECT_TRUE(caller.Has("What do you think of this BBS?")) << caller.Dump();
  EXPECT_FALSE(caller.Has("hi sysop")) << caller.Dump();
  EXPECT_EQ(caller.BeforeCursor(), "Uw antwoord [0..2]: ") << caller.Dump();

  // Ctrl-] detaches; the door goes on.
  view->SendKeys({"C-]"});
  EXPECT_EQ(view->WaitForExit(), 0) << view->diagnostics();
  EXPECT_TRUE(view->WaitForText("detached from node 1")) << view->diagnostics();

  // Closing the sysop's terminal detaches too.
  auto second = Attach({"1"});
  ASSERT_TRUE(second->WaitForText(kPrompt)) << second->diagnostics();
  second.reset();

  VoteToTheEnd(*door);
  EXPECT_NE(ReadFile("POLL/VRAAG.DAT").find("! 1 Fine"), std::string::npos)
      << ReadFile("POLL/VRAAG.DAT");
  EXPECT_FALSE(FileThere(kSocket)) << "the socket goes with the door";
}

TEST_F(SysopAttach, ASysopWhoDetachesInTheMiddleOfAChatEndsIt) {
  auto door = StartHeadlessDoor();
  auto view = Attach({"1"});
  ASSERT_TRUE(view->WaitForText(kPrompt)) << view->diagnostics();
  view->SendKeys({"M-c"});
  ASSERT_TRUE(door->WaitForCaller("Sysop breaking in for a chat:")) << door->to_caller();
  view->SendKeys({"C-]"});
  EXPECT_EQ(view->WaitForExit(), 0) << view->diagnostics();
  // Nobody is left to chat with the caller: the chat ends and the door goes on.
  ASSERT_TRUE(door->WaitForCaller("Sysop chat mode ended")) << door->to_caller();
  VoteToTheEnd(*door);
}

TEST_F(SysopAttach, TheNodeListShowsTheCallerAndWhatTheyAreDoing) {
  // A home where doors have run (it has its run directory) is the one looked in.
  std::filesystem::create_directories(HostFile("POLL/run"));
  std::filesystem::permissions(HostFile("POLL/run"), std::filesystem::perms::owner_all);
  const door_process::RunResult none = RunVorlap({"--attach"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_NE(none.output.find("No door is running (none answers in " + HostFile("POLL/run") + ")"),
            std::string::npos)
      << none.output;

  auto door = StartHeadlessDoor();
  const door_process::RunResult list = RunVorlap({"--attach"});
  EXPECT_EQ(list.exit_code, 0);
  const Screen lines = Screen::OfLines(list.output);
  EXPECT_TRUE(lines.Has("John Doe")) << lines.Dump();
  EXPECT_TRUE(lines.Has("Beantwoord de Vorlap")) << lines.Dump();
  EXPECT_EQ(lines.RowOf("John Doe"), lines.RowOf("1 ")) << lines.Dump();

  const door_process::RunResult elsewhere = RunVorlap({"--attach", "7"});
  EXPECT_EQ(elsewhere.exit_code, 1);
  EXPECT_NE(elsewhere.output.find("no door runs on node 7"), std::string::npos) << elsewhere.output;
  VoteToTheEnd(*door);
}

TEST_F(SysopAttach, AnotherUnixUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  auto door = StartHeadlessDoor();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--attach", "1"}, std::vector<std::string>{"--attach"}}) {
    const door_process::RunResult refused = RunVorlap(arguments, kNobody);
    EXPECT_EQ(refused.exit_code, 1) << refused.output;
    EXPECT_NE(refused.output.find("only the Unix user who runs the doors, or root, may"),
              std::string::npos)
        << refused.output;
  }
  VoteToTheEnd(*door);
}

TEST_F(SysopAttach, AKilledDoorsSocketDoesNotStopTheNextStart) {
  auto killed = StartHeadlessDoor();
  killed->Kill();
  ASSERT_TRUE(FileThere(kSocket)) << "a killed door cannot remove its socket";
  const door_process::RunResult stale = RunVorlap({"--attach", "1"});
  EXPECT_NE(stale.output.find("left by a door that ended"), std::string::npos) << stale.output;

  auto next = StartHeadlessDoor();
  const door_process::RunResult list = RunVorlap({"--attach"});
  EXPECT_TRUE(Screen::OfLines(list.output).Has("John Doe")) << list.output;
  EXPECT_EQ(ReadFile("RA/RA.LOG").find("No sysop attach"), std::string::npos)
      << ReadFile("RA/RA.LOG");

  // SIGTERM ends the door through its exit routine, which removes the socket.
  kill(next->pid(), SIGTERM);
  EXPECT_EQ(next->Finish(), 0);
  EXPECT_FALSE(FileThere(kSocket));
}

TEST_F(SysopAttach, WithALocalTerminalBothViewsShowTheSameScreen) {
  // A local call in a terminal of its own: the node's console.
  settings_.speed = 0;
  settings_.com_port = 0;
  bbs_standin::WriteBbs(settings_);
  tmux_session::Launch launch;
  launch.directory = bbs_standin::DropDir(settings_);
  launch.environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=xterm-256color"};
  for (const std::string& setting : Settings()) launch.environment.push_back(setting);
  launch.command = {Vorlap(), "A3"};
  TmuxSession console(temp_dir_, launch);
  ASSERT_TRUE(console.WaitForText(kPrompt)) << console.diagnostics();

  auto view = Attach({"1"});
  ASSERT_TRUE(view->WaitForText(kPrompt)) << view->diagnostics();
  // The view's first frame says on its top row how to detach and that this sysop types.
  std::vector<std::string> rows = view->Screen().rows();
  EXPECT_EQ(rows[0], "Ctrl-] detaches. You type: your keys are the node's local keys.");
  rows[0] = console.Screen().rows()[0];
  EXPECT_EQ(rows, console.Screen().rows());
  // The attached sysop's F1 shows on the node's own terminal as well.
  view->SendKeys({"F1"});
  ASSERT_TRUE(console.WaitForScreen([](const Screen& s) {
    return s[kStatusRow].find("John Doe of Amsterdam") == 0;
  })) << console.diagnostics();
  ASSERT_TRUE(view->WaitForScreen(
      [](const Screen& s) { return s[kStatusRow].find("John Doe of Amsterdam") == 0; }));
  // Keys from either view reach the door: the answer from the console, Enter from the view.
  console.Type("2");
  ASSERT_TRUE(view->WaitForText("ENTER")) << view->diagnostics();
  view->SendKeys({"Enter"});
  EXPECT_EQ(console.WaitForExit(), 0) << console.diagnostics();
  EXPECT_TRUE(view->WaitForText("the door on node 1 (John Doe) has ended")) << view->diagnostics();
  EXPECT_EQ(view->WaitForExit(), 0);
}

}  // namespace
