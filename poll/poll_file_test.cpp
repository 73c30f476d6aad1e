/*
 * Runs the poll's reading and writing against real files in a host directory that stands in for
 * drive C, and checks the bytes on disk, the log and the global Poll. A typical test writes
 * VRAAG.DAT, calls ReadPoll, notes a vote with AddVote and stores it with WritePoll. The order
 * matters: ReadPoll drops a noted vote and WritePoll uses it up, so a second write needs both
 * calls again. Changes made to the directory between the read and the write play the part of other
 * nodes, the sysop or a failing disk. The lock and stale-view tests also drive the platform's
 * clock through its idle hook.
 */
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

// Gives each test an empty POLL directory as the poll's home, with the log outside it, so that a
// test can look at the poll's files and the log separately.
class PollFileTest : public PollFixture {
 protected:
  void SetUp() override {
    PollFixture::SetUp();
    std::filesystem::create_directories(HostFile("POLL"));
    // The backslash at the end is needed: file names are appended to HomeDir as it stands.
    HomeDir = "C:\\POLL\\";
    // Short log style: "> hh:mm:ss  text".
    ConfigRecord.SetText(config::kLogFileName, "C:\\POLL.LOG");
    ConfigRecord.SetByte(config::kLogStyle, 1);
  }

  // Puts the bytes on the host directly, without the poll lock and without noting a generation, as
  // an edit by the sysop would. The next WritePoll must take such a file as it is.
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
    // Takes a last line without a line end too: end is then the log's size, and at = end + 2 lies
    // past it, which ends the loop.
    for (std::size_t at = 0; at < log.size();) {
      std::size_t end = log.find("\r\n", at);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      // The first pair of spaces ends the time; later pairs belong to the text and stay. A line
      // without such a pair is kept whole, so an unexpected log form shows up in the comparison.
      std::size_t text = line.find("  ");
      texts.push_back(text == std::string::npos ? line : line.substr(text + 2));
      at = end + 2;
    }
    return texts;
  }

  // Goes by question_slots, not by ShownQuestionLines, so that empty slots and what stands behind
  // them are compared as well.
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

// Blue goes from 12 to 13 and Red from 3 to 4 with a vote, so no line changes its length; the zero
// of Green is there to show that a written 0 is a count like the others.
const std::string kTwoByThree =
    "? Which colour?\r\n? Pick one.\r\n\r\n! 3 Red\r\n! 0 Green\r\n! 12 Blue\r\n";

struct ReadCase {
  const char* what;
  std::string file;
  Lines questions;
  Answers answers;
};

// The character behind the marker is dropped whatever it is, which is why "?Question" gives
// "uestion". The count word runs up to a space, not a tab: in "! 5\tYes" the word is the whole
// "5\tYes", which is no number, so both count and text are lost. Strings with a zero byte are
// built with their length, since the literal alone would end there.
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
  // One file after another can go through the same Poll because each read must leave nothing of
  // the one before; the empty file at the end would show any leftover slots.
  for (const auto& c : cases) {
    WritePollFile(c.file);
    ReadPoll();
    EXPECT_EQ(Questions(), c.questions) << c.what;
    EXPECT_EQ(AnswersRead(), c.answers) << c.what;
  }
}

// Only the first ten of each kind count, but a vote keeps every line of the file as it was:
// the lines past the tenth, a line longer than 255 characters, only the one count changed.
TEST_F(PollFileTest, OnlyTheFirstTenOfEachKindCountAndAVoteKeepsTheRest) {
  const std::string long_answer(300, 'x');
  std::string file;
  // Eleven questions, Q0 to Q10, and below twelve answers, the first of them 300 characters long:
  // one line and two lines more than the ten slots of each kind.
  for (int i = 0; i < 11; ++i) file += "? Q" + std::to_string(i) + "\r\n";
  file += "\r\n! 0 " + long_answer + "\r\n";
  for (int i = 1; i < 12; ++i) file += "! " + std::to_string(i) + " A" + std::to_string(i) + "\r\n";
  WritePollFile(file);
  ReadPoll();
  EXPECT_EQ(Poll.question_slots, 10u);
  EXPECT_EQ(Poll.answer_slots, 10u);
  EXPECT_EQ(Poll.questions[9], "Q9");
  // Reading cuts the line at 255 characters, and "! 0 " takes four of them: 255 - 4 = 251.
  EXPECT_EQ(Poll.answers[0].str(), std::string(251, 'x'));
  EXPECT_EQ(Poll.answers[9], "A9");
  EXPECT_EQ(Poll.votes[9], 9);
  AddVote(0);
  ASSERT_EQ(WritePoll(), VoteStore::kStored);
  // The expected file is the old one with a single digit changed. The search includes the "x" so
  // that it can only hit the long answer, whose 300 characters must all survive although Poll
  // holds 251.
  std::string voted = file;
  voted.replace(voted.find("! 0 x"), 3, "! 1");
  EXPECT_EQ(PollFile(), voted);
  EXPECT_EQ(Backup(), file);
}

