#include "door/console/external_program.h"

#include <string>

#include "base/runtime.h"
#include "door/input/call_watch.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/records/run_state.h"
#include "door/serial/fossil_link.h"
#include "platform/dos/dos.h"
#include "util/text.h"

namespace {

constexpr std::uint8_t kSwitchMark = '*';
constexpr std::uint8_t kBlank = ' ';
constexpr std::string_view kSwitchLetters = "!#01ABCDFGHLMNPRTU";
constexpr std::string_view kDosShell = "*C";
constexpr std::string_view kDosShellWithSwitch = "*C*M";

// ---- Switches ----

ShortText CallerName() {
  return ExitInfoRecord.Text(exitinfo::kName);
}

// The user name up to its first blank, or the whole name without one.
ShortText FirstName() {
  const ShortText name = CallerName();
  const std::size_t blank = name.Find(kBlank);
  return blank == ShortText::npos ? name : name.Sub(0, blank);
}

// The user name after its first blank, or the whole name without one.
ShortText LastName() {
  ShortText name = CallerName();
  const std::size_t blank = name.Find(kBlank);
  if (blank != ShortText::npos) name.Erase(0, blank + 1);
  return name;
}

// The text a switch letter (upper-cased) stands for; *H, *#, *U and the inert ones give
// nothing.
ShortText SwitchText(std::uint8_t letter) {
  switch (letter) {
    case 'B':
      return NumberText(ExitInfoRecord.Word(exitinfo::kBaudRate));
    case 'C':
      return dos::GetEnv("COMSPEC");
    case 'F':
      return FirstName();
    case 'L':
      return LastName();
    case 'G':
      return UseAnsi ? "1" : "0";
    case 'N':
      return NumberText(NodeNumber);
    case 'P':
      return NumberText(ComPortNumber);
    case 'R':
      // A signed field: a negative record number keeps its sign.
      return ShortText(std::to_string(ExitInfoRecord.SignedWord(exitinfo::kUserRecordNumber)));
    case 'T':
      return NumberText(ExitInfoRecord.Word(exitinfo::kTimeLimit));
    default:
      return {};
  }
}

bool IsSwitchLetter(std::uint8_t letter) {
  return kSwitchLetters.find(static_cast<char>(letter)) != std::string_view::npos;
}

// Changes to the directory or ends the program: the door cannot go on in the wrong place.
void ChangeDirectoryOrEnd(const ShortText& directory) {
  const dos::Error error = dos::ChangeDirectory(directory);
  if (error != dos::kOk) runtime::RunError(error);
}

}  // namespace

ExpandedCommand ExpandSwitches(const ShortText& command) {
  ExpandedCommand expanded;
  ShortText& text = expanded.command;
  text = command;
  // An asterisk in the last position has no letter after it and is never looked at.
  std::size_t at = 0;
  while (at + 1 < text.size()) {
    const std::uint8_t letter = UpCase437(text[at + 1]);
    if (text[at] != kSwitchMark || !IsSwitchLetter(letter)) {
      ++at;
      continue;
    }
    text.Erase(at, 2);
    switch (letter) {
      case 'H':
        expanded.keep_port_open = true;
        break;
      case '#':
        expanded.clear_wants_chat = true;
        break;
      case 'U': {
        std::size_t length = 0;
        while (at + length < text.size() && length < kStatusTextLimit &&
               text[at + length] != kBlank) {
          ++length;
        }
        expanded.show_node_status = true;
        expanded.node_status_text = text.Sub(at, length);
        text.Erase(at, length);
        break;
      }
      default:
        break;
    }
    ShortText replacement = SwitchText(letter);
    replacement.Cut(kSwitchTextLimit);
    text.Insert(at, replacement.view());
    at += replacement.size();
  }
  return expanded;
}

void RunExternal(const ShortText& command) {
  const std::uint8_t kept_status = UserOnCopy.Byte(useron::kStatus);
  const ShortText kept_status_text = UserOnCopy.Text(useron::kStatusText);
  const ExpandedCommand expanded = ExpandSwitches(command);

  // The call watch charges nothing while the program runs.
  BeginExternalProgramTime();
  // The program finds the caller record as it is now.
  WriteExitInfo();
  // The program has the whole screen.
  ShowStatusPage(kStatusOff);
  // The program runs in the node's start directory.
  ShortText kept_directory;
  const bool change_directory = !StartDirAsReported.empty();
  if (change_directory) {
    const dos::Error error = dos::GetCurrentDirectory(0, &kept_directory);
    if (error != dos::kOk) runtime::RunError(error);
    ChangeDirectoryOrEnd(StartDirAsReported);
  }
  // The program file and its parameters.
  ShortText line = expanded.command;
  while (!line.empty() && line[0] == kBlank) line.Erase(0, 1);
  const std::size_t blank = line.Find(kBlank);
  const ShortText program = blank == ShortText::npos ? line : line.Sub(0, blank);
  const ShortText parameters = blank == ShortText::npos ? ShortText() : line.Sub(blank + 1);
  // Other nodes see what this one is doing.
  if (expanded.show_node_status) {
    SetNodeStatus(kExternalProgramStatus);
    SetNodeStatusText(expanded.node_status_text.view());
  }
  WriteUserOn();
  // The serial port is the program's unless *H keeps it; a program that does not
  // start, and its exit code, change nothing here.
  if (!expanded.keep_port_open) CloseSerial();
  int exit_code = 0;
  dos::Exec(program, parameters, &exit_code);
  // Reopened in every case (after *H as well: opening an open port is harmless).
  OpenSerial();
  // The closing tick reading: the program's run is neither charged to the caller nor counted
  // as idleness at the keyboard.
  EndExternalProgramTime();
  // The door's own directory again.
  if (change_directory) ChangeDirectoryOrEnd(kept_directory);
  // What the program changed in the caller record is taken over.
  ReadExitInfo();
  if (expanded.clear_wants_chat) ClearWantsChat();
  // The status line drawn again, whatever the program left on the screen.
  RedrawStatusLine();
  // The node's status as it was.
  SetNodeStatus(kept_status);
  if (kept_status == kExternalProgramStatus) SetNodeStatusText(kept_status_text.view());
  WriteUserOn();
}

ShortText DosShellCommand() {
  const bool with_switch = ConfigRecord.Byte(config::kDosShellSwitch) != 0;
  return ShortText(with_switch ? kDosShellWithSwitch : kDosShell);
}

void RunDosShell() {
  RunExternal(DosShellCommand());
}
