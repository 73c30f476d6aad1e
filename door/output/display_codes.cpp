#include "door/output/display_codes.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "door/bbs/language.h"
#include "door/bbs/user_flags.h"
#include "door/input/keyboard.h"
#include "door/output/door_device.h"
#include "door/output/screen_save.h"
#include "door/output/terminal.h"
#include "door/run/bbs_config.h"
#include "door/run/door_run.h"
#include "door/run/exit_info.h"
#include "door/serial/fossil_link.h"
#include "platform/bios/bios.h"
#include "platform/bios/crt.h"
#include "platform/dos/dos.h"
#include "util/files.h"
#include "util/multitasker.h"
#include "util/runtime.h"
#include "util/text.h"

ShowFileCodeAction ShowFileCode = nullptr;
RunCommandCodeAction RunCommandCode = nullptr;

namespace {

constexpr std::uint8_t kBackquote = '`';
constexpr std::uint8_t kCollectorEnd = '|';

// The single control bytes.
constexpr std::uint8_t kCtrlA = 1;   // wait for Enter
constexpr std::uint8_t kCtrlF = 6;   // a caller value follows
constexpr std::uint8_t kCtrlG = 7;   // bell at the caller
constexpr std::uint8_t kCtrlK = 11;  // a system value or action follows
constexpr std::uint8_t kCtrlW = 23;  // one second's pause
constexpr std::uint8_t kCtrlX = 24;  // command | follows
constexpr std::uint8_t kCtrlZ = 26;  // nothing

// ---- Backquote codes ----

// The backquote code being collected, backquote first; empty when none.
BasicShortText<kPendingCodeSize> PendingCode;

bool IsCodeLetter(std::uint8_t upper) {
  return (upper >= 'A' && upper <= 'H') || upper == 'L' || upper == 'S' || upper == 'X' ||
         upper == 'Y';
}
bool IsArgumentChar(std::uint8_t c) {
  return c == '+' || c == ',' || c == '-' || (c >= '0' && c <= '9');
}
bool BelongsToCode(std::uint8_t upper) {
  return IsArgumentChar(upper) || upper == ':' || IsCodeLetter(upper) || upper == kBackquote;
}

// One number of a code's arguments: "+5" and "-1" are relative, "12" is not.
struct Argument {
  std::int32_t value = 0;
  bool relative = false;
};

Argument ParseArgument(const ShortText& text) {
  return {TextValue(text), !text.empty() && (text[0] == '+' || text[0] == '-')};
}

// The two numbers of D and G, split at the first comma; false without a comma.
bool ParseArgumentPair(const ShortText& text, Argument* first, Argument* second) {
  const std::size_t comma = text.Find(',');
  if (comma == ShortText::npos) return false;
  *first = ParseArgument(text.Sub(0, comma));
  *second = ParseArgument(text.Sub(comma + 1));
  return true;
}

std::uint8_t LowByte(std::int64_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

// A coordinate: a relative one is added to the cursor's and is at least 1.
std::uint8_t Coordinate(const Argument& argument, int cursor) {
  if (!argument.relative) return LowByte(argument.value);
  return LowByte(std::max<std::int64_t>(std::int64_t{cursor} + argument.value, 1));
}

void CarryOutCode(const ShortText& body) {
  const ShortText text = body.Sub(1);
  const Argument number = ParseArgument(text);
  Argument first, second;
  switch (UpCase437(body[0])) {
    case 'A':
      if (UseAnsi || UseAvatar) SetLocalAttr(LowByte(number.value));
      SendColour();
      break;
    case 'B':
      DoorTextBackground(LowByte(number.value));
      break;
    case 'C':
      break;  // centring: the door device has done it before the text was shown
    case 'D':
      if (ParseArgumentPair(text, &first, &second)) {
        DoorRepeatChar(LowByte(first.value), LowByte(second.value));
      }
      break;
    case 'E':
      DoorClrEol();
      break;
    case 'F':
      DoorTextColor(LowByte(number.value));
      break;
    case 'G':
      if (ParseArgumentPair(text, &first, &second)) {
        DoorGotoXY(Coordinate(first, crt::WhereX()), Coordinate(second, crt::WhereY()));
      }
      break;
    case 'H':
      DoorHighVideo();
      break;
    case 'L':
      DoorLowVideo();
      break;
    case 'S':
      DoorClrScr();
      break;
    case 'X':
      DoorGotoXY(Coordinate(number, crt::WhereX()), LowByte(crt::WhereY()));
      break;
    case 'Y':
      DoorGotoXY(LowByte(crt::WhereX()), Coordinate(number, crt::WhereY()));
      break;
    default:
      break;
  }
}

ShortText BackquoteCode(std::uint8_t b) {
  const std::uint8_t upper = UpCase437(b);
  if (!BelongsToCode(upper)) {
    ShortText text(PendingCode);
    text += b;
    PendingCode.clear();
    return text;
  }
  PendingCode += b;
  const bool abandoned =
      (PendingCode.size() == 2 && !IsCodeLetter(upper)) ||
      (PendingCode.size() > 2 && !IsArgumentChar(PendingCode.back()) && PendingCode.back() != ':');
  if (abandoned) {
    ShortText text = PendingCode == "``" ? ShortText("`") : ShortText(PendingCode);
    PendingCode.clear();
    return text;
  }
  if (b != ':') return {};
  ShortText body = PendingCode.Sub(1);
  if (body.back() == ':') body.Cut(body.size() - 1);
  PendingCode.clear();
  CarryOutCode(body);
  return {};
}

// ---- Control codes ----

enum class Control {
  kText,          // no prefix, no collector
  kAfterCtrlF,    // the next byte names a caller value
  kAfterCtrlK,    // the next byte names a system value or action
  kFileName,      // Ctrl-K ! name |
  kCommand,       // Ctrl-X command |
  kHexAttribute,  // Ctrl-K [ and two hex digits
  kTextNumber,    // Ctrl-K ] and three digits
};

Control control = Control::kText;
// What the current collector has taken so far.
BasicShortText<kPendingNameSize> collected;

constexpr std::size_t kHexDigits = 2;
constexpr std::size_t kTextNumberDigits = 3;

// DOS open mode of the BBS files read here: read, deny write.
constexpr std::uint8_t kReadDenyWrite = dos::kAccessRead | dos::kShareDenyWrite;
// Users.Bbs: one record per user.
constexpr std::uint32_t kUserRecordSize = 1016;
// The group files: records of 153 bytes, the group's name a text at offset 2.
constexpr std::uint32_t kGroupRecordSize = 153;
constexpr TextField kGroupName{2, 150};
// Language texts used by the codes.
constexpr std::uint16_t kTextOn = 117;
constexpr std::uint16_t kTextOff = 118;
constexpr std::uint16_t kTextSunday = 251;
constexpr std::uint16_t kTextDateFormats = 476;
constexpr std::uint16_t kTextNobody = 489;
constexpr std::uint16_t kTextSexes = 651;

// Reads exactly count bytes; a read error or a short record ends the program (runtime
// error 100, as the runtime's typed read has it).
void ReadRecord(dos::Handle handle, std::uint8_t* data, std::size_t count) {
  std::size_t done = 0;
  CheckFileOperation(dos::Read(handle, data, count, &done));
  if (done != count) runtime::RunError(dos::kDiskReadError);
}

ShortText MessageBaseFile(std::string_view name) {
  ShortText path = DirWithBackslash(ConfigRecord.Text(config::kMsgBasePath));
  path += name;
  return path;
}

// MsgInfo.Bbs: three 16-bit words (lowest, highest, total); "0" when it cannot be opened.
ShortText MessageInfoWord(int index) {
  dos::Handle handle = dos::kNoHandle;
  if (dos::Open(MessageBaseFile("MsgInfo.Bbs"), kReadDenyWrite, &handle) != dos::kOk) {
    return "0";
  }
  std::uint8_t record[6];
  ReadRecord(handle, record, sizeof record);
  CheckFileOperation(dos::Close(handle));
  return NumberText(record[index * 2] | (record[index * 2 + 1] << 8));
}

ShortText UserCount() {
  dos::Handle handle = dos::kNoHandle;
  if (dos::Open(MessageBaseFile("Users.Bbs"), kReadDenyWrite, &handle) != dos::kOk) {
    return "0";
  }
  std::uint32_t size = 0;
  CheckFileOperation(dos::FileSize(handle, &size));
  CheckFileOperation(dos::Close(handle));
  return NumberText(static_cast<std::int32_t>(size / kUserRecordSize));
}

// The name of group `group` in "F"/"M" + "GROUPS.RA": StartDir first, then BbsSystemDir;
// empty when the file or the record is not there.
ShortText GroupName(char kind, std::uint16_t group) {
  ShortText file_name;
  file_name += kind;
  file_name += "GROUPS.RA";
  dos::Handle handle = dos::kNoHandle;
  if (dos::Open(StartDir + file_name, kReadDenyWrite, &handle) != dos::kOk &&
      dos::Open(BbsSystemDir + file_name, kReadDenyWrite, &handle) != dos::kOk) {
    return {};
  }
  ShortText name;
  std::uint32_t size = 0;
  CheckFileOperation(dos::FileSize(handle, &size));
  const std::uint32_t position = (std::uint32_t{group} - 1) * kGroupRecordSize;
  if (group != 0 && position + kGroupRecordSize <= size) {
    RecordImage<kGroupRecordSize> record;
    CheckFileOperation(dos::Seek(handle, position, 0, nullptr));
    ReadRecord(handle, record.data(), kGroupRecordSize);
    name = record.Text(kGroupName);
  }
  CheckFileOperation(dos::Close(handle));
  return name;
}

ShortText OnOffText(bool on) {
  return GetLanguageText(on ? kTextOn : kTextOff);
}

ShortText FormattedDate(TextField field) {
  return FormatDate(ExitInfoRecord.Text(field), 0);
}

ShortText WeekdayName() {
  return GetLanguageText(static_cast<std::uint16_t>(kTextSunday + dos::Now().day_of_week));
}

ShortText Word(std::size_t offset) {
  return NumberText(ExitInfoRecord.Word(offset));
}
ShortText Long(std::size_t offset) {
  return NumberText(ExitInfoRecord.SignedLong(offset));
}
// a / (b + 1) of two 32-bit fields, whole-number division.
ShortText Ratio(std::size_t a, std::size_t b) {
  const std::uint64_t quotient =
      std::uint64_t{ExitInfoRecord.Long(a)} / (std::uint64_t{ExitInfoRecord.Long(b)} + 1);
  return NumberText(static_cast<std::int32_t>(static_cast<std::uint32_t>(quotient)));
}

ShortText FirstName() {
  const ShortText name = ExitInfoRecord.Text(exitinfo::kName);
  const std::size_t space = name.Find(' ');
  return space == ShortText::npos ? name : name.Sub(0, space);
}

ShortText CtrlKCode(std::uint8_t code) {
  using namespace exitinfo;
  switch (code) {
    case '1':
      return Word(kMsgArea);
    case '2':
      return Word(kFileArea);
    case 'A':
      return Long(kSystemCalls);
    case 'B':
      return ExitInfoRecord.Text(kLastCaller);
    case 'C':
      return MessageInfoWord(2);
    case 'D':
      return MessageInfoWord(0);
    case 'E':
      return MessageInfoWord(1);
    case 'F':
      return Word(kTimesPaged);
    case 'G':
      return WeekdayName();
    case 'H':
      return UserCount();
    case 'I':
      return TimeText(false, false);
    case 'J':
      return FormatDate(DateText(), 0);
    case 'M':
      return NumberText(ExitInfoRecord.SignedWord(kElapsed));
    case 'N':
    case 'P':
      return "00";
    case 'O':
      return Word(kTimeLimit);
    case 'R':
      return Word(kBaudRate);
    case 'S':
      return WeekdayName().Sub(0, 3);
    case 'V':
      return ExitInfoRecord.Text(kEventStartTime);
    case 'W':
      return PadLeft(NumberText(NodeNumber), 2, '0');
    case 'X':
      if (!LocalMode) SetDtr(false);  // hangs up
      return {};
    case '[':
      control = Control::kHexAttribute;
      return {};
    case '\\':
      DoorClrEol();
      return {};
    case ']':
      control = Control::kTextNumber;
      return {};
    case '!':
      control = Control::kFileName;
      return {};
    default:
      return {};  // the pair vanishes from the text
  }
}

ShortText CtrlFCode(std::uint8_t code) {
  using namespace exitinfo;
  const std::uint8_t attribute = ExitInfoRecord.Byte(kAttribute);
  const std::uint8_t attribute2 = ExitInfoRecord.Byte(kAttribute2);
  switch (code) {
    case '!':
      return ShortText::Char(ExitInfoRecord.Byte(kDefaultProtocol));
    case '#':
      return GroupName('F', ExitInfoRecord.Word(kFileGroup));
    case '$':
      return ExitInfoRecord.Text(kAddress1);
    case '%':
      return ExitInfoRecord.Text(kAddress2);
    case '&':
      return ExitInfoRecord.Text(kAddress3);
    case '\'':
      return GetLanguageText(static_cast<std::uint16_t>(kTextSexes + ExitInfoRecord.Byte(kSex)));
    case '(':
      return OnOffText(attribute2 & 0x80);
    case ')':
      return GroupName('M', ExitInfoRecord.Word(kMsgGroup));
    case '*':
      return Word(kFileGroup);
    case '+':
      return Word(kMsgGroup);
    case '0':
      return OnOffText(attribute & 0x40);
    case '1':
      return OnOffText(attribute & 0x80);
    case '2':
      return OnOffText(attribute2 & 0x01);
    case '3':
      return ExitInfoRecord.Text(kHandle);
    case '4':
      return FormattedDate(kFirstDate);
    case '5':
      return FormattedDate(kBirthDate);
    case '6':
      return FormattedDate(kSubDate);
    case '8':
      return OnOffText(attribute2 & 0x02);
    case ';':
      return OnOffText(attribute2 & 0x04);
    case '<':
      return GetLanguageText(
          static_cast<std::uint16_t>(kTextDateFormats + ExitInfoRecord.Byte(kDateFormat)));
    case '=':
      return OnOffText(!ExitInfoRecord.Text(kForwardTo).empty());
    case '>': {
      const ShortText forward_to = ExitInfoRecord.Text(kForwardTo);
      return forward_to.empty() ? GetLanguageText(kTextNobody) : forward_to;
    }
    case '?':
      return Ratio(kDownloads, kUploads);
    case '@':
      return Ratio(kDownloadsK, kUploadsK);
    case 'A':
      return ExitInfoRecord.Text(kName);
    case 'B':
      return ExitInfoRecord.Text(kLocation);
    case 'C':
      return "Unknown";  // the password is not available
    case 'D':
      return ExitInfoRecord.Text(kDataPhone);
    case 'E':
      return ExitInfoRecord.Text(kVoicePhone);
    case 'F':
      return FormattedDate(kLastDate);
    case 'G':
      return ExitInfoRecord.Text(kLastTime);
    case 'H':
    case 'I':
    case 'J':
    case 'K':
      return FlagSetText(ExitInfoRecord.Byte(kFlags + (code - 'H')));
    case 'L':
      return Long(kCredit);
    case 'M':
      return Word(kMsgsPosted);
    case 'N':
      return Long(kLastRead);
    case 'O':
      return Word(kSecurity);
    case 'P':
      return Long(kNoCalls);
    case 'Q':
      return Long(kUploads);
    case 'R':
      return Long(kUploadsK);
    case 'S':
      return Long(kDownloads);
    case 'T':
      return Long(kDownloadsK);
    case 'U':
      return NumberText(ExitInfoRecord.SignedWord(kElapsed));
    case 'V':
      return Word(kScreenLength);
    case 'W':
      return FirstName();
    case 'X':
      return OnOffText(attribute & 0x08);
    case 'Y':
      return OnOffText(attribute & 0x04);
    case 'Z':
      return OnOffText(attribute & 0x02);
    case '[':
      return Word(kDownloadLimit);
    case '\\':
      return LanguageName();
    case ']':
      return ExitInfoRecord.Text(kComment);
    default:
      return {};  // the pair vanishes from the text
  }
}

// Ctrl-K ! name |: the collector is closed before the file is shown, since the file's own
// bytes pass this interpreter again.
void ShowNamedFile() {
  const ShortText name(collected);
  collected.clear();
  control = Control::kText;
  if (ShowFileCode != nullptr) ShowFileCode(name);
}

// Ctrl-X command |: the whole local screen is kept and cleared around the command.
void RunNamedCommand() {
  const ShortText command(collected);
  collected.clear();
  control = Control::kText;
  SavedScreen screen = SaveScreen(1, 1, bios::kScreenColumns, bios::kScreenRows);
  crt::SetTextAttr(LocalAttr);
  crt::ClrScr();
  if (RunCommandCode != nullptr) RunCommandCode(command);
  RestoreScreen(std::move(screen));
}

ShortText CollectUntilBar(std::uint8_t b, void (*complete)()) {
  if (b == kCollectorEnd) {
    complete();
  } else {
    collected += b;
  }
  return {};
}

ShortText CollectHexAttribute(std::uint8_t b) {
  collected += UpCase437(b);
  if (collected.size() == kHexDigits) {
    SetLocalAttr(HexValue(collected));
    collected.clear();
    control = Control::kText;
    SendColour();
  }
  return {};
}

ShortText CollectTextNumber(std::uint8_t b) {
  collected += UpCase437(b);
  if (collected.size() < kTextNumberDigits) return {};
  const std::int32_t number = TextValue(collected);
  collected.clear();
  control = Control::kText;
  return GetLanguageText(static_cast<std::uint16_t>(number));
}

ShortText SingleControlByte(std::uint8_t b) {
  switch (b) {
    case kCtrlA:
      ReadAllowedKey("\r");
      return {};
    case kCtrlF:
      control = Control::kAfterCtrlF;
      return {};
    case kCtrlG:
      SendRemote(7);  // the bell sounds at the caller only
      return {};
    case kCtrlK:
      control = Control::kAfterCtrlK;
      return {};
    case kCtrlW:
      DoorDelay(1000);
      return {};
    case kCtrlX:
      if (ConfigRecord.Byte(config::kControlCode24) != 0) {
        collected.clear();
        control = Control::kCommand;
      }
      return {};
    case kCtrlZ:
      return {};
    default:
      return ShortText::Char(b);
  }
}

std::uint8_t UpperAsciiLetter(std::uint8_t b) {
  return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 'a' + 'A') : b;
}

// The bytes that are not plain text outside every code.
constexpr bool IsCodeByte(std::uint8_t b) {
  return b == kBackquote || b == kCtrlA || b == kCtrlF || b == kCtrlG || b == kCtrlK ||
         b == kCtrlW || b == kCtrlX || b == kCtrlZ;
}

}  // namespace

bool DisplayCodePassesThrough(std::uint8_t b) {
  return control == Control::kText && PendingCode.empty() && !IsCodeByte(b);
}

ShortText InterpretDisplayChar(std::uint8_t b) {
  if (b == kBackquote || !PendingCode.empty()) return BackquoteCode(b);
  switch (control) {
    case Control::kText:
      return SingleControlByte(b);
    case Control::kFileName:
      return CollectUntilBar(b, ShowNamedFile);
    case Control::kCommand:
      return CollectUntilBar(b, RunNamedCommand);
    case Control::kHexAttribute:
      return CollectHexAttribute(b);
    case Control::kTextNumber:
      return CollectTextNumber(b);
    case Control::kAfterCtrlK:
      control = Control::kText;
      return CtrlKCode(UpCase437(b));
    case Control::kAfterCtrlF:
      control = Control::kText;
      return CtrlFCode(UpperAsciiLetter(b));
  }
  return {};
}

void ResetDisplayCodes() {
  PendingCode.clear();
  control = Control::kText;
  collected.clear();
}
