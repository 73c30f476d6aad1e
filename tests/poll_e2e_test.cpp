// The vorlap program run as a BBS runs it: a BBS directory written by the stand-in, the door
// started in the node's directory with its flag argument, the caller on a socket through
// FOSSIL_COM1=raw:3, and no local terminal (the door runs in a session of its own).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "door/records/records.h"
#include "door/testing/door_fixture.h"
#include "platform/dos/dos.h"
#include "tests/bbs_standin.h"
#include "tests/door_process.h"
#include "tests/screen_text.h"

namespace {

using door_process::CallerLine;
using door_process::DoorOptions;
using door_process::DoorProcess;
using screen_text::Screen;

// Each test sets up a BBS with bbs_standin::WriteBbs, runs the built program in a process of its
// own through Start (a call) or Sysop (no call), and then judges it by what it leaves behind: exit
// code, bytes sent to the caller, standard output, question file, log and EXITINFO.BBS. The
// fixture holds the settings that tie these together. WriteBbs has to come before Start, which
// just points the program at the directories and writes no BBS files itself.
class PollProgramRun : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    dos::ReloadDriveMappings();
    settings_.system_dir = HostFile("RA");
    settings_.poll_dir = HostFile("POLL");
    settings_.speed = 38400;
    settings_.com_port = 1;
    // The starting counts 3, 5 and 0 are the base of the sums in the tests below: one vote for
    // answer 1 turns 5 Coffee into 6.
    settings_.questions = {"Tea or coffee?", "Pick one."};
    settings_.answers = {{3, "Tea"}, {5, "Coffee"}, {0, "Neither"}};
  }

  // Drive C: of the program is the fixture's temporary directory, so C:\RA and C:\POLL are the
  // directories that SetUp put in settings_. The result may be a process that did not start;
  // callers assert started() before they wait for output. It comes as a pointer so that a test can
  // keep many doors running in a vector.
  std::unique_ptr<DoorProcess> Start(const bbs_standin::BbsSettings& settings,
                                     const std::vector<std::string>& arguments,
                                     CallerLine line = CallerLine::kSocket) {
    DoorOptions options;
    options.program = std::string(VORLAP_BIN_DIR) + "/vorlap";
    options.directory = bbs_standin::DropDir(settings);
    options.arguments = arguments;
    options.environment = {"DOS_DRIVE_C=" + temp_dir_, "RA=C:\\RA", "VORLAP=C:\\POLL", "TERM=dumb"};
    options.line = line;
    return std::make_unique<DoorProcess>(options);
  }

  // DropDir gives a host path, but ReadFile takes one relative to temp_dir_, so the directory's
  // prefix is taken off first. The settings must be those the door was started with, as they
  // decide which node's directory is read.
  std::string ExitInfo(const bbs_standin::BbsSettings& settings) {
    std::filesystem::path dir = bbs_standin::DropDir(settings);
    std::filesystem::path file =
        (dir / "EXITINFO.BBS").lexically_relative(std::filesystem::path(temp_dir_));
    return ReadFile(file.string());
  }

  // One call: the caller picks answer 1 after keys that are no answer, then Enter.
  void CallVoteAndCheck(CallerLine line);

  // The program run as the sysop runs it, without a call: its exit code and standard output.
  std::pair<int, std::string> Sysop(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment = {}) {
    DoorOptions options;
    options.program = std::string(VORLAP_BIN_DIR) + "/vorlap";
    options.directory = temp_dir_;
    options.arguments = arguments;
    options.environment = {"DOS_DRIVE_C=" + temp_dir_, "VORLAP=C:\\POLL"};
    // The extra variables go after the fixed ones, so a test can add a locale without giving up
    // the drive mapping or the home.
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.line = CallerLine::kNone;
    DoorProcess program(options);
    // Finish runs before screen() is read, so the text returned is that of the ended program. A
    // program that did not start gives -1, which no test expects as an exit code.
    const int code = program.started() ? program.Finish() : -1;
    return {code, program.screen()};
  }

  // A test changes these before WriteBbs and passes the same object to Start and ExitInfo, so that
  // the files written, the door's directory and the file checked belong together.
  bbs_standin::BbsSettings settings_;
};

