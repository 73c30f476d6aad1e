// The question file with several processes: nodes voting at the same moment, a node killed in
// the middle of its write, and a node whose disk is full; with the voter file too. Each node
// is a forked child on the real machine's platform (its clock and idle wait), so that a node
// waiting for the poll lock waits as the door does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "door/records/bbs_config.h"
#include "platform/host_platform.h"
#include "poll/poll_file.h"
#include "poll/testing/poll_fixture.h"
#include "poll/voter_file.h"
#include "util/text.h"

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
  // every stored vote with one byte on the pipe. With a voter number, each vote is a new
  // voter's (numbered from it on). The child never returns; it ends with 0 when every vote
  // was stored, 1 when one was not, 2 when the program ended.
  pid_t StartVoter(int votes, std::uint8_t answer, int report_fd, int voter_number = -1) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    auto host = platform::MakeHostPlatform(-1);
    platform::Install(host.get());
    int code = 0;
    try {
      for (int i = 0; votes < 0 || i < votes; ++i) {
        ReadPoll();
        AddVote(answer);
        Voter voter;
        if (voter_number >= 0) {
          voter.number = static_cast<std::uint16_t>(voter_number + i);
          voter.name = "Caller " + NumberText(voter.number);
        }
        if (WritePoll(voter_number >= 0 ? &voter : nullptr) != VoteStore::kStored) code = 1;
        if (report_fd >= 0 && write(report_fd, "v", 1) != 1) code = 3;
      }
    } catch (const testing_platform::ProgramEnded&) {
      code = 2;
    }
    _exit(code);
  }

  // The voters who count for VRAAG.DAT as it is now.
  std::size_t CountedVoters() {
    ReadPoll();
    Voters voters;
    EXPECT_NE(ReadVoters("C:\\VRAAG.VOT", Poll, CallWatching::kNone, &voters),
              VoterFileRead::kCannotOpen);
    return voters.counted.size();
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

// The sysop's reset while nodes vote: every vote stored before it is in the poll it replaced,
// every vote after it in the new poll; none is lost, none counted twice, voters counted too.
TEST_F(PollFileProcessTest, ResetWhileNodesVoteLosesNoVote) {
  constexpr int kNodes = 4;
  constexpr int kVotesEach = 30;
  constexpr int kVotesBeforeTheReset = 20;
  int reports[2];
  ASSERT_EQ(pipe(reports), 0);
  std::vector<pid_t> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(StartVoter(kVotesEach, static_cast<std::uint8_t>(n % 2), reports[1],
                               n % 2 == 0 ? -1 : 1000 * n));
  }
  close(reports[1]);
  char report = 0;
  for (int i = 0; i < kVotesBeforeTheReset; ++i) ASSERT_EQ(read(reports[0], &report, 1), 1);

  int before_pipe[2];
  ASSERT_EQ(pipe(before_pipe), 0);
  const pid_t resetter = fork();
  if (resetter == 0) {
    auto host = platform::MakeHostPlatform(-1);
    platform::Install(host.get());
    PollData before;
    int code = 1;
    try {
      if (StartNewPoll(&before) == VoteStore::kStored) code = 0;
    } catch (const testing_platform::ProgramEnded&) {
      code = 2;
    }
    const std::int64_t total = static_cast<std::int64_t>(before.votes[0]) + before.votes[1];
    if (write(before_pipe[1], &total, sizeof total) != sizeof total) code = 3;
    _exit(code);
  }
  close(before_pipe[1]);
  std::int64_t votes_before = -1;
  ASSERT_EQ(read(before_pipe[0], &votes_before, sizeof votes_before),
            static_cast<ssize_t>(sizeof votes_before));
  close(before_pipe[0]);
  for (pid_t pid : nodes) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  int status = 0;
  ASSERT_EQ(waitpid(resetter, &status, 0), resetter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(reports[0]);

  EXPECT_GE(votes_before, kVotesBeforeTheReset);
  const auto [tea, coffee] = Counts(ReadFile("VRAAG.DAT"));
  ASSERT_GE(tea, 0) << ReadFile("VRAAG.DAT");
  EXPECT_EQ(votes_before + tea + coffee, kNodes * kVotesEach);
  // The new voter list holds the voters of the new poll only.
  EXPECT_EQ(static_cast<long>(CountedVoters()), coffee);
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
      "? A question long enough for the log line that says why the vote was not stored " +
      std::string(120, 'x') + "\r\n\r\n! 9 Tea\r\n! 0 Coffee\r\n";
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
  EXPECT_NE(ReadFile("POLL.LOG")
                .find("ERROR: Cannot write VRAAG.DAT: VRAAG.$N$ not written, "
                      "error 39 (No space left on device) (home "),
            std::string::npos)
      << ReadFile("POLL.LOG");
}

TEST_F(PollFileProcessTest, FiftyVotersAtOnceThroughTheVoterFileLoseNothing) {
  constexpr int kNodes = 50;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "fifty callers vote" : "the same fifty call again");
    std::vector<pid_t> nodes;
    for (int n = 0; n < kNodes; ++n) {
      nodes.push_back(StartVoter(1, static_cast<std::uint8_t>(n % 2), -1, 100 + n));
    }
    for (pid_t pid : nodes) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      // The second time every one of them is refused: none is stored.
      EXPECT_EQ(WEXITSTATUS(status), round == 0 ? 0 : 1);
    }
    auto [tea, coffee] = Counts(ReadFile("VRAAG.DAT"));
    EXPECT_EQ(tea, kNodes / 2);
    EXPECT_EQ(coffee, kNodes / 2);
    EXPECT_EQ(CountedVoters(), static_cast<std::size_t>(kNodes));
  }
  EXPECT_EQ(ReadFile("POLL.LOG"), "");
}

