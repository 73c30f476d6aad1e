// The door as the telnet BBS runs it: telnet-bbs on 127.0.0.1 gives each caller a node,
// writes the node's drop files and runs vorlap with the connection as its COM1. The callers
// here are plain sockets, so the bytes are seen as they travel on the wire; where the sysop
// acts, telnet-bbs runs in a pseudo-terminal that is node 1's local screen and keyboard.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/testing/door_fixture.h"
#include "tests/bbs_standin.h"
#include "tests/door_process.h"
#include "tests/pyte_screens.h"
#include "tests/screen_text.h"
#include "tests/telnet_bbs_run.h"

namespace {

using screen_text::Screen;
using telnet_bbs_run::RawCaller;
using telnet_bbs_run::TelnetBbs;

constexpr std::uint8_t kFlagA3 = 0x04;

class TelnetBbsEndToEnd : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    WritePoll({{3, "Koffie"}, {5, "Thee"}, {0, "Water"}});
  }

  void WritePoll(const std::vector<bbs_standin::PollAnswer>& answers) {
    answers_ = answers;
    bbs_standin::WriteHostFile(HostFile("BBS/POLL/VRAAG.DAT"),
                               bbs_standin::BuildPoll({"Wat drinkt u bij het bellen?"}, answers));
  }

  // The poll as it should read after the given votes per answer.
  std::string PollAfter(const std::vector<int>& votes) const {
    std::vector<bbs_standin::PollAnswer> answers = answers_;
    for (std::size_t i = 0; i < answers.size() && i < votes.size(); ++i) {
      answers[i].votes += votes[i];
    }
    return bbs_standin::BuildPoll({"Wat drinkt u bij het bellen?"}, answers);
  }

  std::unique_ptr<TelnetBbs> Start(const std::vector<std::string>& options) {
    auto bbs = std::make_unique<TelnetBbs>(std::string(VORLAP_BIN_DIR) + "/telnet-bbs",
                                           HostFile("BBS"), options, false);
    EXPECT_TRUE(bbs->started()) << bbs->log();
    return bbs;
  }

  std::string ExitInfo(int node) const {
    return ReadFile("BBS/NODE" + std::to_string(node) + "/EXITINFO.BBS");
  }
  std::uint8_t ExitInfoByte(int node, std::size_t offset) const {
    std::string record = ExitInfo(node);
    return record.size() == exitinfo::kSize ? static_cast<std::uint8_t>(record[offset]) : 0xEE;
  }
  // The name in the node's caller record (a text of 35).
  std::string ExitInfoName(int node) const {
    std::string record = ExitInfo(node);
    if (record.size() != exitinfo::kSize) return "";
    return record.substr(exitinfo::kName.offset + 1,
                         static_cast<std::uint8_t>(record[exitinfo::kName.offset]));
  }
  std::string UserOnRecord(int node) const {
    return ReadFile("BBS/SYSTEM/UserOn.BBS").substr((node - 1) * useron::kSize, useron::kSize);
  }
  std::string BbsLog() const { return ReadFile("BBS/SYSTEM/RA.LOG"); }

  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  }

  std::vector<bbs_standin::PollAnswer> answers_;
};

