#include "poll/poll_file.h"
#include "base/runtime.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "door/input/input_test_fixture.h"
#include "door/records/bbs_config.h"
#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "poll/poll_lock.h"
#include "poll/testing/poll_fixture.h"

namespace {

using Answers = std::vector<std::pair<std::string, std::int32_t>>;
using Lines = std::vector<std::string>;

class PollFileTest : public PollFixture {
 protected:
  void SetUp() override {
    PollFixture::SetUp();
    std::filesystem::create_directories(HostFile("POLL"));
    HomeDir = "C:\\POLL\\";
    // Short log style: "> hh:mm:ss  text".
    ConfigRecord.SetText(config::kLogFileName, "C:\\POLL.LOG");
    ConfigRecord.SetByte(config::kLogStyle, 1);
  }

  void WritePollFile(const std::string& bytes) { WriteFile("POLL/VRAAG.DAT", bytes); }
  std::string PollFile() { return ReadFile("POLL/VRAAG.DAT"); }
  std::string Backup() { return ReadFile("POLL/VRAAG.$$$"); }
  // The home on the host, as the sysop's messages name it.
  std::string Home() { return std::filesystem::canonical(HostFile("POLL")).string(); }
  // A vote not stored is said with the home it was to be stored in.
  std::string InHome(const std::string& text) { return text + " (home " + Home() + ")"; }

  // The texts of the log lines, without their time.
  Lines LogTexts() {
    Lines texts;
    std::string log = ReadFile("POLL.LOG");
    for (std::size_t at = 0; at < log.size();) {
      std::size_t end = log.find("\r\n", at);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      std::size_t text = line.find("  ");
      texts.push_back(text == std::string::npos ? line : line.substr(text + 2));
      at = end + 2;
    }
    return texts;
  }

