/*
 * Turns screens and text into frames and back, without any input or output of its own. The sender
 * builds a payload with AppendText or ScreenUpdate and wraps it with AppendFrame; the receiver
 * feeds bytes to a FrameReader and takes the payload apart with a PayloadReader, as
 * ApplyScreenUpdate does. Screen updates are differences against a ShownScreen, so the receiver
 * must apply each one in order to keep the same picture.
 */
#include "platform/bios/attach_protocol.h"

#include <algorithm>
#include <cstring>

namespace attach {
namespace {

constexpr std::size_t kRowBytes = kColumns * 2;
constexpr std::uint8_t kNoCursor = 0xFF;  // a cursor outside the screen

// Any position off the screen becomes kNoCursor, which CursorValue turns into -1. The value is
// free for this, as real columns end at 79 and rows at 24.
std::uint8_t CursorByte(int value, int limit) {
  return value >= 0 && value < limit ? static_cast<std::uint8_t>(value) : kNoCursor;
}

int CursorValue(std::uint8_t byte) {
  return byte == kNoCursor ? -1 : byte;
}

bool CellDiffers(const ShownScreen& shown, const std::uint8_t* cells, std::size_t at) {
  return !shown.valid || shown.cells[at] != cells[at] || shown.cells[at + 1] != cells[at + 1];
}

// The runs of one row's changed cells, joined across single unchanged cells.
void AppendRowRuns(std::string* payload, const ShownScreen& shown, const std::uint8_t* cells,
                   int row) {
  const std::size_t row_at = static_cast<std::size_t>(row) * kRowBytes;
  int column = 0;
  while (column < kColumns) {
    if (!CellDiffers(shown, cells, row_at + static_cast<std::size_t>(column) * 2)) {
      ++column;
      continue;
    }
    // With cells 5 and 7 changed, the single gap at 6 is kept and the run is 5 to 7, count 3. If 8
    // and 9 are unchanged, 9 - 7 exceeds 1 and ends it; the scan resumes at 8.
    const int first = column;
    int last = column;
    for (int next = column + 1; next < kColumns; ++next) {
      if (CellDiffers(shown, cells, row_at + static_cast<std::size_t>(next) * 2)) {
        last = next;
      } else if (next - last > 1) {
        break;
      }
    }
    const int count = last - first + 1;
    payload->push_back(static_cast<char>(row));
    payload->push_back(static_cast<char>(first));
    payload->push_back(static_cast<char>(count));
    payload->append(reinterpret_cast<const char*>(cells + row_at + first * 2),
                    static_cast<std::size_t>(count) * 2);
    column = last + 1;
  }
}

}  // namespace

void AppendFrame(std::string* out, std::uint8_t frame_kind, std::string_view payload) {
  // A longer payload is cut, so the length bytes match what follows. A whole screen of 4077 bytes
  // (0x0FED) gets the length bytes ED 0F.
  const std::size_t length = std::min(payload.size(), kLargestPayload);
  out->push_back(static_cast<char>(frame_kind));
  out->push_back(static_cast<char>(length & 0xFF));
  out->push_back(static_cast<char>(length >> 8));
  out->append(payload.substr(0, length));
}

void AppendText(std::string* payload, std::string_view text) {
  const std::size_t length = std::min<std::size_t>(text.size(), 255);
  payload->push_back(static_cast<char>(length));
  payload->append(text.substr(0, length));
}

bool FrameReader::Put(std::uint8_t byte) {
  switch (state_) {
    case State::kKind:
      building_.kind = byte;
      building_.payload.clear();
      state_ = State::kLengthLow;
      return false;
    case State::kLengthLow:
      length_ = byte;
      state_ = State::kLengthHigh;
      return false;
    case State::kLengthHigh:
      length_ |= static_cast<std::size_t>(byte) << 8;
      // Tested before any payload byte is stored, so a peer cannot make the buffer grow past the
      // limit.
      if (length_ > kLargestPayload) {
        state_ = State::kBroken;
        return false;
      }
      // Leaves the switch instead of returning, because a frame of length 0 is already whole at
      // its third byte.
      state_ = State::kPayload;
      break;
    case State::kPayload:
      building_.payload.push_back(static_cast<char>(byte));
      break;
    case State::kBroken:
      return false;
  }
  // After the length or a payload byte: whole once the payload has its length.
  if (building_.payload.size() < length_) return false;
  frame_ = building_;
  state_ = State::kKind;
  return true;
}

bool PayloadReader::Byte(std::uint8_t* value) {
  // Leaves value untouched on failure, so a caller can rely on its defaults.
  if (!ok_ || rest_.empty()) return ok_ = false;
  *value = static_cast<std::uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return true;
}

bool PayloadReader::Bytes(std::size_t count, std::string_view* bytes) {
  if (!ok_ || rest_.size() < count) return ok_ = false;
  *bytes = rest_.substr(0, count);
  rest_.remove_prefix(count);
  return true;
}

bool PayloadReader::Text(std::string* text) {
  std::uint8_t length = 0;
  std::string_view bytes;
  if (!Byte(&length) || !Bytes(length, &bytes)) return false;
  text->assign(bytes);
  return true;
}

std::string ScreenUpdate(ShownScreen* shown, const std::uint8_t* cells, int cursor_column,
                         int cursor_row) {
  const std::uint8_t column_byte = CursorByte(cursor_column, kColumns);
  const std::uint8_t row_byte = CursorByte(cursor_row, kRows);
  std::string payload;
  payload.push_back(static_cast<char>(column_byte));
  payload.push_back(static_cast<char>(row_byte));
  for (int row = 0; row < kRows; ++row) AppendRowRuns(&payload, *shown, cells, row);
  const bool cursor_moved = !shown->valid || CursorValue(column_byte) != shown->cursor_column ||
                            CursorValue(row_byte) != shown->cursor_row;
  if (payload.size() == 2 && !cursor_moved) return {};
  // From here shown counts the payload as delivered; if the caller did not send it, later
  // differences would start from a screen the view never had.
  std::memcpy(shown->cells.data(), cells, kCellBytes);
  shown->cursor_column = CursorValue(column_byte);
  shown->cursor_row = CursorValue(row_byte);
  shown->valid = true;
  return payload;
}

bool ApplyScreenUpdate(std::string_view payload, ShownScreen* screen) {
  PayloadReader reader(payload);
  std::uint8_t column = 0;
  std::uint8_t row = 0;
  if (!reader.Byte(&column) || !reader.Byte(&row)) return false;
  screen->cursor_column = CursorValue(column);
  screen->cursor_row = CursorValue(row);
  screen->valid = true;
  while (!reader.AtEnd()) {
    std::uint8_t run_row = 0;
    std::uint8_t run_column = 0;
    std::uint8_t count = 0;
    std::string_view run;
    if (!reader.Byte(&run_row) || !reader.Byte(&run_column) || !reader.Byte(&count)) return false;
    // The sum is an int: 250 + 10 gives 260 and fails, where a byte would wrap to 4. This test
    // keeps the memcpy inside cells.
    if (run_row >= kRows || run_column + count > kColumns) return false;
    if (!reader.Bytes(static_cast<std::size_t>(count) * 2, &run)) return false;
    std::memcpy(screen->cells.data() + run_row * kRowBytes + run_column * 2, run.data(),
                run.size());
  }
  return true;
}

bool WholeKeys(std::string_view keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // A 0 takes the next byte with it: 0, 0 is one whole key, while 'a', 0 ends inside one.
    if (keys[i] != '\0') continue;
    if (i + 1 >= keys.size()) return false;
    ++i;  // the scan code, whatever it is
  }
  return true;
}

}  // namespace attach
