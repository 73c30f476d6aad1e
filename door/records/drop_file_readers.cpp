#include "door/records/drop_file_readers.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cp437.h"
#include "util/text.h"

namespace {

constexpr std::uint16_t kDefaultMinutesLeft = 60;
constexpr std::uint16_t kDefaultScreenLength = 24;
constexpr std::uint8_t kDefaultStatusPage = 1;
constexpr std::uint8_t kDefaultLanguage = 1;
constexpr std::uint8_t kDefaultDateFormat = 4;  // DD-Mmm-YY
// A remote call whose file names no speed: what the BBS world reports for a telnet call.
constexpr std::uint16_t kDefaultSpeed = 38400;
constexpr std::int64_t kMostWord = 0xFFFF;
// The most minutes left a call can have: a day.
constexpr std::int64_t kMostMinutesLeft = 1440;
// DOOR32.SYS handles below this are the program's standard descriptors, never a socket the
// BBS hands over beside them.
constexpr std::int64_t kFirstHandedOverDescriptor = 3;

// ---- Reading one line ----

// Where the reading of one file stands.
struct Reading {
  Reading(ExitInfoImage& into, DropFileReading& reading) : record(into), result(reading) {}
  ExitInfoImage& record;
  DropFileReading& result;
  // Gathered over several lines, settled by the format's last step.
  std::optional<std::int64_t> comm_type;  // DOOR32.SYS line 1
  std::optional<std::int64_t> handle;     // DOOR32.SYS line 2
  std::optional<std::uint8_t> com_port;   // the port line's number; 0 for a local call
  std::int64_t speed = 0;                 // 0 when the file gives none
  ShortText first_name;                   // DORINFO lines 7 and 8
  ShortText last_name;
  std::optional<std::int64_t> minutes_given;  // a minutes-left above a day, as the file gave it
};

// A line's reader: false when the line cannot be read (its default stays).
using TakeLine = bool (*)(const ShortText& text, Reading& reading);

struct LineRule {
  std::size_t line;  // 1-based
  const char* what;
  TakeLine take;
};

// A whole decimal number, blanks around it allowed, an optional minus sign.
std::optional<std::int64_t> Number(const ShortText& text) {
  const ShortText trimmed = Trim(text);
  std::string_view digits = trimmed.view();
  bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// A number from low to high, into a 16-bit field.
bool TakeWord(const ShortText& text, std::size_t offset, std::int64_t low, Reading& r) {
  std::optional<std::int64_t> value = Number(text);
  if (!value || *value < low || *value > kMostWord) return false;
  r.record.SetWord(offset, static_cast<std::uint16_t>(*value));
  return true;
}

bool TakeLong(const ShortText& text, std::size_t offset, Reading& r) {
  std::optional<std::int64_t> value = Number(text);
  if (!value || *value < 0 || *value > 0xFFFFFFFFLL) return false;
  r.record.SetLong(offset, static_cast<std::uint32_t>(*value));
  return true;
}

// The text in code page 437 (from UTF-8 when it is that), blanks around it removed.
ShortText Text(const ShortText& text) {
  ShortText trimmed = Trim(text);
  std::string cp437;
  if (Utf8TextToCp437(trimmed.view(), &cp437)) return ShortText(cp437);
  return trimmed;
}

bool TakeText(const ShortText& text, TextField field, Reading& r) {
  r.record.SetText(field, Text(text).view());
  return true;
}

// MM/DD/YY, MM-DD-YY, or either with a four-digit year, as the record's MM-DD-YY.
bool TakeDate(const ShortText& text, TextField field, Reading& r) {
  const ShortText trimmed = Trim(text);
  std::string_view date = trimmed.view();
  if (date.size() != 8 && date.size() != 10) return false;
  for (std::size_t i = 0; i < date.size(); ++i) {
    const bool separator = i == 2 || i == 5;
    if (separator ? date[i] != '/' && date[i] != '-' : date[i] < '0' || date[i] > '9') {
      return false;
    }
  }
  std::string kept{date.substr(0, 2)};
  kept += '-';
  kept += date.substr(3, 2);
  kept += '-';
  kept += date.substr(date.size() - 2);
  r.record.SetText(field, kept);
  return true;
}

// HH:MM.
bool TakeTime(const ShortText& text, TextField field, Reading& r) {
  const ShortText trimmed = Trim(text);
  std::string_view time = trimmed.view();
  if (time.size() != 5 || time[2] != ':') return false;
  for (std::size_t i : {0, 1, 3, 4}) {
    if (time[i] < '0' || time[i] > '9') return false;
  }
  r.record.SetText(field, time);
  return true;
}

bool TakeYesNo(const ShortText& text, std::size_t offset, Reading& r) {
  ShortText answer = UpperText(Trim(text));
  if (answer != "Y" && answer != "N") return false;
  r.record.SetByte(offset, answer == "Y" ? 1 : 0);
  return true;
}

// The terminal forms: ANSI (bit 3 of 675), AVATAR (bit 1 of 676, ANSI with it), RIP (2276,
// ANSI with it). Clear screens (bit 1 of 675) stays on.
void SetTerminal(bool ansi, bool avatar, bool rip, Reading& r) {
  std::uint8_t attribute = r.record.Byte(exitinfo::kAttribute) & ~exitinfo::kAnsiBit;
  if (ansi || avatar || rip) attribute |= exitinfo::kAnsiBit;
  r.record.SetByte(exitinfo::kAttribute, attribute);
  std::uint8_t attribute2 = r.record.Byte(exitinfo::kAttribute2) & ~exitinfo::kAvatarBit;
  if (avatar) attribute2 |= exitinfo::kAvatarBit;
  r.record.SetByte(exitinfo::kAttribute2, attribute2);
  r.record.SetByte(exitinfo::kRipGraphics, rip ? 1 : 0);
}

bool TakeNode(const ShortText& text, Reading& r) {
  std::optional<std::int64_t> node = Number(text);
  if (!node || *node < 1 || *node > 255) return false;
  r.result.call.node = static_cast<std::uint8_t>(*node);
  return true;
}

bool TakeSpeed(const ShortText& text, Reading& r) {
  std::optional<std::int64_t> speed = Number(text);
  if (!speed || *speed < 0) return false;
  r.speed = *speed;
  return true;
}

bool TakeName(const ShortText& text, Reading& r) {
  return TakeText(text, exitinfo::kName, r);
}
bool TakeHandle(const ShortText& text, Reading& r) {
  return TakeText(text, exitinfo::kHandle, r);
}
bool TakeLocation(const ShortText& text, Reading& r) {
  return TakeText(text, exitinfo::kLocation, r);
}
bool TakeSecurity(const ShortText& text, Reading& r) {
  return TakeWord(text, exitinfo::kSecurity, 0, r);
}
bool TakeMinutesLeft(const ShortText& text, Reading& r) {
  std::optional<std::int64_t> minutes = Number(text);
  if (!minutes || *minutes < 0) return false;
  if (*minutes > kMostMinutesLeft) r.minutes_given = *minutes;
  r.record.SetWord(exitinfo::kTimeLimit,
                   static_cast<std::uint16_t>(std::min(*minutes, kMostMinutesLeft)));
  return true;
}
bool TakeRecordNumber(const ShortText& text, Reading& r) {
  std::optional<std::int64_t> number = Number(text);
  if (!number || *number < 0) return false;
  r.record.SetWord(exitinfo::kUserRecordNumber,
                   static_cast<std::uint16_t>(*number > kMostWord ? kMostWord : *number));
  return true;
}

// ---- DOOR32.SYS ----

bool TakeCommType(const ShortText& text, Reading& r) {
  std::optional<std::int64_t> type = Number(text);
  if (!type || *type < 0 || *type > 2) return false;
  r.comm_type = *type;
  return true;
}
bool TakeCommHandle(const ShortText& text, Reading& r) {
  r.handle = Number(text);
  return r.handle.has_value();
}
bool TakeEmulation(const ShortText& text, Reading& r) {
  std::optional<std::int64_t> emulation = Number(text);
  if (!emulation || *emulation < 0 || *emulation > 4) return false;
  // 4, "max graphics", is the most this door shows every such terminal: ANSI.
  SetTerminal(*emulation != 0, *emulation == 2, *emulation == 3, r);
  return true;
}

constexpr LineRule kDoor32Lines[] = {
    {1, "comm type", TakeCommType},      {2, "comm handle", TakeCommHandle},
    {3, "baud rate", TakeSpeed},         {5, "user record number", TakeRecordNumber},
    {6, "real name", TakeName},          {7, "handle", TakeHandle},
    {8, "security level", TakeSecurity}, {9, "minutes left", TakeMinutesLeft},
    {10, "emulation", TakeEmulation},    {11, "node number", TakeNode},
};

// ---- DOOR.SYS ----

// "COMn:" (the colon may be missing), COM0: for a local call.
bool TakeComPort(const ShortText& text, Reading& r) {
  ShortText port = UpperText(Trim(text));
  if (!port.empty() && port[port.size() - 1] == ':') port.Cut(port.size() - 1);
  if (port.size() < 4 || port.Sub(0, 3) != "COM") return false;
  std::optional<std::int64_t> number = Number(port.Sub(3));
  if (!number || *number < 0 || *number > 255) return false;
  r.com_port = static_cast<std::uint8_t>(*number);
  return true;
}
bool TakeGraphics(const ShortText& text, Reading& r) {
  ShortText mode = UpperText(Trim(text));
  if (mode == "GR") {
    SetTerminal(true, false, false, r);
  } else if (mode == "NG" || mode == "7E") {
    SetTerminal(false, false, false, r);
  } else if (mode == "RIP") {
    SetTerminal(true, false, true, r);
  } else {
    return false;
  }
  return true;
}
bool TakeVoicePhone(const ShortText& text, Reading& r) {
  return TakeText(text, exitinfo::kVoicePhone, r);
}
bool TakeDataPhone(const ShortText& text, Reading& r) {
  return TakeText(text, exitinfo::kDataPhone, r);
}
bool TakeTimesCalled(const ShortText& text, Reading& r) {
  return TakeLong(text, exitinfo::kNoCalls, r);
}
bool TakeLastDate(const ShortText& text, Reading& r) {
  return TakeDate(text, exitinfo::kLastDate, r);
}
bool TakeScreenLength(const ShortText& text, Reading& r) {
  return TakeWord(text, exitinfo::kScreenLength, 1, r);
}
bool TakeSubscriptionDate(const ShortText& text, Reading& r) {
  return TakeDate(text, exitinfo::kSubDate, r);
}
bool TakeUploads(const ShortText& text, Reading& r) {
  return TakeLong(text, exitinfo::kUploads, r);
}
bool TakeDownloads(const ShortText& text, Reading& r) {
  return TakeLong(text, exitinfo::kDownloads, r);
}
bool TakeDownloadLimit(const ShortText& text, Reading& r) {
  std::optional<std::int64_t> limit = Number(text);
  if (!limit || *limit < 0) return false;
  r.record.SetWord(exitinfo::kDownloadLimit,
                   static_cast<std::uint16_t>(*limit > kMostWord ? kMostWord : *limit));
  return true;
}
bool TakeBirthDate(const ShortText& text, Reading& r) {
  return TakeDate(text, exitinfo::kBirthDate, r);
}
bool TakeAlias(const ShortText& text, Reading& r) {
  if (Trim(text).empty()) return true;  // no alias: the handle stays the name
  return TakeHandle(text, r);
}
bool TakeErrorFree(const ShortText& text, Reading& r) {
  return TakeYesNo(text, exitinfo::kErrorFree, r);
}
bool TakeLastTime(const ShortText& text, Reading& r) {
  return TakeTime(text, exitinfo::kLastTime, r);
}
bool TakeUploadsK(const ShortText& text, Reading& r) {
  return TakeLong(text, exitinfo::kUploadsK, r);
}
bool TakeDownloadsK(const ShortText& text, Reading& r) {
  return TakeLong(text, exitinfo::kDownloadsK, r);
}
bool TakeComment(const ShortText& text, Reading& r) {
  return TakeText(text, exitinfo::kComment, r);
}
bool TakeMessagesPosted(const ShortText& text, Reading& r) {
  return TakeWord(text, exitinfo::kMsgsPosted, 0, r);
}

constexpr LineRule kDoorSysLines[] = {
    {1, "comm port", TakeComPort},
    {2, "baud rate", TakeSpeed},
    {4, "node number", TakeNode},
    {10, "user full name", TakeName},
    {11, "calling from", TakeLocation},
    {12, "home phone", TakeVoicePhone},
    {13, "work/data phone", TakeDataPhone},
    {15, "security level", TakeSecurity},
    {16, "total times on", TakeTimesCalled},
    {17, "last date called", TakeLastDate},
    {19, "minutes remaining", TakeMinutesLeft},
    {20, "graphics mode", TakeGraphics},
    {21, "page length", TakeScreenLength},
    {25, "expiration date", TakeSubscriptionDate},
    {26, "user record number", TakeRecordNumber},
    {28, "total uploads", TakeUploads},
    {29, "total downloads", TakeDownloads},
    {31, "daily download limit", TakeDownloadLimit},
    {32, "birth date", TakeBirthDate},
    {36, "alias", TakeAlias},
    {38, "error-free connection", TakeErrorFree},
    {45, "time of last call", TakeLastTime},
    {48, "total K uploaded", TakeUploadsK},
    {49, "total K downloaded", TakeDownloadsK},
    {50, "user comment", TakeComment},
    {52, "messages left", TakeMessagesPosted},
};

// ---- DORINFOn.DEF ----

// "38400 BAUD,N,8,1": the number before the first blank.
bool TakeDorInfoSpeed(const ShortText& text, Reading& r) {
  ShortText line = Trim(text);
  std::size_t blank = line.Find(' ');
  return TakeSpeed(blank == ShortText::npos ? line : line.Sub(0, blank), r);
}
bool TakeFirstName(const ShortText& text, Reading& r) {
  r.first_name = Text(text);
  return true;
}
bool TakeLastName(const ShortText& text, Reading& r) {
  r.last_name = Text(text);
  return true;
}
bool TakeDorInfoGraphics(const ShortText& text, Reading& r) {
  std::optional<std::int64_t> graphics = Number(text);
  if (!graphics || *graphics < 0 || *graphics > 2) return false;
  SetTerminal(*graphics != 0, *graphics == 2, false, r);
  return true;
}

constexpr LineRule kDorInfoLines[] = {
    {4, "COM port", TakeComPort},         {5, "baud rate", TakeDorInfoSpeed},
    {7, "first name", TakeFirstName},     {8, "last name", TakeLastName},
    {9, "location", TakeLocation},        {10, "graphics", TakeDorInfoGraphics},
    {11, "security level", TakeSecurity}, {12, "minutes left", TakeMinutesLeft},
};

// ---- The steps every format shares ----

// A line that does not parse as the sysop's screen and the log quote it: a drop file may be a
// link to any file, so at most kExcerptLength characters, a control character as "?", and
// "..." where the line goes on.
constexpr std::size_t kExcerptLength = 20;

ShortText Excerpt(const ShortText& text) {
  ShortText excerpt;
  for (std::size_t i = 0; i < text.size() && i < kExcerptLength; ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    excerpt += c < ' ' || c == 127 ? '?' : static_cast<char>(c);
  }
  if (text.size() > kExcerptLength) excerpt += "...";
  return excerpt;
}

template <std::size_t N>
void ApplyRules(std::string_view file, const std::vector<ShortText>& lines,
                const LineRule (&rules)[N], Reading& r) {
  for (const LineRule& rule : rules) {
    if (rule.line > lines.size()) break;
    const ShortText& text = lines[rule.line - 1];
    if (Trim(text).empty() || rule.take(text, r)) continue;
    ShortText problem(file);
    problem += " line ";
    problem += NumberText(static_cast<std::int32_t>(rule.line));
    problem += " (";
    problem += rule.what;
    problem += ") unreadable: \"";
    problem += Excerpt(text);
    problem += "\"";
    r.result.problems.push_back(problem);
  }
}

// A file that does not say where the caller is.
void CallerNotFound(std::string_view file, std::string_view what, Reading& r) {
  ShortText problem(file);
  problem += " gives no ";
  problem += what;
  r.result.problems.push_back(problem);
  r.result.caller_found = false;
}

// Where the file says the caller is.
struct FileCall {
  bool local = false;                    // comm type 0, COM0:
  std::optional<std::uint8_t> com_port;  // a remote call's port; none when unreadable
  ShortText line;                        // the line the file hands over ("telnet:5")
  std::optional<std::int64_t> handle;    // DOOR32.SYS line 2 of a local call
  const char* unreadable = "";           // what the file lacks when no port can be read
  const char* no_line = nullptr;         // why a remote call has no line, when it is not
                                         // its port's
};

void RemoteCall(std::uint8_t com_port, const ShortText& line, Reading& r) {
  r.result.call.com_port = com_port;
  r.result.call.line = line;
  std::int64_t speed = r.speed > kMostWord ? kMostWord : r.speed;
  r.record.SetWord(exitinfo::kBaudRate,
                   speed > 0 ? static_cast<std::uint16_t>(speed) : kDefaultSpeed);
}

// The call from what the lines gave and the links the host names (the order in the header):
// local (speed 0) or remote on a COM port and its line, at a speed; or no line at all.
void SettleCall(std::string_view file, const FileCall& said, const CallerLinks& links, Reading& r) {
  auto named = [&links](std::uint8_t com_port) { return links.named && links.named(com_port); };
  if (links.command_line) {
    RemoteCall(1, ShortText(), r);
    return;
  }
  if (!said.local && said.com_port) {
    const std::uint8_t com_port = *said.com_port;
    if (named(com_port) || !said.line.empty()) {
      RemoteCall(com_port, said.line, r);
      return;
    }
    ShortText why(file);
    if (said.no_line != nullptr) {
      why += said.no_line;
    } else {
      why += " says the caller is on COM" + NumberText(com_port) + ", and no line is named for it";
    }
    why += ": start the door with --stdio, --connect or FOSSIL_COM" + NumberText(com_port) +
           " (FOSSIL_COM" + NumberText(com_port) + "=/dev/ttyS" + NumberText(com_port - 1) +
           " for a serial port)";
    r.result.no_line = why;
    RemoteCall(com_port, ShortText(), r);
    return;
  }
  if (named(1)) {
    RemoteCall(1, ShortText(), r);
    return;
  }
  if (said.local && said.handle && *said.handle >= kFirstHandedOverDescriptor &&
      *said.handle <= 0x7FFFFFFF && links.connected_socket &&
      links.connected_socket(*said.handle)) {
    const ShortText handle = NumberText(static_cast<std::int32_t>(*said.handle));
    RemoteCall(1, "telnet:" + handle, r);
    r.result.notes.push_back(ShortText(file) + " says comm type 0 (local), but its handle " +
                             handle + " is a connected socket: a remote call on that socket");
    return;
  }
  if (said.local) {
    r.result.call.com_port = 0;
    r.result.call.line.clear();
    r.record.SetWord(exitinfo::kBaudRate, 0);
    return;
  }
  CallerNotFound(file, said.unreadable, r);
}

// A name of blanks and control characters alone (NUL among them) names nobody.
bool NamesNobody(const ShortText& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(name[i]);
    if (c > ' ' && c != 127) return false;
  }
  return true;
}

// The last steps of every reader: a time limit of 0 is 1 minute, one above a day a day (noted);
// no alias, the name. A file that names no caller (name_lines: where it would) is reported;
// a remote call then ends, for the kit opens no line for nobody (and would log only that the
// carrier was lost).
void FinishRecord(std::string_view file, std::string_view name_lines, Reading& r) {
  if (r.minutes_given) {
    r.result.notes.push_back(ShortText(file) + " gives " +
                             NumberText(static_cast<std::int32_t>(
                                 std::min<std::int64_t>(*r.minutes_given, 0x7FFFFFFF))) +
                             " minutes left, more than a day: taken as 1440");
  }
  if (r.record.Word(exitinfo::kTimeLimit) == 0) r.record.SetWord(exitinfo::kTimeLimit, 1);
  for (TextField field : {exitinfo::kName, exitinfo::kHandle}) {
    if (NamesNobody(r.record.Text(field))) r.record.SetText(field, "");
  }
  if (r.record.Text(exitinfo::kHandle).empty()) {
    r.record.SetText(exitinfo::kHandle, r.record.Text(exitinfo::kName).view());
  }
  if (r.record.Text(exitinfo::kName).empty()) {
    r.record.SetText(exitinfo::kName, r.record.Text(exitinfo::kHandle).view());
  }
  if (r.record.Text(exitinfo::kName).empty() && r.result.caller_found) {
    ShortText problem(file);
    problem += " gives no caller name (";
    problem += name_lines;
    problem += ")";
    r.result.problems.push_back(problem);
    if (r.result.call.com_port != 0) r.result.caller_found = false;
  }
}

}  // namespace

