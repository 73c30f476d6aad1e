// The vorlap program run as a BBS runs it: a BBS directory written by the stand-in, the door
// started in the node's directory with its flag argument, the caller on a socket through
// FOSSIL_COM1=raw:3, and no local terminal (the door runs in a session of its own).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "door/run/records.h"
#include "door/testing/door_fixture.h"
#include "platform/dos/dos.h"
#include "tests/bbs_standin.h"
#include "tests/caller_text.h"

namespace {

constexpr int kCallerFd = 3;
constexpr auto kPatience = std::chrono::seconds(30);

// The caller's line: the test's end, the descriptor the door inherits as 3 (or -1), and the
// FOSSIL_COM1 setting that names the door's end.
struct CallerLine {
  int test_end = -1;
  int door_end = -1;
  std::string port;
};

// A connected socket, handed to the door as raw:3.
CallerLine SocketLine() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return {};
  return {ends[0], ends[1], "raw:" + std::to_string(kCallerFd)};
}

// A pseudo-terminal: the test holds the master, the door opens the slave by its path.
CallerLine PtyLine() {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
  return {master, -1, ptsname(master)};
}

// One running copy of the door and the caller's end of its line.
class DoorProcess {
 public:
  DoorProcess(const std::string& directory, const std::vector<std::string>& arguments,
              std::vector<std::string> environment, CallerLine line) {
    int local[2];
    if (line.test_end < 0 || pipe(local) != 0) return;
    environment.push_back("FOSSIL_COM1=" + line.port);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();  // no controlling terminal: the door finds no local terminal
      close(line.test_end);
      if (line.door_end >= 0) dup2(line.door_end, kCallerFd);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(local[1], 1);
      dup2(local[1], 2);
      for (int fd = line.door_end >= 0 ? kCallerFd + 1 : kCallerFd; fd < 256; ++fd) close(fd);
      if (chdir(directory.c_str()) != 0) _exit(120);
      for (auto& setting : environment) putenv(setting.data());
      std::vector<char*> argv;
      std::string program = std::string(VORLAP_BIN_DIR) + "/vorlap";
      argv.push_back(program.data());
      for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(121);
    }
    if (line.door_end >= 0) close(line.door_end);
    close(local[1]);
    caller_ = line.test_end;
    local_ = local[0];
  }
  ~DoorProcess() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (caller_ >= 0) close(caller_);
    if (local_ >= 0) close(local_);
  }
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // Waits (blocking on the line) until the caller has been sent text; false after kPatience.
  bool WaitForCallerText(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (sent_to_caller_.find(text, seen_) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(caller_, &sent_to_caller_, left.count())) return false;
    }
    seen_ = sent_to_caller_.find(text, seen_) + text.size();
    return true;
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(caller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits for the end of the door; returns its exit code (-1 when it did not end normally).
  int Finish() {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Drain both outputs so the door never blocks on a full line, until both are closed.
    bool caller_open = true, local_open = true;
    while ((caller_open || local_open) && std::chrono::steady_clock::now() < deadline) {
      pollfd fds[2] = {{caller_, POLLIN, 0}, {local_, POLLIN, 0}};
      if (poll(fds, 2, 1000) <= 0) continue;
      if (fds[0].revents) caller_open = ReadSome(caller_, &sent_to_caller_, 0);
      if (fds[1].revents) local_open = ReadSome(local_, &local_output_, 0);
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& sent_to_caller() const { return sent_to_caller_; }
  const std::string& local_output() const { return local_output_; }

 private:
  // Appends what can be read within timeout_ms; false when the other side has closed.
  static bool ReadSome(int fd, std::string* into, long timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout_ms)) <= 0) return timeout_ms == 0;
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    into->append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int caller_ = -1;
  int local_ = -1;
  bool ended_ = false;
  std::string sent_to_caller_;
  std::string local_output_;
  std::size_t seen_ = 0;
};

