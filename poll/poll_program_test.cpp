#include "poll/poll_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "door/records/drop_file_kind.h"
#include "door/records/drop_files.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/wiring/door_run.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "poll/poll_file.h"
#include "poll/poll_home.h"
#include "poll/poll_lock.h"
#include "poll/testing/poll_fixture.h"
#include "tests/bbs_standin.h"
#include "tests/screen_text.h"
#include "util/files.h"
#include "util/multitasker.h"

namespace {

// The display code, 79 bytes C4 (the horizontal line of code page 437) and the line end, exactly
// as ShowPollScreen has to write them.
const std::string kSeparator = "`A12:" + std::string(79, '\xC4') + "\r\n";

// Collects what the program writes to standard output.
class CapturedOutput {
 public:
  // Depends on the order of the members: text_ is declared before old_, so its buffer exists by
  // the time this initializer hands it to std::cout.
  CapturedOutput() : old_(std::cout.rdbuf(text_.rdbuf())) {}
  // The old buffer goes back before text_ is destroyed, so std::cout never points at a buffer that
  // is gone. Captures that nest must therefore end in reverse order, as scopes do.
  ~CapturedOutput() { std::cout.rdbuf(old_); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  std::string str() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

// Runs the program, or one of its functions, with no caller on the line. VORLAP names C:\POLL, so
// a run finds a home there unless a test changes the variable.
class PollProgramTest : public PollFixture {
 protected:
  void SetUp() override {
    PollFixture::SetUp();
    setenv("VORLAP", "C:\\POLL", 1);
    std::filesystem::create_directories(HostFile("POLL"));
  }
  void TearDown() override {
    // Environment variables outlive a test within the process; left set, VORLAP would name a home
    // for a later test that expects none.
    unsetenv("VORLAP");
    PollFixture::TearDown();
  }

  // Runs the program with the arguments; returns its exit code and keeps its output.
  int Run(const std::vector<std::string>& arguments) {
    // argv[0] is supplied here, so arguments[0] becomes argv[1], the flag. The pointers lead into
    // the strings of arguments, which outlive the run. No null pointer closes the list; argc alone
    // bounds it.
    std::vector<const char*> argv = {"VORLAP.EXE"};
    for (const auto& a : arguments) argv.push_back(a.c_str());
    CapturedOutput output;
    // RunPoll never returns, so RunUntilEnd is what brings control and the exit code back. The
    // text must be fetched afterwards, while the capture is still alive.
    int code = RunUntilEnd([&] { RunPoll(static_cast<int>(argv.size()), argv.data()); });
    output_ = output.str();
    return code;
  }

  // Builds the poll from an empty PollData, so nothing of an earlier one stays. Empty texts take
  // up a slot like the others, which lets a test place text behind the first empty one. The lists
  // must fit the slots of PollData.
  static void SetPoll(const std::vector<std::string>& questions,
                      const std::vector<std::pair<std::int32_t, std::string>>& answers) {
    Poll = PollData{};
    for (const auto& q : questions) Poll.questions[Poll.question_slots++] = ShortText(q);
    for (const auto& [votes, text] : answers) {
      Poll.votes[Poll.answer_slots] = votes;
      Poll.answers[Poll.answer_slots++] = ShortText(text);
    }
  }

  // No door run is open here, so the display codes arrive in the text unchanged. The call also
  // leaves AllowedKeys and LastAnswerNumber set for the checks that follow it.
  static std::string Screen(bool results) {
    CapturedOutput output;
    ShowPollScreen(results);
    return output.str();
  }

  std::string output_;
};

const std::string kBanner =
    "Vorlap 1.0, a one-question poll door for RemoteAccess 2.x\r\n"
    "Written by the Vorlap developers\r\n\r\n";

// The argument is cut to two characters and upper-cased before it is judged: a9x is refused as A9,
// while A3X passes as A3. A refusal still ends with exit code 0.
TEST_F(PollProgramTest, ArgumentIsCheckedBeforeTheDoorRunOpens) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // after the banner; empty when the flag is accepted
    std::string flag;
  };
  // No argument brings the usage text, but an empty one is an illegal flag. Byte 84 is a small a
  // with umlaut in code page 437 and must come back as its capital, 8E. The literals are split
  // after the hex escape because the digit 3 would otherwise be read as part of it.
  const Case cases[] = {
      {{}, "Usage: Vorlap <FLAG>\r\n F.e.: Vorlap A3\r\n", ""},
      {{"A9"}, "Illegal FLAG A9\r\n", "A9"},
      {{"E3"}, "Illegal FLAG E3\r\n", "E3"},
      {{"33"}, "Illegal FLAG 33\r\n", "33"},
      {{"A"}, "Illegal FLAG A\r\n", "A"},
      {{"a9x"}, "Illegal FLAG A9\r\n", "A9"},
      {{"\x84"
        "3"},
       "Illegal FLAG \x8E"
       "3\r\n",
       "\x8E"
       "3"},
      {{""}, "Illegal FLAG \r\n", ""},
      {{"a3"}, "", "A3"},
      {{"A3X", "B4"}, "", "A3"},
      {{"d8"}, "", "D8"},
  };
  for (const auto& c : cases) {
    // Without the reset FlagText would keep the flag of the case before.
    ResetPollState();
    std::string label = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(Run(c.arguments), 0) << label;
    EXPECT_EQ(output_.substr(0, kBanner.size()), kBanner) << label;
    if (c.message.empty()) {
      EXPECT_EQ(output_.find("Illegal FLAG"), std::string::npos) << label;
      EXPECT_EQ(output_.find("Usage"), std::string::npos) << label;
    } else {
      // A refused flag is compared with the whole output, which proves that the run stopped right
      // after the message. For an accepted one just the banner and the absence of both messages
      // are checked, since the run goes on from there.
      EXPECT_EQ(output_, kBanner + c.message) << label;
    }
    // FlagText is set even when the flag is refused; the message is built from the same two
    // characters.
    EXPECT_EQ(FlagText, c.flag) << label;
  }
}

// The order is --home, then VORLAP, then the program's directory if it holds VRAAG.DAT, then the
// package's home. A home that is named but missing is a problem in itself: the search does not go
// on, although DOORS would have served.
TEST_F(PollProgramTest, HomeComesFromTheOptionVorlapTheProgramsDirectoryOrThePackage) {
  const std::string poll = HostFile("POLL");
  const std::string linux_home = HostFile("srv/vorlap");
  const std::string doors = HostFile("DOORS");
  const std::string package = HostFile("var/lib/vorlap");
  // The part below the temporary directory alone has 100 + 1 + 99 = 200 characters, too many for a
  // DOS path in the log field.
  const std::string long_home = HostFile(std::string(100, 'a') + "/" + std::string(99, 'b'));
  for (const std::string& dir : {linux_home, doors, long_home}) {
    std::filesystem::create_directories(dir);
  }
  // DOORS gets a question file and POLL gets none, so the cases choose with program_dir whether
  // the search stops at the program's directory.
  WriteFile("DOORS/VRAAG.DAT", "? Q\r\n! A\r\n");
  const struct {
    const char* what;
    std::string option;  // --home
    std::string vorlap;  // "" unset
    std::string program_dir;
    bool package_there;
    std::string host;  // "" none
    std::string dos;
    std::string problem;
  } cases[] = {
      {"VORLAP as a DOS path", "", "C:\\POLL", doors, true, poll, "C:\\POLL\\", ""},
      {"VORLAP as a Linux path", "", linux_home, doors, true, linux_home, "", ""},
      {"--home wins over VORLAP", linux_home, "C:\\POLL", doors, true, linux_home, "", ""},
      {"the program's directory with VRAAG.DAT", "", "", doors, true, doors, "", ""},
      {"the package's home", "", "", poll, true, package, "", ""},
      {"none", "", "", poll, false, "", "",
       "no home: neither --home nor VORLAP names one, " + poll + " holds no VRAAG.DAT, and " +
           package + ": No such file or directory"},
      {"a named home that is not there", "", HostFile("gone"), doors, true, "", "",
       "no home: " + HostFile("gone") + " (VORLAP=" + HostFile("gone") +
           "): No such file or directory"},
      // Too long for Config.RA's log field behind it: a drive of its own.
      {"a home of 200 characters", "", long_home, doors, true, long_home, "Z:\\", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetPollState();
    // The case "none" comes right after one that created the package's home and needs it gone
    // again.
    std::filesystem::remove_all(HostFile("var"));
    if (c.package_there) std::filesystem::create_directories(package);
    SetPackageHome(package);
    SetHomeOption(c.option);
    if (c.vorlap.empty()) {
      // Removes the variable instead of setting it to an empty text, so the case covers a VORLAP
      // that does not exist.
      unsetenv("VORLAP");
    } else {
      setenv("VORLAP", c.vorlap.c_str(), 1);
    }
    // Takes the path of the program file, not of its directory. The test makes no such file, since
    // the directory is what counts.
    dos::SetProgramHostPath(c.program_dir + "/vorlap");
    const PollHome home = FindPollHome(true);
    EXPECT_EQ(home.problem, c.problem);
    // With a problem there is no home to compare.
    if (c.host.empty()) continue;
    // The host path comes back canonical, so the expected one is made canonical too; a symbolic
    // link on the way to the temporary directory then makes no difference.
    EXPECT_EQ(home.host, std::filesystem::canonical(c.host).string());
    if (!c.dos.empty()) {
      EXPECT_EQ(home.dos, ShortText(c.dos));
    }
    // The DOS name has to lead back to the same host file. home.dos ends in a backslash and
    // home.host has no slash at its end, so one is added on the host side alone.
    EXPECT_EQ(dos::HostPath(home.dos + "VRAAG.DAT"), home.host + "/VRAAG.DAT");
    // The log behind the home fits Config.RA's field, so it is never cut.
    EXPECT_LE(home.dos.size() + 10, config::kLogFileName.capacity);
  }
}

TEST_F(PollProgramTest, AHomeTheDoorCannotWriteInIsSaid) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes in any directory";
  const std::string home = HostFile("POLL");
  // Reading and entering stay allowed, so the home is found and it is the test for writing that
  // fails.
  chmod(home.c_str(), 0555);
  const PollHome found = FindPollHome(true);
  chmod(home.c_str(), 0755);
  EXPECT_EQ(found.problem, "the home " + std::filesystem::canonical(home).string() +
                               " is not writable: Permission denied");
  EXPECT_EQ(FindPollHome(false).problem, "") << "a view only reads there";
}

// The first empty text ends a list, whatever stands behind it. Here slot 2 of the questions and
// slot 3 of the answers are empty, so two lines and three answers are shown, the keys are 012 and
// the last number is 2, although Hidden has 9 votes.
TEST_F(PollProgramTest, QuestionScreenNumbersTheAnswersUpToTheFirstEmptyOne) {
  SetPoll({"Which colour?", "Pick one.", "", "hidden"},
          {{3, "Red"}, {0, "Green"}, {12, "Blue"}, {0, ""}, {9, "Hidden"}});
  EXPECT_EQ(Screen(false), "`A14:  Which colour?\r\n`A14:  Pick one.\r\n\r\n" + kSeparator +
                               "\r\n"
                               "  `A11:[`A12: 0`A11:]`A14:  Red\r\n"
                               "  `A11:[`A12: 1`A11:]`A14:  Green\r\n"
                               "  `A11:[`A12: 2`A11:]`A14:  Blue\r\n"
                               "\r\n" +
                               kSeparator);
  EXPECT_EQ(AllowedKeys, "012");
  EXPECT_EQ(LastAnswerNumber, 2);
}

// Counts are right-aligned in four columns: 3 gets three blanks in front. A longer count such as
// 123456 is shown whole and pushes its text to the right.
TEST_F(PollProgramTest, ResultsScreenShowsTheCountsRightAligned) {
  SetPoll({"Which colour?"}, {{3, "Red"}, {0, "Green"}, {123456, "Blue"}});
  EXPECT_EQ(Screen(true), "`A14:Resultaat tot nu toe:\r\n" + kSeparator +
                              "\r\n"
                              "  `A12:   3`A11:x`A14:  Red\r\n"
                              "  `A12:   0`A11:x`A14:  Green\r\n"
                              "  `A12:123456`A11:x`A14:  Blue\r\n"
                              "\r\n" +
                              kSeparator);
  ResultsTitle = "";
  EXPECT_EQ(Screen(true).substr(0, 2), "\r\n") << "an empty heading still ends its line";
}

// Numbers start at 0, so one answer gives the key 0 and ten give 0 to 9, each still a single key.
// The second screen must replace the keys of the first, not add to them.
TEST_F(PollProgramTest, AllowedKeysFollowTheNumberOfAnswers) {
  SetPoll({"Q"}, {{0, "Only"}});
  Screen(false);
  EXPECT_EQ(AllowedKeys, "0");
  EXPECT_EQ(LastAnswerNumber, 0);
  std::vector<std::pair<std::int32_t, std::string>> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({i, "A" + std::to_string(i)});
  SetPoll({"Q"}, ten);
  Screen(false);
  EXPECT_EQ(AllowedKeys, "0123456789");
  EXPECT_EQ(LastAnswerNumber, 9);
}

TEST_F(PollProgramTest, OverrideFileReplacesTheFirstTextsOnly) {
  // Three lines: an empty one, a plain one and one of 300 characters, of which 255 are kept.
  WriteFile("POLL/VORLAP.STR", "\r\nNode text\r\n" + std::string(300, 'T') + "\r\n");
  ReadTextOverrides("C:\\POLL\\VORLAP.STR");
  EXPECT_EQ(ResultsTitle, "");
  EXPECT_EQ(NodeActivity, "Node text");
  EXPECT_EQ(ScreenTitle, std::string(255, 'T'));
  EXPECT_EQ(AnswerLabel, "Uw antwoord");
  EXPECT_EQ(ThanksTitle,
            "`A31:`E: "
            "\xF0"
            " Bedankt!`A15:");
  EXPECT_EQ(ContinuePrompt, "`A11:Toets `A12:ENTER`A11: om door te gaan: `A15:");

  ResetPollState();
  // Lines may end in LF alone, and the last one needs no line end.
  WriteFile("POLL/VORLAP.STR", "1\n2\n3\n4\n5\n6\n7\n8\n9");
  ReadTextOverrides("C:\\POLL\\VORLAP.STR");
  EXPECT_EQ(ResultsTitle, "1");
  EXPECT_EQ(ContinuePrompt, "6");
  EXPECT_EQ(VoteNotSaved, "7");
  EXPECT_EQ(VotedAlready, "8");

  // A UTF-8 file is read as code page 437, as the question file is.
  ResetPollState();
  // The literals are UTF-8 in the file: the accented e is C3 A9 and must become the single byte
  // 82, and the sign before Vorlap is E2 89 A1 and must become F0.
  WriteFile("POLL/VORLAP.STR", "`A14:Résultats\r\nx\r\n`A31: ≡ Vorlap\r\n");
  ReadTextOverrides("C:\\POLL\\VORLAP.STR");
  EXPECT_EQ(ResultsTitle, "`A14:R\x82sultats");
  EXPECT_EQ(ScreenTitle, "`A31: \xF0 Vorlap");

  // ScreenTitle was replaced just above, so the defaults must be back before a missing file can be
  // seen to change nothing.
  ResetPollState();
  ReadTextOverrides("C:\\POLL\\MISSING.STR");
  EXPECT_EQ(ScreenTitle,
            "`G1,1:`A31:`E: "
            "\xF0"
            " Vorlap`A14:");
}

// ---------------------------------------------------------------------------------------
// The whole program in this process: a single-line RemoteAccess BBS in C:\RA from the BBS
// stand-in, the poll in C:\POLL, a remote caller on the scripted port who types keys.

class PollRunTest : public PollFixture {
 protected:
  void SetUp() override {
    PollFixture::SetUp();
    // Without a local terminal the local console copies its text to standard output.
    real_cout_ = std::cout.rdbuf(local_copy_.rdbuf());
    setenv("RA", "C:\\RA", 1);
    setenv("VORLAP", "C:\\POLL", 1);
    // The program stands in DOORS, apart from both the BBS and the poll, so the home has to come
    // from VORLAP.
    dos::SetProgramHostPath(HostFile("DOORS/VORLAP.EXE"));
    settings_.system_dir = HostFile("RA");
    settings_.poll_dir = HostFile("POLL");
    settings_.speed = 38400;
    settings_.com_port = 1;
    settings_.user_record_number = 17;
    settings_.questions = {"Tea or coffee?"};
    settings_.answers = {{3, "Tea"}, {5, "Coffee"}};
    bbs_standin::WriteBbs(settings_);
    poll_ = ReadFile("POLL/VRAAG.DAT");
    // The virtual clock starts at a fixed moment, so the caller's time does not depend on how fast
    // the machine runs the test.
    platform_.virtual_clock().Set(2026, 12, 22, 13, 45, 0);
  }
  void TearDown() override {
    // A test's idle hook refers to its local variables and must not be called once they are gone.
    platform_.on_idle = nullptr;
    unsetenv("RA");
    unsetenv("VORLAP");
    dos::SetProgramHostPath("");
    ResetPollState();  // the standard streams as they were before the program started
    // Has to follow the reset. The program started with local_copy_ behind std::cout, so a reset
    // after this line could put that buffer back just before the fixture destroys it.
    std::cout.rdbuf(real_cout_);
    PollFixture::TearDown();
  }