  static Lines Questions() {
    Lines lines;
    for (std::size_t i = 0; i < Poll.question_slots; ++i) lines.push_back(Poll.questions[i].str());
    return lines;
  }
  static Answers AnswersRead() {
    Answers answers;
    for (std::size_t i = 0; i < Poll.answer_slots; ++i) {
      answers.emplace_back(Poll.answers[i].str(), Poll.votes[i]);
    }
    return answers;
  }
};

const std::string kTwoByThree =
    "? Which colour?\r\n? Pick one.\r\n\r\n! 3 Red\r\n! 0 Green\r\n! 12 Blue\r\n";

struct ReadCase {
  const char* what;
  std::string file;
  Lines questions;
  Answers answers;
};

TEST_F(PollFileTest, ReadPollTakesEachLineByItsFirstCharacter) {
  const std::string long_text(300, 'x');
  const ReadCase cases[] = {
      {"as the poll writes it",
       kTwoByThree,
       {"Which colour?", "Pick one."},
       {{"Red", 3}, {"Green", 0}, {"Blue", 12}}},
      {"marker directly followed by text loses one character",
       "?Question\r\n!Answer\r\n",
       {"uestion"},
       {{"nswer", 0}}},
      {"answer without a count", "! Yes, please\r\n", {}, {{"Yes, please", 0}}},
      {"spaces around the count", "!   7   Seven  \r\n", {}, {{"Seven  ", 7}}},
      {"tab after the marker stays in the text", "! \tTabbed\r\n", {}, {{"\tTabbed", 0}}},
      {"count word that is no number is lost", "! 12abc Yes\r\n", {}, {{"Yes", 0}}},
      {"count over 32 bits", "! 99999999999 Big\r\n", {}, {{"Big", 0}}},
      {"largest count", "! 2147483647 Max\r\n", {}, {{"Max", 2147483647}}},
      {"minus is no count", "! -3 Minus\r\n", {}, {{"-3 Minus", 0}}},
      {"tab inside the count word", "! 5\tYes\r\n", {}, {{"", 0}}},
      {"count without text is an empty slot", "! 5\r\n", {}, {{"", 5}}},
      {"kinds mixed, each keeps its order",
       "! 1 A\r\n? Q1\r\n! 2 B\r\n? Q2\r\n",
       {"Q1", "Q2"},
       {{"A", 1}, {"B", 2}}},
      {"other lines are ignored", "# note\r\n ? indented\r\nfree text\r\n? Q\r\n", {"Q"}, {}},
      {"LF line ends", "? Q\n! 1 A\n! 2 B\n", {"Q"}, {{"A", 1}, {"B", 2}}},
      {"CR line ends", "? Q\r! 1 A\r! 2 B\r", {"Q"}, {{"A", 1}, {"B", 2}}},
      {"no line end on the last line", "? Q\r\n! 1 A", {"Q"}, {{"A", 1}}},
      {"trailing Ctrl-Z", "? Q\r\n! 1 A\r\n\x1A", {"Q"}, {{"A", 1}}},
      {"a line over 255 characters is cut and its rest skipped",
       "? " + long_text + "\r\n! 1 A\r\n",
       {std::string(253, 'x')},
       {{"A", 1}}},
      {"binary bytes are text",
       std::string("? \x01\x00\xFF\xE0\r\n! 2 \x9B\x00", 14),
       {std::string("\x01\x00\xFF\xE0", 4)},
       {{std::string("\x9B\x00", 2), 2}}},
      {"empty file", "", {}, {}},
  };
  for (const auto& c : cases) {
    WritePollFile(c.file);
    ReadPoll();
    EXPECT_EQ(Questions(), c.questions) << c.what;
    EXPECT_EQ(AnswersRead(), c.answers) << c.what;
  }
}

TEST_F(PollFileTest, OnlyTheFirstTenOfEachKindCount) {
  std::string file;
  for (int i = 0; i < 11; ++i) file += "? Q" + std::to_string(i) + "\r\n";
  for (int i = 0; i < 11; ++i) file += "! " + std::to_string(i) + " A" + std::to_string(i) + "\r\n";
  WritePollFile(file);
  ReadPoll();
  EXPECT_EQ(Poll.question_slots, 10u);
  EXPECT_EQ(Poll.answer_slots, 10u);
  EXPECT_EQ(Poll.questions[9], "Q9");
  EXPECT_EQ(Poll.answers[9], "A9");
  EXPECT_EQ(Poll.votes[9], 9);
  WritePoll();
  EXPECT_EQ(PollFile().find("Q10"), std::string::npos);
  EXPECT_EQ(PollFile().find("A10"), std::string::npos);
}

TEST_F(PollFileTest, MissingFileIsLoggedAndEndsTheProgram) {
  EXPECT_EQ(RunUntilEnd([] { ReadPoll(); }), 0);
  const std::string reason =
      "ERROR: Cannot read VRAAG.DAT: " + Home() + "/VRAAG.DAT: No such file or directory (error 2)";
  EXPECT_EQ(LogTexts(), Lines{reason});
  EXPECT_EQ(runtime::WordsAtEnd(), "vorlap: " + reason + "\n");
  EXPECT_FALSE(FileThere("POLL/VRAAG.DAT"));
}

TEST_F(PollFileTest, FileThePollWroteIsWrittenBackByteForByte) {
  const std::string files[] = {
      kTwoByThree,
      "? Q\r\n\r\n! 2147483647 Max\r\n! 0 \r\n! 4 After an empty slot\r\n",
      "? \r\n? Behind an empty line\r\n\r\n! 1 A\r\n",
      "\r\n",
      std::string("? \x01\x00\xFF\r\n\r\n! 9 ", 13) + std::string(242, '\xDB') + "\r\n",
      "? " + std::string(253, 'q') + "\r\n\r\n! 0 " + std::string(251, 'a') + "\r\n",
  };
  for (const auto& file : files) {
    WritePollFile(file);
    ReadPoll();
    WritePoll();
    EXPECT_EQ(PollFile(), file);
    EXPECT_EQ(Backup(), file);
  }
}

TEST_F(PollFileTest, SysopsFileIsWrittenInThePollsForm) {
  const std::pair<std::string, std::string> cases[] = {
      // No empty line between the kinds; other lines dropped.
      {"?Xab\r\n; note\r\n!  3  Yes\r\n! No\n",  //
       "? ab\r\n\r\n! 3 Yes\r\n! 0 No\r\n"},
      // Empty slots keep their place and what stands behind them.
      {"? One\r\n?\r\n? Three\r\n! 1 A\r\n!\r\n! 5\r\n! 2 B\r\n",
       "? One\r\n? \r\n? Three\r\n\r\n! 1 A\r\n! 0 \r\n! 5 \r\n! 2 B\r\n"},
      // A text with a tab in front is stored without it, as it would be read back.
      {"! \tTabbed\r\n", "\r\n! 0 Tabbed\r\n"},
      // A longest answer line: the written line stops at 255 characters.
      {"! " + std::string(253, 'a') + "\r\n", "\r\n! 0 " + std::string(251, 'a') + "\r\n"},
  };
  for (const auto& [sysop, written] : cases) {
    WritePollFile(sysop);
    ReadPoll();
    WritePoll();
    EXPECT_EQ(PollFile(), written) << sysop;
    EXPECT_EQ(Backup(), sysop);
  }
}

TEST_F(PollFileTest, ScreensStopAtTheFirstEmptySlot) {
  WritePollFile("? One\r\n?\r\n? Three\r\n! 1 A\r\n! 2 B\r\n! 5\r\n! 2 C\r\n");
  ReadPoll();
  EXPECT_EQ(ShownQuestionLines(Poll), 1u);
  EXPECT_EQ(ShownAnswers(Poll), 2u);
  WritePollFile("! \r\n! 1 A\r\n");
  ReadPoll();
  EXPECT_EQ(ShownQuestionLines(Poll), 0u);
  EXPECT_EQ(ShownAnswers(Poll), 0u);
}

TEST_F(PollFileTest, VoteIsStoredAndTheOldFileKeptAsBackup) {
  WriteFile("POLL/VRAAG.$$$", "an older backup");
  WritePollFile(kTwoByThree);
  ReadPoll();
  AddVote(2);
  EXPECT_EQ(Poll.votes[2], 13);
  WritePoll();
  EXPECT_EQ(PollFile(),
            "? Which colour?\r\n? Pick one.\r\n\r\n! 3 Red\r\n! 0 Green\r\n! 13 Blue\r\n");
  EXPECT_EQ(Backup(), kTwoByThree);
  EXPECT_EQ(Poll.votes[2], 13);
  EXPECT_FALSE(FileThere("POLL/VRAAG.$B$"));
  EXPECT_FALSE(FileThere("POLL/VRAAG.$N$"));
  EXPECT_EQ(LogTexts(), Lines{});
}

TEST_F(PollFileTest, CountAtTheLargestNumberStaysThere) {
  WritePollFile("! 2147483647 Max\r\n");
  ReadPoll();
  AddVote(0);
  EXPECT_EQ(Poll.votes[0], std::numeric_limits<std::int32_t>::max());
  WritePoll();
  EXPECT_EQ(PollFile(), "\r\n! 2147483647 Max\r\n");
}

TEST_F(PollFileTest, VotesOfOtherNodesMeanwhileAreKept) {
  WritePollFile(kTwoByThree);
  ReadPoll();
  // Another node votes Red while this caller thinks; the sysop also adds an answer in front.
  const std::string meanwhile =
      "? Which colour?\r\n? Pick one.\r\n\r\n! 0 Black\r\n! 4 Red\r\n! 0 Green\r\n! 12 Blue\r\n";
  WritePollFile(meanwhile);
  AddVote(1);  // Green, now in slot 2
  WritePoll();
  EXPECT_EQ(
      PollFile(),
      "? Which colour?\r\n? Pick one.\r\n\r\n! 0 Black\r\n! 4 Red\r\n! 1 Green\r\n! 12 Blue\r\n");
  EXPECT_EQ(Backup(), meanwhile);
  EXPECT_EQ(Poll.votes[1], 4);
  EXPECT_EQ(Poll.votes[2], 1);
}

TEST_F(PollFileTest, VoteForARemovedAnswerIsLoggedAndPutNowhere) {
  WritePollFile(kTwoByThree);
  ReadPoll();
  const std::string edited = "? Which colour?\r\n\r\n! 3 Red\r\n! 12 Blue\r\n";
  WritePollFile(edited);
  WriteFile("POLL/VRAAG.$$$", "older");
  AddVote(1);  // Green
  WritePoll();
  EXPECT_EQ(PollFile(), edited);
  EXPECT_EQ(Backup(), "older");
  EXPECT_EQ(LogTexts(), Lines{InHome("ERROR: Vote lost, answer not in VRAAG.DAT: Green")});
  EXPECT_EQ(ShownAnswers(Poll), 2u);
  EXPECT_EQ(Poll.votes[1], 12);
}

TEST_F(PollFileTest, BackupThatCannotBeDeletedEndsTheRunWithoutChangingThePoll) {
  WritePollFile(kTwoByThree);
  WriteFile("POLL/VRAAG.$$$", "read-only backup");
  std::filesystem::permissions(HostFile("POLL/VRAAG.$$$"), std::filesystem::perms::owner_read);
  ReadPoll();
  AddVote(0);
  EXPECT_EQ(WritePoll(), VoteStore::kEndRun);
  EXPECT_EQ(PollFile(), kTwoByThree);
  EXPECT_EQ(Backup(), "read-only backup");
  EXPECT_EQ(LogTexts(), Lines{"Cannot delete VRAAG.$$$: " + Home() + "/VRAAG.$$$ is read-only"});
  EXPECT_FALSE(FileThere("POLL/VRAAG.$B$"));
  EXPECT_FALSE(FileThere("POLL/VRAAG.$N$"));
}

TEST_F(PollFileTest, QuestionFileGoneBeforeTheWriteIsLoggedAndNotRecreated) {
  WritePollFile(kTwoByThree);
  ReadPoll();
  std::filesystem::remove(HostFile("POLL/VRAAG.DAT"));
  AddVote(0);
  EXPECT_EQ(WritePoll(), VoteStore::kEndRun);
  EXPECT_FALSE(FileThere("POLL/VRAAG.DAT"));
  EXPECT_EQ(LogTexts(), Lines{"ERROR: Cannot read VRAAG.DAT: " + Home() +
                              "/VRAAG.DAT: No such file or directory (error 2)"});
}

TEST_F(PollFileTest, FailedWriteIsLoggedWithWhatFailedAndLeavesThePollAsItWas) {
  // A directory in the way of a scratch file makes its write fail.
  const struct {
    const char* blocked;
    bool voter;
    const char* why;
  } cases[] = {
      {"POLL/VRAAG.$B$", false, "VRAAG.$B$ not written, error 80 (File exists)"},
      {"POLL/VRAAG.$N$", false, "VRAAG.$N$ not written, error 80 (File exists)"},
      {"POLL/VRAAG.$V$", true, "VRAAG.$V$ not written, error 80 (File exists)"},
      {"POLL/VRAAG.VOT", true, "VRAAG.VOT cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked);
    std::filesystem::remove(HostFile("POLL.LOG"));
    WritePollFile(kTwoByThree);
    WriteFile("POLL/VRAAG.$$$", "older");
    std::filesystem::create_directory(HostFile(c.blocked));
    ReadPoll();
    AddVote(0);
    const Voter voter{7, "Jane Roe"};
    EXPECT_EQ(WritePoll(c.voter ? &voter : nullptr), VoteStore::kNotStored);
    EXPECT_EQ(PollFile(), kTwoByThree);
    EXPECT_EQ(Backup(), "older");
    const std::string reason = InHome(std::string("ERROR: Cannot write VRAAG.DAT: ") + c.why);
    EXPECT_EQ(LogTexts(), Lines{reason});
    EXPECT_EQ(runtime::WordsAtEnd(), "vorlap: " + reason + "\n");
    runtime::Reset();
    EXPECT_EQ(Poll.votes[0], 3) << "the results show what the file holds";
    for (const char* scratch : {"POLL/VRAAG.$B$", "POLL/VRAAG.$N$", "POLL/VRAAG.$V$"}) {
      if (scratch != std::string(c.blocked)) {
        EXPECT_FALSE(FileThere(scratch)) << scratch;
      }
    }
    std::filesystem::remove(HostFile(c.blocked));
    EXPECT_FALSE(FileThere("POLL/VRAAG.VOT"));
  }
}

TEST_F(PollFileTest, ReadOnlyQuestionFileIsReplacedAsDosWould) {
  WritePollFile(kTwoByThree);
  std::filesystem::permissions(HostFile("POLL/VRAAG.DAT"), std::filesystem::perms::owner_read);
  ReadPoll();
  AddVote(1);
  EXPECT_EQ(WritePoll(), VoteStore::kStored);
  EXPECT_EQ(PollFile(),
            "? Which colour?\r\n? Pick one.\r\n\r\n! 3 Red\r\n! 1 Green\r\n! 12 Blue\r\n");
  EXPECT_EQ(Backup(), kTwoByThree);
  std::uint8_t attributes = 0;
  ASSERT_EQ(dos::GetAttributes("C:\\POLL\\VRAAG.DAT", &attributes), dos::kOk);
  EXPECT_EQ(attributes & dos::kReadOnly, 0) << "the new file is not read-only";
  EXPECT_EQ(LogTexts(), Lines{});
}

TEST_F(PollFileTest, LockFileServesEveryNodeWhateverItsModeOrTheUmask) {
  // Made by the first vote under a strict umask: still readable by every node's user.
  WritePollFile(kTwoByThree);
  ReadPoll();
  AddVote(0);
  const mode_t old_mask = umask(077);
  const VoteStore stored = WritePoll();
  umask(old_mask);
  ASSERT_EQ(stored, VoteStore::kStored);
  struct stat lock;
  ASSERT_EQ(stat(HostFile("POLL/VRAAG.LCK").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 0777, 0644u);
  // Left read-only: it serves as well.
  ASSERT_EQ(chmod(HostFile("POLL/VRAAG.LCK").c_str(), 0444), 0);
  ReadPoll();
  AddVote(0);
  EXPECT_EQ(WritePoll(), VoteStore::kStored);
  EXPECT_EQ(Poll.votes[0], 5);
  EXPECT_EQ(LogTexts(), Lines{});
}

// Another node holds the poll lock (an open of its own: the lock belongs to the open).
class HeldPollLock {
 public:
  HeldPollLock() {
    EXPECT_EQ(dos::OpenLockFile("C:\\POLL\\VRAAG.LCK", &handle_), dos::kOk);
    EXPECT_EQ(dos::LockWholeFile(handle_), dos::kOk);
  }
  ~HeldPollLock() { Release(); }
  HeldPollLock(const HeldPollLock&) = delete;
  HeldPollLock& operator=(const HeldPollLock&) = delete;
  void Release() {
    if (handle_ != dos::kNoHandle) dos::Close(handle_);
    handle_ = dos::kNoHandle;
  }

 private:
  dos::Handle handle_ = dos::kNoHandle;
};

TEST_F(PollFileTest, HeldLockIsWaitedForOneIdlePassATickAndGivenUpAfterThirtySeconds) {
  WritePollFile(kTwoByThree);
  ReadPoll();
  AddVote(0);
  HeldPollLock other_node;
  const std::uint32_t start = bios::TickCount();
  EXPECT_EQ(WritePoll(), VoteStore::kNotStored);
  EXPECT_EQ(bios::TickCount() - start, kPollLockPatience);
  EXPECT_EQ(platform_.idle_passes, static_cast<int>(kPollLockPatience));
  const std::string reason =
      InHome("ERROR: Cannot write VRAAG.DAT: VRAAG.LCK held by another node for 30 seconds");
  EXPECT_EQ(LogTexts(), Lines{reason});
  EXPECT_EQ(runtime::WordsAtEnd(), "vorlap: " + reason + "\n");
  EXPECT_EQ(PollFile(), kTwoByThree);
  EXPECT_EQ(Poll.votes[0], 3);

  // A node that lets go in time: the vote is stored once it has.
  ReadPoll();
  AddVote(0);
  platform_.on_idle = [&] {
    if (platform_.idle_passes == static_cast<int>(kPollLockPatience) + 20) other_node.Release();
  };
  EXPECT_EQ(WritePoll(), VoteStore::kStored);
  EXPECT_EQ(Poll.votes[0], 4);
  EXPECT_EQ(platform_.idle_passes, static_cast<int>(kPollLockPatience) + 20);
}

TEST_F(PollFileTest, PlantedLinksAreNeverWrittenThrough) {
  WriteFile("OUTSIDE/precious", "precious");
  const std::string precious = HostFile("OUTSIDE/precious");
  for (const char* scratch : {"POLL/VRAAG.$B$", "POLL/VRAAG.$N$", "POLL/VRAAG.$V$"}) {
    SCOPED_TRACE(scratch);
    for (const std::string& target : {precious, HostFile("OUTSIDE/new")}) {
      WritePollFile(kTwoByThree);
      ASSERT_EQ(symlink(target.c_str(), HostFile(scratch).c_str()), 0);
      ReadPoll();
      AddVote(0);
      const Voter voter{1, "Sam"};
      EXPECT_EQ(WritePoll(&voter), VoteStore::kStored);
      EXPECT_EQ(ReadFile("OUTSIDE/precious"), "precious");
      EXPECT_FALSE(FileThere("OUTSIDE/new"));
      for (const char* name : {"POLL/VRAAG.DAT", "POLL/VRAAG.$$$", "POLL/VRAAG.VOT"}) {
        struct stat entry;
        ASSERT_EQ(lstat(HostFile(name).c_str(), &entry), 0) << name;
        EXPECT_TRUE(S_ISREG(entry.st_mode)) << name;
      }
      struct stat left;
      EXPECT_NE(lstat(HostFile(scratch).c_str(), &left), 0) << "the link is gone";
      EXPECT_EQ(Poll.votes[0], 4);
      std::filesystem::remove(HostFile("POLL/VRAAG.VOT"));
    }
  }
}

TEST_F(PollFileTest, QuestionFileWithoutEndIsTooLargeToRead) {
  const std::string too_large =
      "Cannot read VRAAG.DAT: " + Home() + "/VRAAG.DAT: more than 1048576 bytes";
  const struct {
    const char* what;
    std::function<void()> make;
    bool read;
  } cases[] = {
      {"a link to /dev/zero",
       [&] { ASSERT_EQ(symlink("/dev/zero", HostFile("POLL/VRAAG.DAT").c_str()), 0); }, false},
      {"notes beyond the bound",
       [&] { WritePollFile(kTwoByThree + std::string(kPollFileLimit, '#')); }, false},
      {"notes up to the bound",
       [&] { WritePollFile(kTwoByThree + std::string(kPollFileLimit - kTwoByThree.size(), '#')); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(HostFile("POLL/VRAAG.DAT"));
    std::filesystem::remove(HostFile("POLL.LOG"));
    c.make();
    if (c.read) {
      EXPECT_EQ(RunUntilEnd(ReadPoll), -1);
      EXPECT_EQ(Questions(), (Lines{"Which colour?", "Pick one."}));
      EXPECT_EQ(LogTexts(), Lines{});
    } else {
      EXPECT_EQ(RunUntilEnd(ReadPoll), 0);
      EXPECT_EQ(LogTexts(), Lines{"ERROR: " + too_large});
    }
  }
  // Swapped in between the read and the write: the copy stops at the bound too.
  std::filesystem::remove(HostFile("POLL.LOG"));
  WritePollFile(kTwoByThree);
  ReadPoll();
  AddVote(0);
  std::filesystem::remove(HostFile("POLL/VRAAG.DAT"));
  ASSERT_EQ(symlink("/dev/zero", HostFile("POLL/VRAAG.DAT").c_str()), 0);
  EXPECT_EQ(WritePoll(), VoteStore::kNotStored);
  EXPECT_EQ(LogTexts(), Lines{InHome("ERROR: Cannot write VRAAG.DAT: VRAAG.DAT has more than "
                                     "1048576 bytes")});
  EXPECT_FALSE(FileThere("POLL/VRAAG.$B$"));
}

// Reading the question file while a call is open: the call is watched between the reads.
class PollReadInACall : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    ResetPoll();
    std::filesystem::create_directories(HostFile("POLL"));
    HomeDir = "C:\\POLL\\";
  }
};

TEST_F(PollReadInACall, HangUpDuringALongReadIsNoticed) {
  ASSERT_EQ(symlink("/dev/zero", HostFile("POLL/VRAAG.DAT").c_str()), 0);
  platform_.caller().carrier = false;
  EXPECT_EQ(RunUntilEnd(ReadPoll), 0);
  EXPECT_NE(Log().find("Carrier lost.\r\n"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("Cannot read"), std::string::npos) << Log();
}

}  // namespace