TEST_F(PollProgramRun, ArgumentMessagesReachTheLocalScreenAndEndWithZero) {
  bbs_standin::WriteBbs(settings_);
  // No argument gives the usage lines, and two flags outside the accepted range are refused. The
  // small e3 is reported as E3, so the argument is put in capitals before the message is made.
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{}, {"Usage: Vorlap <FLAG>", " F.e.: Vorlap A3"}},
      {{"A9"}, {"Illegal FLAG A9"}},
      {{"e3"}, {"Illegal FLAG E3"}},
  };
  for (const auto& [arguments, message] : cases) {
    auto door = Start(settings_, arguments);
    ASSERT_TRUE(door->started());
    EXPECT_EQ(door->Finish(), 0);
    // Without a local terminal the local screen's text is copied to standard output.
    const Screen local = Screen::OfLines(door->screen());
    EXPECT_TRUE(local.HasRows(message)) << local.Dump();
    EXPECT_EQ(door->to_caller(), "");
  }
  // One check after the loop covers the three runs, as the question file was written once before
  // them.
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"),
            bbs_standin::BuildPoll(settings_.questions, settings_.answers));
}

// --help and --version answer on standard output with exit code 0 and open no door: no
// terminal taken, nothing sent, no BBS file read or written.
TEST_F(PollProgramRun, HelpAndVersionPrintToStandardOutputWithoutOpeningTheDoor) {
  bbs_standin::WriteBbs(settings_);
  // The log is compared with its state before the runs, so even a start line added by one of the
  // options would fail the test.
  const std::string log_before = ReadFile("RA/RA.LOG");
  const std::pair<const char*, const char*> cases[] = {
      {"--help", "usage: vorlap FLAG"},
      {"--version", "Vorlap 1.0"},
  };
  for (const auto& [option, first_words] : cases) {
    SCOPED_TRACE(option);
    auto door = Start(settings_, {option});
    ASSERT_TRUE(door->started());
    EXPECT_EQ(door->Finish(), 0);
    EXPECT_TRUE(door->screen().starts_with(first_words)) << door->screen();
    // An option must not also be taken for a flag argument and refused as one.
    EXPECT_EQ(door->screen().find("Illegal FLAG"), std::string::npos) << door->screen();
    EXPECT_EQ(door->to_caller(), "");
    EXPECT_EQ(ReadFile("RA/RA.LOG"), log_before) << "the door was not opened";
  }
}

TEST_F(PollProgramRun, CallerVotesAndTheFlagAndTheFileAreUpdated) {
  for (bool on_pty : {false, true}) {
    SCOPED_TRACE(on_pty ? "caller on a pseudo-terminal" : "caller on a socket");
    // The second pass has to start from the same state as the first: flag A3 unset and the counts
    // back at 3, 5 and 0. Otherwise a flag found set would prove nothing about this call.
    settings_.user_flags = {};
    bbs_standin::WriteBbs(settings_);
    // Both passes make the same backup, so one left by the first would satisfy the check in the
    // second even if no backup was written.
    std::filesystem::remove(HostFile("POLL/VRAAG.$$$"));
    CallVoteAndCheck(on_pty ? CallerLine::kPty : CallerLine::kSocket);
  }
}

