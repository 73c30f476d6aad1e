#include "door/bbs/caller_values.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/runtime.h"
#include "door/bbs/language.h"
#include "door/bbs/user_flags.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/records/run_state.h"
#include "platform/dos/dos.h"
#include "util/files.h"
#include "util/text.h"

namespace {

// DOS open mode of the BBS files read here: read, deny write.
constexpr std::uint8_t kReadDenyWrite = dos::kAccessRead | dos::kShareDenyWrite;
// Language texts used by the values.
constexpr std::uint16_t kTextOn = 117;
constexpr std::uint16_t kTextOff = 118;
constexpr std::uint16_t kTextSunday = 251;
constexpr std::uint16_t kTextDateFormats = 476;
constexpr std::uint16_t kTextNobody = 489;
constexpr std::uint16_t kTextSexes = 651;
constexpr std::uint8_t kCallersDateFormat = 0;

// How a value is made, mostly from a field of the caller record.
enum class Kind : std::uint8_t {
  kWord,          // 16-bit field
  kSignedWord,    // signed 16-bit field
  kLong,          // 32-bit field, as the BBS's signed long
  kRatio,         // 32-bit field / (the 32-bit field `extra` + 1), whole-number division
  kCharacter,     // one byte, as a character
  kText,          // text field
  kTextOrNobody,  // text field; language text 489 ("Nobody") when it is empty
  kFirstName,     // text field up to its first space
  kDate,          // "MM-DD-YY" text field in the caller's date format
  kOnOff,         // language text 117 ("ON ") or 118 ("OFF"): the bits `extra` of a byte
  kOnIfText,      // 117 or 118: the text field is not empty
  kChoice,        // language text `extra` + the byte field
  kFlagSet,       // a user flag set's byte, one character per flag
  kGroupName,     // the name of the group numbered by the 16-bit field, in `extra` + GROUPS.RA
  kMessageCount,  // the 16-bit word at the offset of MsgInfo.Bbs
  kUserCount,     // the records of Users.Bbs
  kWeekday,       // today's weekday name: language text 251 + weekday, Sunday 0
  kWeekdayShort,  // its first three characters
  kTimeNow,       // "HH:MM"
  kToday,         // today's date in the caller's date format
  kNodeNumber,    // two digits, with a leading zero
  kLanguageName,  // the name of the language in use
  kFixed,         // the fixed text
};

// Where a value comes from: an offset (in the caller record, for kMessageCount in
// MsgInfo.Bbs) and what its kind needs besides (a text field's capacity, a bit mask, a second
// field, a first language text, a group file's letter).
struct Field {
  std::size_t offset = 0;
  std::size_t extra = 0;
  constexpr Field() = default;
  constexpr Field(std::size_t at, std::size_t with = 0) : offset(at), extra(with) {}
  constexpr Field(TextField text) : offset(text.offset), extra(text.capacity) {}
};

struct CodeValue {
  std::uint8_t code;
  Field field;
  Kind kind;
  std::string_view fixed = {};
};

using enum Kind;
namespace x = exitinfo;

// Ctrl-K and a code: the system's values.
constexpr CodeValue kCtrlKValues[] = {
    {'1', x::kMsgArea, kWord},      // current message area
    {'2', x::kFileArea, kWord},     // current file area
    {'A', x::kSystemCalls, kLong},  // total calls of the system
    {'B', x::kLastCaller, kText},   // name of the previous caller
    {'C', msginfo::kTotal, kMessageCount},
    {'D', msginfo::kLowest, kMessageCount},
    {'E', msginfo::kHighest, kMessageCount},
    {'F', x::kTimesPaged, kWord},  // times the caller paged the sysop
    {'G', {}, kWeekday},
    {'H', {}, kUserCount},
    {'I', {}, kTimeNow},
    {'J', {}, kToday},
    {'M', x::kElapsed, kSignedWord},  // minutes used today
    {'N', {}, kFixed, "00"},
    {'O', x::kTimeLimit, kWord},  // minutes left in this call
    {'P', {}, kFixed, "00"},
    {'R', x::kBaudRate, kWord},  // connection speed
    {'S', {}, kWeekdayShort},
    {'V', x::kEventStartTime, kText},  // start time of the next event
    {'W', {}, kNodeNumber},
};

// Ctrl-F and a code: the caller's values.
constexpr CodeValue kCtrlFValues[] = {
    {'!', x::kDefaultProtocol, kCharacter},
    {'#', {x::kFileGroup, 'F'}, kGroupName},
    {'$', x::kAddress1, kText},
    {'%', x::kAddress2, kText},
    {'&', x::kAddress3, kText},
    {'\'', {x::kSex, kTextSexes}, kChoice},  // "Unknown", "Male", "Female"
    {'(', {x::kAttribute2, 0x80}, kOnOff},
    {')', {x::kMsgGroup, 'M'}, kGroupName},
    {'*', x::kFileGroup, kWord},
    {'+', x::kMsgGroup, kWord},
    {'0', {x::kAttribute, 0x40}, kOnOff},
    {'1', {x::kAttribute, 0x80}, kOnOff},
    {'2', {x::kAttribute2, 0x01}, kOnOff},
    {'3', x::kHandle, kText},
    {'4', x::kFirstDate, kDate},
    {'5', x::kBirthDate, kDate},
    {'6', x::kSubDate, kDate},
    {'8', {x::kAttribute2, x::kAvatarBit}, kOnOff},
    {';', {x::kAttribute2, 0x04}, kOnOff},
    {'<', {x::kDateFormat, kTextDateFormats}, kChoice},  // "DD-MM-YY" ... for formats 1 to 4
    {'=', x::kForwardTo, kOnIfText},
    {'>', x::kForwardTo, kTextOrNobody},
    {'?', {x::kDownloads, x::kUploads}, kRatio},
    {'@', {x::kDownloadsK, x::kUploadsK}, kRatio},
    {'A', x::kName, kText},
    {'B', x::kLocation, kText},
    {'C', {}, kFixed, "Unknown"},  // the password is not available
    {'D', x::kDataPhone, kText},
    {'E', x::kVoicePhone, kText},
    {'F', x::kLastDate, kDate},  // date of the previous call
    {'G', x::kLastTime, kText},  // time of the previous call
    {'H', x::kFlags + 0, kFlagSet},
    {'I', x::kFlags + 1, kFlagSet},
    {'J', x::kFlags + 2, kFlagSet},
    {'K', x::kFlags + 3, kFlagSet},
    {'L', x::kCredit, kLong},
    {'M', x::kMsgsPosted, kWord},
    {'N', x::kLastRead, kLong},
    {'O', x::kSecurity, kWord},
    {'P', x::kNoCalls, kLong},
    {'Q', x::kUploads, kLong},
    {'R', x::kUploadsK, kLong},
    {'S', x::kDownloads, kLong},
    {'T', x::kDownloadsK, kLong},
    {'U', x::kElapsed, kSignedWord},
    {'V', x::kScreenLength, kWord},
    {'W', x::kName, kFirstName},
    {'X', {x::kAttribute, x::kAnsiBit}, kOnOff},
    {'Y', {x::kAttribute, 0x04}, kOnOff},
    {'Z', {x::kAttribute, x::kClearScreenBit}, kOnOff},
    {'[', x::kDownloadLimit, kWord},  // in kilobytes
    {'\\', {}, kLanguageName},
    {']', x::kComment, kText},
};

// A whole record at the file's position; a file that ends first is a read error, as the
// runtime's typed read has it.
template <std::size_t N>
void ReadRecord(dos::Handle handle, RecordImage<N>* record) {
  if (ReadUpTo(handle, record->data(), N) != N) runtime::RunError(dos::kDiskReadError);
}

ShortText MessageBaseFile(std::string_view name) {
  return DirWithBackslash(ConfigRecord.Text(config::kMsgBasePath)) + name;
}

// A word of MsgInfo.Bbs; "0" when the file cannot be opened.
ShortText MessageCount(std::size_t offset) {
  dos::Handle handle = dos::kNoHandle;
  if (dos::Open(MessageBaseFile("MsgInfo.Bbs"), kReadDenyWrite, &handle) != dos::kOk) {
    return "0";
  }
  MessageInfoRecord record;
  ReadRecord(handle, &record);
  CheckFileOperation(dos::Close(handle));
  return NumberText(record.Word(offset));
}

ShortText UserCount() {
  dos::Handle handle = dos::kNoHandle;
  if (dos::Open(MessageBaseFile("Users.Bbs"), kReadDenyWrite, &handle) != dos::kOk) {
    return "0";
  }
  std::uint32_t size = 0;
  CheckFileOperation(dos::FileSize(handle, &size));
  CheckFileOperation(dos::Close(handle));
  return NumberText(static_cast<std::int32_t>(size / users::kSize));
}

// The name of group `group` in "F"/"M" + "GROUPS.RA": StartDir first, then BbsSystemDir;
// empty when the file or the record is not there.
ShortText GroupName(std::uint8_t kind, std::uint16_t group) {
  ShortText file_name = ShortText::Char(kind);
  file_name += "GROUPS.RA";
  dos::Handle handle = dos::kNoHandle;
  if (dos::Open(StartDir + file_name, kReadDenyWrite, &handle) != dos::kOk &&
      dos::Open(BbsSystemDir + file_name, kReadDenyWrite, &handle) != dos::kOk) {
    return {};
  }
  ShortText name;
  std::uint32_t size = 0;
  CheckFileOperation(dos::FileSize(handle, &size));
  const std::uint32_t position = (std::uint32_t{group} - 1) * groups::kSize;
  if (group != 0 && position + groups::kSize <= size) {
    GroupRecord record;
    CheckFileOperation(dos::Seek(handle, position, 0, nullptr));
    ReadRecord(handle, &record);
    name = record.Text(groups::kName);
  }
  CheckFileOperation(dos::Close(handle));
  return name;
}

ShortText OnOffText(bool on) {
  return GetLanguageText(on ? kTextOn : kTextOff);
}

ShortText WeekdayName() {
  return GetLanguageText(static_cast<std::uint16_t>(kTextSunday + dos::Now().day_of_week));
}

ShortText ValueText(const CodeValue& value) {
  const ExitInfoImage& caller = ExitInfoRecord;
  const std::size_t offset = value.field.offset;
  const std::size_t extra = value.field.extra;
  const TextField text{offset, extra};
  switch (value.kind) {
    case kWord:
      return NumberText(caller.Word(offset));
    case kSignedWord:
      return NumberText(caller.SignedWord(offset));
    case kLong:
      return NumberText(caller.SignedLong(offset));
    case kRatio: {
      const std::uint64_t quotient =
          std::uint64_t{caller.Long(offset)} / (std::uint64_t{caller.Long(extra)} + 1);
      return NumberText(static_cast<std::int32_t>(static_cast<std::uint32_t>(quotient)));
    }
    case kCharacter:
      return ShortText::Char(caller.Byte(offset));
    case kText:
      return caller.Text(text);
    case kTextOrNobody: {
      const ShortText shown = caller.Text(text);
      return shown.empty() ? GetLanguageText(kTextNobody) : shown;
    }
    case kFirstName: {
      const ShortText name = caller.Text(text);
      const std::size_t space = name.Find(' ');
      return space == ShortText::npos ? name : name.Sub(0, space);
    }
    case kDate:
      return FormatDate(caller.Text(text), kCallersDateFormat);
    case kOnOff:
      return OnOffText((caller.Byte(offset) & extra) != 0);
    case kOnIfText:
      return OnOffText(!caller.Text(text).empty());
    case kChoice:
      return GetLanguageText(static_cast<std::uint16_t>(extra + caller.Byte(offset)));
    case kFlagSet:
      return FlagSetText(caller.Byte(offset));
    case kGroupName:
      return GroupName(static_cast<std::uint8_t>(extra), caller.Word(offset));
    case kMessageCount:
      return MessageCount(offset);
    case kUserCount:
      return UserCount();
    case kWeekday:
      return WeekdayName();
    case kWeekdayShort:
      return WeekdayName().Sub(0, 3);
    case kTimeNow:
      return TimeText(false, false);
    case kToday:
      return FormatDate(DateText(), kCallersDateFormat);
    case kNodeNumber:
      return PadLeft(NumberText(NodeNumber), 2, '0');
    case kLanguageName:
      return LanguageName();
    case kFixed:
      return value.fixed;
  }
  return {};
}

ShortText Lookup(std::span<const CodeValue> table, std::uint8_t code) {
  for (const CodeValue& value : table) {
    if (value.code == code) return ValueText(value);
  }
  return {};
}

}  // namespace

ShortText CtrlFValue(std::uint8_t code) {
  return Lookup(kCtrlFValues, code);
}

ShortText CtrlKValue(std::uint8_t code) {
  return Lookup(kCtrlKValues, code);
}
