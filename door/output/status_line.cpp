/*
 * Composes two 80-column rows of facts about the caller and puts them at the bottom of the local
 * screen. ShowStatusPage does the drawing: it decides whether a request needs any, has BuildPage
 * pick the page function, writes both rows, sets the door's text window and records the page
 * number. The page functions gather their facts, largely from the caller record, and hand back
 * plain texts without writing to the screen themselves. The recorded page is the state shared
 * between calls, and it is written last because the steps before it still compare against the old
 * one.
 */
#include "door/output/status_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/short_text.h"
#include "door/bbs/language.h"
#include "door/bbs/node_presence.h"
#include "door/bbs/user_flags.h"
#include "door/output/screen_save.h"
#include "door/output/terminal.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/dos/dos.h"
#include "util/text.h"

namespace {

// Every text of a page is built in a line of at most 80 characters: what passes the right
// edge of the screen is dropped as it is appended.
using Line = BasicShortText<bios::kScreenColumns>;

struct PageTexts {
  Line first;
  Line second;
};

// The 12-character mark fills columns 56 to 67, between [AVT], which ends at 54, and [F9]=Help at
// 69.
constexpr int kWantsChatColumn = 56;
constexpr std::uint8_t kPlainAttr = 7;
constexpr std::uint8_t kBlink = 128;
constexpr std::uint8_t kDateFormatMonthName = 4;  // DD-Mmm-YY

// Page 6: the status pages by function key, each row centred.
constexpr const char* kKeyListFirst =
    "[F1] Call  [F2] Caller  [F3] Transfers  [F4] System  [F5] Messages  [F7] EMSI";
constexpr const char* kKeyListSecond =
    "[F6] This list  [F8] Blank  [F9] Sysop keys  [F10] Status line off";
// Page 7's labels.
constexpr const char* kNoEmsiLabel = "No EMSI session";
constexpr const char* kEmsiSoftwareLabel = "EMSI software: ";
constexpr const char* kEmsiVersionLabel = "Version      : ";

const ExitInfoImage& Caller() {
  return ExitInfoRecord;
}

bool CallerFlag(std::size_t offset) {
  return Caller().Byte(offset) != 0;
}

ShortText CallerText(TextField field) {
  return Caller().Text(field);
}

ShortText WordText(std::size_t offset) {
  return NumberText(Caller().Word(offset));
}

// 32-bit counters of the caller record, read as the BBS's signed longs.
ShortText LongText(std::size_t offset) {
  return NumberText(Caller().SignedLong(offset));
}

// "12-01-96" comes out as "01-Dec-96"; a date that cannot be read shows as "Invalid" padded to the
// same nine characters.
ShortText CallerDate(TextField field) {
  return FormatDate(CallerText(field), kDateFormatMonthName);
}

// Cuts a text to count characters before a fixed column; a shorter one comes back whole, so
// padding has to follow.
Line First(const Line& text, std::size_t count) {
  return text.Sub(0, count);
}

// The clamp comes before the cast: a negative count turned straight into a byte would wrap, -1
// giving 255 blanks.
ShortText Blanks(int count) {
  return CharString(' ', static_cast<std::uint8_t>(std::clamp(count, 0, 255)));
}

// Half the text goes left of column 40, with the half rounded down: 77 characters start at 40 - 38
// = 2. A text wider than the screen gets no blanks, as Blanks treats a negative count as 0.
Line Centred(const char* text) {
  ShortText t(text);
  return Blanks(bios::kScreenColumns / 2 - static_cast<int>(t.size() / 2)) + t;
}

// The caller's age from the birth date "MM-DD-YY" and today's date, on two-digit years: a
// year after this year's last two digits lies in the century before (70 in 2026 is 1970).
// 0 when the date is not valid or the year is this year's.
std::int32_t CallerAge() {
  ShortText birth = CallerText(exitinfo::kBirthDate);
  std::int32_t month = TextValue(birth.Sub(0, 2));
  std::int32_t day = TextValue(birth.Sub(3, 2));
  std::int32_t year = TextValue(birth.Sub(6, 2));
  platform::LocalDateTime today = dos::Now();
  std::int32_t this_year = static_cast<std::int32_t>(today.year % 100);
  std::int32_t this_month = static_cast<std::int32_t>(today.month);
  std::int32_t this_day = static_cast<std::int32_t>(today.day);
  // The test for this year's number also keeps the result from going negative: a birthday still to
  // come this year would otherwise give 0 - 1 = -1.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 99 ||
      year == this_year) {
    return 0;
  }
  if (year > this_year) year -= 100;
  // Counts as if the birthday were still ahead; the next line adds the year back once it is
  // reached. Born 03-10-70, on 9 March 2026: 70 becomes -30, and 26 + 30 - 1 = 55; a day later it
  // is 56.
  std::int32_t age = this_year - year - 1;
  if (this_month > month || (this_month == month && this_day >= day)) ++age;
  return age;
}