TEST_F(PollFileTest, MissingFileIsLoggedAndEndsTheProgram) {
  // A refused call ends the program with exit code 0 inside ReadPoll, so RunUntilEnd is needed to
  // catch the end and hand back the code.
  EXPECT_EQ(RunUntilEnd([] { ReadPoll(); }), 0);
  const std::string reason =
      "ERROR: Cannot read VRAAG.DAT: " + Home() + "/VRAAG.DAT: No such file or directory (error 2)";
  EXPECT_EQ(LogTexts(), Lines{reason});
  EXPECT_EQ(runtime::WordsAtEnd(), "vorlap: " + reason + "\n");
  // Looking for the reason opens the file a second time; neither open may create it.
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
    // No vote is noted, so the merge changes no count and the file goes through the whole write
    // path with the content it had. VRAAG.DAT and the backup must then both equal the input.
    WritePoll();
    EXPECT_EQ(PollFile(), file);
    EXPECT_EQ(Backup(), file);
  }
}

// The sysop's file keeps its form: a vote changes the voted count and nothing else.
TEST_F(PollFileTest, AVoteChangesOnlyTheVotedCountOfTheSysopsFile) {
  const struct {
    const char* what;
    std::string sysop;
    std::uint8_t answer;
    std::string written;
  } cases[] = {
      {"notes, no empty line, the lines' own ends", "?Xab\n; note\r\n!  3  Yes\r! No",  //
       0, "?Xab\n; note\r\n!  4  Yes\r! No"},
      {"an answer without a count gets one", "?Xab\n!  3  Yes\r\n! No\n", 1,
       "?Xab\n!  3  Yes\r\n! 1 No\n"},
      {"a tab in front goes, as reading drops it behind a count", "! \tTabbed\r\n", 0,
       "! 1 Tabbed\r\n"},
      {"a count word that is no number", "! 12abc Yes\r\n", 0, "! 1 Yes\r\n"},
      {"empty slots and what stands behind them",
       "? One\r\n?\r\n? Three\r\n! 1 A\r\n!\r\n! 5\r\n! 2 B\r\n", 0,
       "? One\r\n?\r\n? Three\r\n! 2 A\r\n!\r\n! 5\r\n! 2 B\r\n"},
      {"what follows a Ctrl-Z", std::string("! 9 A\r\n\x1A! 0 B\r\n\xFF", 16), 0,
       std::string("! 10 A\r\n\x1A! 0 B\r\n\xFF", 17)},
      {"a count at the largest number stays there", "! 2147483647 Max\r\n", 0,
       "! 2147483647 Max\r\n"},
      // On a line longer than 255 characters the text reading sees starts where it did.
      {"a long line's count field keeps its width", "!x   9   " + std::string(300, 't') + "\n", 0,
       "!x   10  " + std::string(300, 't') + "\n"},
      {"a long line's count word that is no number", "! 12abc " + std::string(300, 't'), 0,
       "! 1     " + std::string(300, 't')},
      {"a long line without a count", "!x  " + std::string(300, 't'), 0,
       "!x1 " + std::string(300, 't')},
  };
  // On a line of up to 255 characters the count may grow the line, as 9 to 10 does before the
  // Ctrl-Z. On a longer line that would push text past the cut, so the new count takes over spaces
  // of its field: "!x   9   " and "!x   10  " are both nine characters. What stands behind a
  // Ctrl-Z is kept but is not counted as an answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WritePollFile(c.sysop);
    ReadPoll();
    AddVote(c.answer);
    ASSERT_EQ(WritePoll(), VoteStore::kStored);
    EXPECT_EQ(PollFile(), c.written);
    EXPECT_EQ(Backup(), c.sysop);
  }
}