void PollProgramRun::CallVoteAndCheck(CallerLine line) {
  // Kept for the backup check at the end: VRAAG.$$$ must equal the question file as it was just
  // before this vote.
  const std::string before = ReadFile("POLL/VRAAG.DAT");
  auto door = Start(settings_, {"a3"}, line);
  ASSERT_TRUE(door->started());
  // These characters end the question prompt, so the question and its answers are already on the
  // caller's screen when it is examined.
  ASSERT_TRUE(door->WaitForCaller("]: ")) << door->to_caller();
  const Screen question = Screen::OfCaller(door->to_caller());
  // Byte C4 is the horizontal line of code page 437; the rule under the question is 79 of them
  // wide.
  EXPECT_TRUE(question.HasRows({"  Tea or coffee?", "  Pick one.", "", std::string(79, '\xC4')}))
      << question.Dump();
  EXPECT_TRUE(question.HasRows({"  [ 0]  Tea", "  [ 1]  Coffee", "  [ 2]  Neither"}))
      << question.Dump();
  EXPECT_EQ(question.BeforeCursor(), "Uw antwoord [0..2]: ") << question.Dump();
  // With answers 0 to 2, the 7 is out of range, x is no digit and Enter alone chooses nothing. The
  // 1 is taken without an Enter after it.
  door->TypeRemote("7x\r1");  // no answers: ignored
  ASSERT_TRUE(door->WaitForCaller("ENTER")) << door->to_caller();
  ASSERT_TRUE(door->WaitForCaller(": ")) << door->to_caller();
  // The results screen, after the thanks.
  const Screen results = Screen::OfCaller(door->to_caller());
  const int thanks = results.RowOf("Bedankt!");
  ASSERT_GE(thanks, 0) << results.Dump();
  EXPECT_GT(results.RowOf("Resultaat tot nu toe:"), thanks) << results.Dump();
  EXPECT_TRUE(results.HasRows({"     3x  Tea", "     6x  Coffee", "     0x  Neither"}))
      << results.Dump();
  door->TypeRemote("\r");
  EXPECT_EQ(door->Finish(), 0);

  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"),
            "? Tea or coffee?\r\n? Pick one.\r\n\r\n! 3 Tea\r\n! 6 Coffee\r\n! 0 Neither\r\n");
  EXPECT_EQ(ReadFile("POLL/VRAAG.$$$"), before);
  std::string exit_info = ExitInfo(settings_);
  // The size is asserted before the flag byte is indexed, so a missing or short file ends the
  // check here instead of reading past the string.
  ASSERT_EQ(exit_info.size(), exitinfo::kSize);
  // Flag 3 of group A is bit 2 of the first flag byte, 1 << (3 - 1) = 4. Comparing the whole byte
  // also shows that no other flag of group A was set. The cast keeps a signed char from giving a
  // negative number.
  EXPECT_EQ(static_cast<std::uint8_t>(exit_info[exitinfo::kFlags]), 4) << "flag A3 set";
  std::string log = ReadFile("RA/RA.LOG");
  EXPECT_NE(log.find("STARTED: Vorlap 1.0\r\n"), std::string::npos) << log;
}

TEST_F(PollProgramRun, EmptyPollEndsSilentlyAfterTheStartLine) {
  // A poll needs both parts: the first case has a question without answers, the second an answer
  // without a question. Neither may show the answer prompt.
  const std::pair<std::vector<std::string>, std::vector<bbs_standin::PollAnswer>> polls[] = {
      {{"A question"}, {}},
      {{}, {{1, "An answer"}}},
  };
  for (const auto& [questions, answers] : polls) {
    settings_.questions = questions;
    settings_.answers = answers;
    bbs_standin::WriteBbs(settings_);
    // Without this, the start line of the first case would satisfy the log check of the second.
    std::filesystem::remove(HostFile("RA/RA.LOG"));
    const std::string before = ReadFile("POLL/VRAAG.DAT");
    auto door = Start(settings_, {"A3"});
    ASSERT_TRUE(door->started());
    EXPECT_EQ(door->Finish(), 0);
    EXPECT_EQ(door->to_caller().find("Uw antwoord"), std::string::npos);
    EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), before);
    std::string log = ReadFile("RA/RA.LOG");
    EXPECT_NE(log.find("STARTED: Vorlap 1.0\r\n"), std::string::npos) << log;
    // An empty poll is a normal end, not an error to log, and the caller's flag stays clear.
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(static_cast<std::uint8_t>(ExitInfo(settings_)[exitinfo::kFlags]), 0);
  }
}