TEST_F(PollFileProcessTest, VotersKilledAtAnyMomentNeverLeaveAVoteWithoutItsVoter) {
  std::mt19937 random(20261224);
  int first_voter = 1;
  int between_replaces = 0;  // kills that left a last voter who does not count
  for (int round = 0; round < 60; ++round) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t node = StartVoter(-1, static_cast<std::uint8_t>(round % 2), report[1], first_voter);
    close(report[1]);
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
    // A node numbers its voters from first_voter on; the next one starts past any it reached.
    first_voter += static_cast<int>(reported) + 1;

    auto [tea, coffee] = Counts(ReadFile("VRAAG.DAT"));
    ASSERT_GE(tea, 0) << "round " << round << ": " << ReadFile("VRAAG.DAT");
    EXPECT_EQ(static_cast<long>(CountedVoters()), tea + coffee) << "round " << round;
    Voters voters;
    ReadVoters("C:\\VRAAG.VOT", Poll, CallWatching::kNone, &voters);
    if (voters.left_out) ++between_replaces;
  }
  std::printf("60 kills: %d between the voter file's replace and the question file's\n",
              between_replaces);
}

TEST_F(PollFileProcessTest, FullDiskForTheVoterFileStoresNeitherVoteNorVoter) {
  // Room for the new VRAAG.DAT, not for the new voter file.
  std::string voters = "? Tea or coffee?\r\n";
  for (int n = 0; n < 40; ++n) voters += "= " + std::to_string(n) + " Caller\r\n";
  WriteFile("VRAAG.VOT", voters);
  pid_t node = fork();
  if (node == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{voters.size(), voters.size()};
    int code = setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 0 : 4;
    try {
      ReadPoll();
      AddVote(0);
      const Voter voter{99, "Late Caller"};
      if (WritePoll(&voter) != VoteStore::kNotStored) code = 1;
    } catch (const testing_platform::ProgramEnded&) {
      code = 2;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(node, &status, 0), node);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile("VRAAG.DAT"), kPoll);
  EXPECT_EQ(ReadFile("VRAAG.VOT"), voters);
  EXPECT_NE(ReadFile("POLL.LOG")
                .find("ERROR: Cannot write VRAAG.DAT: VRAAG.$V$ not written, "
                      "error 39 (No space left on device) (home "),
            std::string::npos)
      << ReadFile("POLL.LOG");
}

}  // namespace