// A poll made in memory, with no file behind it, is written in the poll's own form.
TEST_F(PollFileTest, PollWithoutAFileIsWrittenInThePollsOwnForm) {
  // Built by hand and handed to PollFileText alone, so no file, lock or global Poll takes part.
  PollData poll;
  poll.questions[0] = "Which?";
  poll.question_slots = 1;
  poll.answers[0] = "\tA";
  poll.answers[1] = ShortText(std::string(253, 'b'));
  poll.votes = {7, 10};
  poll.answer_slots = 2;
  // The tab in front of "A" goes, because reading would drop it behind a count. The second answer
  // is cut to keep its line at 255 characters: "! 10 " takes five, which leaves 250 of the 253.
  EXPECT_EQ(PollFileText(poll), "? Which?\r\n\r\n! 7 A\r\n! 10 " + std::string(250, 'b') + "\r\n");
}

// A UTF-8 file (valid, with a byte above 127) is read as code page 437 and stays UTF-8; any
// other file is code page 437 as it stands.
TEST_F(PollFileTest, UtfEightFilesAreShownInCodePage437AndStayUtfEight) {
  // The expected text is split after "\x82" where an "f" follows, since a hex escape takes in
  // every hex digit behind it. The euro sign reads as "?" in the answer but must come back
  // unharmed in the written file, so the write cannot be made from the text in Poll.
  const struct {
    const char* what;
    std::string file;
    std::string question;  // code page 437
    std::string answer;
    std::string written;  // after a vote for answer 0
  } cases[] = {
      {"UTF-8", "? Préférez-vous?\r\n! 1 Thé €\r\n",
       "Pr\x82"
       "f\x82rez-vous?",
       "Th\x82 ?", "? Préférez-vous?\r\n! 2 Thé €\r\n"},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF? Café\n! Oui\n", "Caf\x82", "Oui",
       "\xEF\xBB\xBF? Café\n! 1 Oui\n"},
      {"a UTF-8 character behind the marker", "?éQ\r\n!éA\r\n", "Q", "A", "?éQ\r\n!é1 A\r\n"},
      {"a character code page 437 lacks is no marker", "€ note\r\n? Q\r\n! A\r\n", "Q", "A",
       "€ note\r\n? Q\r\n! 1 A\r\n"},
      {"code page 437", "? Caf\x82\r\n! 0 Th\x82\r\n", "Caf\x82", "Th\x82",
       "? Caf\x82\r\n! 1 Th\x82\r\n"},
      {"broken UTF-8 is code page 437", "? Caf\xC3\r\n! 0 Th\xC3\xA9\r\n", "Caf\xC3", "Th\xC3\xA9",
       "? Caf\xC3\r\n! 1 Th\xC3\xA9\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WritePollFile(c.file);
    ReadPoll();
    EXPECT_EQ(Questions(), Lines{c.question});
    ASSERT_EQ(Poll.answer_slots, 1u);
    EXPECT_EQ(Poll.answers[0].str(), c.answer);
    AddVote(0);
    ASSERT_EQ(WritePoll(), VoteStore::kStored);
    EXPECT_EQ(PollFile(), c.written);
  }
  // 255 characters of a UTF-8 line are 255 code page 437 characters, not 255 bytes.
  std::string long_line;
  // 300 letters of two bytes each, 600 bytes in all. Counted in characters the line keeps 255,
  // less the marker and its space: 253.
  for (int i = 0; i < 300; ++i) long_line += "é";
  WritePollFile("? " + long_line + "\r\n");
  ReadPoll();
  EXPECT_EQ(Questions(), Lines{std::string(253, '\x82')});
}

// An answer with a count but no text, "! 5", is an empty slot like a bare marker. Of A, B, the
// empty slot and C only two are shown, and an empty first slot hides everything behind it.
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
  // AddVote counts in Poll at once, before anything is stored. The same 13 after the write shows
  // that the vote is not added twice: Poll is then replaced by the file's 12 plus one.
  EXPECT_EQ(Poll.votes[2], 13);
  WritePoll();
  EXPECT_EQ(PollFile(),
            "? Which colour?\r\n? Pick one.\r\n\r\n! 3 Red\r\n! 0 Green\r\n! 13 Blue\r\n");
  EXPECT_EQ(Backup(), kTwoByThree);
  EXPECT_EQ(Poll.votes[2], 13);
  // A successful write does not delete its scratch files; they are gone because each was moved to
  // the name it stands for.
  EXPECT_FALSE(FileThere("POLL/VRAAG.$B$"));
  EXPECT_FALSE(FileThere("POLL/VRAAG.$N$"));
  EXPECT_EQ(LogTexts(), Lines{});
}

