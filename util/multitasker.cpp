#include "util/multitasker.h"

#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/platform.h"

namespace {

constexpr std::uint8_t kMonochromeMode = 7;

// All of the module's state, so that a reset is one assignment: a fresh program's is
// MultitaskerState{}. The names below are its fields.
struct MultitaskerState {
  bool desqview_present = false;
  std::uint16_t video_segment = bios::kColourSegment;
  std::uint8_t* window_buffer = nullptr;
};
MultitaskerState state;

bool& desqview_present = state.desqview_present;
std::uint16_t& video_segment = state.video_segment;
// The DESQview window buffer while DESQview is present; otherwise the BIOS video memory.
std::uint8_t*& window_buffer = state.window_buffer;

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
  GiveTimeSliceFor(1);
}

void GiveTimeSliceFor(std::uint32_t ticks) {
  if (desqview_present) platform::Current().desqview().GiveUpTimeSlice();
  platform::Current().Idle(ticks);
}

void GiveTimeSliceBriefly(std::uint32_t microseconds) {
  if (desqview_present) platform::Current().desqview().GiveUpTimeSlice();
  platform::Current().IdleBriefly(microseconds);
}

void ResetMultitasker() {
  state = MultitaskerState{};
}
