#include "door/console/sysop_chat.h"

#include <array>
#include <cstddef>
#include <utility>

#include "door/bbs/language.h"
#include "door/console/caller_redraw.h"
#include "door/input/call_watch.h"
#include "door/input/keyboard.h"
#include "door/input/sysop_key_table.h"
#include "door/output/door_device.h"
#include "door/output/screen_save.h"
#include "door/output/terminal.h"
#include "door/records/run_state.h"
#include "platform/bios/bios.h"
#include "util/multitasker.h"

namespace {

constexpr std::uint16_t kTextChatStarts = 69;
constexpr std::uint16_t kTextChatEnds = 71;
constexpr std::uint16_t kEndPauseMs = 1000;

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kDeleteCharacter = 127;
constexpr std::uint8_t kDelKey = 83;  // the caller's DEL, decoded as the extended Del key
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kRubOut = "\b \b";
constexpr const char* kCloseOpenCode = ":\b \b";

struct Typed {
  std::uint8_t character;
  std::uint8_t colour;
};

// The chat's line, typed by both sides: what it holds is what the screens show on the row.
class ChatLine {
 public:
  void Type(std::uint8_t character, std::uint8_t colour) {
    if (length_ == typed_.size()) Wrap();
    typed_[length_] = {character, colour};
    Show(typed_[length_++]);
  }
  void Backspace() {
    if (length_ == 0) return;
    DoorWrite(kRubOut);
    --length_;
  }
  void NewLine() {
    DoorWrite(kLineEnd);
    length_ = 0;
  }

 private:
  static void Show(const Typed& typed) {
    if (LocalAttr != typed.colour) {
      SetLocalAttr(typed.colour);
      SendColour();
    }
    // A backquote would begin a display code; doubled it shows as one.
    if (typed.character == '`') {
      DoorWrite("``");
    } else {
      DoorWriteChar(typed.character);
    }
  }

  // The line is full: its last word goes to the next line, where it is typed on.
  void Wrap() {
    std::size_t blank = length_;
    while (blank > 0 && typed_[blank - 1].character != kBlank) --blank;
    if (blank == 0) {
      NewLine();
      return;
    }
    const std::array<Typed, kChatLineLength> kept = typed_;
    const std::size_t word_end = length_;
    for (std::size_t i = blank; i < word_end; ++i) DoorWrite(kRubOut);
    NewLine();
    for (std::size_t i = blank; i < word_end; ++i) {
      typed_[length_] = kept[i];
      Show(typed_[length_++]);
    }
  }

  std::array<Typed, kChatLineLength> typed_{};
  std::size_t length_ = 0;
};

bool Printable(std::uint8_t key) {
  return key >= kBlank && key != kDeleteCharacter;
}

// The chat's next key and whether the sysop typed it; false when no sysop is left to chat
// with (the last view of the local screen has gone), which ends the chat as ESC would.
bool NextKey(std::uint8_t* key, bool* sysop) {
  while (!KeyAvailable()) {
    if (!bios::ViewPresent()) return false;
    GiveTimeSliceFor(TicksUntilPollDue());
  }
  *key = WaitKey();
  *sysop = LastKeyWasLocal;
  return true;
}

}  // namespace

void SysopChat() {
  SavedScreen screen = SaveScreen(1, 1, bios::kScreenColumns, bios::kScreenRows);
  BeginSysopChatTime();
  // A colour code that the door's last text left open (the poll's prompt ends in one) is
  // completed first, as the clear screen does, so it does not show as text; without one the
  // colon is written and rubbed out again.
  DoorWrite(kCloseOpenCode);
  DoorWrite(kLineEnd + GetLanguageText(kTextChatStarts) + kLineEnd);
  ChatLine line;
  std::uint8_t key = 0;
  bool sysop = false;
  while (NextKey(&key, &sysop)) {
    if (key == 0) {
      const std::uint8_t scan_code = WaitKey();
      if (sysop && scan_code == sysop_key::kAltC) break;
      if (!sysop && scan_code == kDelKey) line.Backspace();
      continue;
    }
    if (sysop && key == kEscape) break;
    if (key == kBackspace) {
      line.Backspace();
    } else if (key == kEnter) {
      line.NewLine();
    } else if (Printable(key)) {
      line.Type(key, sysop ? kSysopChatColour : kCallerChatColour);
    }
  }
  DoorWrite(kLineEnd + GetLanguageText(kTextChatEnds) + kLineEnd);
  DoorDelay(kEndPauseMs);
  RedrawForCaller(screen);
  RestoreScreen(std::move(screen));
  EndSysopChatTime();
}
