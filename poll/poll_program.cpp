#include "poll/poll_program.h"

#include <array>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "base/runtime.h"
#include "door/bbs/node_presence.h"
#include "door/bbs/sysop_attach.h"
#include "door/bbs/user_flags.h"
#include "door/input/keyboard.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "door/records/activity_log.h"
#include "door/records/bbs_config.h"
#include "door/records/call_refusal.h"
#include "door/records/drop_file_kind.h"
#include "door/records/exit_info.h"
#include "door/wiring/door_run.h"
#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "poll/poll_file.h"
#include "poll/poll_home.h"
#include "util/files.h"
#include "util/text.h"

namespace {

// Character 240 of code page 437 is the triple bar, 196 the single horizontal line.
const ShortText kDefaultResultsTitle = "`A14:Resultaat tot nu toe:";
const ShortText kDefaultNodeActivity = "Beantwoord de Vorlap";
const ShortText kDefaultScreenTitle =
    "`G1,1:`A31:`E: "
    "\xF0"
    " Vorlap`A14:";
const ShortText kDefaultAnswerLabel = "Uw antwoord";
const ShortText kDefaultThanksTitle =
    "`A31:`E: "
    "\xF0"
    " Bedankt!`A15:";
const ShortText kDefaultContinuePrompt = "`A11:Toets `A12:ENTER`A11: om door te gaan: `A15:";
const ShortText kDefaultVoteNotSaved = "`A12:Uw stem kon niet worden opgeslagen.";
const ShortText kDefaultVotedAlready = "`A14:U heeft al gestemd.";
// The one line a caller gets when the door cannot serve the call (door/records/call_refusal.h).
const ShortText kDefaultNotAvailable = "The poll is not available right now.";

}  // namespace

BasicShortText<2> FlagText;
ShortText ResultsTitle = kDefaultResultsTitle;
ShortText NodeActivity = kDefaultNodeActivity;
ShortText ScreenTitle = kDefaultScreenTitle;
ShortText AnswerLabel = kDefaultAnswerLabel;
ShortText ThanksTitle = kDefaultThanksTitle;
ShortText ContinuePrompt = kDefaultContinuePrompt;
ShortText VoteNotSaved = kDefaultVoteNotSaved;
ShortText VotedAlready = kDefaultVotedAlready;
ShortText NotAvailable = kDefaultNotAvailable;
// One digit for each shown answer, refilled by ShowPollScreen; ten characters are enough for the
// ten slots.
BasicShortText<10> AllowedKeys;
std::uint16_t LastAnswerNumber = 0;

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kLogFileName = "VORLAP.LOG";

// VORLAP.LOG in the start directory, named so that it fits Config.RA's log field.
ShortText StartDirLog() {
  const std::size_t room = config::kLogFileName.capacity - kLogFileName.size();
  ShortText directory = StartDir;
  if (directory.size() > room) directory = dos::DosDirectoryOf(dos::HostPath(directory), room);
  return directory.empty() ? ShortText() : directory + kLogFileName;
}

// 79 single lines, not 80: a full row and its line end would leave an empty row behind.
const ShortText kSeparatorLine = "`A12:" + ShortText::Repeat(196, bios::kScreenColumns - 1);

// The screen texts in the order of VORLAP.STR's lines.
const std::array<ShortText*, 9> kOverridable = {&ResultsTitle, &NodeActivity, &ScreenTitle,
                                                &AnswerLabel,  &ThanksTitle,  &ContinuePrompt,
                                                &VoteNotSaved, &VotedAlready, &NotAvailable};

// One write call to standard output, flushed so that it is processed as one piece.
void Say(std::string_view text) {
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.flush();
}

void SayLine(std::string_view text) {
  std::string line(text);
  line += kLineEnd;
  Say(line);
}

void WriteBanner() {
  SayLine("Vorlap 1.0, a one-question poll door for RemoteAccess 2.x");
  SayLine("Written by the Vorlap developers");
  SayLine("");
}

bool LegalFlag(const BasicShortText<2>& flag) {
  // Letters A to D and digits 1 to 8. A one-character argument fails on the size, which is tested
  // before the characters are looked at.
  return flag.size() == 2 && flag[0] >= 'A' && flag[0] <= 'D' && flag[1] >= '1' && flag[1] <= '8';
}

BasicShortText<2> FlagTextOf(const char* argument) {
  // Only the first two characters count, so "a3xyz" is taken as A3.
  BasicShortText<2> flag(std::string_view(argument).substr(0, 2));
  if (!flag.empty()) flag[0] = UpCase437(flag[0]);
  return flag;
}

std::string AnswerPrompt() {
  std::string prompt = "`A11:";
  prompt += AnswerLabel.view();
  prompt += " [`A12:0`A11:..`A12:";
  // ShowPollScreen must have run first, as it sets this number: three answers give "[0..2]".
  prompt += NumberText(LastAnswerNumber).view();
  // The colour code is left open on purpose: the display-code interpreter holds it until the
  // output that follows completes or cancels it.
  prompt += "`A11:]: `A15";
  return prompt;
}

// The results screen, with a line about the vote below it when there is one.
void ShowResults(const ShortText* about_the_vote) {
  DoorClrScr();
  SayLine(ThanksTitle.view());
  ShowPollScreen(true);
  if (about_the_vote != nullptr) SayLine(about_the_vote->view());
}

[[noreturn]] void EndWithEnter() {
  Say(ContinuePrompt.view());
  // Any key but ENTER is passed over.
  ReadAllowedKey("\r");
  RemoveNodeActivity();
  runtime::Halt(0);
}

}  // namespace