PageTexts CallPage() {
  PageTexts page;
  Line& a = page.first;
  a = CallerText(exitinfo::kName) + " of " + CallerText(exitinfo::kLocation) + " at " +
      WordText(exitinfo::kBaudRate);
  if (CallerFlag(exitinfo::kErrorFree)) {
    ShortText suffix = ModemRecord.Text(modem::kErrorFreeText);
    // The modem text may be stored with or without its slash; "ARQ" and "/ARQ" both show as
    // 2400/ARQ.
    if (suffix.front() != '/') a += "/";
    a += suffix;
  }
  a += " bps";
  // Name and location give way to the marks: cutting at 50 and padding to 51 leaves a blank before
  // [EMSI] at column 51. Without an EMSI session the text may run on to 57 characters, the cut
  // made for [PAGE] next.
  if (CallerFlag(exitinfo::kEmsiSession)) a = PadRight(First(a, 50), 51) + "[EMSI]";
  a = PadRight(First(a, 57), 58) + "[PAGE " + (SysopAvailable() ? "ON" : "OFF") + "]";
  a = PadRight(a, 69) + "[Line:" + PadLeft(NumberText(NodeNumber), 2) + "]";

  Line& b = page.second;
  // Padding the security level to 5, the longest a 16-bit number gets, fixes the minutes at column
  // 10 + 5 + 7 = 22. Anything that rewrites them in place relies on that.
  b = "Security: " + PadRight(WordText(exitinfo::kSecurity), 5) +
      " Time: " + WordText(exitinfo::kTimeLimit) + " mins ";
  if (CallerFlag(exitinfo::kSysopNext)) b = PadRight(b, 38) + "[SN]";
  if (CallerFlag(exitinfo::kRipGraphics)) {
    b = PadRight(b, 43) + "[RIP]";
  } else {
    if (UseAnsi) b = PadRight(b, 43) + "[ANSI]";
    if (UseAvatar) b = PadRight(b, 50) + "[AVT]";
  }
  b = PadRight(b, 69) + "[F9]=Help";
  return page;
}

PageTexts HistoryPage() {
  PageTexts page;
  Line voice = PadRight("Voice#: " + CallerText(exitinfo::kVoicePhone), 22);
  // A number of up to 14 characters leaves Last Call at column 22. A longer one pushes it right,
  // but the cut at 29 limits the shift to 7 columns.
  page.first = First(voice, 29) + "Last Call    : " + CallerText(exitinfo::kLastTime) + " on " +
               CallerDate(exitinfo::kLastDate) +
               "  First Call : " + CallerDate(exitinfo::kFirstDate);
  Line data = PadRight("Data #: " + CallerText(exitinfo::kDataPhone), 22);
  Line& b = page.second;
  b = First(data, 29) + "Times Called : " + LongText(exitinfo::kNoCalls);
  b = PadRight(b, 47) + "Age : " + NumberText(CallerAge());
  b = PadRight(b, 58) + "Birthdate : " + CallerDate(exitinfo::kBirthDate);
  return page;
}

