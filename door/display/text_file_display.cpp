#include "door/display/text_file_display.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "base/runtime.h"
#include "door/bbs/language.h"
#include "door/input/keyboard.h"
#include "door/output/door_device.h"
#include "door/output/terminal.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/records/run_state.h"
#include "door/serial/fossil_link.h"
#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "util/multitasker.h"
#include "util/text.h"

namespace {

constexpr std::uint8_t kReadDenyWrite = dos::kAccessRead | dos::kShareDenyWrite;
constexpr std::size_t kLongestPath = 255;

// The more prompt: text 68 is used up to 80 characters; its first three characters are the
// keys, the prompt shown starts at its fifth.
constexpr std::size_t kMorePromptLimit = 80;
constexpr std::size_t kPromptStart = 4;
constexpr std::uint8_t kPromptAttr = 7;

// The line count of paging.
constexpr std::uint16_t kShortestPagedScreen = 2;
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kEnter = 13;

// The stop keys and paging of a file named in a display code outside a display.
constexpr std::string_view kDisplayCodeStopKeys = "sS";
constexpr std::uint8_t kPagingOn = 1;

// All of the module's state, so that a reset is one assignment: a fresh program's is
// TextFileDisplayState{}. The names below are its fields.
struct TextFileDisplayState {
  bool display_in_progress = false;
  std::uint8_t paging_in_progress = 0;
  int displays_at_once = 0;
};
TextFileDisplayState state;

bool& display_in_progress = state.display_in_progress;
std::uint8_t& paging_in_progress = state.paging_in_progress;
int& displays_at_once = state.displays_at_once;

// One call's share of the display state: marks a display as in progress and gives the
// state back its earlier values however the call leaves.
class DisplayScope {
 public:
  explicit DisplayScope(std::uint8_t paging)
      : was_in_progress_(display_in_progress), was_paging_(paging_in_progress) {
    display_in_progress = true;
    paging_in_progress = paging;
    ++displays_at_once;
  }
  ~DisplayScope() {
    display_in_progress = was_in_progress_;
    paging_in_progress = was_paging_;
    --displays_at_once;
  }
  DisplayScope(const DisplayScope&) = delete;
  DisplayScope& operator=(const DisplayScope&) = delete;

  bool nested() const { return was_in_progress_; }

 private:
  bool was_in_progress_;
  std::uint8_t was_paging_;
};

// The display file of one call. Each attempt closes what an earlier attempt opened; the
// file is closed when the call leaves, however it leaves.
class DisplayFile {
 public:
  DisplayFile() = default;
  ~DisplayFile() {
    if (handle_ != dos::kNoHandle) dos::Close(handle_);
  }
  DisplayFile(const DisplayFile&) = delete;
  DisplayFile& operator=(const DisplayFile&) = delete;

  // Opens directory + name + extension; true when it opened.
  bool OpenIfPresent(const ShortText& directory, const ShortText& name,
                     std::string_view extension) {
    CloseQuietly();
    std::string path = directory.str() + name.str();
    path += extension;
    if (path.size() > kLongestPath) return false;
    dos::Handle handle = dos::kNoHandle;
    if (dos::Open(ShortText(path), kReadDenyWrite, &handle) != dos::kOk) return false;
    std::uint32_t size = 0;
    if (dos::FileSize(handle, &size) != dos::kOk) {
      dos::Close(handle);
      return false;
    }
    handle_ = handle;
    size_ = size;
    position_ = 0;
    ahead_start_ = ahead_end_ = 0;
    return true;
  }

  bool AtEnd() const { return position_ >= size_; }

  // Reads up to count bytes; 0 at the end of the file. A read error ends the program. The
  // file is read ahead in kReadAhead pieces (it is open deny-write, so what was read ahead is
  // what it still holds), so a long file costs a read from the host per 32 KiB, not per chunk.
  std::size_t Read(std::uint8_t* data, std::size_t count) {
    const std::string_view taken = Take(count);
    std::memcpy(data, taken.data(), taken.size());
    return taken.size();
  }

  // Up to count bytes as Read hands them out, left where the file was read ahead: valid until
  // the next Read or Take.
  std::string_view Take(std::size_t count) {
    if (ahead_start_ == ahead_end_) {
      std::size_t done = 0;
      dos::Error error = dos::Read(handle_, ahead_.data(), ahead_.size(), &done);
      if (error != dos::kOk) runtime::RunError(error);
      ahead_start_ = 0;
      ahead_end_ = done;
    }
    const std::size_t done = std::min(count, ahead_end_ - ahead_start_);
    if (done == 0) size_ = position_;  // the file ended early
    const std::string_view taken(reinterpret_cast<const char*>(ahead_.data()) + ahead_start_, done);
    ahead_start_ += done;
    position_ += static_cast<std::uint32_t>(done);
    return taken;
  }

