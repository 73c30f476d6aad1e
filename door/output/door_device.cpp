#include "door/output/door_device.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <optional>
#include <streambuf>

#include "base/cp437.h"
#include "door/output/avatar_filter.h"
#include "door/output/both_screens.h"
#include "door/output/display_codes.h"
#include "door/output/local_ansi.h"
#include "door/output/plain_run.h"
#include "door/output/terminal.h"
#include "door/records/run_state.h"
#include "door/serial/fossil_link.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/platform.h"
#include "util/multitasker.h"
#include "util/text.h"

namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kReturn = 13;
constexpr std::uint8_t kBackquote = '`';
constexpr std::uint8_t kCtrlF = 6;
constexpr std::uint8_t kCtrlK = 11;
// The bytes that end plain text in the chain: those the AVATAR filter or the display codes
// act on outside their sequences.
constexpr PlainRunStops kPlainTextStops = MakePlainRunStops(kAvatarOpeners, kDisplayCodeBytes);
// The zero byte in front of StopKeys once a stop key was pressed.
constexpr std::uint8_t kStoppedMark = 0;

// ---- DoorOutput: the device record ----

// The 128-byte device buffer. Output: `position` bytes are waiting. Input: the line read is
// bytes [0, end), of which [0, position) have been taken (kept by std::streambuf's get area).
struct DeviceBuffer {
  std::array<std::uint8_t, kDoorBufferSize> bytes{};
  std::size_t position = 0;
  std::size_t end = 0;
};

// All of the module's state, so that a reset is one assignment: a fresh program's is
// DoorDeviceState{}. The names below are its fields. (The standard streams kept aside are
// not state of a run: the reset puts them back.)
struct DoorDeviceState {
  ShortText StopKeys;
  DeviceBuffer output_device;
  DeviceBuffer input_device;
};
DoorDeviceState state;

}  // namespace

ShortText& StopKeys = state.StopKeys;

namespace {

DeviceBuffer& output_device = state.output_device;
DeviceBuffer& input_device = state.input_device;

// The key input above, installed by the wiring (both_screens.h).
const DoorDeviceKeys& Keys() {
  return InstalledDoorDeviceKeys();
}

// Serves the call between pieces of output: the call watch, the sysop keys and the
// inactivity timeout run, and may end the program. Answers whether a key waits.
bool ServeCall() {
  return Keys().serve_call();
}

void WriteDoorBlock(const std::uint8_t* bytes, std::size_t count);

// The device's transfer of the output stream: the waiting piece through the chain, then one
// poll of the input so the call watch and the sysop keys run during long output.
void TransferOutput() {
  WriteDoorBuffer();
  ServeCall();
  bios::RenderScreenIfDue();
}

// DoorOutput as std::cout's buffer. The stream sees no put area: every write call reaches
// xsputn (or overflow for a single character), which fills the device buffer and transfers
// each full piece and the last part, so the write ends with its transfer. (The standard
// stream's unitbuf flush would run from a destructor, where the end of the program on the
// test platform, an exception, must not arrive.)
class DoorOutputStream : public std::streambuf {
 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize done = 0;
    // A long write with the buffer empty goes through the chain from the caller's bytes, a
    // block at a time, the pieces of 128 bytes kept where a piece's start acts (centring).
    if (output_device.position == 0 && n > static_cast<std::streamsize>(kDoorBufferSize)) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(s);
      const auto count = static_cast<std::size_t>(n);
      const std::size_t whole = count - count % kDoorBufferSize;
      for (std::size_t at = 0; at < whole; at += kDoorBlockSize) {
        WriteDoorBlock(bytes + at, std::min(kDoorBlockSize, whole - at));
        ServeCall();
        bios::RenderScreenIfDue();
      }
      done = static_cast<std::streamsize>(whole);
    }
    while (done < n) {
      const std::size_t room = kDoorBufferSize - output_device.position;
      const std::size_t take = std::min<std::size_t>(room, static_cast<std::size_t>(n - done));
      std::memcpy(output_device.bytes.data() + output_device.position, s + done, take);
      output_device.position += take;
      done += static_cast<std::streamsize>(take);
      if (output_device.position == kDoorBufferSize || done == n) TransferOutput();
    }
    return done;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }
};

