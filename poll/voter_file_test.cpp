#include "poll/voter_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "poll/poll_file.h"
#include "poll/testing/poll_fixture.h"

namespace {

// The counts start at 3 and 5, not 0, so a vote shows as an addition to what the file held: one
// for Tea gives 4.
const std::string kPoll = "? Tea or coffee?\r\n\r\n! 3 Tea\r\n! 5 Coffee\r\n";

class VoterFileTest : public PollFixture {
 protected:
  void SetUp() override {
    PollFixture::SetUp();
    std::filesystem::create_directories(HostFile("POLL"));
    HomeDir = "C:\\POLL\\";
    ConfigRecord.SetText(config::kLogFileName, "C:\\POLL.LOG");
    WriteFile("POLL/VRAAG.DAT", kPoll);
  }

  // One call: the poll read, the vote for answer, the write for voter.
  VoteStore Vote(const Voter& voter, std::uint8_t answer = 0) {
    // The order matters: the check and the vote both work on the poll loaded here. A caller the
    // check finds returns before WritePoll, so the refusal under the lock needs a test that calls
    // WritePoll directly.
    ReadPoll();
    if (HasVotedAlready(voter)) return VoteStore::kVotedAlready;
    // Answers count from 0: here 0 is Tea and 1 is Coffee.
    AddVote(answer);
    return WritePoll(&voter);
  }

  std::vector<std::string> Counted() {
    Voters voters;
    // Whether the last voter counts depends on the poll given to ReadVoters, so Poll must match
    // the VRAAG.DAT on disk; one left from before a write could leave that voter out.
    ReadPoll();
    EXPECT_EQ(ReadVoters("C:\\POLL\\VRAAG.VOT", Poll, CallWatching::kNone, &voters),
              VoterFileRead::kRead);
    std::vector<std::string> names;
    for (const Voter& voter : voters.counted) {
      names.push_back(std::to_string(voter.number) + " " + voter.name.str());
    }
    return names;
  }
  using Names = std::vector<std::string>;
};

TEST_F(VoterFileTest, OneVotePerCallerByRecordNumberAndNameWhateverItsCase) {
  EXPECT_EQ(Vote({17, "John Doe"}), VoteStore::kStored);
  EXPECT_EQ(Vote({23, "Jane Roe"}, 1), VoteStore::kStored);
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), "? Tea or coffee?\r\n\r\n! 4 Tea\r\n! 6 Coffee\r\n");
  const std::string voters = ReadFile("POLL/VRAAG.VOT");
  EXPECT_EQ(voters.substr(0, 20), "? Tea or coffee?\r\n@ ");
  EXPECT_EQ(voters.substr(36), "\r\n= 17 John Doe\r\n= 23 Jane Roe\r\n");

  // The same caller again, however the BBS spells the name: refused before and under the lock
  // (a second node's call that began before the first one's vote was stored).
  for (const Voter& again : {Voter{17, "JOHN DOE"}, Voter{17, "  john doe "}}) {
    EXPECT_EQ(Vote(again), VoteStore::kVotedAlready);
    ReadPoll();
    AddVote(0);
    EXPECT_EQ(WritePoll(&again), VoteStore::kVotedAlready);
    EXPECT_EQ(Poll.votes[0], 4) << "the results show the file";
  }
  // Another record number is another caller, whatever the name.
  EXPECT_EQ(Vote({18, "John Doe"}), VoteStore::kStored);
  EXPECT_EQ(Vote({17, "John Dough"}), VoteStore::kVotedAlready);
  EXPECT_EQ(Counted(), (Names{"17 John Doe", "23 Jane Roe", "18 John Doe"}));
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), "? Tea or coffee?\r\n\r\n! 5 Tea\r\n! 6 Coffee\r\n");
  EXPECT_EQ(ReadFile("POLL.LOG"), "");
}

