/*
 * Fills the table through which the display codes act on screens, keyboards, serial port and
 * programs. Where an argument must be converted, a setting checked or a fixed value supplied, the
 * entry goes through a small function here; the other entries name the owning module's function
 * directly. The command action saves and clears the local screen before the program runs and
 * restores it afterwards.
 */
#include "door/wiring/display_code_actions.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "door/bbs/caller_values.h"
#include "door/bbs/language.h"
#include "door/console/external_program.h"
#include "door/display/text_file_display.h"
#include "door/input/keyboard.h"
#include "door/output/door_device.h"
#include "door/output/screen_save.h"
#include "door/output/terminal.h"
#include "door/records/bbs_config.h"
#include "door/serial/fossil_link.h"
#include "door/wiring/door_run.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"

namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint16_t kPauseMs = 1000;

// A coordinate of a cursor code: a relative one is added to the cursor's and is at least 1.
std::uint8_t Coordinate(CodeArgument argument, int cursor) {
  // With the cursor at 10, a relative -20 gives -10 and becomes 1. An absolute value is not
  // raised: 0 stays 0.
  const std::int64_t value = argument.relative
                                 ? std::max<std::int64_t>(std::int64_t{cursor} + argument.value, 1)
                                 : argument.value;
  // Only the low byte is kept, so 300 becomes 44.
  return static_cast<std::uint8_t>(value & 0xFF);
}

void MoveCursor(CodeArgument column, CodeArgument row) {
  DoorGotoXY(Coordinate(column, crt::WhereX()), Coordinate(row, crt::WhereY()));
}

// The colour code A changes the attribute only for a caller whose terminal takes colours.
void ColourCode(std::uint8_t attribute) {
  if (UseAnsi || UseAvatar) SetLocalAttr(attribute);
  SendColour();
}

// Unlike ColourCode, this changes the local attribute whatever terminal the caller has.
void SetAttribute(std::uint8_t attribute) {
  SetLocalAttr(attribute);
  SendColour();
}

void WaitForEnter() {
  ReadAllowedKey("\r");
}

void RingCallerBell() {
  SendRemote(kBell);
}

void Pause() {
  DoorDelay(kPauseMs);
}

bool CommandCodeAllowed() {
  // Read at every call, so a change to the record counts from the next code on.
  return ConfigRecord.Byte(config::kControlCode24) != 0;
}

void RunCommand(const ShortText& command) {
  RunCommandKeepingScreen(command, RunExternal);
}

void HangUp() {
  if (!LocalMode) SetDtr(false);
}

ShortText NumberedLanguageText(std::uint16_t number) {
  return GetLanguageText(number);
}

}  // namespace

DisplayCodeActions KitDisplayCodeActions() {
  return {
      .colour_code = ColourCode,
      .text_background = DoorTextBackground,
      .repeat_char = DoorRepeatChar,
      .clear_to_end_of_line = DoorClrEol,
      .text_color = DoorTextColor,
      .move_cursor = MoveCursor,
      .high_video = DoorHighVideo,
      .low_video = DoorLowVideo,
      .clear_screen = DoorClrScr,
      .wait_for_enter = WaitForEnter,
      .ring_caller_bell = RingCallerBell,
      .pause = Pause,
      .command_code_allowed = CommandCodeAllowed,
      .run_command = RunCommand,
      .hang_up = HangUp,
      .set_attribute = SetAttribute,
      .language_text = NumberedLanguageText,
      .show_file = ShowDisplayCodeFile,
      .ctrl_k_value = CtrlKValue,
      .ctrl_f_value = CtrlFValue,
  };
}

// The save, the clearing and the restore act on the local screen only.
void RunCommandKeepingScreen(const ShortText& command, void (*run)(const ShortText& command)) {
  // Saved before the clearing, which wipes what RestoreScreen has to put back.
  SavedScreen screen = SaveScreen(1, 1, bios::kScreenColumns, bios::kScreenRows);
  // ClrScr fills the screen with the current text attribute, so that is set first.
  crt::SetTextAttr(LocalAttr);
  crt::ClrScr();
  run(command);
  RestoreScreen(std::move(screen));
}