class PollProgramRun : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    dos::ReloadDriveMappings();
    settings_.system_dir = HostFile("RA");
    settings_.poll_dir = HostFile("POLL");
    settings_.speed = 38400;
    settings_.com_port = 1;
    settings_.questions = {"Tea or coffee?", "Pick one."};
    settings_.answers = {{3, "Tea"}, {5, "Coffee"}, {0, "Neither"}};
  }

  std::vector<std::string> Environment() const {
    return {"DOS_DRIVE_C=" + temp_dir_, "RA=C:\\RA", "VORLAP=C:\\POLL", "TERM=dumb"};
  }

  std::unique_ptr<DoorProcess> Start(const bbs_standin::BbsSettings& settings,
                                     const std::vector<std::string>& arguments,
                                     CallerLine line = SocketLine()) {
    return std::make_unique<DoorProcess>(bbs_standin::DropDir(settings), arguments, Environment(),
                                         line);
  }

  std::string ExitInfo(const bbs_standin::BbsSettings& settings) {
    std::filesystem::path dir = bbs_standin::DropDir(settings);
    std::filesystem::path file =
        (dir / "EXITINFO.BBS").lexically_relative(std::filesystem::path(temp_dir_));
    return ReadFile(file.string());
  }

  // One call: the caller picks answer 1 after keys that are no answer, then Enter.
  void CallVoteAndCheck(CallerLine line);

  bbs_standin::BbsSettings settings_;
};

TEST_F(PollProgramRun, ArgumentMessagesReachTheLocalScreenAndEndWithZero) {
  bbs_standin::WriteBbs(settings_);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "Usage: Vorlap <FLAG>\n F.e.: Vorlap A3\n"},
      {{"A9"}, "Illegal FLAG A9\n"},
      {{"e3"}, "Illegal FLAG E3\n"},
  };
  for (const auto& [arguments, message] : cases) {
    auto door = Start(settings_, arguments);
    ASSERT_TRUE(door->started());
    EXPECT_EQ(door->Finish(), 0);
    // Without a local terminal the local screen's text is copied to standard output.
    std::string local = door->local_output();
    std::erase(local, '\r');
    EXPECT_NE(local.find(message), std::string::npos) << local;
    EXPECT_EQ(door->sent_to_caller(), "");
  }
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"),
            bbs_standin::BuildPoll(settings_.questions, settings_.answers));
}

TEST_F(PollProgramRun, CallerVotesAndTheFlagAndTheFileAreUpdated) {
  for (bool on_pty : {false, true}) {
    SCOPED_TRACE(on_pty ? "caller on a pseudo-terminal" : "caller on a socket");
    settings_.user_flags = {};
    bbs_standin::WriteBbs(settings_);
    std::filesystem::remove(HostFile("POLL/VRAAG.$$$"));
    CallVoteAndCheck(on_pty ? PtyLine() : SocketLine());
  }
}

void PollProgramRun::CallVoteAndCheck(CallerLine line) {
  const std::string before = ReadFile("POLL/VRAAG.DAT");
  auto door = Start(settings_, {"a3"}, line);
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(door->WaitForCallerText("]: ")) << door->sent_to_caller();
  std::string question = ShownText(door->sent_to_caller());
  EXPECT_NE(question.find("  Tea or coffee?\r\n  Pick one.\r\n\r\n" + std::string(79, '\xC4')),
            std::string::npos)
      << question;
  EXPECT_NE(question.find("  [ 0]  Tea\r\n  [ 1]  Coffee\r\n  [ 2]  Neither\r\n"),
            std::string::npos)
      << question;
  EXPECT_NE(question.find("Uw antwoord [0..2]: "), std::string::npos) << question;
  door->Type("7x\r1");  // no answers: ignored
  ASSERT_TRUE(door->WaitForCallerText("ENTER")) << door->sent_to_caller();
  ASSERT_TRUE(door->WaitForCallerText(": ")) << door->sent_to_caller();
  std::string shown = ShownText(door->sent_to_caller());
  std::size_t thanks = shown.find("Bedankt!");
  ASSERT_NE(thanks, std::string::npos) << shown;
  std::string results = shown.substr(thanks);
  EXPECT_NE(results.find("Resultaat tot nu toe:\r\n"), std::string::npos) << results;
  EXPECT_NE(results.find("     3x  Tea\r\n     6x  Coffee\r\n     0x  Neither\r\n"),
            std::string::npos)
      << results;
  door->Type("\r");
  EXPECT_EQ(door->Finish(), 0);

  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"),
            "? Tea or coffee?\r\n? Pick one.\r\n\r\n! 3 Tea\r\n! 6 Coffee\r\n! 0 Neither\r\n");
  EXPECT_EQ(ReadFile("POLL/VRAAG.$$$"), before);
  std::string exit_info = ExitInfo(settings_);
  ASSERT_EQ(exit_info.size(), exitinfo::kSize);
  EXPECT_EQ(static_cast<std::uint8_t>(exit_info[exitinfo::kFlags]), 4) << "flag A3 set";
  std::string log = ReadFile("RA/RA.LOG");
  EXPECT_NE(log.find("STARTED: Vorlap 1.0\r\n"), std::string::npos) << log;
}

