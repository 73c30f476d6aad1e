// The sysop's chat with the caller: Alt-C, on the node's keyboard or from an attached view
// (vorlap --attach), breaks in on whatever the door is doing; when the chat ends, the door
// goes on from there.
//
//   1. The whole local screen is saved; language text 69 ("Sysop breaking in for a chat:")
//      is written to both screens on a line of its own. A colour code that the door's last
//      text left open (the poll's answer prompt ends in one) is completed first, so it does
//      not show as text; the colour it names is not kept after the chat.
//   2. The line chat: what the sysop types shows on both screens in kSysopChatColour, what
//      the caller types in kCallerChatColour, one line shared by both. Backspace takes back
//      the line's last character (for the caller Del does too, as many terminals send it for
//      backspace), Enter starts a new line, and a line that reaches column 79 wraps: its
//      last word moves to the next line (a line without a blank breaks where it is). A
//      backquote shows as itself. Other control keys and extended keys do nothing, but for
//      F1 to F10, which still switch the status pages.
//   3. Alt-C or ESC from the sysop ends it, and so does the sysop's going away (the last view
//      of the local screen detached or closed), so the caller is never left in a chat with
//      nobody: text 71 ("Sysop chat mode ended") on a line of its own, a second's pause to read it,
//      then the caller's screen is drawn again as it was (door/console/caller_redraw.h) and the
//      local screen restored, status line included (door/output/screen_save.h).
//
// The chat's time is not charged to the caller and does not count as keyboard inactivity
// (door/input/call_watch.h SysopChatRunning). Its key waits run the call watch, so carrier
// loss (or the caller's time running out) ends the door from inside the chat as anywhere
// else.
#pragma once

#include <cstdint>

// Yellow for the sysop, light cyan for the caller.
constexpr std::uint8_t kSysopChatColour = 14;
constexpr std::uint8_t kCallerChatColour = 11;
// The longest chat line; the next character wraps.
constexpr int kChatLineLength = 79;

// The Alt-C handler.
void SysopChat();