PageTexts TransferPage() {
  PageTexts page;
  Line& a = page.first;
  a = "UpLoads: " + LongText(exitinfo::kUploadsK) + "k, " + LongText(exitinfo::kUploads) + " files";
  a = PadRight(a, 32) + "Downloads: " + LongText(exitinfo::kDownloadsK) + "k, " +
      LongText(exitinfo::kDownloads) + " files";
  // The array is sized by kFlagSets, so a larger value without more labels here would leave null
  // pointers for the loop to append.
  const char* labels[kFlagSets] = {"Flags: (A):", "  (B):", "  (C):", "  (D):"};
  for (std::size_t set = 0; set < kFlagSets; ++set) {
    page.second += labels[set];
    page.second += FlagSetText(Caller().Byte(exitinfo::kFlags + set));
  }
  return page;
}

PageTexts SystemPage() {
  PageTexts page;
  Line& a = page.first;
  a = "Last Caller: " + CallerText(exitinfo::kLastCaller) +
      "    Total System Calls : " + LongText(exitinfo::kSystemCalls);
  a = PadRight(a, 67) + "[Time:" + TimeText(false, false) + "]";
  Line& b = page.second;
  // Just the value 1 counts as a pending event; with any other, the start time and error level in
  // the record are ignored.
  if (Caller().Byte(exitinfo::kEventStatus) == 1) {
    b = "Next Event: " + CallerText(exitinfo::kEventStartTime) + ", " +
        "errlvl: " + NumberText(Caller().Byte(exitinfo::kEventErrorLevel));
  } else {
    b = "Next Event: none, errlvl: 0";
  }
  ShortText comment = Trim(CallerText(exitinfo::kComment));
  if (!comment.empty()) b += ", Com: " + comment;
  return page;
}

PageTexts MessagePage() {
  PageTexts page;
  ShortText language = LanguageName();
  Line& a = page.first;
  a = PadRight("Msgs posted    : " + WordText(exitinfo::kMsgsPosted), 29) +
      "Highread : " + LongText(exitinfo::kLastRead);
  // The language name ends at column 64.
  int name_start = std::max(0, 65 - static_cast<int>(language.size()));
  a = PadRight(a, static_cast<std::uint8_t>(name_start)) + language;
  a = PadRight(a, 67) + "Group : " + WordText(exitinfo::kGroup);
  page.second = PadRight("Netmail credit : " + LongText(exitinfo::kCredit), 29) +
                "Handle   : " + CallerText(exitinfo::kHandle);
  return page;
}

PageTexts KeyListPage() {
  return {Centred(kKeyListFirst), Centred(kKeyListSecond)};
}

PageTexts EmsiPage() {
  PageTexts page;
  if (!CallerFlag(exitinfo::kEmsiSession)) {
    page.first = kNoEmsiLabel;
    return page;
  }
  ShortText software = CallerText(exitinfo::kEmsiSoftware);
  ShortText requests = CallerText(exitinfo::kEmsiRequests);
  Line& a = page.first;
  a = kEmsiSoftwareLabel + software;
  // The software's last word (normally its version) moves to the second row. The label ends
  // in a blank, so the loop always stops.
  Line moved;
  // Looks for the blank in the software name alone. The label ends in a blank too, so without this
  // test a one-word name would move down whole and leave the first row with just its label.
  if (std::any_of(software.data(), software.data() + software.size(), IsBlank)) {
    while (!IsBlank(LastChar(a))) {
      // Characters come off the end one at a time and go in at the front, which keeps their order:
      // "FrontDoor 2.26" leaves "FrontDoor " above and "2.26" below.
      moved.Insert(0, a.back());
      a.Cut(a.size() - 1);
    }
  }
  Line& b = page.second;
  b = kEmsiVersionLabel + moved;
  // Ends the requests at column 78, with the last column blank: 7 characters start at 80 - 1 - 7 =
  // 72.
  b = PadRight(b, static_cast<std::uint8_t>(bios::kScreenColumns - 1 - requests.size())) + requests;
  return page;
}

PageTexts HelpPage() {
  PageTexts page;
  page.first = "ALT: [C]hat [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS";
  // Codes 0x18 and 0x19 are the up and down arrows of the PC character set; they show as such
  // because the row goes into video memory and is not interpreted as output.
  page.second = Blanks(5) + "[S]ecurity [O]verride Paging" + Blanks(2) +
                "\x18"
                "-Inc Time " +
                "\x19"
                "-Dec Time" +
                Blanks(2) + "[F1]-[F7]=Extra Stats";
  return page;
}