  // One call of a fresh program by the caller of the settings, who types keys; its exit code.
  // The BBS hands over a new caller record; the poll's files stay as they are.
  int Call(const std::string& keys, DropFileKind kind = DropFileKind::kRemoteAccess) {
    EXPECT_EQ(chdir(temp_dir_.c_str()), 0);
    // A new port drops the text sent, the keys left over and a lost carrier of the call before;
    // Sent() therefore covers the latest call alone.
    platform_.caller() = testing_platform::ScriptedFossil{};
    platform_.caller().named_ports = {0};  // FOSSIL_COM1, for the drop files' COM1
    platform_.keys().keys.clear();
    ResetPollState();
    // Rebuilt from settings_ for each call, so a flag toggled by an earlier call is gone. This is
    // why a test can let the same caller vote twice on the RemoteAccess path.
    bbs_standin::WriteHostFile(HostFile("RA/EXITINFO.BBS"),
                               bbs_standin::Bytes(bbs_standin::BuildExitInfo(settings_)));
    EXPECT_EQ(chdir(bbs_standin::DropDir(settings_).c_str()), 0);
    DetectMultitasker();
    StartKitModules();
    // Another BBS's drop file for the same caller, named as the command line names it.
    if (kind != DropFileKind::kRemoteAccess) {
      // EXITINFO.BBS has been written for these kinds too; the file named here is the one the run
      // has to follow. Name and contents are chosen by the same order of tests, with DORINFO1.DEF
      // for the remaining kind.
      const std::string drop_file =
          HostFile(kind == DropFileKind::kDoor32    ? "DROP/door32.sys"
                   : kind == DropFileKind::kDoorSys ? "DROP/DOOR.SYS"
                                                    : "DROP/DORINFO1.DEF");
      bbs_standin::WriteHostFile(
          drop_file, kind == DropFileKind::kDoor32    ? bbs_standin::BuildDoor32Sys(settings_, 2, 5)
                     : kind == DropFileKind::kDoorSys ? bbs_standin::BuildDoorSys(settings_)
                                                      : bbs_standin::BuildDorInfo(settings_));
      SetDropFilePath(drop_file);
    }
    // The keys are queued before the program starts and wait in the port until it reads them.
    // "1\r" thus answers the question and then the Enter prompt.
    platform_.caller().Send(keys);
    return RunUntilEnd([] {
      const char* argv[] = {"VORLAP.EXE", "A3"};
      RunPoll(2, argv);
    });
  }