TEST_F(PollFileTest, VotesOfOtherNodesMeanwhileAreKept) {
  WritePollFile(kTwoByThree);
  ReadPoll();
  // Another node votes Red while this caller thinks; the sysop also adds an answer in front.
  const std::string meanwhile =
      "? Which colour?\r\n? Pick one.\r\n\r\n! 0 Black\r\n! 4 Red\r\n! 0 Green\r\n! 12 Blue\r\n";
  // Replaces the file after ReadPoll, so Poll still has Green in slot 1 while the file has Red
  // there.
  WritePollFile(meanwhile);
  AddVote(1);  // Green, now in slot 2
  WritePoll();
  EXPECT_EQ(
      PollFile(),
      "? Which colour?\r\n? Pick one.\r\n\r\n! 0 Black\r\n! 4 Red\r\n! 1 Green\r\n! 12 Blue\r\n");
  // The backup is the file found under the lock, with the other node's vote, and not the one this
  // run read at its start.
  EXPECT_EQ(Backup(), meanwhile);
  // Poll now follows the file's new order: slot 1 is Red with the other node's vote, slot 2 is
  // Green with this one.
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
  // The answer is looked up before any file is put in place, so a lost vote must not turn the
  // older backup out either.
  EXPECT_EQ(Backup(), "older");
  EXPECT_EQ(LogTexts(), Lines{InHome("ERROR: Vote lost, answer not in VRAAG.DAT: Green")});
  EXPECT_EQ(ShownAnswers(Poll), 2u);
  // Poll was reloaded from the edited file, where slot 1 is Blue; the count that AddVote had given
  // Green is gone from the results.
  EXPECT_EQ(Poll.votes[1], 12);
}

TEST_F(PollFileTest, BackupThatCannotBeDeletedEndsTheRunWithoutChangingThePoll) {
  WritePollFile(kTwoByThree);
  WriteFile("POLL/VRAAG.$$$", "read-only backup");
  // Leaves only the owner's read permission, which DOS attributes show as read-only. The write
  // looks at that attribute before its first replace.
  std::filesystem::permissions(HostFile("POLL/VRAAG.$$$"), std::filesystem::perms::owner_read);
  ReadPoll();
  AddVote(0);
  EXPECT_EQ(WritePoll(), VoteStore::kEndRun);
  EXPECT_EQ(PollFile(), kTwoByThree);
  EXPECT_EQ(Backup(), "read-only backup");
  EXPECT_EQ(LogTexts(), Lines{"Cannot delete VRAAG.$$$: " + Home() + "/VRAAG.$$$ is read-only"});
  // Both scratch files were complete by the time the backup was found to be read-only, so this
  // checks that they are cleaned up on that way out.
  EXPECT_FALSE(FileThere("POLL/VRAAG.$B$"));
  EXPECT_FALSE(FileThere("POLL/VRAAG.$N$"));
}

