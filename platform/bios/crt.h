// The text console on the video memory, as the Pascal Crt unit had it on the PC: a window,
// a cursor, the current text attribute, clear, clear to end of line, insert and delete line,
// and writing with bell, backspace, CR, LF, line wrap and scrolling inside the window.
// Coordinates are 1-based and relative to the window, as in Crt.
#pragma once

#include <cstdint>
#include <string_view>

namespace crt {

// The current text attribute (Crt's TextAttr); every written character takes it.
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attribute);

// Window corners, 1-based screen coordinates (Crt's Window).
void Window(int left, int top, int right, int bottom);
int WindowLeft();
int WindowTop();
int WindowRight();
int WindowBottom();

void GotoXY(int column, int row);  // window-relative; outside the window: ignored
int WhereX();                      // window-relative
int WhereY();
// The cursor in screen coordinates, 0-based (column 0..79, row 0..24), for the renderer.
int CursorColumn();
int CursorRow();

void ClrScr();  // clears the window in TextAttr, cursor to 1,1
void ClrEol();  // clears from the cursor to the window's right edge
void InsLine();
void DelLine();

// What a written character did at the window's right edge.
enum class Wrap : std::uint8_t {
  kNone,      // the cursor moved on in its row (or the byte was no character)
  kWrapped,   // the character filled the last column; the cursor went to the next row's start
  kScrolled,  // the same on the window's last row, which scrolled the window up
};

// Writes one byte: 7 rings the bell, 8 moves back one column (not past the window's left
// edge), 10 moves down (scrolling the window at its bottom), 13 goes to the window's left
// edge; every other byte is stored at the cursor, which then moves on, wrapping at the
// window's right edge. Answers what the byte did at that edge.
Wrap Write(std::uint8_t byte);
// Writes each byte of the text so; answers what the last one that is not a bell did at the
// edge (kNone for a text without one).
Wrap Write(std::string_view text);

// Crt's DirectVideo and CheckSnow settings. Both reach the same video memory on this host;
// the door keeps them because the BBS configuration sets them.
bool DirectVideo();
void SetDirectVideo(bool on);
bool CheckSnow();
void SetCheckSnow(bool on);

// Back to a fresh program: whole-screen window, cursor 1,1, attribute 7, DirectVideo on
// (as Crt starts; the multitasker start-up turns it off), CheckSnow off.
void Reset();

}  // namespace crt