  // A close error ends the program.
  void Close() {
    dos::Handle handle = handle_;
    handle_ = dos::kNoHandle;
    dos::Error error = dos::Close(handle);
    if (error != dos::kOk) runtime::RunError(error);
  }

 private:
  void CloseQuietly() {
    if (handle_ != dos::kNoHandle) dos::Close(handle_);
    handle_ = dos::kNoHandle;
  }

  static constexpr std::size_t kReadAhead = 32 * 1024;

  dos::Handle handle_ = dos::kNoHandle;
  std::uint32_t size_ = 0;
  std::uint32_t position_ = 0;  // bytes handed out
  std::array<std::uint8_t, kReadAhead> ahead_;
  std::size_t ahead_start_ = 0;  // ahead_[ahead_start_, ahead_end_) is read, not handed out
  std::size_t ahead_end_ = 0;
};

bool RipCaller() {
  return ExitInfoRecord.Byte(exitinfo::kRipGraphics) != 0;
}

// The variant that suits the caller, in the order of the search described in the header.
bool FindDisplayFile(const ShortText& name, DisplayFile& file) {
  const ShortText bare;
  if (name.Contains('\\') || name.Contains('/') || name.Contains('.')) {
    return file.OpenIfPresent(bare, name, "");
  }

  // Directory 1: a later variant takes the place of an earlier one, and a failed later
  // attempt sends the search on.
  const ShortText language_dir = DirWithBackslash(LanguageDisplayPath());
  bool latest = file.OpenIfPresent(language_dir, name, ".TLV");
  if (RipCaller()) latest = file.OpenIfPresent(language_dir, name, ".RIP");
  if (UseAvatar && !latest) latest = file.OpenIfPresent(language_dir, name, ".AVT");
  if (UseAnsi && !latest) latest = file.OpenIfPresent(language_dir, name, ".ANS");
  if (!latest || (!UseAnsi && !UseAvatar)) latest = file.OpenIfPresent(language_dir, name, ".ASC");
  if (latest) return true;

  // Directories 2 to 4: the first variant that opens.
  const std::array<ShortText, 3> directories = {
      DirWithBackslash(ProgramDir), bare,
      DirWithBackslash(ConfigRecord.Text(config::kTextFilesPath))};
  for (const ShortText& directory : directories) {
    if (file.OpenIfPresent(directory, name, ".TLV") ||
        (UseAvatar && file.OpenIfPresent(directory, name, ".AVT")) ||
        (UseAnsi && file.OpenIfPresent(directory, name, ".ANS")) ||
        file.OpenIfPresent(directory, name, ".ASC")) {
      return true;
    }
  }
  return file.OpenIfPresent(bare, name, "");
}

// Moves the paging count over one byte as the caller's screen moves over it.
void CountScreenByte(std::uint8_t b, std::uint8_t& line, std::uint8_t& column) {
  if (column == bios::kScreenColumns) {
    // The line is full: this byte starts the next one and is not counted itself.
    ++line;
    column = 0;
    return;
  }
  switch (b) {
    case kBell:
      break;
    case kBackspace:
      if (column > 1) --column;
      break;
    case kLineFeed:
      ++line;
      break;
    case kFormFeed:
      line = 0;
      column = 0;
      break;
    case kEnter:
      column = 1;
      break;
    default:
      ++column;
      break;
  }
}

// Text 68 taken apart. A key that the text is too short to hold matches nothing.
struct MorePrompt {
  int yes = -1;
  int no = -1;
  int non_stop = -1;
  ShortText shown;
  std::size_t erase_count = 0;
};

MorePrompt MorePromptFromText(ShortText text) {
  text.Cut(kMorePromptLimit);
  MorePrompt prompt;
  if (text.size() > 0) prompt.yes = text[0];
  if (text.size() > 1) prompt.no = text[1];
  if (text.size() > 2) prompt.non_stop = text[2];
  prompt.shown = text.Sub(kPromptStart);
  prompt.erase_count = text.size() > kPromptStart ? text.size() - kPromptStart : 0;
  return prompt;
}

enum class MoreAnswer { kYes, kNo, kNonStop };

MoreAnswer AskMore(const MorePrompt& prompt) {
  const std::uint8_t kept_attr = LocalAttr;
  DoorWrite("`A" + NumberText(kPromptAttr) + ":" + prompt.shown);
  MoreAnswer answer;
  for (;;) {
    const std::uint8_t key = UpCase437(WaitKey());
    if (key == 0) WaitKey();  // the scan code of an extended key goes with it
    if (key == kEnter || key == prompt.yes) {
      answer = MoreAnswer::kYes;
      break;
    }
    if (key == prompt.non_stop) {
      answer = MoreAnswer::kNonStop;
      break;
    }
    if (key == prompt.no) {
      answer = MoreAnswer::kNo;
      break;
    }
  }
  std::string restore = "`A" + NumberText(kept_attr).str() + ":";
  for (std::size_t i = 0; i < prompt.erase_count; ++i) restore += "\b \b";
  DoorWrite(restore);
  return answer;
}

// A stop key has ended the output, or waits to: nothing more of this display would be
// seen, so it must not wait at a more prompt either. Asks nothing while no stop keys are
// armed (StopKeyPressed would then take any waiting key for one).
bool OutputStopping() {
  return CurrentStopKeyState() != StopKeyState::kNone && StopKeyPressed();
}

// The outermost display's last wait: until the caller has been sent everything, the
// carrier is gone or a stop key is pressed. Each pass polls the input, so the call watch
// keeps running while a slow or stalled line drains.
void WaitForCallerToReceive(const ShortText& stop_keys) {
  for (;;) {
    const std::uint16_t status = LineStatus();
    if ((status & kCarrierDetect) == 0 || (status & kTransmitEmpty) != 0) return;
    if (!stop_keys.empty()) {
      if (StopKeyPressed()) return;
    } else {
      KeyAvailable();
    }
    GiveTimeSlice();
  }
}

}  // namespace

