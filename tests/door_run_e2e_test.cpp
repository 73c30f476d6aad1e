// The door run frame of the vorlap program, run as a BBS runs it: a BBS directory written by
// the stand-in, the door started in the node's directory with the sysop's terminal on a
// pseudo-terminal (the local keyboard and screen), for a remote call also the caller on a
// socket through FOSSIL_COM1=raw:3. Every way the program ends must hand the caller record
// back to the BBS: the normal end, a runtime error, a request to end (SIGTERM), a fatal
// signal, the sysop's terminal going away.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/testing/door_fixture.h"
#include "platform/dos/dos.h"
#include "tests/bbs_standin.h"
#include "tests/door_process.h"

namespace {

using door_process::CallerLine;
using door_process::DoorOptions;
using door_process::DoorProcess;

// The door's attach socket on node 2, under its home directory.
constexpr const char* kAttachSocket = "POLL/run/node2.sock";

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
    DoorOptions options;
    options.program = std::string(VORLAP_BIN_DIR) + "/vorlap";
    options.directory = HostFile("NODE2");
    options.arguments = {"A3"};
    options.environment = {"DOS_DRIVE_C=" + temp_dir_, "RA=C:\\RA", "VORLAP=C:\\POLL",
                           "TERM=xterm"};
    options.line = settings_.speed != 0 ? CallerLine::kSocket : CallerLine::kNone;
    options.terminal = true;
    options.file_size_limit = file_size_limit_;
    return std::make_unique<DoorProcess>(options);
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
    std::string written = after.substr(exitinfo::kTimeOfCreation.offset + 1, 5);
    EXPECT_EQ(static_cast<std::uint8_t>(after[exitinfo::kTimeOfCreation.offset]), 5);
    EXPECT_TRUE(minutes.count(written)) << written;
    ExitInfoImage expected;
    std::copy(before_.begin(), before_.end(), expected.data());
    expected.SetText(exitinfo::kTimeOfCreation, written);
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
  std::optional<std::uint64_t> file_size_limit_;  // RLIMIT_FSIZE of the door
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

TEST_F(DoorRunEndToEnd, LogPastTheFileSizeLimitLosesItsLinesAndNothingElse) {
  // The log is already larger than the largest file the door may write, so each of its lines
  // goes past the limit: the host sends SIGXFSZ for that write, which must not end the door;
  // the write fails and the line is dropped, as the log allows. The other files stay below.
  const std::string old_log(4000, 'x');
  file_size_limit_ = 3000;
  auto door = Start([&] { bbs_standin::WriteHostFile(HostFile("RA/RA.LOG"), old_log); });
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(door->WaitForScreen("antwoord")) << door->screen();
  door->TypeLocal("1");
  ASSERT_TRUE(door->WaitForScreen("ENTER")) << door->screen();
  door->TypeLocal("\r");

  EXPECT_EQ(door->Finish(), 0);
  ExpectWrittenBack(kFlagA3, kStatusOff);
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), "? Tea or coffee?\r\n\r\n! 3 Tea\r\n! 6 Coffee\r\n");
  EXPECT_EQ(Log(), old_log);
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
  // Every signal whose default would end the process: a request to end, or a fault.
  const Case cases[] = {
      {"SIGTERM", SIGTERM, 0, false},   {"SIGINT", SIGINT, 0, false},
      {"SIGQUIT", SIGQUIT, 0, false},   {"SIGABRT", SIGABRT, 0, false},
      {"SIGTRAP", SIGTRAP, 0, false},   {"SIGSYS", SIGSYS, 0, false},
      {"SIGUSR1", SIGUSR1, 0, false},   {"SIGUSR2", SIGUSR2, 0, false},
      {"SIGALRM", SIGALRM, 0, false},   {"SIGVTALRM", SIGVTALRM, 0, false},
      {"SIGPROF", SIGPROF, 0, false},   {"SIGXCPU", SIGXCPU, 0, false},
      {"SIGIO", SIGIO, 0, false},       {"SIGSTKFLT", SIGSTKFLT, 0, false},
      {"SIGPWR", SIGPWR, 0, false},     {"SIGRTMIN", SIGRTMIN, 0, false},
      {"SIGRTMAX", SIGRTMAX, 0, false}, {"SIGSEGV", SIGSEGV, 216, true},
      {"SIGBUS", SIGBUS, 216, true},    {"SIGILL", SIGILL, 216, true},
      {"SIGFPE", SIGFPE, 200, true},
  };
  std::printf("%zu signals, each sent during the key wait\n", std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(HostFile("RA/RA.LOG"));
    auto door = Start();
    ASSERT_TRUE(door->started());
    ASSERT_TRUE(door->WaitForScreen("antwoord")) << door->screen();
    ASSERT_TRUE(FileThere(kAttachSocket));
    kill(door->pid(), c.signal_number);

    EXPECT_EQ(door->Finish(), c.exit_code);
    EXPECT_FALSE(FileThere(kAttachSocket)) << "the exit removes the attach socket";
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
  EXPECT_FALSE(FileThere(kAttachSocket));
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

TEST_F(DoorRunEndToEnd, SysopTerminalGoingDuringAPromptCancelsItAndTheCallGoesOn) {
  // The sysop opens the security prompt of a remote call, and the terminal goes away: the
  // prompt, which reads the local keyboard straight, answers ESC and the call goes on.
  MakeRemote();
  auto door = Start();
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(door->WaitForCaller("antwoord")) << door->to_caller();
  door->TypeLocal("\x1Bs");  // Alt-S
  ASSERT_TRUE(door->WaitForScreen("Enter new security: 100_")) << door->screen();
  kill(door->pid(), SIGHUP);
  door->CloseTerminal();
  door->TypeRemote("0");
  ASSERT_TRUE(door->WaitForCaller("ENTER")) << door->to_caller();
  door->TypeRemote("\r");

  EXPECT_EQ(door->Finish(), 0);
  ExpectWrittenBack(kFlagA3, kStatusOff);
}

}  // namespace