// The record number alone where both have one; the names (name and alias, either way round)
// only where one of them has none.
TEST(VoterIdentity, TheNumberDecidesAndTheNamesOnlyWithoutOne) {
  struct Case {
    Voter a, b;
    bool same;
  };
  const Case cases[] = {
      {{17, "John Doe"}, {17, "Johnny"}, true},
      {{17, "John Doe"}, {18, "John Doe"}, false},
      {{0, "john doe "}, {17, "John Doe", "JD"}, true},
      {{0, "jd"}, {17, "John Doe", "JD"}, true},
      {{0, "Jane", "jd"}, {0, "JD"}, true},
      {{0, "Jane"}, {17, "John Doe", "JD"}, false},
      {{0, ""}, {0, "  "}, true},  // nobody in particular: one voter, who votes once
      {{0, ""}, {0, "Jane"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.name.str() + " / " + c.b.name.str());
    EXPECT_EQ(SameVoter(c.a, c.b), c.same);
    EXPECT_EQ(SameVoter(c.b, c.a), c.same);
  }
}

// One caller through a BBS's three entries: DOOR32.SYS gives number and real name, DOOR.SYS
// the number and the alias, DORINFO1.DEF the alias alone.
TEST_F(VoterFileTest, OneCallerThroughEveryDropFileVotesOnce) {
  EXPECT_EQ(Vote({2, "Jan de Vries", "Jantje"}), VoteStore::kStored);
  EXPECT_EQ(Vote({2, "Jantje", "Jantje"}), VoteStore::kVotedAlready);
  EXPECT_EQ(Vote({0, "Jantje", "Jantje"}), VoteStore::kVotedAlready);
  EXPECT_EQ(ReadFile("POLL/VRAAG.VOT").substr(36), "\r\n= 2 Jan de Vries\r\n+ Jantje\r\n");
  // In the other order: the name kept from the DORINFO call finds the numbered calls.
  WriteFile("POLL/VRAAG.DAT", "? Another question\r\n\r\n! 0 Yes\r\n! 0 No\r\n");
  EXPECT_EQ(Vote({0, "Jantje", "Jantje"}), VoteStore::kStored);
  EXPECT_EQ(Vote({2, "Jan de Vries", "Jantje"}), VoteStore::kVotedAlready);
  EXPECT_EQ(ReadFile("POLL/VRAAG.VOT").substr(ReadFile("POLL/VRAAG.VOT").find("\r\n= ")),
            "\r\n= 0 Jantje\r\n");
}

// A voter file written before aliases were kept reads as it always did.
TEST_F(VoterFileTest, AVoterFileWithoutAliasesStaysValid) {
  WriteFile("POLL/VRAAG.VOT", "? Tea or coffee?\r\n= 17 John Doe\r\n= 0 Jane Roe\r\n");
  EXPECT_EQ(Counted(), (Names{"17 John Doe", "0 Jane Roe"}));
  ReadPoll();
  EXPECT_TRUE(HasVotedAlready({17, "J. Doe"}));
  EXPECT_TRUE(HasVotedAlready({0, "JOHN DOE"}));
  EXPECT_TRUE(HasVotedAlready({5, "Other", "jane roe"}));
  EXPECT_FALSE(HasVotedAlready({5, "Other"}));
}

TEST_F(VoterFileTest, ANewQuestionStartsTheListAfresh) {
  EXPECT_EQ(Vote({17, "John Doe"}), VoteStore::kStored);
  // New answers or counts keep the list; a new question text does not.
  WriteFile("POLL/VRAAG.DAT", "? Tea or coffee?\r\n\r\n! 0 Tea\r\n! 0 Coffee\r\n! 0 Water\r\n");
  // John is the last voter, and the poll before his vote had 3 and 5 votes. The zeroed counts
  // differ from that, so he still counts.
  EXPECT_EQ(Vote({17, "John Doe"}), VoteStore::kVotedAlready);
  WriteFile("POLL/VRAAG.DAT", "? Tea, coffee or water?\r\n\r\n! 0 Tea\r\n! 0 Coffee\r\n");
  EXPECT_EQ(Counted(), Names{});
  EXPECT_EQ(Vote({17, "John Doe"}), VoteStore::kStored);
  EXPECT_EQ(Counted(), Names{"17 John Doe"});
  EXPECT_EQ(ReadFile("POLL/VRAAG.VOT").substr(0, 26), "? Tea, coffee or water?\r\n@");
}

TEST_F(VoterFileTest, AVoterWhoseVoteNeverReachedTheQuestionFileDoesNotCount) {
  // Two voters are needed: John has to stay on the list while Jane, the last one, drops out.
  EXPECT_EQ(Vote({17, "John Doe"}), VoteStore::kStored);
  EXPECT_EQ(Vote({23, "Jane Roe"}), VoteStore::kStored);
  // Killed between the two replaces: VRAAG.VOT names Jane last, VRAAG.DAT is still the poll
  // she voted on, which VRAAG.$$$ holds.
  const std::string before_jane = ReadFile("POLL/VRAAG.$$$");
  // This poll has 4 votes for Tea, John's included and Jane's not, so its digest equals the one in
  // the "@" line.
  WriteFile("POLL/VRAAG.DAT", before_jane);
  EXPECT_EQ(Counted(), Names{"17 John Doe"});
  ReadPoll();
  EXPECT_FALSE(HasVotedAlready({23, "Jane Roe"}));
  EXPECT_TRUE(HasVotedAlready({17, "John Doe"}));

  // The next writer leaves her out of the file it writes: on the RemoteAccess path too, whose
  // vote would otherwise make her count.
  const Voter sam{30, "Sam"};
  for (const Voter* next : {static_cast<const Voter*>(nullptr), &sam}) {
    SCOPED_TRACE(next == nullptr ? "a RemoteAccess caller" : "another voter");
    WriteFile("POLL/VRAAG.DAT", before_jane);
    // WritePoll replaces the voter file, so the one that names Jane last is kept here and put back
    // after each round. Otherwise the second round would start from a list already without her.
    const std::string voters = ReadFile("POLL/VRAAG.VOT");
    ReadPoll();
    AddVote(1);
    EXPECT_EQ(WritePoll(next), VoteStore::kStored);
    const Names expected = next == nullptr ? Names{"17 John Doe"} : Names{"17 John Doe", "30 Sam"};
    EXPECT_EQ(Counted(), expected);
    if (next == nullptr) {
      // Without an "@" line every voter in the file counts, so the stored vote cannot bring Jane
      // back.
      EXPECT_EQ(ReadFile("POLL/VRAAG.VOT").find('@'), std::string::npos);
    }
    WriteFile("POLL/VRAAG.VOT", voters);
  }
  // She can vote again.
  WriteFile("POLL/VRAAG.DAT", before_jane);
  EXPECT_EQ(Vote({23, "Jane Roe"}), VoteStore::kStored);
  // Jane's uncounted entry is dropped before she is added, so she is listed once.
  EXPECT_EQ(Counted(), (Names{"17 John Doe", "23 Jane Roe"}));
}

TEST_F(VoterFileTest, RemoteAccessVotesLeaveTheVoterFileAlone) {
  ReadPoll();
  AddVote(0);
  EXPECT_EQ(WritePoll(), VoteStore::kStored);
  EXPECT_FALSE(FileThere("POLL/VRAAG.VOT"));
  EXPECT_EQ(Vote({17, "John Doe"}), VoteStore::kStored);
  const std::string voters = ReadFile("POLL/VRAAG.VOT");
  ReadPoll();
  AddVote(0);
  EXPECT_EQ(WritePoll(), VoteStore::kStored);
  // Even the "@" line stays: it stands for 4 votes for Tea, and John's vote and this one have
  // brought the file to 6, so he goes on counting.
  EXPECT_EQ(ReadFile("POLL/VRAAG.VOT"), voters);
  EXPECT_EQ(Counted(), Names{"17 John Doe"});
}

TEST_F(VoterFileTest, ReadsTheFileAsItsFormSays) {
  ReadPoll();
  const struct {
    const char* what;
    std::string file;
    Names counted;
  } cases[] = {
      {"as the poll writes it, without a last vote",
       "? Tea or coffee?\r\n= 1 Ann\r\n= 2 Bob\r\n",
       {"1 Ann", "2 Bob"}},
      {"another question", "? Milk?\r\n= 1 Ann\r\n", {}},
      {"no question", "= 1 Ann\r\n", {}},
      {"damaged and foreign lines are skipped",
       "? Tea or coffee?\r\n# note\r\n= x Ann\r\n= 65536 Big\r\n= 65535 Max\r\n=1 Tight\r\n"
       "= 123456 Long\r\n= 7\r\n",
       {"65535 Max", "7 "}},
      {"LF line ends, blanks around names", "? Tea or coffee?\n=   4   Dee  \n", {"4 Dee"}},
      {"a digest of another poll counts the last voter",
       "? Tea or coffee?\r\n@ 0000000000000000\r\n= 1 Ann\r\n",
       {"1 Ann"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("POLL/VRAAG.VOT", c.file);
    Voters voters;
    EXPECT_EQ(ReadVoters("C:\\POLL\\VRAAG.VOT", Poll, CallWatching::kNone, &voters),
              VoterFileRead::kRead);
    Names names;
    for (const Voter& voter : voters.counted) {
      names.push_back(std::to_string(voter.number) + " " + voter.name.str());
    }
    EXPECT_EQ(names, c.counted);
  }
  Voters voters;
  std::filesystem::remove(HostFile("POLL/VRAAG.VOT"));
  EXPECT_EQ(ReadVoters("C:\\POLL\\VRAAG.VOT", Poll, CallWatching::kNone, &voters),
            VoterFileRead::kMissing);
  WriteFile("POLL/VRAAG.VOT", "? Tea or coffee?\r\n" + std::string(kVoterFileLimit, '#'));
  EXPECT_EQ(ReadVoters("C:\\POLL\\VRAAG.VOT", Poll, CallWatching::kNone, &voters),
            VoterFileRead::kTooLarge);
  ReadPoll();
  AddVote(0);
  const Voter voter{1, "Ann"};
  EXPECT_EQ(WritePoll(&voter), VoteStore::kNotStored);
  EXPECT_NE(
      ReadFile("POLL.LOG")
          .find("ERROR: Cannot write VRAAG.DAT: VRAAG.VOT has more than 4194304 bytes (home "),
      std::string::npos);
}

TEST_F(VoterFileTest, NamesKeepToTheirLine) {
  // A name from a drop file that holds a line end or a Ctrl-Z is stored without them, and the
  // caller is still recognised by it.
  const Voter odd{5, "Eve\r\n= 6 Mallory\x1A"};
  EXPECT_EQ(Vote(odd), VoteStore::kStored);
  // CR and LF each become a question mark. The literal is split because two question marks
  // followed by "=" form a trigraph in older C++ standards.
  EXPECT_EQ(Counted(), Names{"5 Eve?"
                             "?= 6 Mallory?"});
  EXPECT_EQ(Vote(odd), VoteStore::kVotedAlready);
  // The text after the line end did not become a voter of its own, so the real number 6 can still
  // vote.
  EXPECT_EQ(Vote({6, "Mallory"}), VoteStore::kStored);
}

TEST_F(VoterFileTest, TheCallerIsTheRecordNumberAndNameOfTheCallerRecord) {
  CallerRecordForTests().SetWord(exitinfo::kUserRecordNumber, 4711);
  CallerRecordForTests().SetText(exitinfo::kName, "Jan Jansen");
  const Voter caller = CallerVoter();
  EXPECT_EQ(caller.number, 4711);
  EXPECT_EQ(caller.name, "Jan Jansen");
}

}  // namespace