void FillDropFileDefaults(ExitInfoImage* record) {
  record->SetByte(exitinfo::kAttribute, exitinfo::kClearScreenBit | exitinfo::kAnsiBit);
  record->SetWord(exitinfo::kTimeLimit, kDefaultMinutesLeft);
  record->SetWord(exitinfo::kScreenLength, kDefaultScreenLength);
  record->SetByte(exitinfo::kStatusPage, kDefaultStatusPage);
  record->SetByte(exitinfo::kLanguage, kDefaultLanguage);
  record->SetByte(exitinfo::kDateFormat, kDefaultDateFormat);
}

DropFileReading ReadDoor32Sys(const std::vector<ShortText>& lines, const CallerLinks& links,
                              ExitInfoImage* record) {
  DropFileReading result;
  Reading r(*record, result);
  ApplyRules("DOOR32.SYS", lines, kDoor32Lines, r);
  FileCall said;
  said.unreadable = "comm type (line 1: 0, 1 or 2)";
  if (r.comm_type == 0) {
    said.local = true;
    said.handle = r.handle;
  } else if (r.comm_type == 1) {
    if (r.handle && *r.handle >= 1 && *r.handle <= 255) {
      said.com_port = static_cast<std::uint8_t>(*r.handle);
    } else {
      said.unreadable = "COM port for its serial line (line 2)";
    }
  } else if (r.comm_type == 2) {
    // The BBS's socket as the door inherited it.
    said.com_port = 1;
    if (r.handle && *r.handle >= 0 && *r.handle <= 0x7FFFFFFF) {
      said.line = "telnet:" + NumberText(static_cast<std::int32_t>(*r.handle));
    } else {
      said.no_line = " says the caller is on a telnet socket, and hands over none (line 2)";
    }
  }
  SettleCall("DOOR32.SYS", said, links, r);
  FinishRecord("DOOR32.SYS", "lines 6 and 7", r);
  return result;
}

