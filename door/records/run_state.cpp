#include "door/records/run_state.h"

#include <algorithm>
#include <cstdint>

#include "platform/bios/bios.h"
#include "platform/platform.h"
#include "util/multitasker.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// RunStateFields{}. The names below are its fields.
struct RunStateFields {
  bool DoorOpen = false;
  bool LocalMode = false;
  ShortText ProgramDir;
  ShortText StartDirAsReported;
  ShortText StartDir;
  ShortText DosShellStartText;
  ShortText DosShellEndText;
  DoorDelayPoll door_delay_poll = nullptr;
  DoorDelayPollDue door_delay_poll_due = nullptr;
  bool end_requested = false;
};
RunStateFields state;

}  // namespace

bool& DoorOpen = state.DoorOpen;
bool& LocalMode = state.LocalMode;
ShortText& ProgramDir = state.ProgramDir;
ShortText& StartDirAsReported = state.StartDirAsReported;
ShortText& StartDir = state.StartDir;
ShortText& DosShellStartText = state.DosShellStartText;
ShortText& DosShellEndText = state.DosShellEndText;

namespace {

// One BIOS tick is about 55 ms.
constexpr std::uint16_t kMsPerTick = 55;

// What DoorDelay runs on every pass, and when it is due next.
DoorDelayPoll& door_delay_poll = state.door_delay_poll;
DoorDelayPollDue& door_delay_poll_due = state.door_delay_poll_due;

}  // namespace

void NoteEndRequestedByHost() {
  state.end_requested = true;
}

bool EndRequestedByHost() {
  return state.end_requested;
}

DoorDelayPoll SetDoorDelayPoll(DoorDelayPoll poll, DoorDelayPollDue due) {
  DoorDelayPoll previous = door_delay_poll;
  door_delay_poll = poll;
  door_delay_poll_due = due;
  return previous;
}

void DoorDelay(std::uint16_t milliseconds) {
  if (!DoorOpen) {
    platform::Current().Delay(milliseconds);
    return;
  }
  // 16-bit arithmetic as the door always did it: near 65535 ms the sum wraps.
  auto ticks =
      static_cast<std::uint16_t>(static_cast<std::uint16_t>(milliseconds + 27) / kMsPerTick);
  // Counting the ticks that have passed instead of comparing with start + ticks keeps a wait
  // correct when the tick count starts again from 0 at midnight.
  std::uint32_t start = bios::TickCount();
  auto elapsed = [start] {
    std::uint32_t now = bios::TickCount();
    return now >= start ? now - start : now + bios::kTicksPerDay - start;
  };
  while (elapsed() < ticks) {
    if (door_delay_poll != nullptr) door_delay_poll();
    // The host may sleep to the delay's last tick or to the poll's next due tick, whichever
    // comes first; a poll that cannot say when it is due runs every tick.
    const std::uint32_t passed = elapsed();
    std::uint32_t sleep = passed < ticks ? ticks - passed : 1;
    if (door_delay_poll != nullptr) {
      sleep = door_delay_poll_due != nullptr ? std::min(sleep, door_delay_poll_due()) : 1;
    }
    GiveTimeSliceFor(sleep);
  }
}

void ResetRunState() {
  state = RunStateFields{};
}