std::uint8_t ShowTextFile(const ShortText& name, const ShortText& stop_keys, std::uint8_t paging) {
  // A file that shows itself through a display code would nest without end.
  if (displays_at_once >= kMostDisplaysAtOnce) return kNoFileFound;
  // The file starts in plain text, whatever code the text before it left open.
  const KitOutputScope message;
  DisplayScope scope(paging);
  const bool nested = scope.nested();

  DisplayFile file;
  if (!FindDisplayFile(name, file)) return kNoFileFound;

  const MorePrompt prompt = MorePromptFromText(GetLanguageText(kMorePromptText));
  if (!nested) SetStopKeys(stop_keys);

  const std::uint16_t screen_length = ExitInfoRecord.Word(exitinfo::kScreenLength);
  bool paged = paging != 0 && screen_length >= kShortestPagedScreen;
  std::uint8_t line = 1;
  std::uint8_t column = 1;
  std::array<std::uint8_t, kDisplayChunkSize> chunk{};
  std::size_t chunk_start = 0;
  std::size_t chunk_end = 0;
  auto chunk_text = [&](std::size_t end) {
    return std::string_view(reinterpret_cast<const char*>(chunk.data()) + chunk_start,
                            end - chunk_start);
  };

  for (;;) {
    const bool chunk_empty = chunk_start == chunk_end;
    if (chunk_empty && file.AtEnd()) break;
    if (!stop_keys.empty() && StopKeyPressed()) break;
    if (chunk_empty && !paged) {
      // What was read ahead, in one write: its pieces are the chunks of 128 bytes it holds.
      const std::string_view ahead = file.Take(SIZE_MAX);
      if (ahead.empty()) break;
      DoorWrite(ahead);
      continue;
    }
    if (chunk_empty) {
      chunk_start = 0;
      chunk_end = file.Read(chunk.data(), chunk.size());
      if (chunk_end == 0) break;
    }
    if (!paged) {
      DoorWrite(chunk_text(chunk_end));
      chunk_start = chunk_end;
      continue;
    }
    std::size_t walked = chunk_start;
    while (walked < chunk_end && line < screen_length)
      CountScreenByte(chunk[walked++], line, column);
    DoorWrite(chunk_text(walked));
    chunk_start = walked;
    if (line < screen_length) continue;
    if (OutputStopping()) break;
    switch (AskMore(prompt)) {
      case MoreAnswer::kYes:
        line = 1;
        break;
      case MoreAnswer::kNonStop:
        paged = false;
        paging_in_progress = 0;
        break;
      case MoreAnswer::kNo:
        file.Close();
        // No skips the final wait and the key draining, but the stop keys are disarmed:
        // left armed, every later output would read and drop the keys the caller types.
        if (!nested) SetStopKeys(ShortText());
        return kAnsweredNo;
    }
  }
  file.Close();

  std::uint8_t result = kShownToEnd;
  if (nested) return result;
  if (!stop_keys.empty() && StopKeyPressed()) result = WaitStopKey();
  WaitForCallerToReceive(stop_keys);
  if (StopKeyPressed()) result = WaitStopKey();
  SetStopKeys(ShortText());
  FlushInput();
  return result;
}

bool TextFileDisplayInProgress() {
  return display_in_progress;
}

std::uint8_t DisplayPagingMode() {
  return paging_in_progress;
}

void ShowDisplayCodeFile(const ShortText& name) {
  if (TextFileDisplayInProgress()) {
    ShowTextFile(name, ShortText(), DisplayPagingMode());
  } else {
    ShowTextFile(name, ShortText(kDisplayCodeStopKeys), kPagingOn);
  }
}

void ResetTextFileDisplay() {
  state = TextFileDisplayState{};
}