// DoorOutput as std::cin's buffer: each refill reads one line on both keyboards.
class DoorInputStream : public std::streambuf {
 public:
  void Empty() { setg(nullptr, nullptr, nullptr); }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ReadDoorLine();
    ServeCall();
    char* line = reinterpret_cast<char*>(input_device.bytes.data());
    setg(line, line, line + input_device.end);
    return traits_type::to_int_type(*gptr());
  }
};

// ---- LocalConsole ----

// The text as a plain stream shows it: printable bytes, tabs and line feeds; code page 437
// glyphs as UTF-8; other control bytes (CR, bell, backspace) left out.
void MirrorByte(std::streambuf& out, std::uint8_t byte) {
  if (byte == '\t' || byte == kLineFeed || (byte >= 32 && byte < 127)) {
    out.sputc(static_cast<char>(byte));
    return;
  }
  if (byte < 128) return;
  std::uint8_t utf8[3];
  const std::size_t size = Cp437ToUtf8(byte, utf8);
  out.sputn(reinterpret_cast<const char*>(utf8), static_cast<std::streamsize>(size));
}

// LocalConsole's output: the local screen at the local cursor in LocalAttr, copied to the
// host's own output while no local terminal shows the screen (a sysop attached from
// elsewhere does not count: the view ends with the program, the host's output stays).
class LocalConsoleStream : public std::streambuf {
 public:
  void SetMirror(std::streambuf* mirror) { mirror_ = mirror; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const bool mirror = mirror_ != nullptr && platform::Installed() &&
                        !platform::Current().terminal().TerminalPresent();
    for (std::streamsize i = 0; i < n; ++i) {
      const auto byte = static_cast<std::uint8_t>(s[i]);
      LocalConsoleWrite(byte);
      if (mirror) MirrorByte(*mirror_, byte);
    }
    if (mirror) mirror_->pubsync();
    if (platform::Installed()) bios::RenderScreenIfDue();
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }

 private:
  std::streambuf* mirror_ = nullptr;
};

// The stream objects live as long as the program (std::cout may be flushed at exit).
DoorOutputStream& DoorOutputBuffer() {
  static auto* stream = new DoorOutputStream;
  return *stream;
}
DoorInputStream& DoorInputBuffer() {
  static auto* stream = new DoorInputStream;
  return *stream;
}
LocalConsoleStream& LocalConsoleBuffer() {
  static auto* stream = new LocalConsoleStream;
  return *stream;
}

// What the standard streams were: LocalConsole (kept by DoorInstall), and the program's own
// streams before InstallLocalConsole (for tests, which start every case afresh).
struct StandardStreams {
  std::streambuf* output = nullptr;
  std::streambuf* input = nullptr;
  std::ios::fmtflags output_flags{};
  std::ios::iostate output_exceptions{};
  std::ios::iostate input_exceptions{};
};

std::optional<StandardStreams> local_console;
std::optional<StandardStreams> program_streams;

StandardStreams CurrentStreams() {
  return {std::cout.rdbuf(), std::cin.rdbuf(), std::cout.flags(), std::cout.exceptions(),
          std::cin.exceptions()};
}

void PutBackStreams(const StandardStreams& streams) {
  std::cout.rdbuf(streams.output);
  std::cin.rdbuf(streams.input);
  std::cout.clear();
  std::cin.clear();
  std::cout.flags(streams.output_flags);
  std::cout.exceptions(streams.output_exceptions);
  std::cin.exceptions(streams.input_exceptions);
}

// ---- WriteDoorBuffer ----

// Each backquote with the code characters after it and one colon go.
void RemoveBackquoteCodes(ShortText& text) {
  for (std::size_t at = text.Find(kBackquote); at != ShortText::npos;
       at = text.Find(kBackquote, at)) {
    text.Erase(at, 1);
    while (at < text.size() && IsColourCodeChar(UpCase437(text[at]))) text.Erase(at, 1);
    if (at < text.size() && text[at] == ':') text.Erase(at, 1);
  }
}

// Each control code (prefix and character) gives way to its value, put in front of the text;
// the search goes on behind the value, so a value holding the prefix byte is not taken again.
// A prefix at the very end has no character here and is left out of the width.
void ExpandControlCodes(ShortText& text, std::uint8_t prefix) {
  for (std::size_t at = text.Find(prefix); at != ShortText::npos; at = text.Find(prefix, at)) {
    if (at + 1 >= text.size()) {
      text.Erase(at, 1);
      break;
    }
    ShortText value = InterpretDisplayChar(prefix);
    value += InterpretDisplayChar(text[at + 1]);
    text.Erase(at, 2);
    text.Insert(0, value.view());
    at += value.size();
  }
}

