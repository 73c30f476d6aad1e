// Multitasker support: whether the door runs in a DESQview window and where the text screen
// is, and giving up the time slice whenever the door only waits (the door's own wait of some
// milliseconds, DoorDelay, is door/wiring/door_run.h).
//
// On this host the multitasker's time slice stands beside the host's own: every idle pass
// (GiveTimeSlice) gives up the DESQview slice when DESQview is present and then always lets
// the process block in the host (platform Idle) until input arrives or the next timer tick is
// due, so no wait of the door spins on the host CPU. A wait for keys lets the host sleep on
// to the next tick at which the call watch has something to do (GiveTimeSliceFor).
#pragma once

#include <cstdint>

// Runs once at program start, before the door start-up: switches direct screen writing off,
// takes the video segment from the BIOS video mode (B000h for mode 7, else B800h) and runs
// the DESQview installation check; under DESQview the window's own screen buffer becomes the
// video segment.
void DetectMultitasker();

// DESQview was found at start.
bool DesqviewPresent();
// The text screen that the local-screen code writes directly: 80 x 25 character and
// attribute cells (4000 bytes). The BIOS video memory, or DESQview's window buffer.
std::uint8_t* VideoScreen();
// The video segment as the PC names it: B800h (colour) or B000h (monochrome). Under DESQview
// the window buffer has no segment number on this host and this is 0; use VideoScreen.
std::uint16_t VideoSegment();

// One idle pass: gives up the DESQview time slice when DESQview is present, then blocks in
// the host until input or the next timer tick (at most 55 ms). A waiting loop calls this
// once per pass and does not call the platform's Idle itself.
void GiveTimeSlice();
// The same for a wait that polls the input on every pass and knows that nothing but input
// can change for the next `ticks` BIOS ticks (door/input/keyboard.h TicksUntilPollDue): the
// host may block until then (at least until the next tick).
void GiveTimeSliceFor(std::uint32_t ticks);
// The same for a wait that tries again within microseconds (the poll lock): the host blocks
// that long at most, never past the next tick.
void GiveTimeSliceBriefly(std::uint32_t microseconds);

// Back to a fresh program: DESQview not detected, video segment B800h.
void ResetMultitasker();
