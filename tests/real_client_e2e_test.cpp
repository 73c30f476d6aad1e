// The door with a real caller: the system's telnet client, driven by expect
// (tests/scripts/telnet_call.exp), calls telnet-bbs, which runs in a pseudo-terminal that
// holds the local screen of node 1. At every screen of the run the caller's screen, rebuilt
// from the bytes the client showed, must equal the local screen above the status line, both
// rebuilt by an independent terminal emulator (tests/scripts/screens.py, python3-pyte); the
// AVATAR and plain-text callers' bytes must keep to their forms' rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/testing/door_fixture.h"
#include "tests/bbs_standin.h"
#include "tests/door_process.h"
#include "tests/pyte_screens.h"
#include "tests/telnet_bbs_run.h"

namespace {

using telnet_bbs_run::kPatience;
using telnet_bbs_run::RawCaller;
using telnet_bbs_run::TelnetBbs;

constexpr std::uint8_t kFlagA3 = 0x04;
// The rows above the two status rows.
constexpr int kTextRows = 23;

std::string ScriptPath(const std::string& name) {
  return std::string(VORLAP_SOURCE_DIR) + "/tests/scripts/" + name;
}

// One call by the telnet client under expect, step by step (see telnet_call.exp).
class ExpectCall {
 public:
  ExpectCall(int port, const std::string& capture, const std::vector<std::string>& steps) {
    int to_script[2], from_script[2];
    if (pipe2(to_script, O_CLOEXEC) != 0) return;
    if (pipe2(from_script, O_CLOEXEC) != 0) {
      close(to_script[0]);
      close(to_script[1]);
      return;
    }
    door_process::Launch launch;
    // A session of its own: the client's terminal is expect's pty, never the test's.
    launch.program = door_process::FindProgram("expect");
    launch.arguments = {ScriptPath("telnet_call.exp"), std::to_string(port), capture};
    launch.arguments.insert(launch.arguments.end(), steps.begin(), steps.end());
    launch.input = to_script[0];
    launch.output = from_script[1];
    launch.error = STDERR_FILENO;
    process_ = door_process::Process(launch);
    close(to_script[0]);
    close(from_script[1]);
    in_ = to_script[1];
    out_ = from_script[0];
  }
  ~ExpectCall() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
  }
  ExpectCall(const ExpectCall&) = delete;
  ExpectCall& operator=(const ExpectCall&) = delete;

  // The script's next line, while telnet-bbs's outputs are read too; "" after kPatience or
  // at the script's end.
  std::string NextLine(TelnetBbs& bbs) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (said_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!bbs.Pump(200, out_)) continue;
      char buffer[1024];
      ssize_t got = read(out_, buffer, sizeof buffer);
      if (got <= 0) break;
      said_.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t end = said_.find('\n');
    if (end == std::string::npos) return "";
    std::string line = said_.substr(0, end);
    said_.erase(0, end + 1);
    return line;
  }

  // Lets the script go on after a check.
  void Continue() { [[maybe_unused]] ssize_t written = write(in_, "\n", 1); }

  // The script's exit code (-1 when it did not end within kPatience).
  int Finish(TelnetBbs& bbs) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!process_.Reap() && std::chrono::steady_clock::now() < deadline) {
      bbs.Pump(200, process_.pidfd());
    }
    return process_.exit_code();
  }

 private:
  door_process::Process process_;
  int in_ = -1;
  int out_ = -1;
  std::string said_;
};