// "`C:" at the start of a piece (the second character compared upper-cased) moves the cursor
// so the visible text of the piece's first line stands in the middle of the 80 columns.
void CentreIfAsked(const std::uint8_t* bytes, std::size_t count) {
  if (count < 3 || bytes[0] != kBackquote || UpCase437(bytes[1]) != 'C' || bytes[2] != ':') {
    return;
  }
  ShortText visible = ShortText::FromBytes(bytes, std::min(count, kDoorBufferSize));
  RemoveBackquoteCodes(visible);
  ExpandControlCodes(visible, kCtrlF);
  ExpandControlCodes(visible, kCtrlK);
  visible.Cut(visible.Find(kLineFeed));
  visible.Cut(visible.Find(kReturn));
  const int width = static_cast<int>(visible.size());
  constexpr int kMiddleColumn = bios::kScreenColumns / 2 + 1;  // 41
  const int column = width > bios::kScreenColumns ? 1 : kMiddleColumn - width / 2;
  DoorGotoXY(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(crt::WhereY()));
}

// While stop keys are armed, each byte of output first looks at the keyboards: a stop key
// stops the output (and stays to be read), a zero key and its scan code and any other key
// are dropped. Answers whether there was a key to look at. With none waiting, no key can
// come before the next call to the driver, so the plain text up to there goes on unlooked.
bool WatchForStopKey() {
  if (!ServeCall()) return false;
  const std::uint8_t key = Keys().wait_key();
  if (key == 0) {
    Keys().wait_key();
    return true;
  }
  if (!StopKeys.Contains(key)) return true;
  StopKeys.Insert(0, kStoppedMark);
  Keys().put_back_key(key);
  return true;
}

bool OutputStopped() {
  return !StopKeys.empty() && StopKeys[0] == kStoppedMark;
}

// One part of the text to the caller (SendRemotePart), shown on the local screen right after
// it went, so that whatever runs while the door waits for room finds both screens at the same
// place. Answers the length of the part (at least 1). REQUIRES: count > 0.
std::size_t SendPart(const std::uint8_t* bytes, std::size_t count) {
  const std::size_t taken = SendRemotePart(bytes, count);
  LocalAnsiPutRun(bytes, taken);
  return taken;
}

// One byte through the chain to both screens, when it is no plain text.
void ShowByte(std::uint8_t b) {
  const BasicShortText<2> filtered = AvatarFilter(b);
  ShortText shown;
  for (std::size_t i = 0; i < filtered.size(); ++i) shown += InterpretDisplayChar(filtered[i]);
  for (std::size_t at = 0; at < shown.size();) at += SendPart(shown.data() + at, shown.size() - at);
}

// The bytes of a piece through the chain: plain text (what the AVATAR filter and the display
// codes would pass on unchanged byte by byte) in runs, to the caller and to the local ANSI
// interpreter; every other byte on its own through each stage.
void ShowPiece(const std::uint8_t* bytes, std::size_t count) {
  std::size_t at = 0;
  while (at < count) {
    if (OutputStopped()) return;  // also when a code's own display was stopped
    // A key looked at goes with the one byte after it (even the stop key's), as if each
    // byte looked first.
    std::size_t most = count - at;
    if (CurrentStopKeyState() == StopKeyState::kArmed && WatchForStopKey()) most = 1;
    const std::size_t run = AvatarInPlainText() && DisplayCodesInPlainText()
                                ? PlainRunLength(bytes + at, most, kPlainTextStops)
                                : 0;
    if (run == 0) {
      ShowByte(bytes[at++]);
    } else {
      // After each part the keys are looked at again: a wait for room may have let some in.
      at += SendPart(bytes + at, run);
    }
  }
}

// Whole pieces of 128 bytes through the chain as WriteDoorBuffer takes each of them, without
// the copy: plain text runs on across the pieces' borders, and each piece's start is looked
// at for the centring code. REQUIRES: count is a multiple of kDoorBufferSize.
void WriteDoorBlock(const std::uint8_t* bytes, std::size_t count) {
  std::size_t shown = 0;
  for (std::size_t piece = 0; piece < count; piece += kDoorBufferSize) {
    if (bytes[piece] != kBackquote) continue;
    ShowPiece(bytes + shown, piece - shown);
    shown = piece;
    CentreIfAsked(bytes + piece, kDoorBufferSize);
  }
  ShowPiece(bytes + shown, count - shown);
}

}  // namespace

