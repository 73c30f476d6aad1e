// The door run frame of the vorlap program, run as a BBS runs it: a BBS directory written by
// the stand-in, the door started in the node's directory with the sysop's terminal on a
// pseudo-terminal (the local keyboard and screen), for a remote call also the caller on a
// socket through FOSSIL_COM1=raw:3. Every way the program ends must hand the caller record
// back to the BBS: the normal end, a runtime error, a request to end (SIGTERM), a fatal
// signal, the sysop's terminal going away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "door/run/exit_info.h"
#include "door/run/records.h"
#include "door/testing/door_fixture.h"
#include "platform/dos/dos.h"
#include "tests/bbs_standin.h"

namespace {

constexpr int kCallerFd = 3;
constexpr auto kPatience = std::chrono::seconds(30);

// One running copy of the door: the master side of its terminal and, for a remote call, the
// caller's end of its line.
class DoorProcess {
 public:
  DoorProcess(const std::string& directory, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, bool remote) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) return;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(terminal_, TIOCSWINSZ, &size);
    std::string tty = ptsname(terminal_);
    int line[2] = {-1, -1};
    if (remote && socketpair(AF_UNIX, SOCK_STREAM, 0, line) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();  // the pseudo-terminal becomes the door's controlling terminal
      int slave = open(tty.c_str(), O_RDWR);
      if (slave < 0) _exit(122);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (remote) dup2(line[1], kCallerFd);
      for (int fd = remote ? kCallerFd + 1 : kCallerFd; fd < 256; ++fd) close(fd);
      if (chdir(directory.c_str()) != 0) _exit(120);
      for (const auto& setting : environment) putenv(const_cast<char*>(setting.c_str()));
      std::string program = std::string(VORLAP_BIN_DIR) + "/vorlap";
      std::vector<char*> argv{program.data()};
      for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(121);
    }
    if (remote) {
      close(line[1]);
      caller_ = line[0];
    }
  }
  ~DoorProcess() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
    if (caller_ >= 0) close(caller_);
  }
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Waits until the local screen (the terminal's output) shows the text; false after
  // kPatience or when the terminal closed.
  bool WaitForScreen(const std::string& text) { return WaitFor(&screen_, &screen_seen_, text); }
  // Waits until the caller has been sent the text.
  bool WaitForCaller(const std::string& text) { return WaitFor(&to_caller_, &caller_seen_, text); }

  void TypeLocal(const std::string& keys) { WriteAll(terminal_, keys); }
  void TypeRemote(const std::string& keys) { WriteAll(caller_, keys); }

  // The sysop's terminal goes away: the door's side of it is hung up.
  void CloseTerminal() {
    close(terminal_);
    terminal_ = -1;
  }

  // Waits for the end of the door, reading both outputs so it never blocks on them; returns
  // its exit code, or -1 when it did not exit normally (killed by a signal, or too slow).
  int Finish() {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      Pump(100);
    }
    return -1;
  }

  const std::string& screen() const { return screen_; }
  const std::string& to_caller() const { return to_caller_; }

 private:
  static void WriteAll(int fd, const std::string& bytes) {
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  bool WaitFor(std::string* from, std::size_t* seen, const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (from->find(text, *seen) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline || !Pump(200)) return false;
    }
    *seen = from->find(text, *seen) + text.size();
    return true;
  }

  // Reads what arrives on either output within timeout_ms; false once both are closed.
  bool Pump(int timeout_ms) {
    pollfd fds[2];
    nfds_t count = 0;
    if (terminal_ >= 0 && terminal_open_) fds[count++] = {terminal_, POLLIN, 0};
    if (caller_ >= 0 && caller_open_) fds[count++] = {caller_, POLLIN, 0};
    if (count == 0) {
      usleep(static_cast<useconds_t>(timeout_ms) * 1000);
      return false;
    }
    if (poll(fds, count, timeout_ms) <= 0) return true;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      bool is_terminal = fds[i].fd == terminal_;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        (is_terminal ? terminal_open_ : caller_open_) = false;
        continue;
      }
      (is_terminal ? screen_ : to_caller_).append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  pid_t pid_ = -1;
  int terminal_ = -1;
  int caller_ = -1;
  bool terminal_open_ = true;
  bool caller_open_ = true;
  bool ended_ = false;
  std::string screen_;
  std::string to_caller_;
  std::size_t screen_seen_ = 0;
  std::size_t caller_seen_ = 0;
};