TEST_F(PollFileTest, QuestionFileGoneBeforeTheWriteIsLoggedAndNotRecreated) {
  WritePollFile(kTwoByThree);
  ReadPoll();
  std::filesystem::remove(HostFile("POLL/VRAAG.DAT"));
  AddVote(0);
  // A file that is gone is not read again as an unreadable one would be: the run ends at once, and
  // the absent file is not made anew from Poll.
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
    // Each case starts with an empty log, so that LogTexts can be compared with exactly one line.
    std::filesystem::remove(HostFile("POLL.LOG"));
    WritePollFile(kTwoByThree);
    WriteFile("POLL/VRAAG.$$$", "older");
    std::filesystem::create_directory(HostFile(c.blocked));
    ReadPoll();
    AddVote(0);
    // VRAAG.$V$ and VRAAG.VOT matter only to a caller with a voter record; with a null voter a
    // directory in their place would not stop the write.
    const Voter voter{7, "Jane Roe"};
    EXPECT_EQ(WritePoll(c.voter ? &voter : nullptr), VoteStore::kNotStored);
    EXPECT_EQ(PollFile(), kTwoByThree);
    EXPECT_EQ(Backup(), "older");
    const std::string reason = InHome(std::string("ERROR: Cannot write VRAAG.DAT: ") + c.why);
    EXPECT_EQ(LogTexts(), Lines{reason});
    EXPECT_EQ(runtime::WordsAtEnd(), "vorlap: " + reason + "\n");
    // Clears the words kept for standard error; otherwise the next case would find this case's
    // line in front of its own.
    runtime::Reset();
    EXPECT_EQ(Poll.votes[0], 3) << "the results show what the file holds";
    for (const char* scratch : {"POLL/VRAAG.$B$", "POLL/VRAAG.$N$", "POLL/VRAAG.$V$"}) {
      // The blocked name is still there as the test's own directory. It is compared as a string,
      // since comparing two char pointers would compare addresses.
      if (scratch != std::string(c.blocked)) {
        EXPECT_FALSE(FileThere(scratch)) << scratch;
      }
    }
    // Takes the empty directory away for the next case. In the VRAAG.VOT case this must come
    // before the check below, which would otherwise find the directory itself.
    std::filesystem::remove(HostFile(c.blocked));
    EXPECT_FALSE(FileThere("POLL/VRAAG.VOT"));
  }
}

TEST_F(PollFileTest, ReadOnlyQuestionFileIsReplacedAsDosWould) {
  WritePollFile(kTwoByThree);
  // Read-only is no obstacle for VRAAG.DAT, in contrast to VRAAG.$$$, where it ends the run.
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
  // Under this mask a plainly created file would get mode 0600 at most. The mask belongs to the
  // whole process, so it is put back before the first ASSERT, which could leave the test early and
  // pass the mask on to later ones.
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
  // 3 from the file and one from each of the two writes.
  EXPECT_EQ(Poll.votes[0], 5);
  EXPECT_EQ(LogTexts(), Lines{});
}

// Another node holds the poll lock (an open of its own: the lock belongs to the open).
class HeldPollLock {
 public:
  // Uses EXPECT because gtest's ASSERT macros return from the function, which a constructor does
  // not allow.
  HeldPollLock() {
    EXPECT_EQ(dos::OpenLockFile("C:\\POLL\\VRAAG.LCK", &handle_), dos::kOk);
    EXPECT_EQ(dos::LockWholeFile(handle_), dos::kOk);
  }
  ~HeldPollLock() { Release(); }
  // A copy would close the same handle a second time.
  HeldPollLock(const HeldPollLock&) = delete;
  HeldPollLock& operator=(const HeldPollLock&) = delete;
  // May be called more than once: the test lets go in the middle of a wait and the destructor
  // calls it again, when the handle is already kNoHandle.
  void Release() {
    if (handle_ != dos::kNoHandle) dos::Close(handle_);
    handle_ = dos::kNoHandle;
  }

 private:
  dos::Handle handle_ = dos::kNoHandle;
};

TEST_F(PollFileTest, HeldLockIsWatchedOnceATickTakenAtOnceWhenFreeAndGivenUpAfter30s) {
  WritePollFile(kTwoByThree);
  ReadPoll();
  AddVote(0);
  HeldPollLock other_node;
  const std::uint32_t start = bios::TickCount();
  EXPECT_EQ(WritePoll(), VoteStore::kNotStored);
  EXPECT_EQ(bios::TickCount() - start, kPollLockPatience);
  // One idle pass for each tick of the wait, which shows that the call is watched all the while
  // and not only at its end.
  EXPECT_EQ(platform_.idle_passes, static_cast<int>(kPollLockPatience));
  const std::string reason =
      InHome("ERROR: Cannot write VRAAG.DAT: VRAAG.LCK held by another node for 30 seconds");
  EXPECT_EQ(LogTexts(), Lines{reason});
  EXPECT_EQ(runtime::WordsAtEnd(), "vorlap: " + reason + "\n");
  EXPECT_EQ(PollFile(), kTwoByThree);
  // The vote that AddVote had put into Poll is taken back, as it is not in the file.
  EXPECT_EQ(Poll.votes[0], 3);

  // Tried again between the ticks, in brief passes.
  EXPECT_GT(platform_.brief_passes, 10 * static_cast<int>(kPollLockPatience));

  // A node that lets go in time: the lock is taken within the longest pause, not at the next
  // tick.
  ReadPoll();
  AddVote(0);
  std::uint32_t released_ms = 0;
  platform_.on_idle = [&] {
    // idle_passes goes on counting from the first wait, so this picks the twentieth idle pass of
    // the second one.
    if (platform_.idle_passes != static_cast<int>(kPollLockPatience) + 20) return;
    platform_.virtual_clock().AdvanceMilliseconds(10);  // mid-tick
    other_node.Release();
    released_ms = platform_.clock().MillisecondsSinceMidnight();
  };
  EXPECT_EQ(WritePoll(), VoteStore::kStored);
  EXPECT_EQ(Poll.votes[0], 4);
  // No idle pass after the release: the lock was taken before the next tick came round.
  EXPECT_EQ(platform_.idle_passes, static_cast<int>(kPollLockPatience) + 20);
  EXPECT_LE(platform_.clock().MillisecondsSinceMidnight() - released_ms,
            kPollLockLongestPauseUs / 1000);
}