  std::string Sent() { return platform_.caller().sent; }
  std::string Log() const { return ReadFile("RA/RA.LOG"); }
  // Reads the first flag byte from the record on disk. The cast matters because char may be
  // signed, which would turn a byte above 7F into a negative number.
  std::uint8_t FlagsWrittenBack() const {
    return static_cast<std::uint8_t>(ReadFile("RA/EXITINFO.BBS")[exitinfo::kFlags]);
  }
  // The tests take kStatusOff in this byte as the sign that the run closed properly and wrote the
  // record back.
  std::uint8_t StatusPageWrittenBack() const {
    return static_cast<std::uint8_t>(ReadFile("RA/EXITINFO.BBS")[exitinfo::kStatusPage]);
  }
  static bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
  }

  bbs_standin::BbsSettings settings_;
  std::string poll_;
  std::ostringstream local_copy_;
  std::streambuf* real_cout_ = nullptr;
};

// Bit 2 of the flag byte: A1 is 01, A2 is 02 and A3 is 04.
constexpr std::uint8_t kFlagA3 = 0x04;
const std::string kNotSaved = "Uw stem kon niet worden opgeslagen.";
const std::string kVotedAlready = "U heeft al gestemd.";
// The piece of the default prompt between two display codes. A longer piece would have a colour
// change inside it and would not be found in the bytes sent.
const std::string kEnterPrompt = "om door te gaan: ";