TEST_F(TelnetBbsEndToEnd, CallerVotesAndByteFFTravelsDoubledOnTheWire) {
  WritePoll({{3, "Koffie"}, {5, "Thee\xFFmet\xFFmelk"}});
  auto bbs = Start({"--nodes", "2"});
  ASSERT_TRUE(bbs->started());
  RawCaller caller(bbs->port());
  ASSERT_TRUE(caller.connected());
  ASSERT_TRUE(caller.WaitFor("]: ")) << caller.text();
  // The answer's 0xFF bytes are escaped on the wire and arrive as single bytes.
  EXPECT_NE(caller.wire().find("Thee\xFF\xFFmet\xFF\xFFmelk"), std::string::npos);
  const Screen question = Screen::OfCaller(caller.text());
  EXPECT_TRUE(question.HasRows({"  [ 1]  Thee\xFFmet\xFFmelk"})) << question.Dump();
  // While the call lasts the node's UserOn.BBS record names the caller.
  EXPECT_EQ(UserOnRecord(1).substr(0, 9),
            "\x08"
            "Caller 1");
  EXPECT_EQ(UserOnRecord(1)[useron::kLine], 1);

  caller.Type(
      "\xFF"
      "7"
      "1");  // an escaped 0xFF and a digit with no answer are ignored
  ASSERT_TRUE(caller.WaitFor("ENTER")) << caller.text();
  ASSERT_TRUE(caller.WaitFor(": ")) << caller.text();
  const Screen results = Screen::OfCaller(caller.text());
  EXPECT_TRUE(results.HasRows({"     6x  Thee\xFFmet\xFFmelk"})) << results.Dump();
  caller.Type("\r");
  EXPECT_TRUE(caller.WaitClosed());

  ASSERT_TRUE(bbs->WaitForLog("node 1: Caller 1 from 127.0.0.1:")) << bbs->log();
  EXPECT_NE(bbs->LogLines("node 1:")[0].find(", exit 0"), std::string::npos) << bbs->log();
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"),
            bbs_standin::BuildPoll({"Wat drinkt u bij het bellen?"},
                                   {{3, "Koffie"}, {6, "Thee\xFFmet\xFFmelk"}}));
  EXPECT_EQ(ExitInfoByte(1, exitinfo::kFlags), kFlagA3);
  EXPECT_EQ(ExitInfoByte(1, exitinfo::kStatusPage), kStatusOff);
  EXPECT_EQ(ExitInfoName(1), "Caller 1");
  EXPECT_EQ(UserOnRecord(1), std::string(useron::kSize, '\0')) << "the node is free again";
  EXPECT_NE(BbsLog().find("STARTED: Vorlap 1.0\r\n"), std::string::npos) << BbsLog();
  EXPECT_EQ(bbs->Stop(SIGTERM), 0);
}

TEST_F(TelnetBbsEndToEnd, HangingUpAtEveryWaitIsCarrierLoss) {
  struct Case {
    const char* where;
    std::string keys;        // typed before the wait
    std::string wait;        // the wait's prompt
    std::uint8_t flags;      // flag A3 after the call
    std::vector<int> votes;  // votes counted
  };
  const Case cases[] = {
      {"at the answer prompt", "", "", 0, {}},
      {"at the Enter prompt", "2", "om door te gaan: ", kFlagA3, {0, 0, 1}},
  };
  auto bbs = Start({"--nodes", "1"});
  ASSERT_TRUE(bbs->started());
  int calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    WritePoll(answers_);
    RawCaller caller(bbs->port());
    ASSERT_TRUE(caller.connected());
    ASSERT_TRUE(caller.WaitFor("]: ")) << caller.text();
    caller.Type(c.keys);
    ASSERT_TRUE(caller.WaitFor(c.wait)) << caller.text();
    caller.HangUp();

    ++calls;
    ASSERT_TRUE(bbs->WaitForLog("node 1: Caller 1", calls)) << bbs->log();
    EXPECT_NE(bbs->LogLines("node 1:").back().find(", exit 0"), std::string::npos) << bbs->log();
    EXPECT_EQ(Count(BbsLog(), "Carrier lost.\r\n"), calls) << BbsLog();
    EXPECT_EQ(ExitInfoByte(1, exitinfo::kStatusPage), kStatusOff) << "record written back";
    EXPECT_EQ(ExitInfoByte(1, exitinfo::kFlags), c.flags);
    EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), PollAfter(c.votes));
  }
  EXPECT_EQ(bbs->Stop(SIGTERM), 0);
}