TEST_F(PollFileTest, StaleViewOfTheQuestionFileIsReadAgainAndNeverWrittenOver) {
  // What a host with old caches of a shared directory sees: the VRAAG.DAT that a later
  // write replaced, as that very file.
  WritePollFile(kTwoByThree);
  ReadPoll();
  AddVote(0);
  ASSERT_EQ(WritePoll(), VoteStore::kStored);
  // A hard link keeps the file itself when the next write puts another one under the name
  // VRAAG.DAT. A copy would not do, as a version is known by the file's identity as well as by its
  // digest.
  std::filesystem::create_hard_link(HostFile("POLL/VRAAG.DAT"), HostFile("POLL/OLD"));
  ReadPoll();
  AddVote(1);
  ASSERT_EQ(WritePoll(), VoteStore::kStored);
  const std::string newest = PollFile();
  std::filesystem::create_hard_link(HostFile("POLL/VRAAG.DAT"), HostFile("POLL/NEW"));
  // VRAAG.DAT is now the very file of generation 1, with 4 Red and 0 Green, while the lock file
  // already names generation 2.
  std::filesystem::rename(HostFile("POLL/OLD"), HostFile("POLL/VRAAG.DAT"));
  const std::string stale = PollFile();
  const std::string record = ReadFile("POLL/VRAAG.LCK");
  // The first 30 characters end just before the digest, so the test does not depend on its value.
  // The newest generation stands first.
  EXPECT_EQ(record.substr(0, 30), "VRAAG.DAT generation 2 digest ");
  EXPECT_NE(record.find("\r\nVRAAG.DAT generation 1 digest "), std::string::npos) << record;

  ReadPoll();
  AddVote(2);
  const std::uint32_t start = bios::TickCount();
  EXPECT_EQ(WritePoll(), VoteStore::kNotStored);
  EXPECT_EQ(bios::TickCount() - start, 1u + 2 + 4 + 8 + 16) << "read again five times";
  EXPECT_EQ(LogTexts(), Lines{InHome("ERROR: Cannot write VRAAG.DAT: VRAAG.DAT as read is older "
                                     "than generation 2")});
  EXPECT_EQ(PollFile(), stale);
  // The record is written only after the stored files have been read back, so a write given up
  // earlier leaves it alone.
  EXPECT_EQ(ReadFile("POLL/VRAAG.LCK"), record);

  // The view catches up while it is read again: the vote goes on top of the newest.
  ReadPoll();
  AddVote(2);
  // Runs during the first pause between two reads and brings generation 2 back under its name. NEW
  // is then gone, so later idle passes do nothing.
  platform_.on_idle = [&] {
    if (FileThere("POLL/NEW")) {
      std::filesystem::rename(HostFile("POLL/NEW"), HostFile("POLL/VRAAG.DAT"));
    }
  };
  EXPECT_EQ(WritePoll(), VoteStore::kStored);
  EXPECT_EQ(PollFile(),
            "? Which colour?\r\n? Pick one.\r\n\r\n! 4 Red\r\n! 1 Green\r\n! 13 Blue\r\n");
  EXPECT_EQ(Backup(), newest);
  EXPECT_EQ(ReadFile("POLL/VRAAG.LCK").substr(0, 30), "VRAAG.DAT generation 3 digest ");

  // The sysop puts the backup back: a file changed since, taken as it is.
  WritePollFile(newest);
  ReadPoll();
  AddVote(0);
  EXPECT_EQ(WritePoll(), VoteStore::kStored);
  EXPECT_EQ(Poll.votes[0], 5);
  EXPECT_EQ(Poll.votes[2], 12);
}