// The offsets where two record images differ, for a readable failure ("" when equal).
std::string Differences(const std::string& got, const std::string& want) {
  std::string text;
  if (got.size() != want.size()) {
    text += "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
  }
  int listed = 0;
  for (std::size_t i = 0; i < std::min(got.size(), want.size()) && listed < 12; ++i) {
    if (got[i] == want[i]) continue;
    text += " offset " + std::to_string(i) + ": " +
            std::to_string(static_cast<std::uint8_t>(got[i])) + " instead of " +
            std::to_string(static_cast<std::uint8_t>(want[i])) + ";";
    ++listed;
  }
  return text;
}

// "HH:MM" of the local time.
std::string ClockText(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

// Node 2 of a multi-line system in C:\RA starts the door in C:\NODE2; the poll lives in
// C:\POLL. The caller is local unless a test makes it remote.
class DoorRunEndToEnd : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    dos::ReloadDriveMappings();
    settings_.system_dir = HostFile("RA");
    settings_.node_dir = HostFile("NODE2");
    settings_.poll_dir = HostFile("POLL");
    settings_.system_path = "C:\\RA";
    settings_.node = 2;
    settings_.multi_line = true;
    settings_.time_of_writing = "00:00";
    settings_.questions = {"Tea or coffee?"};
    settings_.answers = {{3, "Tea"}, {5, "Coffee"}};
  }

  void MakeRemote() {
    settings_.speed = 38400;
    settings_.com_port = 1;
  }

  // Writes the BBS (then lets change_bbs damage it) and starts `vorlap A3` in the node's
  // directory.
  std::unique_ptr<DoorProcess> Start(const std::function<void()>& change_bbs = {}) {
    bbs_standin::WriteBbs(settings_);
    if (change_bbs) change_bbs();
    before_ = ExitInfo();
    poll_before_ = ReadFile("POLL/VRAAG.DAT");
    started_at_ = std::time(nullptr);
    std::vector<std::string> environment = {"DOS_DRIVE_C=" + temp_dir_, "RA=C:\\RA",
                                            "VORLAP=C:\\POLL", "TERM=xterm"};
    bool remote = settings_.speed != 0;
    if (remote) environment.push_back("FOSSIL_COM1=raw:" + std::to_string(kCallerFd));
    return std::make_unique<DoorProcess>(HostFile("NODE2"), std::vector<std::string>{"A3"},
                                         environment, remote);
  }

  std::string ExitInfo() const { return ReadFile("NODE2/EXITINFO.BBS"); }
  std::string Log() const { return ReadFile("RA/RA.LOG"); }

  // The record the BBS gets back: the one it handed over with the time of writing stamped
  // (a minute between the start and now), the flag byte and the status page as given.
  void ExpectWrittenBack(std::uint8_t flags_a, std::uint8_t status_page) const {
    const std::string after = ExitInfo();
    ASSERT_EQ(after.size(), exitinfo::kSize);
    std::set<std::string> minutes;
    for (std::time_t t = started_at_; t <= std::time(nullptr) + 60; t += 60) {
      minutes.insert(ClockText(t));
    }
    std::string written = after.substr(exitinfo::kTimeOfCreation + 1, 5);
    EXPECT_EQ(static_cast<std::uint8_t>(after[exitinfo::kTimeOfCreation]), 5);
    EXPECT_TRUE(minutes.count(written)) << written;
    ExitInfoImage expected;
    std::copy(before_.begin(), before_.end(), expected.data());
    expected.SetText(exitinfo::kTimeOfCreation, 5, written);
    expected.SetByte(exitinfo::kFlags, flags_a);
    expected.SetByte(exitinfo::kStatusPage, status_page);
    EXPECT_EQ(Differences(after, bbs_standin::Bytes(expected)), "");
  }

  // The runtime error lines of the log.
  std::vector<std::string> RuntimeErrorLines() const {
    std::vector<std::string> lines;
    const std::string log = Log();
    for (std::size_t at = log.find("Runtime error"); at != std::string::npos;
         at = log.find("Runtime error", at + 1)) {
      lines.push_back(log.substr(at, log.find("\r\n", at) - at));
    }
    return lines;
  }

  bbs_standin::BbsSettings settings_;
  std::string before_;
  std::string poll_before_;
  std::time_t started_at_ = 0;
};

