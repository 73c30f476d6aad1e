// The AVATAR filter: the first stage of the output chain, for every caller whatever the
// terminal form. It takes the AVATAR sequences (Ctrl-L, Ctrl-Y, Ctrl-V ...) out of the text,
// carries them out on the local screen and passes them on to the caller; every other byte
// goes on unchanged to the display codes. It stands on the screen operations (terminal.h)
// and writes each screen through both_screens.h; a pattern repeat goes through the whole
// chain again by way of standard output (DoorWrite).
//
// Sequences, by their first bytes (Ctrl-V = 22), complete when the buffer holds:
//   Ctrl-L                     1  clear screen (the caller first gets Ctrl-V Ctrl-A 3)
//   Ctrl-Y c n                 3  c n times on the local screen
//   Ctrl-V Ctrl-A a            3  attribute a (blink off)
//   Ctrl-V Ctrl-B              2  blink on
//   Ctrl-V Ctrl-C/D/E/F        2  cursor up / down / left / right
//   Ctrl-V Ctrl-G              2  clear to the end of the line
//   Ctrl-V Ctrl-H row col      4  cursor to (col, row)
//   Ctrl-V Ctrl-I              2  insert mode on
//   Ctrl-V Ctrl-J/K n t l b r  7  scroll the area up / down n lines (n = 0: clear it)
//   Ctrl-V Ctrl-L a rows cols  5  clear an area at the cursor
//   Ctrl-V Ctrl-M a c rows cols 6 fill an area at the cursor
//   Ctrl-V Ctrl-N              2  delete the character at the cursor
//   Ctrl-V Ctrl-Y k p.. n    k+4  the k pattern bytes n times through the whole chain
// A Ctrl-V followed by any other byte passes on as those two bytes. Every command but the
// repeats and Ctrl-V Ctrl-I turns insert mode off.
//
// An AVATAR caller gets the sequences as they stand. Other callers get no AVATAR byte: what
// their form can show is translated, the rest is dropped on both screens alike, so that the
// local screen keeps showing what the caller sees:
//   sequence                 ANSI caller                   plain-text caller
//   Ctrl-L                   ESC[0;36m ESC[2J ESC[H        form feed
//   Ctrl-Y c n               c n times                     c n times
//   Ctrl-V Ctrl-A / Ctrl-B   the colour's SGR sequence     (the local colour only)
//   Ctrl-V moves, Ctrl-H     the door's cursor move        line ends, spaces, backspaces
//   Ctrl-V Ctrl-G            ESC[K                         spaces to the end of the line
//   Ctrl-V Ctrl-V, Ctrl-V q  the second byte (not Ctrl-V)  the same
//   insert mode, scroll, clear and fill area, delete character: dropped
// A Ctrl-Y of ESC or of an AVATAR byte (Ctrl-L, Ctrl-V, Ctrl-Y) is dropped for them too: the
// two screens would show it differently.
//
// The expansion of a pattern repeat never repeats a pattern again and never leaves a sequence
// open, so the filter cannot re-create its own state: a pattern repeat met inside a repeated
// pattern is dropped whole (every other sequence in it, a Ctrl-Y too, is carried out as
// usual), and what the pattern's bytes leave unfinished ends with the repeat. Each byte of the
// filter's input thus gives at most 255 repetitions of what one byte of text can give.
//
// Choices where the door's rules leave the outcome open:
//   - a fill or clear area of 0 rows or 0 columns (also after cutting it to the text area)
//     changes no cell; its attribute is still taken, as the caller's terminal takes it;
//   - a scroll area whose corners are swapped (left > right or top > bottom) does nothing;
//   - a Ctrl-V Ctrl-Y pattern longer than 251 bytes cannot be held in the 255-byte buffer: the
//     sequence is dropped when its length byte arrives and the filter is back in plain text,
//     so the bytes that follow are shown as ordinary output;
//   - a sequence that the bytes of a repeated pattern leave open at the end of the repeat is
//     dropped with it (completed by the text after it, it could repeat the pattern again and
//     leave itself open again, taking every later byte as another repeat count).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/short_text.h"

// The AVATAR buffer's capacity: the longest sequence it can hold.
constexpr std::size_t kAvatarBufferSize = 255;

// The text to pass on for byte b: b itself, nothing while a sequence is collected or done,
// or two bytes for a Ctrl-V command outside the table.
BasicShortText<2> AvatarFilter(std::uint8_t b);

// The bytes that open a sequence: Ctrl-L, Ctrl-V, Ctrl-Y.
inline constexpr std::uint8_t kAvatarOpeners[] = {12, 22, 25};
// True outside a sequence, where every byte but an opener comes out of AvatarFilter unchanged
// with nothing else done: the output chain passes a run of such bytes on whole.
bool AvatarInPlainText();

// A sequence not yet complete (and whether a pattern is being repeated), set aside while the
// kit writes a message of its own: see ClosePendingDisplayCode (display_codes.h).
struct PendingAvatarSequence {
  BasicShortText<kAvatarBufferSize> bytes;
  bool repeating_pattern = false;
};
// The filter back in plain text, nothing of the sequence sent or shown; answers what it held.
PendingAvatarSequence ClosePendingAvatarSequence();
// Puts a sequence set aside back: the text's next bytes complete it.
void ReopenAvatarSequence(const PendingAvatarSequence& sequence);

// Back to a fresh program: empty buffer, no pattern being repeated. (Insert mode, which the
// screen operations and the local ANSI interpreter share, belongs to both_screens.h.)
void ResetAvatarFilter();