void ReadTextOverrides(const ShortText& path) {
  // The file's first kPollFileLimit bytes are more than its lines can hold.
  PollTextFile file;
  if (ReadPollTextFile(path, kPollFileLimit, CallWatching::kNone, &file) ==
      PollFileRead::kCannotOpen) {
    return;
  }
  for (std::size_t i = 0; i < kOverridable.size() && i < file.lines.size(); ++i) {
    *kOverridable[i] = file.lines[i].text;
  }
}

void ShowPollScreen(bool results) {
  DoorGotoXY(1, 3);
  if (results) {
    SayLine(ResultsTitle.view());
  } else {
    for (std::size_t i = 0; i < ShownQuestionLines(Poll); ++i) {
      SayLine(("`A14:  " + Poll.questions[i].str()));
    }
    SayLine("");
  }
  SayLine(kSeparatorLine.view());
  SayLine("");

  // Starts over on each drawing; the results screen would otherwise add its digits to those of the
  // voting screen.
  AllowedKeys.clear();
  std::size_t shown = ShownAnswers(Poll);
  for (std::size_t i = 0; i < shown; ++i) {
    auto number = static_cast<std::int32_t>(i);
    std::string line;
    if (results) {
      line = "  `A12:";
      // Counts are set to the right in four columns, so 3 and 12 line up.
      line += PadLeft(NumberText(Poll.votes[i]), 4).view();
      line += "`A11:x`A14:  ";
    } else {
      line = "  `A11:[`A12:";
      line += PadLeft(NumberText(number), 2).view();
      line += "`A11:]`A14:  ";
    }
    line += Poll.answers[i].view();
    SayLine(line);
    // A single digit is enough, because i never exceeds 9.
    AllowedKeys += static_cast<std::uint8_t>('0' + i);
  }
  // With no answers, shown - 1 would wrap around to a huge number.
  LastAnswerNumber = static_cast<std::uint16_t>(shown > 0 ? shown - 1 : 0);

  SayLine("");
  SayLine(kSeparatorLine.view());
}

void RunPoll(int argc, const char* const* argv) {
  WriteBanner();
  if (argc < 2) {
    SayLine("Usage: Vorlap <FLAG>");
    SayLine(" F.e.: Vorlap A3");
    runtime::Halt(0);
  }
  FlagText = FlagTextOf(argv[1]);
  if (!LegalFlag(FlagText)) {
    SayLine(("Illegal FLAG " + FlagText).view());
    runtime::Halt(0);
  }
  const PollHome home = FindPollHome(true);
  HomeDir = home.dos;

  // Without a RemoteAccess configuration the log is the poll's own: in the home, or in the
  // start directory when there is no home to write it in.
  BuiltInLogFile = home.problem.empty() ? HomeDir + kLogFileName : StartDirLog();
  CallerRefusalText = NotAvailable;
  StartDoor();
  if (!home.problem.empty()) RefuseCall(home.problem);
  // From here on output reaches both screens, and a sysop may attach to them.
  OpenSysopAttach(HomeDir);
  ShortText overrides = HomeDir + "VORLAP.STR";
  if (FileExists(overrides)) ReadTextOverrides(overrides);
  CallerRefusalText = NotAvailable;
  WriteLog(kLogStarted);
  WriteNodeActivity(NodeActivity);
  ShowStatusPage(kStatusOff);

  ReadPoll();
  if (Poll.questions[0].empty()) {
    RefuseCall(PollFileHostPath() + " holds no question (a line that starts with \"?\")");
  }
  if (Poll.answers[0].empty()) {
    RefuseCall(PollFileHostPath() + " holds no answer (a line that starts with \"!\")");
  }
  // Without a RemoteAccess user record the flag goes back nowhere: the voter file marks.
  const bool own_voters = CallerDropFile() != DropFileKind::kRemoteAccess;
  const Voter voter = CallerVoter();
  if (own_voters && HasVotedAlready(voter)) {
    ShowResults(&VotedAlready);
    EndWithEnter();
  }

  DoorClrScr();
  Say(ScreenTitle.view());
  ShowPollScreen(false);
  Say(AnswerPrompt());
  std::uint8_t key = ReadAllowedKey(AllowedKeys);
  auto answer = static_cast<std::uint8_t>(TextValue(ShortText::Char(key)));

  AddVote(answer);
  switch (WritePoll(own_voters ? &voter : nullptr)) {
    case VoteStore::kStored: {
      static_assert(kCallerFlagSets == kFlagSets);
      std::array<std::uint8_t, kCallerFlagSets> flags = CallerFlags();
      ToggleUserFlags(flags, ShortText(FlagText));
      SetCallerFlags(flags);
      ShowResults(nullptr);
      break;
    }
    case VoteStore::kNotStored:
      ShowResults(&VoteNotSaved);
      break;
    case VoteStore::kVotedAlready:
      ShowResults(&VotedAlready);
      break;
    case VoteStore::kEndRun:
      DoorClrScr();
      SayLine(VoteNotSaved.view());
      runtime::Halt(0);
  }
  EndWithEnter();
}

void ResetPollProgram() {
  FlagText.clear();
  ResultsTitle = kDefaultResultsTitle;
  NodeActivity = kDefaultNodeActivity;
  ScreenTitle = kDefaultScreenTitle;
  AnswerLabel = kDefaultAnswerLabel;
  ThanksTitle = kDefaultThanksTitle;
  ContinuePrompt = kDefaultContinuePrompt;
  VoteNotSaved = kDefaultVoteNotSaved;
  VotedAlready = kDefaultVotedAlready;
  NotAvailable = kDefaultNotAvailable;
  AllowedKeys.clear();
  LastAnswerNumber = 0;
}
