// Screen save and restore: a copy of a rectangle of the local screen, the local cursor, the
// attribute and the status page, taken straight from the text screen memory before the door
// hands the PC's screen to another program and put back afterwards. Local screen only:
// nothing is sent to the caller.
//
// Block layout (8 + width x height x 2 bytes; 4008 for the whole screen):
//   0 left, 1 top, 2 cursor column, 3 cursor row, 4 width, 5 height, 6 RemoteAttr,
//   7 StatusPage, 8.. the rows of the rectangle, top row first, each width cells of
//   (character, attribute) exactly as in screen memory.
//
// The callers pass the whole screen (1, 1, 80, 25). A rectangle reaching past the screen is
// cut to it (a left or top of 0 counts as 1), and the block records the cut sizes, so a block
// never reads or writes outside screen memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t kSavedScreenHeader = 8;

// The header's bytes in the block.
namespace saved_screen {
constexpr std::size_t kLeft = 0;
constexpr std::size_t kTop = 1;
constexpr std::size_t kCursorColumn = 2;
constexpr std::size_t kCursorRow = 3;
constexpr std::size_t kWidth = 4;
constexpr std::size_t kHeight = 5;
constexpr std::size_t kAttribute = 6;
constexpr std::size_t kStatusPage = 7;
}  // namespace saved_screen

// Owned by the code that called SaveScreen until it hands it to RestoreScreen.
class SavedScreen {
 public:
  // The block in its layout above.
  const std::vector<std::uint8_t>& block() const { return block_; }

 private:
  friend SavedScreen SaveScreen(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t);
  friend void RestoreScreen(SavedScreen);
  std::vector<std::uint8_t> block_;
};

// Keeps the rectangle (left column, top row, width, height). Running out of memory ends the
// program with runtime error 203.
SavedScreen SaveScreen(std::uint8_t left, std::uint8_t top, std::uint8_t width,
                       std::uint8_t height);
// Puts the block back: cursor, LocalAttr and RemoteAttr (both the saved RemoteAttr), the
// cells; after a save of the whole screen it also redraws the status line with the saved
// page, forced (RedrawStatusPage). Releases the block.
void RestoreScreen(SavedScreen screen);

// The status line's redraw of the saved page, drawn even when it is showing; installed with
// InstallStatusRedraw by the status line's start function (door/output/status_line.h
// StartStatusLine). nullptr: nothing is redrawn.
using StatusRedrawAction = void (*)(std::uint8_t saved_page);
extern StatusRedrawAction& RedrawStatusPage;
void InstallStatusRedraw(StatusRedrawAction redraw);

// Back to a fresh program: no status line redraw installed.
void ResetScreenSave();