// Three ends of a vote: stored, not stored with the results still shown, and a failure that ends
// the run at once. The flag byte has to agree with the question file in each of them.
TEST_F(PollRunTest, TheFlagIsFlippedOnlyForAStoredVote) {
  const struct {
    const char* what;
    const char* blocked;  // a directory in the way of this file
    bool read_only_backup;
    const char* logged;  // "" for a stored vote
    bool results;        // the results and the Enter prompt are shown
  } cases[] = {
      {"stored", nullptr, false, "", true},
      {"the new VRAAG.DAT cannot be written", "POLL/VRAAG.$N$", false,
       "ERROR: Cannot write VRAAG.DAT: VRAAG.$N$ not written, error 80 (File exists) (home ", true},
      {"a read-only VRAAG.$$$ ends the run", nullptr, true, "Cannot delete VRAAG.$$$: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The stored case changes a count, so the file is put back before each call; the log is
    // removed so that a line found in it comes from this call.
    WriteFile("POLL/VRAAG.DAT", poll_);
    std::filesystem::remove(HostFile("RA/RA.LOG"));
    // A directory cannot be cleared away as a left-over scratch file can, so creating the new file
    // fails.
    if (c.blocked != nullptr) std::filesystem::create_directory(HostFile(c.blocked));
    if (c.read_only_backup) {
      WriteFile("POLL/VRAAG.$$$", "kept");
      // Without write permission the DOS layer refuses the delete, as DOS does for a read-only
      // file.
      std::filesystem::permissions(HostFile("POLL/VRAAG.$$$"), std::filesystem::perms::owner_read);
    }
    EXPECT_EQ(Call("1\r"), 0);
    const bool stored = *c.logged == '\0';
    EXPECT_EQ(FlagsWrittenBack(), stored ? kFlagA3 : 0);
    EXPECT_EQ(ReadFile("POLL/VRAAG.DAT") == poll_, !stored);
    // The caller is told even in the case that ends without results or Enter prompt.
    EXPECT_EQ(Has(Sent(), kNotSaved), !stored);
    EXPECT_EQ(Has(Sent(), kEnterPrompt), c.results);
    EXPECT_EQ(Has(Sent(), "Bedankt!"), c.results);
    if (!stored) {
      EXPECT_TRUE(Has(Log(), c.logged)) << Log();
    }
    EXPECT_EQ(StatusPageWrittenBack(), kStatusOff) << "the record is written back";
    // The obstacles go again, or the next case would fail for the reason of this one.
    if (c.blocked != nullptr) std::filesystem::remove(HostFile(c.blocked));
    if (c.read_only_backup) {
      std::filesystem::permissions(HostFile("POLL/VRAAG.$$$"), std::filesystem::perms::owner_all);
      std::filesystem::remove(HostFile("POLL/VRAAG.$$$"));
    }
  }
}

// Another node keeps the lock for the whole call, so the vote can never be stored. Whatever ends
// the wait, the run must leave the question file and the flag alone and still write the record
// back.
TEST_F(PollRunTest, TheWaitForAHeldLockEndsAsTheKeyWaitDoes) {
  const struct {
    const char* what;
    std::function<void(testing_platform::TestPlatform&)> act;
    const char* logged;  // a line of the log
  } cases[] = {
      {"carrier lost", [](auto& p) { p.caller().carrier = false; }, "Carrier lost.\r\n"},
      {"the sysop's Alt-Q", [](auto& p) { p.keys().PushExtended(16); }, "STARTED: Vorlap 1.0"},
      {"SIGTERM",
       [](auto&) { platform::DeliverHostEvent(platform::HostEvent::kTerminateRequested); },
       "STARTED: Vorlap 1.0"},
      {"the caller's time used up", [](auto& p) { p.virtual_clock().AdvanceMilliseconds(61'000); },
       "STARTED: Vorlap 1.0"},
  };
  // One minute, so that the 61,000 milliseconds of the last case go past the limit.
  settings_.time_limit = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(HostFile("RA/RA.LOG"));
    // A handle of its own in the same process; the door meets its lock just as it would that of
    // another node.
    dos::Handle other_node;
    ASSERT_EQ(dos::OpenLockFile("C:\\POLL\\VRAAG.LCK", &other_node), dos::kOk);
    ASSERT_EQ(dos::LockWholeFile(other_node), dos::kOk);
    // Ten idle passes after the caller's answer was taken, the door waits for the lock.
    int passes_after_answer = 0;
    // Passes made while the answer is still unread do not count. The event is set off once, at
    // exactly the tenth pass after it.
    platform_.on_idle = [&] {
      if (!platform_.caller().incoming.empty()) return;
      if (++passes_after_answer == 10) c.act(platform_);
    };
    // No Enter follows the answer, because the results and their prompt are never reached.
    EXPECT_EQ(Call("1"), 0);
    platform_.on_idle = nullptr;
    dos::Close(other_node);
    // At least 10 passes show that the event took place; fewer than kPollLockPatience show that it
    // ended the wait, not the door's own patience.
    EXPECT_GE(passes_after_answer, 10);
    EXPECT_LT(passes_after_answer, static_cast<int>(kPollLockPatience));
    EXPECT_TRUE(Has(Log(), c.logged)) << Log();
    // Giving up because the call ended must not be logged as a failed write.
    EXPECT_FALSE(Has(Log(), "Cannot write")) << Log();
    EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), poll_);
    EXPECT_EQ(FlagsWrittenBack(), 0);
    EXPECT_EQ(StatusPageWrittenBack(), kStatusOff) << "the record is written back";
    EXPECT_FALSE(Has(Sent(), "Bedankt!"));
  }
}