TEST_F(TelnetBbsEndToEnd, FiftyNodesVoteAtOnceAndAFiftyFirstCallerIsTurnedAway) {
  constexpr int kNodes = 50;
  auto bbs = Start({"--nodes", std::to_string(kNodes), "--flag", "B2"});
  ASSERT_TRUE(bbs->started());
  std::vector<std::unique_ptr<RawCaller>> callers;
  for (int n = 0; n < kNodes; ++n) callers.push_back(std::make_unique<RawCaller>(bbs->port()));
  for (int n = 0; n < kNodes; ++n) {
    ASSERT_TRUE(callers[n]->connected());
    ASSERT_TRUE(callers[n]->WaitFor("]: ")) << "caller " << n << ": " << callers[n]->text();
  }
  RawCaller late(bbs->port());
  ASSERT_TRUE(late.connected());
  EXPECT_TRUE(late.WaitFor("All lines are busy, please call back later.\r\n")) << late.text();
  EXPECT_TRUE(late.WaitClosed());

  std::vector<int> votes(3, 0);
  for (int n = 0; n < kNodes; ++n) {
    ++votes[n % 3];
    callers[n]->Type(std::to_string(n % 3));
  }
  for (int n = 0; n < kNodes; ++n) {
    ASSERT_TRUE(callers[n]->WaitFor("ENTER")) << "caller " << n << ": " << callers[n]->text();
    callers[n]->Type("\r");
  }
  for (int n = 0; n < kNodes; ++n) EXPECT_TRUE(callers[n]->WaitClosed()) << "caller " << n;

  ASSERT_TRUE(bbs->WaitForLog(", exit 0", kNodes)) << bbs->log();
  EXPECT_EQ(bbs->LogLines("turned away, all nodes busy").size(), 1u) << bbs->log();
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), PollAfter(votes));
  for (int node = 1; node <= kNodes; ++node) {
    SCOPED_TRACE("node " + std::to_string(node));
    EXPECT_EQ(ExitInfoByte(node, exitinfo::kFlags + 1), 0x02) << "flag B2";
    EXPECT_EQ(ExitInfoByte(node, exitinfo::kStatusPage), kStatusOff);
    EXPECT_EQ(ExitInfoName(node), "Caller " + std::to_string(node));
  }
  EXPECT_EQ(bbs->Stop(SIGTERM), 0);
}

TEST_F(TelnetBbsEndToEnd, SysopLocksTheCallerOutFromTheLocalKeyboard) {
  bbs_standin::WriteHostFile(HostFile("BBS/SYSTEM/TXTFILES/LOCKOUT.ANS"),
                             "\x1B[1;31mLocked out by the sysop.\r\n");
  auto bbs = std::make_unique<TelnetBbs>(std::string(VORLAP_BIN_DIR) + "/telnet-bbs",
                                         HostFile("BBS"), std::vector<std::string>{}, true);
  ASSERT_TRUE(bbs->started()) << bbs->log();
  RawCaller caller(bbs->port());
  ASSERT_TRUE(caller.WaitFor("]: ")) << caller.text();
  bbs->TypeLocal("\x1Bl");  // Alt-L on node 1's local screen

  EXPECT_TRUE(caller.WaitFor("Locked out by the sysop.\r\n")) << caller.text();
  EXPECT_TRUE(caller.WaitClosed());
  ASSERT_TRUE(bbs->WaitForLog("node 1: Caller 1")) << bbs->log();
  EXPECT_NE(bbs->LogLines("node 1:")[0].find(", exit 0"), std::string::npos) << bbs->log();
  EXPECT_NE(BbsLog().find("User disconnected after lockout message.\r\n"), std::string::npos)
      << BbsLog();
  EXPECT_EQ(ExitInfoByte(1, exitinfo::kSecurity), 0);
  EXPECT_EQ(ExitInfoByte(1, exitinfo::kSecurity + 1), 0);
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), PollAfter({}));
  EXPECT_EQ(bbs->Stop(SIGTERM), 0);
}

