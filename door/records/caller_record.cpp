/*
 * Keeps one caller image and two terminal flags in a single static state, and exposes them through
 * references. Setters write straight into the image's bytes at fixed offsets, so a change shows at
 * once through ExitInfoRecord. The flags are separate from the image: replacing or clearing it
 * leaves them as they were until TakeCallerTerminalForm runs.
 */
#include "door/records/caller_record.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// CallerRecordState{}.
struct CallerRecordState {
  ExitInfoImage caller_record;
  bool UseAnsi = true;
  bool UseAvatar = false;
};
CallerRecordState state;

ExitInfoImage& caller_record = state.caller_record;

}  // namespace

// Bound to the state's members, not to copies, so these names stay valid when ResetCallerRecord
// assigns a new value in place.
const ExitInfoImage& ExitInfoRecord = state.caller_record;
bool& UseAnsi = state.UseAnsi;
bool& UseAvatar = state.UseAvatar;

void ClearCallerRecord() {
  caller_record.Clear();
}

void ReplaceCallerRecord(const ExitInfoImage& record) {
  caller_record = record;
}

void TakeCallerTerminalForm() {
  // Both flags are overwritten, so an earlier AssumeAnsiCaller does not survive this; a zeroed
  // image turns both off.
  UseAnsi = (caller_record.Byte(exitinfo::kAttribute) & exitinfo::kAnsiBit) != 0;
  UseAvatar = (caller_record.Byte(exitinfo::kAttribute2) & exitinfo::kAvatarBit) != 0;
}

void AssumeAnsiCaller() {
  UseAnsi = true;
}

std::uint16_t MinutesLeft() {
  return caller_record.Word(exitinfo::kTimeLimit);
}

void SetMinutesLeft(std::uint16_t minutes) {
  caller_record.SetWord(exitinfo::kTimeLimit, minutes);
}

// With 60 minutes left and 10 used, a change of -5 gives 55 and 15. Nothing stops at zero: 3 left
// moved by -5 becomes 65534.
void MoveMinutes(int change) {
  caller_record.SetWord(exitinfo::kTimeLimit, static_cast<std::uint16_t>(MinutesLeft() + change));
  caller_record.SetSignedWord(
      exitinfo::kElapsed,
      static_cast<std::int16_t>(caller_record.SignedWord(exitinfo::kElapsed) - change));
}

void SetSecurity(std::uint16_t level) {
  caller_record.SetWord(exitinfo::kSecurity, level);
}

void SetDownloadLimit(std::uint16_t kilobytes) {
  caller_record.SetWord(exitinfo::kDownloadLimit, kilobytes);
}

// Returns a copy; edits reach the record only through SetCallerFlags.
std::array<std::uint8_t, kCallerFlagSets> CallerFlags() {
  std::array<std::uint8_t, kCallerFlagSets> flags{};
  for (std::size_t i = 0; i < kCallerFlagSets; ++i) {
    flags[i] = caller_record.Byte(exitinfo::kFlags + i);
  }
  return flags;
}

void SetCallerFlags(const std::array<std::uint8_t, kCallerFlagSets>& flags) {
  for (std::size_t i = 0; i < kCallerFlagSets; ++i) {
    caller_record.SetByte(exitinfo::kFlags + i, flags[i]);
  }
}

void SetCallerLanguage(std::uint8_t language) {
  caller_record.SetByte(exitinfo::kLanguage, language);
}

void SetRecordedStatusPage(std::uint8_t page) {
  caller_record.SetByte(exitinfo::kStatusPage, page);
}

void ClearWantsChat() {
  caller_record.SetByte(exitinfo::kWantsChat, 0);
}

void SetSysopNext(bool next) {
  caller_record.SetByte(exitinfo::kSysopNext, next ? 1 : 0);
}

void SetTimeOfCreation(const ShortText& time) {
  caller_record.SetText(exitinfo::kTimeOfCreation, time);
}

void ResetCallerRecord() {
  state = CallerRecordState{};
}

ExitInfoImage& CallerRecordForTests() {
  return caller_record;
}
