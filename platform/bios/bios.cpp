#include "platform/bios/bios.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/bios/crt.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace bios {
namespace {

constexpr std::uint32_t kMsPerDay = 86'400'000;
// What a key read answers when no view is left to type a key on.
constexpr std::uint8_t kEscape = 27;
// The local screen is shown at most this often while output runs on.
constexpr std::uint32_t kRenderIntervalMs = 30;

std::array<std::uint8_t, kVideoBytes> video_memory;
bool screen_changed = false;
std::uint32_t last_render_ms = 0;

void Blank() {
  for (std::size_t i = 0; i < kVideoBytes; i += 2) {
    video_memory[i] = ' ';
    video_memory[i + 1] = 7;
  }
}

// Blank at program start, before any Reset.
const bool blanked_at_start = (Blank(), true);

}  // namespace

std::uint32_t TicksAt(std::uint32_t ms_of_day) {
  auto ticks = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms_of_day % kMsPerDay) *
                                          1193180 / 65'536'000);
  // A day is a little more than 1573040 ticks; the BIOS starts again at 0 when the count
  // reaches 1573040, so the last two milliseconds of the day still show 1573039.
  return ticks < kTicksPerDay ? ticks : kTicksPerDay - 1;
}

std::uint32_t MillisecondsUntilTicks(std::uint32_t ms_of_day, std::uint32_t ticks) {
  ms_of_day %= kMsPerDay;
  const std::uint64_t target = static_cast<std::uint64_t>(TicksAt(ms_of_day)) + std::max(ticks, 1u);
  // The first millisecond of the day whose tick count reaches the target; past the day's
  // last tick the count starts again at midnight.
  std::uint64_t at = kMsPerDay;
  if (target < kTicksPerDay) at = (target * 65'536'000 + 1193180 - 1) / 1193180;
  return at > ms_of_day ? static_cast<std::uint32_t>(at - ms_of_day) : 1;
}

std::uint32_t TickCount() {
  return TicksAt(platform::Current().clock().MillisecondsSinceMidnight());
}

std::uint32_t TicksSince(std::uint32_t start) {
  const std::uint32_t now = TickCount();
  return now >= start ? now - start : now + kTicksPerDay - start;
}

std::uint8_t VideoMode() {
  return 3;
}

std::uint8_t* VideoMemory() {
  return video_memory.data();
}

void MarkScreenChanged() {
  screen_changed = true;
}

bool ScreenChanged() {
  return screen_changed;
}

void RenderScreen() {
  if (!screen_changed) return;
  platform::Platform& p = platform::Current();
  screen_changed = false;
  last_render_ms = p.clock().MillisecondsSinceMidnight();
  p.terminal().Render(video_memory.data(), crt::CursorColumn(), crt::CursorRow());
}

void RenderScreenIfDue() {
  // With no view of the screen there is nothing to show yet: the idle pass's render serves
  // a view that opens later, and the clock is not read for it.
  if (!screen_changed || !platform::Current().terminal().Present()) return;
  std::uint32_t now = platform::Current().clock().MillisecondsSinceMidnight();
  // Across midnight the clock starts again at 0; the modular difference still holds.
  std::uint32_t elapsed = (now + kMsPerDay - last_render_ms) % kMsPerDay;
  if (elapsed >= kRenderIntervalMs) RenderScreen();
}

bool KeyPressed() {
  return platform::Current().terminal().KeyWaiting();
}

std::uint8_t ReadKey() {
  platform::Platform& p = platform::Current();
  while (!KeyReadReady()) p.Idle();
  return p.terminal().KeyWaiting() ? p.terminal().ReadKey() : kEscape;
}

bool ViewPresent() {
  return platform::Current().terminal().Present();
}

bool KeyReadReady() {
  return KeyPressed() || !ViewPresent();
}

bool OpenSysopViews(std::string_view home_dir, std::uint8_t node, std::string* reason) {
  const std::string home = dos::HostPath(ShortText(home_dir));
  return platform::Current().terminal().OpenViews(home, node, reason);
}

void DescribeCall(std::string_view caller, std::string_view activity) {
  platform::Current().terminal().DescribeCall(caller, activity);
}

void Bell() {
  platform::Current().terminal().Bell();
}

void NoSound() {}

void Reset() {
  (void)blanked_at_start;
  Blank();
  screen_changed = false;
  last_render_ms = 0;
}

}  // namespace bios