TEST_F(TelnetBbsEndToEnd, EndingTelnetBbsEndsEveryDoorAndTheRecordsGoBack) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGINT");
    auto bbs = Start({"--nodes", "3"});
    ASSERT_TRUE(bbs->started());
    RawCaller first(bbs->port()), second(bbs->port());
    ASSERT_TRUE(first.WaitFor("]: ")) << first.text();
    ASSERT_TRUE(second.WaitFor("]: ")) << second.text();

    EXPECT_EQ(bbs->Stop(signal_number), 0) << bbs->log();
    EXPECT_TRUE(first.WaitClosed());
    EXPECT_TRUE(second.WaitClosed());
    EXPECT_EQ(bbs->LogLines(", exit 0").size(), 2u) << bbs->log();
    EXPECT_EQ(bbs->LogLines("telnet-bbs: ended").size(), 1u) << bbs->log();
    for (int node : {1, 2}) {
      EXPECT_EQ(ExitInfoByte(node, exitinfo::kStatusPage), kStatusOff) << "node " << node;
      EXPECT_EQ(UserOnRecord(node), std::string(useron::kSize, '\0')) << "node " << node;
    }
    EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), PollAfter({}));
  }
}

// The kit's messages on a call as the telnet BBS runs it, for every form of caller: the
// sysop's Down key charges a minute at the answer prompt, whose colour code is still open,
// and the time warning shows no code; the caller's screen, rebuilt by pyte from the bytes on
// the wire, equals node 1's local screen at the warning and at the results.
TEST_F(TelnetBbsEndToEnd, TimeWarningAtTheOpenPromptLeavesBothScreensAlike) {
  if (!pyte_screens::Available()) GTEST_SKIP() << "python3-pyte is not installed";
  const std::pair<const char*, const char*> forms[] = {
      {"", "ansi"}, {"--avatar", "avatar"}, {"--plain", "plain"}};
  for (const auto& [option, form] : forms) {
    SCOPED_TRACE(form);
    WritePoll(answers_);
    std::vector<std::string> options = {"--nodes", "1", "--time-limit", "4"};
    if (*option != '\0') options.push_back(option);
    auto bbs = std::make_unique<TelnetBbs>(std::string(VORLAP_BIN_DIR) + "/telnet-bbs",
                                           HostFile("BBS"), options, true);
    ASSERT_TRUE(bbs->started()) << bbs->log();
    RawCaller caller(bbs->port());
    ASSERT_TRUE(caller.WaitFor("]: ")) << caller.text();
    // The local screen may lag a moment behind the caller's: compare until they agree.
    auto same_screens = [&]() -> std::string {
      auto deadline = std::chrono::steady_clock::now() + telnet_bbs_run::kPatience;
      for (;;) {
        bbs_standin::WriteHostFile(HostFile("caller.bin"), caller.text());
        bbs_standin::WriteHostFile(HostFile("local.bin"), bbs->screen());
        const pyte_screens::Comparison same =
            pyte_screens::WithTerminal(HostFile("caller.bin"), form, HostFile("local.bin"), 23);
        if (same.exit_code == 0) return "";
        if (same.exit_code != 1 || std::chrono::steady_clock::now() >= deadline) {
          return same.report;
        }
        bbs->Pump(200);
      }
    };
    bbs->TypeLocal("\033OB");  // Down: a minute taken, three left
    ASSERT_TRUE(caller.WaitFor("Time remaining: 3 ")) << caller.text();
    EXPECT_EQ(caller.text().find('`'), std::string::npos) << caller.text();
    EXPECT_EQ(same_screens(), "");
    caller.Type("1");
    ASSERT_TRUE(caller.WaitFor("ENTER")) << caller.text();
    ASSERT_TRUE(caller.WaitFor(": ")) << caller.text();
    EXPECT_EQ(same_screens(), "");
    caller.Type("\r");
    EXPECT_TRUE(caller.WaitClosed());
    EXPECT_EQ(bbs->Stop(SIGTERM), 0);
  }
}

