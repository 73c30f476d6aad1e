#include "util/multitasker.h"

#include "door/run/door_run.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/platform.h"

namespace {

constexpr std::uint8_t kMonochromeMode = 7;
// One BIOS tick is about 55 ms.
constexpr std::uint16_t kMsPerTick = 55;

bool desqview_present = false;
std::uint16_t video_segment = bios::kColourSegment;
// The DESQview window buffer while DESQview is present; otherwise the BIOS video memory.
std::uint8_t* window_buffer = nullptr;
DoorDelayPoll door_delay_poll = nullptr;

}  // namespace

void DetectMultitasker() {
  crt::SetDirectVideo(false);
  video_segment =
      bios::VideoMode() == kMonochromeMode ? bios::kMonochromeSegment : bios::kColourSegment;
  platform::Desqview& desqview = platform::Current().desqview();
  desqview_present = desqview.Present();
  window_buffer = nullptr;
  if (desqview_present) {
    window_buffer = desqview.WindowBuffer();
    video_segment = 0;
  }
}

bool DesqviewPresent() {
  return desqview_present;
}

std::uint8_t* VideoScreen() {
  // The host has one video memory for the colour and the monochrome segment.
  return window_buffer != nullptr ? window_buffer : bios::VideoMemory();
}

std::uint16_t VideoSegment() {
  return video_segment;
}

void GiveTimeSlice() {
  if (desqview_present) platform::Current().desqview().GiveUpTimeSlice();
  platform::Current().Idle();
}

DoorDelayPoll SetDoorDelayPoll(DoorDelayPoll poll) {
  DoorDelayPoll previous = door_delay_poll;
  door_delay_poll = poll;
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
    GiveTimeSlice();
  }
}

void ResetMultitasker() {
  desqview_present = false;
  video_segment = bios::kColourSegment;
  window_buffer = nullptr;
}