// Key 1 is the second answer, so Coffee goes from 5 to 6. The mark is a line in VRAAG.VOT with the
// caller's record number and name, and it has to stop the second call.
TEST_F(PollRunTest, ACallerWithoutARemoteAccessRecordVotesOnce) {
  ASSERT_EQ(Call("1\r", DropFileKind::kDoor32), 0);
  EXPECT_TRUE(Has(Sent(), "Uw antwoord"));
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), "? Tea or coffee?\r\n\r\n! 3 Tea\r\n! 6 Coffee\r\n");
  EXPECT_TRUE(Has(ReadFile("POLL/VRAAG.VOT"), "\r\n= 17 John Doe\r\n"));

  // The second call shows the results, says so and waits for Enter; the answer key is not
  // asked for.
  ASSERT_EQ(Call("0\r", DropFileKind::kDoor32), 0);
  EXPECT_FALSE(Has(Sent(), "Uw antwoord"));
  EXPECT_TRUE(Has(Sent(), "Bedankt!"));
  // The bytes sent are played onto a screen, so the checks see rows as the caller does. Below the
  // last answer come an empty row and the separator, which puts the message three rows down.
  const screen_text::Screen results = screen_text::Screen::OfCaller(Sent());
  EXPECT_TRUE(results.HasRows({"     3x  Tea", "     6x  Coffee"})) << results.Dump();
  // Below the closing separator line.
  EXPECT_EQ(results.RowOf(kVotedAlready), results.RowOf("     6x  Coffee") + 3) << results.Dump();
  EXPECT_TRUE(Has(Sent(), kVotedAlready));
  EXPECT_TRUE(Has(Sent(), kEnterPrompt));
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), "? Tea or coffee?\r\n\r\n! 3 Tea\r\n! 6 Coffee\r\n");

  // Someone else votes; on the RemoteAccess path the flag is the mark and the BBS decides.
  settings_.name = "Jane Roe";
  settings_.user_record_number = 23;
  // Three votes for Tea, 3 + 3 = 6: one through DORINFO1.DEF and two with a RemoteAccess record.
  // The last is not refused because Call hands over a new record with the flag clear.
  ASSERT_EQ(Call("0\r", DropFileKind::kDorInfo), 0);
  ASSERT_EQ(Call("0\r"), 0);
  ASSERT_EQ(Call("0\r"), 0);
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), "? Tea or coffee?\r\n\r\n! 6 Tea\r\n! 6 Coffee\r\n");
  EXPECT_FALSE(Has(ReadFile("RA/RA.LOG"), "ERROR"));
}

}  // namespace