// scripts/telnet-bbs.sh run again keeps the BBS's votes and log; --fresh makes it anew from
// demo/. The script runs from a copy of the source tree whose build directory holds this
// build's programs; telnet-bbs itself is stopped at once by an option it refuses.
TEST_F(TelnetBbsEndToEnd, ScriptRunAgainKeepsTheVotesAndTheLogUnlessFresh) {
  namespace fs = std::filesystem;
  const fs::path tree = HostFile("tree");
  fs::create_directories(tree / "scripts");
  fs::copy_file(fs::path(VORLAP_SOURCE_DIR) / "scripts" / "telnet-bbs.sh",
                tree / "scripts" / "telnet-bbs.sh");
  fs::copy(fs::path(VORLAP_SOURCE_DIR) / "demo", tree / "demo", fs::copy_options::recursive);
  fs::create_directories(tree / "build" / "bin");
  for (const char* program : {"telnet-bbs", "vorlap"}) {
    fs::create_symlink(fs::path(VORLAP_BIN_DIR) / program, tree / "build" / "bin" / program);
  }
  auto run = [&](const std::vector<std::string>& options) {
    door_process::Launch launch;
    launch.program = "/bin/bash";
    launch.arguments = {(tree / "scripts" / "telnet-bbs.sh").string(), "0"};
    launch.arguments.insert(launch.arguments.end(), options.begin(), options.end());
    launch.arguments.insert(launch.arguments.end(), {"--nodes", "0"});
    launch.environment = {"VORLAP_BUILD_DIR=" + (tree / "build").string(), "VORLAP_NO_BUILD=1"};
    return door_process::Run(launch).exit_code;
  };
  const std::string demo_poll = ReadFile("tree/demo/VRAAG.DAT");
  const std::string poll = "tree/build/telnet-demo/POLL/VRAAG.DAT";
  const std::string log = "tree/build/telnet-demo/SYSTEM/RA.LOG";

  EXPECT_EQ(run({}), 2);
  EXPECT_EQ(ReadFile(poll), demo_poll);
  const std::string voted = demo_poll + "! 7 An answer added by the votes\r\n";
  WriteFile(poll, voted);
  WriteFile(log, "a call\r\n");
  EXPECT_EQ(run({}), 2);
  EXPECT_EQ(ReadFile(poll), voted) << "the votes stay";
  EXPECT_EQ(ReadFile(log), "a call\r\n") << "the log stays";
  EXPECT_TRUE(FileThere("tree/build/telnet-demo/SYSTEM/TXTFILES/BULLETIN.TLV"));

  EXPECT_EQ(run({"--fresh"}), 2);
  EXPECT_EQ(ReadFile(poll), demo_poll);
  EXPECT_FALSE(FileThere(log));
}

// A hostile caller's bytes, a random mix of the generator's: line noise, telnet commands of
// every kind (negotiations, commands the door does not know, sub-negotiations, IAC IAC),
// unfinished escape sequences, doorway pairs and floods. Digits among them may answer the
// poll; a sub-negotiation left open is closed at the end, so later keys are keys again.
std::string HostileStream(std::mt19937& random) {
  constexpr char kIac = '\xFF', kSb = '\xFA', kSe = '\xF0';
  auto byte = [&random] { return static_cast<char>(random() % 256); };
  std::string out;
  const int pieces = 1 + static_cast<int>(random() % 40);
  for (int piece = 0; piece < pieces; ++piece) {
    switch (random() % 7) {
      case 0:  // noise
        for (int n = static_cast<int>(random() % 200); n > 0; --n) out += byte();
        break;
      case 1:  // a command: 240 to 255, with an option byte
        out += kIac;
        out += static_cast<char>(240 + random() % 16);
        out += byte();
        break;
      case 2:  // a sub-negotiation, closed or not
        out += {kIac, kSb, byte()};
        for (int n = static_cast<int>(random() % 50); n > 0; --n) out += byte();
        if (random() % 2 == 0) out += {kIac, kSe};
        break;
      case 3:  // an escape sequence, finished or not
        out += "\x1B[";
        if (random() % 2 == 0) out += byte();
        break;
      case 4:  // a doorway pair
        out += '\0';
        out += byte();
        break;
      case 5:  // a flood of one byte
        out += std::string(random() % 20000, byte());
        break;
      default:
        out += {kIac, kIac};
        break;
    }
  }
  out += {kIac, kSe};
  return out;
}

