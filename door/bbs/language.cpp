/*
 * Looks up numbered prompt texts in a compiled language file, with a built-in English table behind
 * it, and formats dates with the same texts. LoadLanguage picks a file through TryLanguage and
 * leaves its handle and text count in the module state. GetLanguageText uses those two to choose
 * between ReadFileText and the table, so before a load or after CloseLanguage lookups go to the
 * table. FormatDate takes its month names from GetLanguageText and so follows the open file too.
 */
#include "door/bbs/language.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/runtime.h"
#include "door/records/activity_log.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/run_state.h"
#include "platform/bios/crt.h"
#include "platform/dos/dos.h"
#include "util/text.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// LanguageState{}. The names below are its fields.
struct LanguageState {
  LanguageImage LanguageRecord;
  bool ShowLanguageWarnings = true;
  bool ColourLanguageTexts = true;
  ShortText DefaultLanguageFile = "ENGLISH.RAL";
  // Handle and count belong together: with no file open the count must be 0, because it decides
  // which text numbers are looked up in the file.
  dos::Handle ral_file = dos::kNoHandle;
  std::uint16_t text_count = 0;
};
LanguageState state;

}  // namespace

// These references are bound to fields of the one state object, so they stay valid when
// ResetLanguage assigns a fresh value to it.
LanguageImage& LanguageRecord = state.LanguageRecord;
bool& ShowLanguageWarnings = state.ShowLanguageWarnings;
bool& ColourLanguageTexts = state.ColourLanguageTexts;
ShortText& DefaultLanguageFile = state.DefaultLanguageFile;

