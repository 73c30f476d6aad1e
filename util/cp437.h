// Code page 437, the PC's character set: the glyph of every byte as Unicode, and the byte
// that shows a Unicode character. The local screen's cells and every text of the door are
// in this code page; the host's terminal and its plain output speak Unicode.
#pragma once

#include <cstdint>

// Every byte's glyph as the PC's character generator draws it, the control range included
// (byte 0 is a blank, 255 a no-break space).
char32_t Cp437ToUnicode(std::uint8_t byte);
// The code page 437 byte showing a Unicode character; -1 when there is none. Characters
// below 128 are themselves; the beta also gives the German sharp s (E1h) the PC shares it with.
int UnicodeToCp437(char32_t code);