TEST_F(PollProgramRun, ReadOnlyBackupKeepsTheCountsAndTheFlag) {
  bbs_standin::WriteBbs(settings_);
  const std::string before = ReadFile("POLL/VRAAG.DAT");
  WriteFile("POLL/VRAAG.$$$", "kept");
  // Linux lets a read-only file be deleted when its directory is writable, so the refusal expected
  // below comes from the program keeping the DOS rule for read-only files. The permission is set
  // after WriteFile, which could not fill the file otherwise.
  std::filesystem::permissions(HostFile("POLL/VRAAG.$$$"), std::filesystem::perms::owner_read);
  auto door = Start(settings_, {"A3"});
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(door->WaitForCaller("]: ")) << door->to_caller();
  door->TypeRemote("0");
  EXPECT_EQ(door->Finish(), 0);
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), before);
  EXPECT_EQ(ReadFile("POLL/VRAAG.$$$"), "kept");
  EXPECT_NE(ReadFile("RA/RA.LOG").find("Cannot delete VRAAG.$$$: "), std::string::npos);
  EXPECT_NE(door->to_caller().find("Uw stem kon niet worden opgeslagen."), std::string::npos);
  // The flag goes with a stored vote; as this one was lost, the caller must not leave with it set.
  EXPECT_EQ(static_cast<std::uint8_t>(ExitInfo(settings_)[exitinfo::kFlags]), 0);
}

TEST_F(PollProgramRun, TwentyNodesVotingAtOnceAreAllCounted) {
  constexpr int kNodes = 20;
  std::vector<bbs_standin::BbsSettings> nodes;
  for (int n = 1; n <= kNodes; ++n) {
    bbs_standin::BbsSettings node = settings_;
    node.multi_line = true;
    node.node = static_cast<std::uint8_t>(n);
    node.node_dir = HostFile("NODE" + std::to_string(n));
    node.name = "Caller " + std::to_string(n);
    // Each node's settings name the other nineteen callers as on line, leaving out the node
    // itself.
    for (int other = 1; other <= kNodes; ++other) {
      if (other == n) continue;
      bbs_standin::OnLine caller;
      caller.node = static_cast<std::uint8_t>(other);
      caller.name = "Caller " + std::to_string(other);
      node.others.push_back(caller);
    }
    // Start gives every door VORLAP=C:\POLL whatever poll_dir says, so the nodes still share the
    // file written for node 1.
    if (n > 1) node.poll_dir.clear();  // one question file for all
    bbs_standin::WriteBbs(node);
    nodes.push_back(node);
  }
  std::vector<std::unique_ptr<DoorProcess>> doors;
  // The doors are all started before the first answer is typed, so the votes come while other
  // nodes have the same poll open.
  for (const auto& node : nodes) doors.push_back(Start(node, {"B2"}));
  std::array<int, 3> votes{};
  for (int n = 0; n < kNodes; ++n) {
    ASSERT_TRUE(doors[n]->WaitForCaller("Uw antwoord")) << "node " << n + 1;
    // Answers go round by node: 0 and 1 get seven votes each and 2 gets six.
    int answer = n % 3;
    ++votes[answer];
    doors[n]->TypeRemote(std::to_string(answer));
  }
  // Enter is held back until the last node has answered, so doors that have voted stay in their
  // call while others are still voting.
  for (int n = 0; n < kNodes; ++n) {
    ASSERT_TRUE(doors[n]->WaitForCaller("ENTER")) << "node " << n + 1;
    doors[n]->TypeRemote("\r");
  }
  for (int n = 0; n < kNodes; ++n) EXPECT_EQ(doors[n]->Finish(), 0) << "node " << n + 1;
  // The counts must be 3 + 7 = 10, 5 + 7 = 12 and 0 + 6 = 6. A node that wrote back counts read
  // before another node's vote would leave one of them too low.
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), "? Tea or coffee?\r\n? Pick one.\r\n\r\n! " +
                                            std::to_string(3 + votes[0]) + " Tea\r\n! " +
                                            std::to_string(5 + votes[1]) + " Coffee\r\n! " +
                                            std::to_string(votes[2]) + " Neither\r\n");
  for (const auto& node : nodes) {
    // Group B has the second flag byte, and its flag 2 is bit 1, value 2. The node number is cast
    // to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(static_cast<std::uint8_t>(ExitInfo(node)[exitinfo::kFlags + 1]), 2)
        << "flag B2 of node " << int(node.node);
  }
}

}  // namespace