TEST_F(PollProgramRun, EmptyPollEndsSilentlyAfterTheStartLine) {
  const std::pair<std::vector<std::string>, std::vector<bbs_standin::PollAnswer>> polls[] = {
      {{"A question"}, {}},
      {{}, {{1, "An answer"}}},
  };
  for (const auto& [questions, answers] : polls) {
    settings_.questions = questions;
    settings_.answers = answers;
    bbs_standin::WriteBbs(settings_);
    std::filesystem::remove(HostFile("RA/RA.LOG"));
    const std::string before = ReadFile("POLL/VRAAG.DAT");
    auto door = Start(settings_, {"A3"});
    ASSERT_TRUE(door->started());
    EXPECT_EQ(door->Finish(), 0);
    EXPECT_EQ(door->sent_to_caller().find("Uw antwoord"), std::string::npos);
    EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), before);
    std::string log = ReadFile("RA/RA.LOG");
    EXPECT_NE(log.find("STARTED: Vorlap 1.0\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(static_cast<std::uint8_t>(ExitInfo(settings_)[exitinfo::kFlags]), 0);
  }
}

TEST_F(PollProgramRun, ReadOnlyBackupKeepsTheCountsButTheFlagIsFlipped) {
  bbs_standin::WriteBbs(settings_);
  const std::string before = ReadFile("POLL/VRAAG.DAT");
  WriteFile("POLL/VRAAG.$$$", "kept");
  std::filesystem::permissions(HostFile("POLL/VRAAG.$$$"), std::filesystem::perms::owner_read);
  auto door = Start(settings_, {"A3"});
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(door->WaitForCallerText("]: ")) << door->sent_to_caller();
  door->Type("0");
  EXPECT_EQ(door->Finish(), 0);
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), before);
  EXPECT_EQ(ReadFile("POLL/VRAAG.$$$"), "kept");
  EXPECT_NE(ReadFile("RA/RA.LOG").find("Cannot delete VRAAG.$$$\r\n"), std::string::npos);
  EXPECT_EQ(static_cast<std::uint8_t>(ExitInfo(settings_)[exitinfo::kFlags]), 4);
}

TEST_F(PollProgramRun, TwentyNodesVotingAtOnceAreAllCounted) {
  constexpr int kNodes = 20;
  std::vector<bbs_standin::BbsSettings> nodes;
  for (int n = 1; n <= kNodes; ++n) {
    bbs_standin::BbsSettings node = settings_;
    node.multi_line = true;
    node.node = static_cast<std::uint8_t>(n);
    node.node_dir = HostFile("NODE" + std::to_string(n));
    node.name = "Caller " + std::to_string(n);
    for (int other = 1; other <= kNodes; ++other) {
      if (other == n) continue;
      bbs_standin::OnLine caller;
      caller.node = static_cast<std::uint8_t>(other);
      caller.name = "Caller " + std::to_string(other);
      node.others.push_back(caller);
    }
    if (n > 1) node.poll_dir.clear();  // one question file for all
    bbs_standin::WriteBbs(node);
    nodes.push_back(node);
  }
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (const auto& node : nodes) doors.push_back(Start(node, {"B2"}));
  std::array<int, 3> votes{};
  for (int n = 0; n < kNodes; ++n) {
    ASSERT_TRUE(doors[n]->WaitForCallerText("Uw antwoord")) << "node " << n + 1;
    int answer = n % 3;
    ++votes[answer];
    doors[n]->Type(std::to_string(answer));
  }
  for (int n = 0; n < kNodes; ++n) {
    ASSERT_TRUE(doors[n]->WaitForCallerText("ENTER")) << "node " << n + 1;
    doors[n]->Type("\r");
  }
  for (int n = 0; n < kNodes; ++n) EXPECT_EQ(doors[n]->Finish(), 0) << "node " << n + 1;
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), "? Tea or coffee?\r\n? Pick one.\r\n\r\n! " +
                                            std::to_string(3 + votes[0]) + " Tea\r\n! " +
                                            std::to_string(5 + votes[1]) + " Coffee\r\n! " +
                                            std::to_string(votes[2]) + " Neither\r\n");
  for (const auto& node : nodes) {
    EXPECT_EQ(static_cast<std::uint8_t>(ExitInfo(node)[exitinfo::kFlags + 1]), 2)
        << "flag B2 of node " << int(node.node);
  }
}

}  // namespace