constexpr std::uint8_t kFlagA3 = 0x04;

TEST_F(DoorRunEndToEnd, LocalCallVotesAndTheRecordGoesBackWhole) {
  auto door = Start();
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(door->WaitForScreen("antwoord")) << door->screen();
  door->TypeLocal("1");
  ASSERT_TRUE(door->WaitForScreen("ENTER")) << door->screen();
  door->TypeLocal("\r");

  EXPECT_EQ(door->Finish(), 0);
  // The poll switched the status line off, and the BBS gets that page back.
  ExpectWrittenBack(kFlagA3, kStatusOff);
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), "? Tea or coffee?\r\n\r\n! 3 Tea\r\n! 6 Coffee\r\n");
  EXPECT_TRUE(RuntimeErrorLines().empty()) << Log();
  EXPECT_FALSE(FileThere("RA/UserDoes.2"));
}

TEST_F(DoorRunEndToEnd, ReadErrorAfterTheRunOpenedIsLoggedOnceAndTheRecordGoesBack) {
  // The language file opens, but holds one byte: its text count cannot be read, a read
  // error (100) after a successful open, once the run is open and the record read.
  auto door = Start([&] { bbs_standin::WriteHostFile(HostFile("RA/ENGLISH.RAL"), "\x01"); });
  ASSERT_TRUE(door->started());

  EXPECT_EQ(door->Finish(), 100);
  const auto lines = RuntimeErrorLines();
  ASSERT_EQ(lines.size(), 1u) << Log();
  EXPECT_TRUE(lines[0].starts_with("Runtime error 100 at ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" within door, back to the BBS.")) << lines[0];
  EXPECT_EQ(lines[0].size(), std::string("Runtime error 100 at 0000:0000 within door, back "
                                         "to the BBS.")
                                 .size());
  ExpectWrittenBack(0, static_cast<std::uint8_t>(before_[exitinfo::kStatusPage]));
}

TEST_F(DoorRunEndToEnd, SignalsDuringTheKeyWaitHandTheRecordBack) {
  struct Case {
    const char* what;
    int signal_number;
    int exit_code;
    bool logged;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, 0, false},
      {"SIGINT", SIGINT, 0, false},
      {"SIGSEGV", SIGSEGV, 216, true},
      {"SIGFPE", SIGFPE, 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(HostFile("RA/RA.LOG"));
    auto door = Start();
    ASSERT_TRUE(door->started());
    ASSERT_TRUE(door->WaitForScreen("antwoord")) << door->screen();
    kill(door->pid(), c.signal_number);

    EXPECT_EQ(door->Finish(), c.exit_code);
    ExpectWrittenBack(0, kStatusOff);
    EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), poll_before_);
    const auto lines = RuntimeErrorLines();
    if (c.logged) {
      ASSERT_EQ(lines.size(), 1u) << Log();
      EXPECT_TRUE(lines[0].starts_with("Runtime error " + std::to_string(c.exit_code) + " at "));
    } else {
      EXPECT_TRUE(lines.empty()) << Log();
    }
  }
}

TEST_F(DoorRunEndToEnd, LocalCallEndsWhenTheSysopTerminalGoes) {
  auto door = Start();
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(door->WaitForScreen("antwoord")) << door->screen();
  door->CloseTerminal();

  EXPECT_EQ(door->Finish(), 0);
  ExpectWrittenBack(0, kStatusOff);
}

TEST_F(DoorRunEndToEnd, RemoteCallCarriesOnWithoutTheSysopTerminal) {
  MakeRemote();
  auto door = Start();
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(door->WaitForCaller("antwoord")) << door->to_caller();
  kill(door->pid(), SIGHUP);
  door->CloseTerminal();
  door->TypeRemote("0");
  ASSERT_TRUE(door->WaitForCaller("ENTER")) << door->to_caller();
  door->TypeRemote("\r");

  EXPECT_EQ(door->Finish(), 0);
  ExpectWrittenBack(kFlagA3, kStatusOff);
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), "? Tea or coffee?\r\n\r\n! 4 Tea\r\n! 5 Coffee\r\n");
}

}  // namespace