PageTexts BuildPage(std::uint8_t n) {
  switch (n) {
    case 1:
      return CallPage();
    case 2:
      return HistoryPage();
    case 3:
      return TransferPage();
    case 4:
      return SystemPage();
    case 5:
      return MessagePage();
    case 6:
      return KeyListPage();
    case 7:
      return EmsiPage();
    case 8:
      return {"   ", "   "};
    case 9:
      return HelpPage();
    // Page 10 arrives here: its two empty texts are padded to full blank rows when drawn, which
    // clears the status line.
    default:
      return {};
  }
}

}  // namespace

std::uint8_t StatusPage() {
  return ExitInfoRecord.Byte(exitinfo::kStatusPage);
}

// Records the number without drawing or touching the window; ShowStatusPage is the call that
// changes the screen.
void SetStatusPage(std::uint8_t page) {
  SetRecordedStatusPage(page);
}

// Foreground in the low four bits, background above them: 15 and 1 give 15 + 16 = 31, or 0x1F.
std::uint8_t StatusAttr() {
  return static_cast<std::uint8_t>(ConfigRecord.Byte(config::kStatusForeground) +
                                   16 * ConfigRecord.Byte(config::kStatusBackground));
}

std::uint8_t WantsChatAttr() {
  return static_cast<std::uint8_t>(ConfigRecord.Byte(config::kChatForeground) +
                                   16 * ConfigRecord.Byte(config::kChatBackground) + kBlink);
}

void ShowStatusPage(std::uint8_t n) {
  // Compares before the 10 is taken off. A forced 11 therefore differs from a recorded 1 and goes
  // on to draw; with the two lines swapped, forcing would have no effect.
  if (n == StatusPage()) return;
  if (n > kStatusForced) n = static_cast<std::uint8_t>(n - kStatusForced);
  if (n == 0 || n > kStatusOff) return;

  PageTexts page = BuildPage(n);

  {
    // WriteScreenText draws in LocalAttr, so the row colour is borrowed for this block and the
    // door's own colour is back when it ends.
    const LocalAttrScope row_colour(n == kStatusOff ? kPlainAttr : StatusAttr());
    // With the line already off, the two rows belong to the door's text, so a forced 10 leaves
    // them alone and just restores the window and cursor.
    if (n != kStatusOff || StatusPage() != kStatusOff) {
      // Padding to the full width overwrites what a longer former page left and carries the colour
      // to the right edge.
      WriteScreenText(0, kStatusFirstRow, PadRight(page.first, bios::kScreenColumns));
      WriteScreenText(0, kStatusSecondRow, PadRight(page.second, bios::kScreenColumns));
    }
    // Comes after the rows because it overwrites part of the second one.
    if (n == 1 && CallerFlag(exitinfo::kWantsChat)) {
      SetLocalAttr(WantsChatAttr());
      WriteScreenText(kWantsChatColumn, kStatusSecondRow, "[WANTS CHAT]");
    }
  }

  // The door's cursor, in screen coordinates: setting the window moves it to the corner.
  int x = crt::CursorColumn() + 1;
  int y = crt::CursorRow() + 1;
  if (n == kStatusOff) {
    crt::Window(1, 1, bios::kScreenColumns, bios::kScreenRows);
  } else {
    // A cursor on row 24 or 25 would lie outside the 23-row window.
    y = std::min(y, kTextRowsWithStatusLine);
    crt::Window(1, 1, bios::kScreenColumns, kTextRowsWithStatusLine);
  }
  crt::GotoXY(x, y);

  SetStatusPage(n);
}

void RedrawStatusLine() {
  ShowStatusPage(static_cast<std::uint8_t>(StatusPage() + kStatusForced));
}

void StartStatusLine() {
  // The forced value is needed because the record may already name the saved page. A saved 10
  // becomes 20, which draws no page but gives the door the whole screen again.
  InstallStatusRedraw([](std::uint8_t saved_page) {
    ShowStatusPage(static_cast<std::uint8_t>(saved_page + kStatusForced));
  });
}

void ResetStatusLine() {}
