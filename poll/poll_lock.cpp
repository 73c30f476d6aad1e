#include "poll/poll_lock.h"

#include <algorithm>

#include "door/input/keyboard.h"
#include "platform/bios/bios.h"
#include "util/multitasker.h"
#include "util/text.h"

namespace {

ShortText Failed(std::string_view what, dos::Error error) {
  return kPollLockName + ShortText(what) + ", error " + NumberText(error);
}

// Ticks since start; the count starts again from 0 at midnight.
std::uint32_t TicksSince(std::uint32_t start) {
  std::uint32_t now = bios::TickCount();
  return now >= start ? now - start : now + bios::kTicksPerDay - start;
}

}  // namespace

PollLock::~PollLock() {
  if (held_) dos::UnlockWholeFile(file_.get());
}

bool PollLock::Take(const ShortText& path, ShortText* why) {
  dos::Error error = dos::OpenLockFile(path, file_.out());
  if (error != dos::kOk) {
    *why = Failed(" cannot be opened", error);
    return false;
  }
  const std::uint32_t start = bios::TickCount();
  std::uint32_t watched_at = start;
  bool watched = false;
  std::uint32_t pause = kPollLockFirstPauseUs;
  while ((error = dos::LockWholeFile(file_.get())) == dos::kLockViolation) {
    // Once a tick the watch first: time that has passed is charged to the caller before it
    // counts against the lock.
    if (!watched || bios::TickCount() != watched_at) {
      watched = true;
      KeyAvailable();
      watched_at = bios::TickCount();
      if (TicksSince(start) >= kPollLockPatience) {
        *why = kPollLockName + ShortText(" held by another node for ") +
               NumberText(kPollLockPatienceSeconds) + " seconds";
        return false;
      }
    }
    GiveTimeSliceBriefly(pause);
    // A holder is done within milliseconds; past the first tick the node waits behind
    // others or a slow one, and tries less often (someone of a crowd still tries soon).
    const std::uint32_t longest = watched_at == start ? kPollLockPauseUs : kPollLockLongestPauseUs;
    pause = std::min(pause * 2, longest);
  }
  if (error != dos::kOk) {
    *why = Failed(" cannot be locked", error);
    return false;
  }
  held_ = true;
  return true;
}

std::string PollLock::Record() {
  std::string record;
  if (!held_ || dos::ReadLockRecord(file_.get(), &record) != dos::kOk) record.clear();
  return record;
}

bool PollLock::WriteRecord(std::string_view record) {
  return held_ && dos::WriteLockRecord(file_.get(), record) == dos::kOk;
}
