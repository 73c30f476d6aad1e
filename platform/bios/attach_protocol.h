// What travels over a door's attach socket (platform/bios/attach_socket.h) between the door
// and a sysop's view of it (vorlap --attach): frames, each a kind byte, a payload length (two
// bytes, low byte first) and the payload.
//
// View to door:
//   'H' hello     version (1), then 'V' (a view: screen and keys) or 'L' (the node list:
//                 one 'N' answer, then the door closes). The first frame; until it comes the
//                 connection is no view.
//   'K' keys      PC key bytes, whole keys only: a character code, or 0 and a scan code.
//                 The door takes them from the view that types and drops them from others.
// Door to view:
//   'W' welcome   node, role (1 types, 0 watches), caller, activity: the answer to a view's
//                 hello. Texts are a length byte and code page 437 bytes.
//   'N' node      node, views attached, caller, activity: the answer to a list hello.
//   'R' refused   a message for the sysop (ASCII), then the door closes: another Unix user,
//                 too many views, another version.
//   'S' screen    cursor column and row (0-based; outside the screen: no cursor), then runs
//                 of cells, each: row, column, count, count cells of (character, attribute).
//                 The first after the welcome holds every cell; later ones what changed.
//   'T' role      1 the view now types (the one that typed has gone), 0 it watches.
//   'B' bell      a bell written on the local screen.
// Closing the connection ends the view on either side: the view detaches, or the door ended.
//
// Everything here is plain code over bytes, the same in the door and in the view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace attach {

constexpr std::uint8_t kVersion = 1;

namespace kind {
constexpr std::uint8_t kHello = 'H';
constexpr std::uint8_t kKeys = 'K';
constexpr std::uint8_t kWelcome = 'W';
constexpr std::uint8_t kNode = 'N';
constexpr std::uint8_t kRefused = 'R';
constexpr std::uint8_t kScreen = 'S';
constexpr std::uint8_t kRole = 'T';
constexpr std::uint8_t kBell = 'B';
}  // namespace kind

// What a hello asks for.
constexpr std::uint8_t kHelloView = 'V';
constexpr std::uint8_t kHelloList = 'L';

constexpr std::uint8_t kRoleWatches = 0;
constexpr std::uint8_t kRoleTypes = 1;

// Kind, length and payload. The largest payload is a whole screen (25 runs of 80 cells and
// the cursor: 4077 bytes); a frame that claims more is a fault of the peer.
constexpr std::size_t kFrameHeader = 3;
constexpr std::size_t kLargestPayload = 8192;

// Appends one frame to out.
void AppendFrame(std::string* out, std::uint8_t frame_kind, std::string_view payload);
// Appends a text field: its length (at most 255 bytes are kept) and its bytes.
void AppendText(std::string* payload, std::string_view text);

struct Frame {
  std::uint8_t kind = 0;
  std::string payload;
};

// Takes a peer's bytes one at a time and says when a frame is whole.
//   kind -> length low -> length high -> payload (length bytes) -> kind ...
// A length above kLargestPayload puts the reader in its broken state for good.
class FrameReader {
 public:
  enum class State { kKind, kLengthLow, kLengthHigh, kPayload, kBroken };

  // One byte; true when it completed a frame, which frame() then holds until the next byte.
  bool Put(std::uint8_t byte);
  bool broken() const { return state_ == State::kBroken; }
  const Frame& frame() const { return frame_; }

 private:
  State state_ = State::kKind;
  std::size_t length_ = 0;
  Frame frame_;
  Frame building_;
};

// Reads the fields of a payload in order; any read past its end fails and stays failed.
// REQUIRES: the payload outlives the reader.
class PayloadReader {
 public:
  explicit PayloadReader(std::string_view payload) : rest_(payload) {}
  bool Byte(std::uint8_t* value);
  bool Text(std::string* text);
  bool Bytes(std::size_t count, std::string_view* bytes);
  bool AtEnd() const { return ok_ && rest_.empty(); }
  bool ok() const { return ok_; }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

// ---- The screen ----

// The 80 x 25 cells of the local screen (character, attribute), row by row, as the BIOS
// video memory holds them.
constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr std::size_t kCellBytes = kColumns * kRows * 2;

// A screen as one side has it: the door keeps one for each view (what the view was last
// sent), the view its own copy. Invalid: nothing yet.
struct ShownScreen {
  std::array<std::uint8_t, kCellBytes> cells{};
  int cursor_column = -1;
  int cursor_row = -1;
  bool valid = false;
};

// The payload of an 'S' frame that brings shown to cells with the cursor at cursor_column,
// cursor_row (every cell when shown is not yet valid), and shown updated to match. Changed
// cells go in runs along a row; two runs with one unchanged cell between them are sent as
// one, which is shorter than the second run's three header bytes. Empty when nothing
// changed, the cursor included.
std::string ScreenUpdate(ShownScreen* shown, const std::uint8_t* cells, int cursor_column,
                         int cursor_row);

// Applies an 'S' payload to screen (which becomes valid); false when a run leaves the screen
// or the payload ends inside one (the cells are then as far as the payload was good).
bool ApplyScreenUpdate(std::string_view payload, ShownScreen* screen);

// Whether key bytes are whole keys (no 0 without its scan code after it).
bool WholeKeys(std::string_view keys);

}  // namespace attach