DropFileReading ReadDoorSys(const std::vector<ShortText>& lines, const CallerLinks& links,
                            ExitInfoImage* record) {
  DropFileReading result;
  Reading r(*record, result);
  ApplyRules("DOOR.SYS", lines, kDoorSysLines, r);
  FileCall said;
  said.local = r.com_port == 0;
  if (r.com_port && *r.com_port != 0) said.com_port = r.com_port;
  said.unreadable = "comm port (line 1: COMn:, COM0: for a local call)";
  SettleCall("DOOR.SYS", said, links, r);
  FinishRecord("DOOR.SYS", "lines 10 and 36", r);
  return result;
}

DropFileReading ReadDorInfo(const std::vector<ShortText>& lines, std::uint8_t node,
                            const CallerLinks& links, ExitInfoImage* record) {
  DropFileReading result;
  result.call.node = node;
  Reading r(*record, result);
  const ShortText file = "DORINFO" + NumberText(node) + ".DEF";
  ApplyRules(file.view(), lines, kDorInfoLines, r);
  ShortText name = r.first_name;
  if (!r.last_name.empty()) {
    if (!name.empty()) name += " ";
    name += r.last_name;
  }
  record->SetText(exitinfo::kName, name.view());
  FileCall said;
  said.local = r.com_port == 0;
  if (r.com_port && *r.com_port != 0) said.com_port = r.com_port;
  said.unreadable = "COM port (line 4: COMn, COM0 for a local call)";
  SettleCall(file.view(), said, links, r);
  FinishRecord(file.view(), "lines 7 and 8", r);
  return result;
}
