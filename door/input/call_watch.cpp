#include "door/input/call_watch.h"

#include <algorithm>
#include <string>

#include "base/runtime.h"
#include "door/bbs/language.h"
#include "door/output/door_device.h"
#include "door/output/status_line.h"
#include "door/output/terminal.h"
#include "door/records/activity_log.h"
#include "door/records/exit_info.h"
#include "door/records/run_state.h"
#include "door/serial/fossil_link.h"
#include "platform/bios/bios.h"
#include "util/text.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// CallWatchState{}. The names below are its fields.
struct CallWatchState {
  std::uint16_t InactivityTicks = 0;
  std::uint16_t InactivityMark = 0;
  std::int32_t LastTickReading = 0;
  std::uint16_t UsedTicks = 0;
  bool ExternalProgramRunning = false;
  bool SysopChatRunning = false;
  MinuteHook MinuteHandler = nullptr;
  std::uint16_t shown_time_left = 0;
  std::uint8_t shown_wants_chat = 0;
  std::int32_t clock_drawn_at = 0;
  int programs_running = 0;
};
CallWatchState state;

}  // namespace

std::uint16_t& InactivityTicks = state.InactivityTicks;
std::uint16_t& InactivityMark = state.InactivityMark;
std::int32_t& LastTickReading = state.LastTickReading;
std::uint16_t& UsedTicks = state.UsedTicks;
bool& ExternalProgramRunning = state.ExternalProgramRunning;
bool& SysopChatRunning = state.SysopChatRunning;
MinuteHook& MinuteHandler = state.MinuteHandler;

namespace {

// Language texts of the minute warnings.
constexpr std::uint16_t kTextTimeLimitExceeded = 64;
constexpr std::uint16_t kTextTimeRemaining = 65;
constexpr std::uint16_t kTextMinutes = 40;
constexpr std::uint16_t kLastWarningMinutes = 3;
constexpr const char* kBellLineEnd = "\x07\r\n";

// Where the watch rewrites fields of the status line (0-based column and row).
constexpr int kTimeLeftColumn = 22;
constexpr int kWantsChatColumn = 56;
constexpr int kClockColumn = 67;
constexpr std::uint8_t kTimeLeftWidth = 10;
constexpr std::uint8_t kCallPage = 1;
constexpr std::uint8_t kClockPage = 4;

// What status page 1 shows of the minutes left and the wants-chat flag, and when page 4's
// clock was drawn.
std::uint16_t& shown_time_left = state.shown_time_left;
std::uint8_t& shown_wants_chat = state.shown_wants_chat;
std::int32_t& clock_drawn_at = state.clock_drawn_at;

// External programs begun and not yet ended: output polls the input, so a sysop key served
// while the runner writes a message (a port that does not open again) may run a second
// program inside the first.
int& programs_running = state.programs_running;

void ChargeWholeMinutes() {
  while (UsedTicks >= kTicksPerMinute) {
    UsedTicks = static_cast<std::uint16_t>(UsedTicks - kTicksPerMinute);
    MoveMinutes(-1);
    if (MinuteHandler != nullptr) {
      const KitOutputScope warning;
      MinuteHandler(MinutesLeft());
    }
    RedrawStatusLine();
    const std::uint16_t left = MinutesLeft();
    if (left == 0 || left > kMostMinutesLeft) runtime::Halt(0);
  }
}

// Rewrites the fields of the status line that the watch keeps current, when they changed.
void RefreshStatusLine() {
  const std::uint8_t page = StatusPage();
  const std::uint16_t left = MinutesLeft();
  const std::uint8_t wants_chat = ExitInfoRecord.Byte(exitinfo::kWantsChat);
  const std::int32_t now = LastTickReading;  // the watch's own reading, just taken
  const bool time_changed =
      page == kCallPage && (left != shown_time_left || wants_chat != shown_wants_chat);
  const bool clock_due =
      page == kClockPage && (now < clock_drawn_at || now > clock_drawn_at + kTicksPerMinute);
  if (!time_changed && !clock_due) return;

  const LocalAttrScope status_colour(StatusAttr());
  if (page == kCallPage) {
    WriteScreenText(kTimeLeftColumn, kStatusSecondRow,
                    PadRight(NumberText(left) + " mins ", kTimeLeftWidth));
    SetLocalAttr(WantsChatAttr());
    if (wants_chat != 0) WriteScreenText(kWantsChatColumn, kStatusSecondRow, "[WANTS CHAT]");
    shown_time_left = left;
    shown_wants_chat = wants_chat;
  } else {
    clock_drawn_at = now;
    WriteScreenText(kClockColumn, kStatusFirstRow, "[Time:" + TimeText(false, false) + "]");
  }
}

}  // namespace

void DefaultMinuteHandler(std::uint16_t minutes_left) {
  if (minutes_left >= 1 && minutes_left <= kLastWarningMinutes) {
    std::string warning(GetLanguageText(kTextTimeRemaining).view());
    warning += ' ';
    warning += NumberText(minutes_left).view();
    warning += ' ';
    warning += GetLanguageText(kTextMinutes).view();
    warning += '!';
    warning += kBellLineEnd;
    DoorWrite(warning);
  } else if (minutes_left == 0) {
    std::string sorry(GetLanguageText(kTextTimeLimitExceeded).view());
    sorry += "\r\n";
    DoorWrite(sorry);
    WaitSent();
  }
}

