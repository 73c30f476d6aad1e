// The PC BIOS stand-in: timer ticks, the video mode byte, the text video memory (the local
// screen), the keyboard and the speaker, on top of the platform seam.
//
// The local screen is an 80 x 25 array of character and attribute cells at "segment B800h".
// The host shows it on the sysop's terminal (platform LocalTerminal::Render) when the door
// goes idle, every few tens of milliseconds while output runs on, and at the end; without a
// terminal it lives in memory only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bios {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenRowBytes = kScreenColumns * 2;                 // 160
constexpr std::size_t kVideoBytes = kScreenRowBytes * kScreenRows;  // 4000
constexpr std::uint16_t kColourSegment = 0xB800;
constexpr std::uint16_t kMonochromeSegment = 0xB000;

// 1193180 / 65536 ticks a second; the count restarts at 0 at midnight.
constexpr std::uint32_t kTicksPerDay = 1573040;

// 0040h:006Ch: timer ticks since local midnight, from the platform clock.
std::uint32_t TickCount();
// Ticks from a reading of TickCount until now, across midnight too.
std::uint32_t TicksSince(std::uint32_t start);
// The tick count at a moment of the day (milliseconds since midnight).
std::uint32_t TicksAt(std::uint32_t ms_of_day);
// Milliseconds from a moment of the day until the tick count has moved on `ticks` times
// (0 counts as 1): at least 1. The move to 0 at midnight ends the count, whatever is asked.
std::uint32_t MillisecondsUntilTicks(std::uint32_t ms_of_day, std::uint32_t ticks);

// 0040h:0049h: the video mode; 3 (80 x 25 colour text) on this host.
std::uint8_t VideoMode();

// The video memory of segment B800h: kVideoBytes bytes, cell (column c, row r) at byte
// r * kScreenRowBytes + c * 2 (character), + 1 (attribute). Writing it marks the screen changed.
std::uint8_t* VideoMemory();
// Call after writing VideoMemory() directly, so the next render shows it.
void MarkScreenChanged();
// True when the screen (or the cursor) changed since the last render.
bool ScreenChanged();

// Renders the local screen now if it changed (the idle wait and the end call this).
void RenderScreen();
// Renders if the screen changed, a view of it is there and the last render is a few tens of
// milliseconds old; cheap enough to call after every piece of output.
void RenderScreenIfDue();

// int 16h: the local keyboard. KeyPressed never blocks; ReadKey waits (through the platform's
// idle wait) and returns a character code, or 0 and on the next call the scan code.
//
// Keys come from the views of the local screen (the terminal, sysops attached). With no view
// left, no key can come: ReadKey then answers ESC (27) at once instead of waiting for ever,
// which cancels whatever prompt asked for the key.
bool KeyPressed();
std::uint8_t ReadKey();
// A view of the local screen is there to type keys on: the node's terminal or a sysop
// attached from elsewhere.
bool ViewPresent();
// ReadKey answers without waiting: a key is waiting, or no view is left to type one.
bool KeyReadReady();

// Sysops attached from elsewhere, further views of this screen and keyboard: the host takes
// them on the attach socket run\node<N>.sock under the home directory (a DOS path, as
// DOS names it; the host's directory behind it). False, with the reason for the sysop, when
// they cannot be had; the door goes on without them.
bool OpenSysopViews(std::string_view home_dir, std::uint8_t node, std::string* reason);
// What a list of the running nodes shows of this one: the caller's name and what the caller
// is doing (code page 437).
void DescribeCall(std::string_view caller, std::string_view activity);

// The speaker: a bell written locally rings the terminal; Sound/NoSound are silent here.
void Bell();
void NoSound();

// Back to the state of a fresh program: blank screen (attribute 7), no pending render.
void Reset();

}  // namespace bios