namespace {

// Other nodes can open the same file for reading meanwhile, but nobody can change it while its
// positions are in use.
constexpr std::uint8_t kReadDenyWrite = dos::kAccessRead | dos::kShareDenyWrite;
constexpr std::uint16_t kWarningPauseMs = 1000;
constexpr std::uint8_t kFirstLanguage = 1;
// Text 383 + month is the month's name (date format 4).
constexpr std::uint16_t kMonthNameBase = 383;
constexpr std::uint8_t kLastDateFormat = 4;

constexpr std::string_view kLanguageFileName = "Language.Ra";
constexpr std::string_view kWarningTryingLanguage1 =
    "Unable to use requested .RAL file. Trying language 1.";
constexpr std::string_view kWarningTryingDefault = "Unable to use language 1. Trying ";
constexpr std::string_view kDefaultLanguageName = "Default";
constexpr std::string_view kBuiltInLanguageName = "English";
constexpr std::string_view kInvalidDate = "Invalid  ";

// The open .RAL file and its count of texts (0 when none is open).
dos::Handle& ral_file = state.ral_file;
std::uint16_t& text_count = state.text_count;

// DefaultLanguageText searches the table by halving, so the numbers must keep rising. The array
// size must match the rows as well: spare elements would have number 0 at the end and break the
// order.
struct DefaultText {
  std::uint16_t number;
  std::string_view text;
};

// The built-in English texts, in number order.
constexpr std::array<DefaultText, 87> kDefaultTexts = {{
    {1, "Y Yes"},
    {2, "N No"},
    {37, "Sorry, but your access to this system has been suspended by the sysop."},
    {40, "minutes"},
    {64, "Sorry, daily time limit exceeded -- call back tomorrow."},
    {65, "WARNING -- Time remaining:"},
    {66, "* User Inactivity Timeout, Disconnecting *"},
    {67, "You are about to be disconnected for inactivity!"},
    {68, "YN= Continue? [Yes/no/=]"},
    {69, "Sysop breaking in for a chat:"},
    {71, "Sysop chat mode ended"},
    {98, "Choose a user (enter the line number): "},
    {99, "Sorry, there isn't anyone on that line"},
    {100, "doesn't wish to be disturbed."},
    {102, "Message to"},
    {104, "Aborted."},
    {105, "Processing..."},
    {106, "Message sent"},
    {117, "ON "},
    {118, "OFF"},
    {168, "Callers On-Line to"},
    // Column heading: Name at 1, Line at 30, BaudRate at 37, Status at 48, Location at 59.
    {169, "Name                         Line   BaudRate   Status     Location"},
    {170, "Browsing"},
    {171, "File Xfer"},
    {172, "Messages"},
    {173, "Door"},
    {174, "Sysop Chat"},
    {175, "Quest'naire"},
    {251, "Sunday"},
    {252, "Monday"},
    {253, "Tuesday"},
    {254, "Wednesday"},
    {255, "Thursday"},
    {256, "Friday"},
    {257, "Saturday"},
    {258, "Press (Enter) to continue:"},
    {272, "There is no message text!"},
    {273, "Delete starting at line #"},
    {274, "Delete ending   at line #"},
    {275, "Enter line # to edit"},
    {276, "Maximum length exceeded!"},
    {283, "Begin your message now. Words are wrapped automaticaly."},
    {284, "Maximum of"},
    {285, "lines"},
    {286, "characters per line"},
    {287, "Functions available:"},
    {288, "lines in text"},
    {289, "D Delete"},
    {290, "E Edit line"},
    {291, "R Replace"},
    {292, "I Insert"},
    {293, "H Help"},
    {294, "C Continue"},
    {295, "L List text"},
    {296, "S Save"},
    {297, "Q Quit"},
    {298, "Select:"},
    {299, "Are you sure"},
    {301, "Saving message to disk ..."},
    {302, "Subject :"},
    {303, "Enter the name to use :"},
    {304, "Verifying user ..."},
    {305, "You can't use another user's name!"},
    {306, "You can't use that name, try another"},
    {307, "To      :"},
    {322, "From    :"},
    {332, "Private"},
    {384, "Jan"},
    {385, "Feb"},
    {386, "Mar"},
    {387, "Apr"},
    {388, "May"},
    {389, "Jun"},
    {390, "Jul"},
    {391, "Aug"},
    {392, "Sep"},
    {393, "Oct"},
    {394, "Nov"},
    {395, "Dec"},
    {477, "DD-MM-YY"},
    {478, "MM-DD-YY"},
    {479, "YY-MM-DD"},
    {480, "DD-Mmm-YY"},
    {489, "Nobody"},
    {651, "Unknown"},
    {652, "Male"},
    {653, "Female"},
}};

// The warnings go to standard output, which is still the plain local console when the
// language is loaded.
void WriteWarningLine(std::string_view text) {
  crt::Write(text);
  crt::Write("\r\n");
}

// Reads exactly count bytes at position; false when the file cannot give them all.
bool ReadAt(dos::Handle file, std::uint32_t position, void* buffer, std::size_t count) {
  // A DOS read at the end of a file succeeds with fewer bytes, so only comparing done with count
  // reveals a file that is too short.
  if (dos::Seek(file, position, 0, nullptr) != dos::kOk) return false;
  std::size_t done = 0;
  return dos::Read(file, buffer, count, &done) == dos::kOk && done == count;
}

// Builds the word from its bytes, low byte first, whatever the host's byte order; *word is
// untouched when the read fails.
bool ReadWordAt(dos::Handle file, std::uint32_t position, std::uint16_t* word) {
  std::uint8_t bytes[2];
  if (!ReadAt(file, position, bytes, sizeof bytes)) return false;
  *word = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

// Opens Language.Ra in the start directory, else in the BBS system directory.
dos::Handle OpenLanguageList() {
  dos::Handle file = dos::kNoHandle;
  // The name is joined on directly, so both directories must already end in a backslash.
  if (dos::Open(StartDir + kLanguageFileName, kReadDenyWrite, &file) == dos::kOk) return file;
  if (dos::Open(BbsSystemDir + kLanguageFileName, kReadDenyWrite, &file) == dos::kOk) return file;
  return dos::kNoHandle;
}

// True when the named .RAL file can be opened for reading.
bool RalFileOpens(const ShortText& name) {
  // Only a trial: the handle is closed again, and LoadLanguage opens the chosen file anew and must
  // handle a failure there itself.
  dos::Handle file = dos::kNoHandle;
  if (dos::Open(name, kReadDenyWrite, &file) != dos::kOk) return false;
  dos::Close(file);
  return true;
}

// Reads record `language` of Language.Ra into LanguageRecord; true when the language's
// .RAL file then opens.
bool TryLanguage(std::uint8_t language) {
  dos::Handle list = OpenLanguageList();
  if (list == dos::kNoHandle) return false;
  std::uint32_t size = 0;
  // The division counts whole records only: language 3 needs at least 1398 bytes, and a partial
  // record at the end does not qualify.
  bool have_record = dos::FileSize(list, &size) == dos::kOk && size / languagera::kSize >= language;
  LanguageImage record;
  if (have_record) {
    // The language must be at least 1, which LoadLanguage ensures; record 1 is at position 0 and
    // record 3 at 932.
    have_record = ReadAt(list, static_cast<std::uint32_t>(language - 1) * languagera::kSize,
                         record.data(), record.size());
  }
  dos::Close(list);
  if (!have_record) return false;
  // The record is replaced before its .RAL file is tried, so a false result can still leave a new
  // name and display path behind.
  LanguageRecord = record;
  return RalFileOpens(LanguageRecord.Text(languagera::kRalFile));
}

// Reads text n (1 <= n <= text_count) from the open file into text: the bytes with trailing
// filler removed and the colour code in place. False when a read failed.
bool ReadFileText(std::uint16_t n, ShortText* text) {
  std::uint16_t stored = 0;
  // Word 0 is the count, so the word for text n is at 2n.
  if (!ReadWordAt(ral_file, 2u * n, &stored)) return false;
  // A stored 0205h (517) has high byte 2, so the entry starts at 515.
  std::uint32_t start = ral::EntryPosition(stored);
  std::uint32_t next = 0;
  // The last text has no following table word to mark its end, so the file size takes that place.
  if (n == text_count) {
    if (dos::FileSize(ral_file, &next) != dos::kOk) return false;
  } else {
    std::uint16_t next_stored = 0;
    if (!ReadWordAt(ral_file, 2u * n + 2u, &next_stored)) return false;
    next = ral::EntryPosition(next_stored);
  }
  // The length byte keeps the low 8 bits, so a damaged table gives at most 255 bytes.
  auto length = static_cast<std::uint8_t>(next - start - 1);
  // One colour byte and at most 255 text bytes: since the length is held in 8 bits, the read below
  // cannot overrun this buffer.
  std::uint8_t entry[1 + 255];
  if (!ReadAt(ral_file, start, entry, 1u + length)) return false;
  std::uint8_t attribute = entry[0];
  const std::uint8_t* bytes = entry + 1;
  // This must come before the trimming, which may remove the very 255 that marks where the colour
  // goes.
  bool has_255 = std::find(bytes, bytes + length, ral::kFiller255) != bytes + length;
  // Works from the end only, so a 0 or 255 inside the text stays.
  while (length > 0 &&
         (bytes[length - 1] == ral::kFillerZero || bytes[length - 1] == ral::kFiller255)) {
    --length;
  }
  *text = ShortText::FromBytes(bytes, length);
  if (ColourLanguageTexts && attribute != 0) {
    ShortText code = "`A" + NumberText(attribute) + ":";
    // With attribute 14 and a 255 in the entry, "YN= Continue?" becomes "YN= `A14:Continue?".
    // Without a 255, or without a space, the code goes to the front.
    std::size_t blank = has_255 ? text->Find(' ') : ShortText::npos;
    text->Insert(blank == ShortText::npos ? 0 : blank + 1, code.view());
  }
  return true;
}

}  // namespace

ShortText LanguageName() {
  return LanguageRecord.Text(languagera::kName);
}

ShortText LanguageDisplayPath() {
  return LanguageRecord.Text(languagera::kDisplayPath);
}

void LoadLanguage() {
  std::uint8_t language = ExitInfoRecord.Byte(exitinfo::kLanguage);
  if (language == 0) {
    language = kFirstLanguage;
    SetCallerLanguage(language);
  }
  bool usable = TryLanguage(language);
  if (!usable) {
    if (ShowLanguageWarnings) {
      WriteWarningLine(kWarningTryingLanguage1);
      DoorDelay(kWarningPauseMs);
    }
    // The caller record keeps the number asked for when language 1 steps in; only the last
    // fallback changes it.
    usable = TryLanguage(kFirstLanguage);
  }
  if (!usable) {
    if (ShowLanguageWarnings) {
      WriteWarningLine((kWarningTryingDefault + DefaultLanguageFile).view());
    }
    // Set before the default file is tried, so the record holds 0 even when that file cannot be
    // opened.
    SetCallerLanguage(0);
    LanguageRecord.SetText(languagera::kName, kDefaultLanguageName);
    LanguageRecord.SetText(languagera::kRalFile, Trim(DefaultLanguageFile));
    ShortText name = LanguageRecord.Text(languagera::kRalFile);
    if (name.empty() || !RalFileOpens(name)) {
      if (ShowLanguageWarnings) {
        WriteWarningLine(kLogNoLanguageFile);
        DoorDelay(kWarningPauseMs);
        WriteLog(kLogNoLanguageFile);
      }
      // On a first load no file is open and the count is 0, so lookups take the built-in texts.
      return;
    }
  }
  // Closes the file of an earlier load, whose handle the open below would otherwise overwrite.
  CloseLanguage();
  ShortText name = LanguageRecord.Text(languagera::kRalFile);
  dos::Error error = dos::Open(name, kReadDenyWrite, &ral_file);
  if (error != dos::kOk) {
    // Reset before the program ends, because CloseLanguage also runs at exit and must not close a
    // handle that was never opened.
    ral_file = dos::kNoHandle;
    runtime::RunError(error);
  }
  if (!ReadWordAt(ral_file, ral::kCountPosition, &text_count)) {
    text_count = 0;
    runtime::RunError(dos::kDiskReadError);
  }
}

LanguageText GetLanguageText(std::uint16_t n) {
  LanguageText text;
  // Number 0 would address the count word, and numbers above the count have no table word, so both
  // go to the built-in texts.
  if (n >= 1 && n <= text_count && ral_file != dos::kNoHandle) {
    if (!ReadFileText(n, &text)) return {};
  }
  // Also covers a text that the file holds but leaves empty, not just numbers outside its range.
  if (text.empty()) text = DefaultLanguageText(n);
  return text;
}

ShortText DefaultLanguageText(std::uint16_t n) {
  // Finds the first number not below n: 70 stops at 71, which the comparison then rejects, and 700
  // gives end(), which must be tested before it is dereferenced.
  auto at = std::lower_bound(
      kDefaultTexts.begin(), kDefaultTexts.end(), n,
      [](const DefaultText& entry, std::uint16_t key) { return entry.number < key; });
  if (at == kDefaultTexts.end() || at->number != n) return {};
  return ShortText(at->text);
}

void UseBuiltInLanguage() {
  CloseLanguage();
  // Clears the whole record, so the display path of an earlier language goes too.
  LanguageRecord.Clear();
  LanguageRecord.SetText(languagera::kName, kBuiltInLanguageName);
}

void CloseLanguage() {
  // A file whose count is 0 is closed as well, so no handle is left behind.
  if (ral_file != dos::kNoHandle) dos::Close(ral_file);
  // With both fields reset, a second call does nothing.
  ral_file = dos::kNoHandle;
  text_count = 0;
}

BasicShortText<9> FormatDate(const ShortText& date, std::uint8_t format) {
  // The parts are taken by position (0, 3 and 6) and the separators are not checked.
  ShortText mmddyy = date.Sub(0, 8);
  ShortText month_text = mmddyy.Sub(0, 2);
  ShortText day_text = mmddyy.Sub(3, 2);
  ShortText year_text = mmddyy.Sub(6, 2);
  std::int32_t month = TextValue(Trim(month_text));
  std::int32_t day = TextValue(Trim(day_text));
  std::int32_t year = TextValue(Trim(year_text));
  // The day limit is 31 for each month, so 02-31-99 passes.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 99) {
    return BasicShortText<9>(kInvalidDate);
  }
  // The caller's format is fetched before the range check, since a 0 would otherwise become 4; an
  // odd value in the record is caught by that check.
  if (format == 0) format = ExitInfoRecord.Byte(exitinfo::kDateFormat);
  if (format < 1 || format > kLastDateFormat) format = kLastDateFormat;
  switch (format) {
    case 1:
      return day_text + "-" + month_text + "-" + year_text + " ";
    case 2:
      return month_text + "-" + day_text + "-" + year_text + " ";
    case 3:
      return year_text + "-" + month_text + "-" + day_text + " ";
    default:
      // 12-24-25 gives "24-", text 395 ("Dec" by default) and "-25", together 24-Dec-25, which
      // fills the nine characters without a blank.
      return mmddyy.Sub(3, 3) +
             GetLanguageText(static_cast<std::uint16_t>(kMonthNameBase + month)) + mmddyy.Sub(5, 3);
  }
}

void ResetLanguage() {
  // Must come first: the assignment overwrites the handle, and the file would stay open with
  // nothing left to close it.
  CloseLanguage();
  state = LanguageState{};
}