namespace {

// Reads a file by its full host path, for files outside the temporary directory, byte for byte
// with line ends kept. A file that cannot be opened gives an empty string.
std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A home made by --init and named by --home as a Linux path: the call is in English only.
TEST_F(PollProgramRun, InitMakesAHomeWhoseCallIsInEnglish) {
  bbs_standin::WriteBbs(settings_);
  // The space in the name tests that the path stays one argument and that the command line --init
  // prints for the sysop puts it in quotes.
  const std::string home = HostFile("DOORS/VORLAP HOME");
  const auto [code, said] = Sysop({"--init", home});
  EXPECT_EQ(code, 0) << said;
  EXPECT_NE(said.find("vorlap --home '" + home + "' A3\n"), std::string::npos) << said;
  for (const char* name : {"VRAAG.DAT", "VORLAP.STR"}) {
    EXPECT_EQ(ReadFile(std::string("DOORS/VORLAP HOME/") + name),
              ReadHostFile(std::string(VORLAP_SOURCE_DIR) + "/packaging/" + name))
        << name;
  }

  // The environment still has VORLAP=C:\POLL, so this also shows that --home wins over it.
  auto door = Start(settings_, {"--home", home, "A3"});
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(door->WaitForCaller("]: ")) << door->to_caller();
  EXPECT_EQ(Screen::OfCaller(door->to_caller()).BeforeCursor(), "Your answer [0..4]: ");
  door->TypeRemote("1");
  ASSERT_TRUE(door->WaitForCaller("continue: ")) << door->to_caller();
  const Screen results = Screen::OfCaller(door->to_caller());
  EXPECT_GE(results.RowOf("Thank you!"), 0) << results.Dump();
  EXPECT_GE(results.RowOf("Results so far:"), 0) << results.Dump();
  EXPECT_GE(results.RowOf("Press ENTER to continue:"), 0) << results.Dump();
  door->TypeRemote("\r");
  EXPECT_EQ(door->Finish(), 0);
  // The whole call is searched for pieces of the Dutch texts, not just the last screen, so one
  // untranslated line anywhere fails.
  for (const char* dutch : {"Uw ", "Bedankt", "Resultaat", "Toets"}) {
    EXPECT_EQ(door->to_caller().find(dutch), std::string::npos) << dutch;
  }
  EXPECT_NE(ReadFile("DOORS/VORLAP HOME/VRAAG.DAT").find("\r\n! 1 An Amiga\r\n"),
            std::string::npos);
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"),
            bbs_standin::BuildPoll(settings_.questions, settings_.answers))
      << "VORLAP's home is not --home's";
}

// A UTF-8 question file with twelve answers and a line of 300 characters: the caller sees its
// characters in code page 437, and the vote changes one count and no other byte.
TEST_F(PollProgramRun, UtfEightQuestionFileWithMoreThanTenAnswersSurvivesAVote) {
  bbs_standin::WriteBbs(settings_);
  // The long line exceeds the 255 characters of a Pascal-style string, and the lines here end in
  // CR LF while the answers below end in LF alone. Both must come through the vote unchanged.
  std::string file = "? Préférez-vous le thé?\r\n; " + std::string(300, '-') + "\r\n";
  for (int i = 0; i < 12; ++i)
    file += "! " + std::to_string(i) + " Thé n° " + std::to_string(i) + "\n";
  WriteFile("POLL/VRAAG.DAT", file);
  auto door = Start(settings_, {"A3"});
  ASSERT_TRUE(door->started());
  ASSERT_TRUE(door->WaitForCaller("]: ")) << door->to_caller();
  const Screen question = Screen::OfCaller(door->to_caller());
  // Byte 82 is é in code page 437. The literal is split after the first one because the f that
  // follows is a hex digit and would become part of the escape.
  EXPECT_TRUE(
      question.HasRows({"  Pr\x82"
                        "f\x82rez-vous le th\x82?"}))
      << question.Dump();
  EXPECT_TRUE(question.HasRows({"  [ 9]  Th\x82 n\xF8 9"})) << question.Dump();
  door->TypeRemote("2");
  ASSERT_TRUE(door->WaitForCaller("ENTER")) << door->to_caller();
  door->TypeRemote("\r");
  EXPECT_EQ(door->Finish(), 0);
  std::string voted = file;
  // Three bytes are replaced, "! 2" by "! 3", and the answer's own text keeps its 2: the line
  // becomes "! 3 Thé n° 2".
  voted.replace(voted.find("! 2 Thé"), 3, "! 3");
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), voted);
}