TEST_F(PollFileTest, PlantedLinksAreNeverWrittenThrough) {
  WriteFile("OUTSIDE/precious", "precious");
  const std::string precious = HostFile("OUTSIDE/precious");
  for (const char* scratch : {"POLL/VRAAG.$B$", "POLL/VRAAG.$N$", "POLL/VRAAG.$V$"}) {
    SCOPED_TRACE(scratch);
    // One target exists and could be overwritten; the other does not, and opening the link to
    // create a file would bring it into being.
    for (const std::string& target : {precious, HostFile("OUTSIDE/new")}) {
      WritePollFile(kTwoByThree);
      ASSERT_EQ(symlink(target.c_str(), HostFile(scratch).c_str()), 0);
      ReadPoll();
      AddVote(0);
      // With a voter the write uses all three scratch files, so each planted link is really met.
      const Voter voter{1, "Sam"};
      EXPECT_EQ(WritePoll(&voter), VoteStore::kStored);
      EXPECT_EQ(ReadFile("OUTSIDE/precious"), "precious");
      EXPECT_FALSE(FileThere("OUTSIDE/new"));
      for (const char* name : {"POLL/VRAAG.DAT", "POLL/VRAAG.$$$", "POLL/VRAAG.VOT"}) {
        struct stat entry;
        // lstat looks at the entry itself. With stat, a link moved into place would pass as the
        // regular file it points to.
        ASSERT_EQ(lstat(HostFile(name).c_str(), &entry), 0) << name;
        EXPECT_TRUE(S_ISREG(entry.st_mode)) << name;
      }
      struct stat left;
      EXPECT_NE(lstat(HostFile(scratch).c_str(), &left), 0) << "the link is gone";
      EXPECT_EQ(Poll.votes[0], 4);
      // Otherwise the next round would find this voter on file and end with kVotedAlready.
      std::filesystem::remove(HostFile("POLL/VRAAG.VOT"));
    }
  }
}

TEST_F(PollFileTest, QuestionFileWithoutEndIsTooLargeToRead) {
  const std::string too_large =
      "Cannot read VRAAG.DAT: " + Home() + "/VRAAG.DAT: more than 1048576 bytes";
  const struct {
    const char* what;
    // The functions return nothing because the ASSERT in one of them needs a void function; it
    // leaves only that function, not the test.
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
    // Removes the link of the first case, not what it points to; otherwise the next write would go
    // to /dev/zero.
    std::filesystem::remove(HostFile("POLL/VRAAG.DAT"));
    std::filesystem::remove(HostFile("POLL.LOG"));
    c.make();
    if (c.read) {
      // -1 is what RunUntilEnd gives when ReadPoll returns instead of ending the program. This
      // file is exactly 1048576 bytes long, so the bound itself is still allowed.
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
  // The copy is read whole before its scratch file is made, so a file over the bound never gets
  // that far.
  EXPECT_FALSE(FileThere("POLL/VRAAG.$B$"));
}

// Reading the question file while a call is open: the call is watched between the reads.
class PollReadInACall : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    // Must come before HomeDir is set, because it empties HomeDir too.
    ResetPoll();
    std::filesystem::create_directories(HostFile("POLL"));
    HomeDir = "C:\\POLL\\";
  }
};

TEST_F(PollReadInACall, HangUpDuringALongReadIsNoticed) {
  ASSERT_EQ(symlink("/dev/zero", HostFile("POLL/VRAAG.DAT").c_str()), 0);
  // The carrier is gone before the read begins. A read that did not watch the call would run to
  // the size bound and log "Cannot read"; the absence of that line shows that the hang-up ended
  // the run first.
  platform_.caller().carrier = false;
  EXPECT_EQ(RunUntilEnd(ReadPoll), 0);
  EXPECT_NE(Log().find("Carrier lost.\r\n"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("Cannot read"), std::string::npos) << Log();
}

}  // namespace