void UpdateTicks() {
  const auto now = static_cast<std::int32_t>(bios::TickCount());
  if (now > LastTickReading && LastTickReading > 0) {
    const auto delta = static_cast<std::uint16_t>(now - LastTickReading);
    if (!SysopChatRunning) CountInactiveTicks(delta);
    if (!ExternalProgramRunning && !SysopChatRunning) {
      UsedTicks = static_cast<std::uint16_t>(UsedTicks + delta);
    }
  }
  LastTickReading = now;
}

void CallWatch() {
  // Once the program is ending, a second end from the watch would cut the exit routine short
  // (and with it the caller record's write-back).
  if (runtime::ExitRoutineStarted()) return;
  UpdateTicks();
  if (!LocalMode && !CarrierPresent()) {
    WriteLog(ShortText(kLogCarrierLost));
    runtime::Halt(0);
  }
  ChargeWholeMinutes();
  RefreshStatusLine();
}

std::uint32_t TicksUntilWatchDue() {
  // The carrier went while a wait inside the last pass (a sysop prompt) ran: the next pass
  // ends the door.
  if (!LocalMode && !CarrierPresent()) return 1;
  const auto now = static_cast<std::int32_t>(bios::TickCount());
  // A reading that counts nothing (the first, and the one of tick 0 after midnight) leaves
  // the next tick's reading counting nothing as well; the tick count has gone back (midnight)
  // and the watch has not seen it yet.
  if (LastTickReading <= 0 || now < LastTickReading) return 1;
  // Every pass reads the day's last tick, so that the interval the midnight reading loses
  // is the same one tick as when the watch runs every tick.
  constexpr auto kLastTickOfDay = static_cast<std::int32_t>(bios::kTicksPerDay - 1);
  std::int32_t due = now < kLastTickOfDay ? kLastTickOfDay : now + 1;
  due = std::min(due, now + static_cast<std::int32_t>(kTicksPerMinute));
  if (!ExternalProgramRunning && !SysopChatRunning) {
    // The reading at which the used ticks reach a minute.
    due = std::min(due, LastTickReading + (kTicksPerMinute - std::min(UsedTicks, kTicksPerMinute)));
  }
  const std::uint8_t page = StatusPage();
  if (page == kCallPage && (MinutesLeft() != shown_time_left ||
                            ExitInfoRecord.Byte(exitinfo::kWantsChat) != shown_wants_chat)) {
    return 1;
  }
  if (page == kClockPage) due = std::min(due, clock_drawn_at + kTicksPerMinute + 1);
  return due > now ? static_cast<std::uint32_t>(due - now) : 1;
}

std::uint32_t TicksUntilCounted(std::uint16_t ticks) {
  const auto now = static_cast<std::int32_t>(bios::TickCount());
  const std::int32_t due = LastTickReading + ticks;
  return LastTickReading > 0 && due > now ? static_cast<std::uint32_t>(due - now) : 1;
}

void AdjustTime(std::int16_t minutes) {
  int steps = minutes;
  while (steps != 0) {
    if (steps < 0) {
      MoveMinutes(-1);
      ++steps;
    } else {
      MoveMinutes(1);
      --steps;
    }
    CallWatch();
  }
}

void ChargeMinuteNow() {
  UsedTicks = kTicksPerMinute;
  CallWatch();
}

void TakeAllMinutes() {
  UpdateTicks();
  UsedTicks = 0;
  // AdjustTime counts in signed 16 bits; a larger time is taken in two steps.
  constexpr std::int16_t kLargestStep = INT16_MAX;
  std::uint16_t left = MinutesLeft();
  if (left > kLargestStep) {
    AdjustTime(-kLargestStep);
    left = static_cast<std::uint16_t>(left - kLargestStep);
  }
  AdjustTime(static_cast<std::int16_t>(-left));
}

void BeginExternalProgramTime() {
  ++programs_running;
  ExternalProgramRunning = true;
}

void BeginSysopChatTime() {
  UpdateTicks();
  SysopChatRunning = true;
}

void EndSysopChatTime() {
  UpdateTicks();
  RestartInactivity();
  SysopChatRunning = false;
}

void EndExternalProgramTime() {
  // The closing reading is taken while the flag is raised: the ticks of the program's run
  // are neither charged to the caller nor counted as inactivity.
  ExternalProgramRunning = true;
  UpdateTicks();
  RestartInactivity();
  if (programs_running > 0) --programs_running;
  ExternalProgramRunning = programs_running > 0;
}

void CountInactiveTicks(std::uint16_t ticks) {
  InactivityTicks = static_cast<std::uint16_t>(InactivityTicks + ticks);
}

void RestartInactivity() {
  InactivityTicks = 0;
  InactivityMark = 0;
}

void StartCallWatch() {
  ExternalProgramRunning = false;
}

void ResetCallWatch() {
  state = CallWatchState{};
}