// --results --json is JSON that says what VRAAG.DAT holds; --results shows the same for a
// terminal, with box characters on a UTF-8 one; --reset starts the poll anew.
TEST_F(PollProgramRun, ResultsShowTheFileAndResetStartsANewPoll) {
  // The quotes and the backslash need escapes in JSON, and é and byte 7F test other characters.
  // The blank answer ends the list: the 7 votes behind it are not shown or counted, which leaves 3
  // + 6 + 1 = 10 voters.
  WriteFile("POLL/VRAAG.DAT",
            "? Tea or \"coffee\"?\r\n? Pick one \\ any.\r\n\r\n! 3 Thé\r\n! 6 Café\r\n! 1 \x7F\r\n"
            "!  \r\n! 7 Behind an empty slot\r\n");
  const auto [code, json] = Sysop({"--results", "--json"});
  ASSERT_EQ(code, 0) << json;
  WriteFile("results.json", json);
  // A separate JSON parser reads the output, so wrong escapes fail here even if the text looks
  // right. The script prints plain lines that can be compared exactly.
  const std::string python =
      std::string(std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3") +
      " -c 'import json, sys; d = json.load(open(sys.argv[1], encoding=\"utf-8\")); "
      "print(d[\"question\"], d[\"voters\"]); "
      "[print(a[\"number\"], a[\"text\"], a[\"votes\"], a[\"percent\"]) for a in "
      "d[\"answers\"]]' " +
      HostFile("results.json") + " > " + HostFile("parsed.txt");
  ASSERT_EQ(std::system(python.c_str()), 0) << json;
  // Python prints the question as a list, which shows one backslash as two; the C++ literal
  // doubles them again to four.
  EXPECT_EQ(ReadFile("parsed.txt"),
            "['Tea or \"coffee\"?', 'Pick one \\\\ any.'] 10\n"
            "0 Thé 3 30.0\n1 Café 6 60.0\n2 \x7F 1 10.0\n")
      << json;

  // LC_ALL is emptied because a value inherited from the test's own environment would override
  // LANG.
  const auto [utf8_code, utf8] = Sysop({"--results"}, {"LANG=C.UTF-8", "LC_ALL="});
  EXPECT_EQ(utf8_code, 0);
  EXPECT_NE(utf8.find("  1  Café  6   60.0%  " +
                      [] {
                        // The block is several bytes in UTF-8, so std::string(18, c) cannot build
                        // the bar. A share of 60% gives 18 blocks, as on a scale of 30 for 100%.
                        std::string bar;
                        for (int i = 0; i < 18; ++i) bar += "█";
                        return bar;
                      }()),
            std::string::npos)
      << utf8;
  const auto [ascii_code, ascii] = Sysop({"--results"}, {"LANG=C", "LC_ALL="});
  EXPECT_EQ(ascii_code, 0);
  // Without UTF-8 the é becomes one question mark and the bar is made of # signs, with the same
  // length and columns.
  EXPECT_NE(ascii.find("  1  Caf?  6   60.0%  " + std::string(18, '#') + "\n"), std::string::npos)
      << ascii;
  EXPECT_NE(ascii.find("\n10 voters\n"), std::string::npos) << ascii;

  const std::string before = ReadFile("POLL/VRAAG.DAT");
  const auto [reset_code, reset] = Sysop({"--reset", "--home", HostFile("POLL")});
  EXPECT_EQ(reset_code, 0) << reset;
  // Reset also clears the 7 behind the blank slot, although --results leaves that answer out.
  // Texts, line ends and the blank line stay as they were.
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"),
            "? Tea or \"coffee\"?\r\n? Pick one \\ any.\r\n\r\n! 0 Thé\r\n! 0 Café\r\n! 0 \x7F\r\n"
            "!  \r\n! 0 Behind an empty slot\r\n");
  EXPECT_EQ(ReadFile("POLL/VRAAG.$$$"), before);
  // A home without a question file must give exit code 1 and a message, not an empty result.
  const auto [missing_code, missing] = Sysop({"--results", "--home", HostFile("NOWHERE")});
  EXPECT_EQ(missing_code, 1) << missing;
  EXPECT_NE(missing.find("vorlap: cannot read "), std::string::npos) << missing;
}

}  // namespace
