// Language texts: the BBS's numbered prompts in the caller's language, and dates in the
// caller's date format.
//
// Language.Ra maps the caller's language number (EXITINFO.BBS offset 1156) to a compiled
// language file (.RAL). LoadLanguage chooses that file once at start-up, falling back to
// language 1 and then to DefaultLanguageFile, and keeps it open for the whole door run;
// GetLanguageText fetches text n from it on demand, with a built-in English default for the
// texts the kit itself needs; CloseLanguage closes it at exit.
//
// The .RAL file is trusted only as far as its bytes go: every position is checked against
// what can be read, so a damaged table (a count larger than the file, positions past its end
// or going backwards, a file cut short) makes the fetch of an affected text come back empty,
// as any read error does, and never reads outside the file. Only the count word itself must
// be readable: a .RAL file that opens but holds fewer than two bytes ends the door with a
// read error (runtime error 100) at LoadLanguage, as every read error on a file the door
// relies on does.
//
// The colour code of a text stored with a byte 255 goes after the text's first space
// character (its first word), so a leading key list such as "YN=" stays at the front.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/record_image.h"
#include "base/short_text.h"

// ---- Language.Ra: one 466-byte record per language, record k for language number k ----
namespace languagera {
constexpr std::size_t kSize = 466;
constexpr TextField kName{0, 20};           // the language's name
constexpr TextField kRalFile{22, 60};       // the .RAL file, used exactly as stored
constexpr TextField kDisplayPath{144, 60};  // the language's display files directory
}  // namespace languagera

// ---- .RAL: a compiled language file (16-bit little-endian words) ----
// Position 0: N, the number of texts. Position 2k (k = 1..N): S(k), the stored position of
// text k; the entry itself is at S(k) - (S(k) >> 8) in 16-bit arithmetic. An entry is one
// colour attribute byte (0 = none) and the text's bytes up to the next entry (the last one
// up to the end of the file), possibly followed by filler bytes 0 and 255.
namespace ral {
constexpr std::uint32_t kCountPosition = 0;
constexpr std::uint8_t kFillerZero = 0;
constexpr std::uint8_t kFiller255 = 255;
// The file position of an entry from its stored position.
constexpr std::uint16_t EntryPosition(std::uint16_t stored) {
  return static_cast<std::uint16_t>(stored - (stored >> 8));
}
}  // namespace ral

using LanguageImage = RecordImage<languagera::kSize>;

// The current language: the last Language.Ra record read (all empty when none was read).
// LoadLanguage's last fallback sets its name to "Default" and its .RAL file name to
// DefaultLanguageFile and leaves the display-file directory as the last record left it.
extern LanguageImage& LanguageRecord;
// Its fields, as the status line, the display codes and the text-file display read them.
ShortText LanguageName();
ShortText LanguageDisplayPath();

// Settings of the door kit; the poll leaves all three at their defaults.
// Show the fallback warnings on the local screen and log the last one (on).
extern bool& ShowLanguageWarnings;
// Put each text's colour in front of it as a backquote colour code "`A<n>:" (on).
extern bool& ColourLanguageTexts;
// The last-resort .RAL file, looked for in the current directory ("ENGLISH.RAL").
extern ShortText& DefaultLanguageFile;

// Chooses and opens the caller's language file (after the drop files have been read, before
// the door output device is installed: its warnings reach the local screen only). Language 0
// counts as 1 and leaves 1 in the caller record; a language that cannot be used falls back
// to language 1 and then to DefaultLanguageFile, which leaves 0 in the caller record. With
// no usable file at all every text is its built-in default. A .RAL file found usable that
// then fails to open or to give its count ends the door with that runtime error.
void LoadLanguage();
// A BBS without language files (built-in defaults, door/records/bbs_config.h): every text is its
// built-in English default, without a warning or a pause; the language is named "English".
void UseBuiltInLanguage();

// A numbered prompt text of the current language.
using LanguageText = ShortText;

// Text n of the current language, possibly empty: the file's text (trailing filler removed,
// with its colour code), else the built-in default for n (no colour), else empty. A failed
// read of the file gives an empty text, not the default.
LanguageText GetLanguageText(std::uint16_t n);

// The built-in English default for text n; empty for numbers that have none.
ShortText DefaultLanguageText(std::uint16_t n);

// Closes the .RAL file; from then on every text is its default.
void CloseLanguage();

// The date "MM-DD-YY" (only its first 8 characters count) in date format 1 (DD-MM-YY),
// 2 (MM-DD-YY), 3 (YY-MM-DD) or 4 (DD-Mmm-YY, the month name being language text
// 383 + month), each of the first three followed by a blank; format 0 is the caller's own
// (EXITINFO.BBS offset 1157) and a format outside 1 to 4 counts as 4. A date whose month,
// day or year is out of range gives "Invalid  ". The result is cut to 9 characters.
BasicShortText<9> FormatDate(const ShortText& date, std::uint8_t format);

// Back to a fresh program: no file open, no record read, settings at their defaults.
void ResetLanguage();