void InstallLocalConsole() {
  if (!program_streams) program_streams = CurrentStreams();
  LocalConsoleBuffer().SetMirror(program_streams->output);
  std::cout.rdbuf(&LocalConsoleBuffer());
}

void DoorInstall() {
  if (local_console) return;
  local_console = CurrentStreams();
  output_device = DeviceBuffer{};
  input_device = DeviceBuffer{};
  DoorInputBuffer().Empty();
  std::cout.rdbuf(&DoorOutputBuffer());
  std::cin.rdbuf(&DoorInputBuffer());
  std::cout.clear();
  std::cin.clear();
  std::cout.unsetf(std::ios::unitbuf);
  std::cout.exceptions(std::ios::badbit);
  std::cin.exceptions(std::ios::badbit);
}

void DoorRemove() {
  if (!local_console) return;
  PutBackStreams(*local_console);
  local_console.reset();
}

bool DoorOutputInstalled() {
  return local_console.has_value();
}

KitOutputScope::KitOutputScope()
    : display_code_(ClosePendingDisplayCode()), avatar_sequence_(ClosePendingAvatarSequence()) {}

KitOutputScope::~KitOutputScope() {
  ReopenDisplayCode(display_code_);
  ReopenAvatarSequence(avatar_sequence_);
}

void WriteDoorBuffer() {
  // A private copy; the buffer is empty again at once, so output written while this piece is
  // processed goes into a fresh buffer and is processed by its own call.
  const DeviceBuffer piece = output_device;
  output_device.position = 0;
  const std::uint8_t* bytes = piece.bytes.data();
  CentreIfAsked(bytes, piece.position);
  ShowPiece(bytes, piece.position);
}

void ReadDoorLine() {
  std::size_t count = 0;
  for (;;) {
    const std::uint8_t key = Keys().wait_key();
    if (key == 0) {
      Keys().wait_key();  // an extended key is dropped whole
    } else if (key == kBackspace) {
      if (count > 0) {
        --count;
        DoorWrite("\b \b");
      }
    } else if (key == kReturn) {
      DoorWrite("\r\n");
      break;
    } else if (key >= 32 && count < kDoorLineLimit) {
      // A full line takes no more keys until Enter. A backquote is echoed doubled, which
      // the display codes show as one.
      if (key == kBackquote) {
        DoorWrite("``");
      } else {
        DoorWriteChar(key);
      }
      input_device.bytes[count++] = key;
    }
  }
  input_device.bytes[count] = kReturn;
  input_device.bytes[count + 1] = kLineFeed;
  input_device.position = 0;
  input_device.end = count + 2;
}

StopKeyState CurrentStopKeyState() {
  if (StopKeys.empty()) return StopKeyState::kNone;
  return StopKeys[0] == kStoppedMark ? StopKeyState::kStopped : StopKeyState::kArmed;
}

void SetStopKeys(const ShortText& keys) {
  StopKeys = keys;
  if (!LocalMode) WaitSent();
}

bool StopKeyPressed() {
  switch (CurrentStopKeyState()) {
    case StopKeyState::kNone:
      return ServeCall();
    case StopKeyState::kStopped:
      return true;
    case StopKeyState::kArmed:
      break;
  }
  if (!ServeCall()) return false;
  const std::uint8_t key = Keys().wait_key();
  if (key == 0) {
    Keys().wait_key();
    return false;
  }
  if (!StopKeys.Contains(key)) return false;
  Keys().put_back_key(key);
  return true;
}

std::uint8_t WaitStopKey() {
  while (!StopKeyPressed()) GiveTimeSlice();
  const std::uint8_t key = Keys().wait_key();
  if (!LocalMode) PurgeOutput();
  StopKeys.clear();
  return key;
}

ShortText SuspendStopKeys() {
  ShortText kept = StopKeys;
  StopKeys.clear();
  return kept;
}

void ResumeStopKeys(const ShortText& kept) {
  StopKeys = kept;
}

void ResetDoorDevice() {
  DoorRemove();
  if (program_streams) {
    PutBackStreams(*program_streams);
    program_streams.reset();
  }
  LocalConsoleBuffer().SetMirror(nullptr);
  DoorInputBuffer().Empty();
  state = DoorDeviceState{};
}
