// The question file with several processes: nodes voting at the same moment, a node killed in
// the middle of its write, and a node whose disk is full.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "door/run/bbs_config.h"
#include "poll/poll_file.h"
#include "poll/testing/poll_fixture.h"

namespace {

const std::string kPoll = "? Tea or coffee?\r\n\r\n! 0 Tea\r\n! 0 Coffee\r\n";

class PollFileProcessTest : public PollFixture {
 protected:
  void SetUp() override {
    PollFixture::SetUp();
    HomeDir = "C:\\";
    ConfigRecord.SetText(config::kLogFileName, "C:\\POLL.LOG");
    WriteFile("VRAAG.DAT", kPoll);
  }

  // Forks a node that casts votes for answer (one read, vote and write each) and reports
  // every stored vote with one byte on the pipe. The child never returns.
  pid_t StartVoter(int votes, std::uint8_t answer, int report_fd) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int code = 0;
    try {
      for (int i = 0; votes < 0 || i < votes; ++i) {
        ReadPoll();
        AddVote(answer);
        WritePoll();
        if (report_fd >= 0 && write(report_fd, "v", 1) != 1) code = 3;
      }
    } catch (const testing_platform::ProgramEnded&) {
      code = 2;
    }
    _exit(code);
  }

  // The two counts when VRAAG.DAT is whole in the poll's form; -1 and -1 otherwise.
  static std::pair<long, long> Counts(const std::string& file) {
    static const std::regex kForm(
        "\\? Tea or coffee\\?\r\n\r\n! ([0-9]+) Tea\r\n! ([0-9]+) Coffee\r\n");
    std::smatch m;
    if (!std::regex_match(file, m, kForm)) return {-1, -1};
    return {std::stol(m[1]), std::stol(m[2])};
  }
};

TEST_F(PollFileProcessTest, NodesVotingAtOnceLoseNoVote) {
  constexpr int kNodes = 6;
  constexpr int kVotesEach = 15;
  std::vector<pid_t> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(StartVoter(kVotesEach, static_cast<std::uint8_t>(n % 2), -1));
  }
  for (pid_t pid : nodes) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto [tea, coffee] = Counts(ReadFile("VRAAG.DAT"));
  EXPECT_EQ(tea, kNodes / 2 * kVotesEach);
  EXPECT_EQ(coffee, kNodes / 2 * kVotesEach);
  // The backup is the file just before the last vote.
  auto [old_tea, old_coffee] = Counts(ReadFile("VRAAG.$$$"));
  EXPECT_EQ(old_tea + old_coffee, kNodes * kVotesEach - 1);
}

TEST_F(PollFileProcessTest, NodeKilledDuringItsWriteLeavesAWholeFile) {
  std::mt19937 random(20261222);
  long stored = 0;
  for (int round = 0; round < 60; ++round) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t node = StartVoter(-1, static_cast<std::uint8_t>(round % 2), report[1]);
    close(report[1]);
    // Let it store a few votes, then kill it somewhere in the vote that follows (a vote takes
    // a few milliseconds: two files are flushed to the disk).
    int wanted = 1 + static_cast<int>(random() % 3);
    char byte;
    for (int i = 0; i < wanted; ++i) ASSERT_EQ(read(report[0], &byte, 1), 1);
    timespec jitter{0, static_cast<long>(random() % 3'000'000)};
    nanosleep(&jitter, nullptr);
    kill(node, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(node, &status, 0), node);
    long reported = wanted;
    while (read(report[0], &byte, 1) == 1) ++reported;
    close(report[0]);

    auto [tea, coffee] = Counts(ReadFile("VRAAG.DAT"));
    ASSERT_GE(tea, 0) << "round " << round << ": " << ReadFile("VRAAG.DAT");
    // Every reported vote is in the file; the one in flight may or may not be.
    long total = tea + coffee;
    EXPECT_GE(total, stored + reported) << round;
    EXPECT_LE(total, stored + reported + 1) << round;
    stored = total;
    EXPECT_GE(Counts(ReadFile("VRAAG.$$$")).first, 0)
        << "round " << round << ": " << ReadFile("VRAAG.$$$");
  }
  // What a killed node left behind does not stop the next vote.
  ReadPoll();
  AddVote(0);
  WritePoll();
  auto [tea, coffee] = Counts(ReadFile("VRAAG.DAT"));
  EXPECT_EQ(tea + coffee, stored + 1);
}

TEST_F(PollFileProcessTest, FullDiskLeavesThePollAsItWas) {
  // The vote makes the file one byte longer than the disk allows.
  const std::string poll =
      "? A question long enough for a log line\r\n\r\n! 9 Tea\r\n! 0 Coffee\r\n";
  WriteFile("VRAAG.DAT", poll);
  WriteFile("VRAAG.$$$", "older");
  pid_t node = fork();
  if (node == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{poll.size(), poll.size()};
    int code = setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 0 : 4;
    try {
      ReadPoll();
      AddVote(0);
      WritePoll();
    } catch (const testing_platform::ProgramEnded&) {
      code = 2;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(node, &status, 0), node);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile("VRAAG.DAT"), poll);
  EXPECT_EQ(ReadFile("VRAAG.$$$"), "older");
  EXPECT_NE(ReadFile("POLL.LOG").find("ERROR: Cannot write VRAAG.DAT\r\n"), std::string::npos)
      << ReadFile("POLL.LOG");
}

}  // namespace
