// Text-file display: shows a BBS screen stored as a text file in the variant that suits the
// caller, through standard output (the whole output chain: display codes, both screens), with
// an optional more prompt and stop keys.
//
// Variants by extension: ".TLV" (the kit's own screens, any terminal), ".RIP" (RIP graphics),
// ".AVT" (AVATAR), ".ANS" (ANSI), ".ASC" (plain text). A name holding "\", "/" or "." is
// opened exactly as given. Any other name is looked for, in this order, in
//   1. the current language's display-file directory (Language.Ra offset 144),
//   2. ProgramDir,
//   3. the current directory,
//   4. the BBS's display-file directory (Config.RA offset 812),
// and last as the bare name. In directory 1 ".TLV" is tried always, ".RIP" for a RIP caller
// (EXITINFO.BBS offset 2276), ".AVT" and ".ANS" for an AVATAR or ANSI caller after a failed
// attempt, and ".ASC" after a failed attempt and always for a caller with neither ANSI nor
// AVATAR; the directory counts as found only when its latest attempt opened a file, so a RIP
// or plain-text caller's variant takes the place of the ".TLV" screen and a missing one sends
// the search on. In directories 2 to 4 the first of ".TLV", ".AVT" (AVATAR), ".ANS" (ANSI),
// ".ASC" that opens is shown. Files are opened for reading, denying writers. A path that would
// pass 255 characters is not tried (cut, it would name another file).
//
// Showing: the file goes out in chunks of 128 bytes (without paging, the chunks the file was
// read ahead in go out in one write each, whose pieces of 128 bytes are the same). With
// paging, the bytes are counted into
// screen lines (80 columns; backspace, line feed, form feed and carriage return move the
// count) and when the caller's screen length (EXITINFO.BBS offset 723) is reached the more
// prompt from language text 68 ("YN= Continue? [Yes/no/=]") asks: its first three characters
// are the Yes, No and Non-stop keys (Enter counts as Yes), the rest from the fifth character
// on is shown in colour 7 and erased again afterwards. The line counter is a byte, so a screen
// length above 255 never brings the prompt. A screen length of 0 or 1 leaves no room for a
// page: the file is then shown without the prompt.
//
// Nesting: a display started while one runs (a display code in a shown file, a sysop key
// during a display) is nested: it shares the outer display's stop keys and never arms,
// waits for or cleans them up. A file that names itself is cut off at kMostDisplaysAtOnce
// displays in progress: a deeper request shows nothing and answers kNoFileFound.
//
// When the output has been stopped by a stop key the more prompt is not shown: the display
// ends at once and answers the key, rather than waiting at a prompt nobody can see.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/short_text.h"

// Results of ShowTextFile; any other value is the stop key that ended the display.
constexpr std::uint8_t kShownToEnd = 0;
constexpr std::uint8_t kNoFileFound = 1;
constexpr std::uint8_t kAnsweredNo = 2;

// Displays in progress at once, the outermost one included.
constexpr int kMostDisplaysAtOnce = 8;
// Bytes written at a time with paging (the file is read ahead in larger pieces).
constexpr std::size_t kDisplayChunkSize = 128;
// Language text of the more prompt.
constexpr std::uint16_t kMorePromptText = 68;

// Shows the file named (see above). stop_keys: the keys that end the display (empty: none);
// paging: 0 off, anything else on. Answers kShownToEnd, kNoFileFound, kAnsweredNo or the stop
// key. A read or close error on the opened file ends the program with a runtime error.
std::uint8_t ShowTextFile(const ShortText& name, const ShortText& stop_keys, std::uint8_t paging);

// A display is in progress (the next ShowTextFile is a nested one).
bool TextFileDisplayInProgress();
// The paging mode of the display in progress, 0 when it is off (also after its caller chose
// Non-stop at the more prompt).
std::uint8_t DisplayPagingMode();

// The file named in a display code (Ctrl-K ! name |): outside a display with the stop keys
// "sS" and paging on; inside one with no stop keys and the paging of the display in progress.
void ShowDisplayCodeFile(const ShortText& name);

// Back to a fresh program: no display in progress.
void ResetTextFileDisplay();