TEST_F(TelnetBbsEndToEnd, HostileCallersLoseNoVoteAndNoRecord) {
  // Waves of callers on every node at once, each sending a hostile stream and then either
  // hanging up or answering and pressing Enter. Every door ends with exit code 0 with the
  // record written back; a node's flag is flipped exactly when its vote is in the poll.
  constexpr int kNodes = 10;
  constexpr int kWaves = 3;
  const char* seed_text = std::getenv("VORLAP_HOSTILE_SEED");
  std::mt19937 random(seed_text != nullptr ? std::strtoul(seed_text, nullptr, 10) : 1);
  auto bbs = Start({"--nodes", std::to_string(kNodes), "--flag", "B2"});
  ASSERT_TRUE(bbs->started());
  int voted = 0;
  for (int wave = 0; wave < kWaves; ++wave) {
    SCOPED_TRACE("wave " + std::to_string(wave));
    std::vector<std::unique_ptr<RawCaller>> callers;
    for (int n = 0; n < kNodes; ++n) callers.push_back(std::make_unique<RawCaller>(bbs->port()));
    for (int n = 0; n < kNodes; ++n) {
      ASSERT_TRUE(callers[n]->WaitFor("]: ")) << "caller " << n << ": " << callers[n]->text();
    }
    for (int n = 0; n < kNodes; ++n) {
      callers[n]->Send(HostileStream(random));
      if (random() % 2 == 0) {
        callers[n]->HangUp();
      } else {
        callers[n]->Type("1\r");
      }
    }
    for (int n = 0; n < kNodes; ++n) {
      EXPECT_TRUE(!callers[n]->connected() || callers[n]->WaitClosed()) << "caller " << n;
    }
    ASSERT_TRUE(bbs->WaitForLog(", exit ", (wave + 1) * kNodes)) << bbs->log();
    EXPECT_EQ(bbs->LogLines(", exit 0").size(), static_cast<std::size_t>((wave + 1) * kNodes))
        << bbs->log();
    // No door stays on after its caller: none takes the half minute that a wait for output
    // gives a line that takes nothing.
    for (const std::string& line : bbs->LogLines(", exit ")) {
      const std::size_t at = line.rfind(", ", line.find(" s, exit"));
      EXPECT_LT(std::atoi(line.c_str() + at + 2), 10) << line;
    }
    for (int node = 1; node <= kNodes; ++node) {
      SCOPED_TRACE("node " + std::to_string(node));
      EXPECT_EQ(ExitInfoByte(node, exitinfo::kStatusPage), kStatusOff) << "record written back";
      if (ExitInfoByte(node, exitinfo::kFlags + 1) == 0x02) ++voted;  // flag B2
    }
    // The poll is whole, and holds the flagged votes.
    const std::string poll = ReadFile("BBS/POLL/VRAAG.DAT");
    std::vector<int> counts;
    for (std::size_t at = poll.find("\n! "); at != std::string::npos;
         at = poll.find("\n! ", at + 1)) {
      counts.push_back(std::atoi(poll.c_str() + at + 3) - answers_[counts.size()].votes);
    }
    ASSERT_EQ(counts.size(), answers_.size()) << poll;
    EXPECT_EQ(poll, PollAfter(counts));
    EXPECT_EQ(counts[0] + counts[1] + counts[2], voted) << poll;
  }
  std::printf("%d hostile callers: %d votes counted, each with its flag\n", kWaves * kNodes, voted);
  EXPECT_EQ(bbs->Stop(SIGTERM), 0);
}

}  // namespace