class RealClientEndToEnd : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    if (door_process::FindProgram("expect").empty() ||
        door_process::FindProgram("telnet").empty() || !pyte_screens::Available()) {
      GTEST_SKIP() << "expect, telnet or python3-pyte is not installed";
    }
    bbs_standin::WriteHostFile(HostFile("BBS/POLL/VRAAG.DAT"), Poll({4, 2, 0}));
  }

  static std::string Poll(const std::vector<int>& votes) {
    return bbs_standin::BuildPoll({"Welke computer gebruikt u om te bellen?", "Kies er een."},
                                  {{votes[0], "PC"},
                                   {votes[1],
                                    "Amiga\xFF"
                                    "500"},
                                   {votes[2], "Atari ST"}});
  }

  std::unique_ptr<TelnetBbs> Start(const std::vector<std::string>& options, bool terminal) {
    auto bbs = std::make_unique<TelnetBbs>(std::string(VORLAP_BIN_DIR) + "/telnet-bbs",
                                           HostFile("BBS"), options, terminal);
    EXPECT_TRUE(bbs->started()) << bbs->log();
    return bbs;
  }

  // Compares the caller's screen (the capture, in the caller's form) with the local screen
  // until they agree or kPatience has passed: the local screen is drawn when the door goes
  // idle, so it may lag behind the caller's for a moment. "" when they agree, else what
  // screens.py found.
  std::string ScreenDifferences(TelnetBbs& bbs, const std::string& capture,
                                const std::string& form) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      bbs_standin::WriteHostFile(HostFile("local.bin"), bbs.screen());
      const pyte_screens::Comparison same =
          pyte_screens::WithTerminal(capture, form, HostFile("local.bin"), kTextRows);
      if (same.exit_code == 0) return "";
      if (same.exit_code != 1) return "screens.py: " + same.report;
      if (std::chrono::steady_clock::now() >= deadline) return same.report;
      bbs.Pump(200);
    }
  }

  // Runs the typical call: the question screen, a vote for answer 1, the results screen,
  // Enter. The screens are compared at both waits; during the first one a second caller
  // (node 2, no local screen) votes 0, which must not show locally.
  void TypicalCall(const std::vector<std::string>& options, const std::string& form) {
    auto bbs = Start(options, true);
    ASSERT_TRUE(bbs->started());
    const std::string capture = HostFile(form + ".capture");
    ExpectCall call(bbs->port(), capture,
                    {"wait", "]: ", "check", "question", "send", "1", "wait", "ENTER", "wait", ": ",
                     "check", "results", "send", "\\r", "closed", "-"});
    ASSERT_EQ(call.NextLine(*bbs), "check question");
    {
      RawCaller other(bbs->port());
      ASSERT_TRUE(other.WaitFor("]: ")) << other.text();
      other.Type("0");
      ASSERT_TRUE(other.WaitFor("ENTER")) << other.text();
      other.Type("\r");
      EXPECT_TRUE(other.WaitClosed());
      ASSERT_TRUE(bbs->WaitForLog("node 2: Caller 2")) << bbs->log();
    }
    if (std::string found = ScreenDifferences(*bbs, capture, form); !found.empty()) {
      ADD_FAILURE() << "the question screens differ:\n" << found;
    }
    call.Continue();
    ASSERT_EQ(call.NextLine(*bbs), "check results");
    if (std::string found = ScreenDifferences(*bbs, capture, form); !found.empty()) {
      ADD_FAILURE() << "the results screens differ:\n" << found;
    }
    call.Continue();
    EXPECT_EQ(call.NextLine(*bbs), "done");
    EXPECT_EQ(call.Finish(*bbs), 0);

    ASSERT_TRUE(bbs->WaitForLog("node 1: Caller 1")) << bbs->log();
    EXPECT_EQ(bbs->LogLines(", exit 0").size(), 2u) << bbs->log();
    EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll({5, 3, 0}));
    std::string record = ReadFile("BBS/NODE1/EXITINFO.BBS");
    ASSERT_EQ(record.size(), exitinfo::kSize);
    EXPECT_EQ(static_cast<std::uint8_t>(record[exitinfo::kFlags]), kFlagA3);
    // The 0xFF of an answer reaches the caller's terminal as one byte.
    const std::string shown = ReadFile(form + ".capture");
    EXPECT_NE(shown.find("Amiga\xFF"
                         "500"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("\xFF\xFF"), std::string::npos) << shown;
    EXPECT_EQ(bbs->Stop(SIGTERM), 0);
  }
};

TEST_F(RealClientEndToEnd, AnsiCallerScreenEqualsTheLocalScreen) {
  TypicalCall({"--nodes", "2"}, "ansi");
  const std::string shown = ReadFile("ansi.capture");
  EXPECT_NE(shown.find("\x1B["), std::string::npos);
  EXPECT_EQ(shown.find('\x16'), std::string::npos) << "no AVATAR codes to an ANSI caller";
}

TEST_F(RealClientEndToEnd, AvatarAndPlainCallersGetTheirOwnForm) {
  const std::pair<const char*, const char*> forms[] = {{"--avatar", "avatar"},
                                                       {"--plain", "plain"}};
  for (const auto& [option, form] : forms) {
    SCOPED_TRACE(form);
    bbs_standin::WriteHostFile(HostFile("BBS/POLL/VRAAG.DAT"), Poll({4, 2, 0}));
    TypicalCall({"--nodes", "2", option}, form);
    const std::string shown = ReadFile(std::string(form) + ".capture");
    EXPECT_EQ(shown.find('\x1B'), std::string::npos) << "no escape sequences";
    if (std::string(form) == "avatar") {
      EXPECT_NE(shown.find("\x16\x01"), std::string::npos) << "colours as Ctrl-V Ctrl-A";
    } else {
      // No AVATAR code at all: the screen clears with a form feed alone.
      EXPECT_EQ(shown.find_first_of("\x16\x19"), std::string::npos) << shown;
      EXPECT_NE(shown.find('\x0C'), std::string::npos) << shown;
    }
  }
}

TEST_F(RealClientEndToEnd, ClientQuittingInTheMiddleIsCarrierLoss) {
  auto bbs = Start({"--nodes", "1", "--local-node", "0"}, false);
  ASSERT_TRUE(bbs->started());
  ExpectCall call(bbs->port(), HostFile("quit.capture"),
                  {"wait", "]: ", "hangup", "-", "closed", "-"});
  EXPECT_EQ(call.NextLine(*bbs), "done");
  EXPECT_EQ(call.Finish(*bbs), 0);

  ASSERT_TRUE(bbs->WaitForLog("node 1: Caller 1")) << bbs->log();
  EXPECT_NE(bbs->LogLines("node 1:")[0].find(", exit 0"), std::string::npos) << bbs->log();
  EXPECT_NE(ReadFile("BBS/SYSTEM/RA.LOG").find("Carrier lost.\r\n"), std::string::npos);
  std::string record = ReadFile("BBS/NODE1/EXITINFO.BBS");
  ASSERT_EQ(record.size(), exitinfo::kSize);
  EXPECT_EQ(static_cast<std::uint8_t>(record[exitinfo::kStatusPage]), kStatusOff);
  EXPECT_EQ(static_cast<std::uint8_t>(record[exitinfo::kFlags]), 0);
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll({4, 2, 0}));
  EXPECT_EQ(bbs->Stop(SIGTERM), 0);
}

}  // namespace
