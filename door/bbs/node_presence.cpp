#include "door/bbs/node_presence.h"

#include <string>

#include "base/runtime.h"
#include "door/bbs/sysop_attach.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "platform/dos/dos.h"
#include "util/text.h"

namespace {

// Others may read the file while it is open here, but not write it.
constexpr std::uint8_t kReadDenyWrite = dos::kAccessRead | dos::kShareDenyWrite;
constexpr std::size_t kFirstLineLimit = 255;
constexpr std::string_view kActivityFilePrefix = "UserDoes.";
constexpr std::string_view kPageStateFileName = "PageStat.RA";

// All of the module's state, so that a reset is one assignment: a fresh program's is
// NodePresenceState{}. The names below are its fields.
struct NodePresenceState {
  std::uint8_t page_state_in_memory = kPagingOn;
};
NodePresenceState state;

// The paging state while no node files are kept.
std::uint8_t& page_state_in_memory = state.page_state_in_memory;

ShortText ActivityFileName() {
  return NodeFilesDir() + kActivityFilePrefix + NumberText(NodeNumber);
}

ShortText PageStateFileName() {
  return BbsSystemDir + kPageStateFileName;
}

// The first line of the file, up to 255 characters (a line ends at CR, LF, Ctrl-Z or the end
// of the file). False when the file cannot be read.
bool ReadFirstLine(dos::Handle file, ShortText* line) {
  std::uint8_t buffer[kFirstLineLimit];
  std::size_t done = 0;
  // An empty file is read without error and gives an empty line, which DecimalValue then refuses.
  if (dos::Read(file, buffer, sizeof buffer, &done) != dos::kOk) return false;
  std::size_t length = 0;
  while (length < done && buffer[length] != '\r' && buffer[length] != '\n' &&
         buffer[length] != 26) {
    ++length;
  }
  *line = ShortText::FromBytes(buffer, length);
  return true;
}

// A decimal whole number (blanks around it allowed, an optional sign) that fits 32 bits.
bool DecimalValue(const ShortText& text, std::int32_t* value) {
  ShortText digits = Trim(text);
  std::size_t at = 0;
  bool negative = false;
  if (at < digits.size() && (digits[at] == '+' || digits[at] == '-')) {
    negative = digits[at] == '-';
    ++at;
  }
  // Blank text, or a sign with nothing after it, is no number.
  if (at == digits.size()) return false;
  std::int64_t number = 0;
  for (; at < digits.size(); ++at) {
    if (digits[at] < '0' || digits[at] > '9') return false;
    number = number * 10 + (digits[at] - '0');
    // Checked after each digit, so the 64-bit sum cannot overflow however long the text is.
    // 2147483648 itself passes here because it is valid with a minus sign; the check after the
    // loop refuses it without one.
    if (number > 2147483648LL) return false;
  }
  if (negative) number = -number;
  if (number > 2147483647LL) return false;
  *value = static_cast<std::int32_t>(number);
  return true;
}

// Fails the door with the DOS error (a short write is a write error).
[[noreturn]] void PageStateWriteFailed(dos::Error error) {
  // A short write reports no DOS error, so kDiskWriteError stands in for it.
  runtime::RunError(error != dos::kOk ? error : dos::kDiskWriteError);
}

}  // namespace

ShortText NodeFilesDir() {
  ShortText dir = DirWithBackslash(ConfigRecord.Text(config::kNodeFilesPath));
  return dir.empty() ? BbsSystemDir : dir;
}

void WriteNodeActivity(const ShortText& text) {
  DescribeNodeActivity(text.Sub(0, kActivityTextLimit));
  if (ConfigRecord.Byte(config::kMultiLine) == 0) return;
  std::string line(text.Sub(0, kActivityTextLimit).view());
  line += "\r\n";
  dos::Handle file = dos::kNoHandle;
  if (dos::Create(ActivityFileName(), 0, &file) != dos::kOk) return;
  std::size_t done = 0;
  dos::Write(file, line.data(), line.size(), &done);
  dos::Close(file);
}

void RemoveNodeActivity() {
  if (!NodeFilesKept()) return;
  dos::Delete(ActivityFileName());
}

std::uint8_t ReadPageState() {
  if (!NodeFilesKept()) return page_state_in_memory;
  dos::Handle file = dos::kNoHandle;
  if (dos::Open(PageStateFileName(), kReadDenyWrite, &file) != dos::kOk) return kPagingHours;
  ShortText line;
  bool read = ReadFirstLine(file, &line);
  dos::Close(file);
  std::int32_t value = 0;
  if (!read || !DecimalValue(line, &value)) return kPagingHours;
  // Only the low 8 bits are kept: 258 becomes 2, paging off.
  return static_cast<std::uint8_t>(value);
}

void WritePageState(std::uint8_t page_state) {
  if (!NodeFilesKept()) {
    page_state_in_memory = page_state;
    return;
  }
  std::string line(NumberText(page_state).view());
  line += "\r\n";
  dos::Handle file = dos::kNoHandle;
  dos::Error error = dos::Create(PageStateFileName(), 0, &file);
  if (error != dos::kOk) PageStateWriteFailed(error);
  std::size_t done = 0;
  error = dos::Write(file, line.data(), line.size(), &done);
  if (error != dos::kOk || done != line.size()) {
    dos::Close(file);
    PageStateWriteFailed(error);
  }
  error = dos::Close(file);
  if (error != dos::kOk) PageStateWriteFailed(error);
}

bool SysopAvailable() {
  // Both paging fields hold one entry per weekday; the remainder keeps the index within 0 to 6.
  std::uint8_t day = dos::Now().day_of_week % 7;
  switch (ReadPageState()) {
    case kPagingOff:
      return false;
    case kPagingOn:
      return true;
    default:
      break;
  }
  ShortText start = ConfigRecord.Text(config::kPagingStart.Entry(day, config::kPagingStride));
  ShortText end = ConfigRecord.Text(config::kPagingEnd.Entry(day, config::kPagingStride));
  ShortText now = TimeText(false, false);
  // Compared as texts, byte by byte, a shorter text before a longer one it begins.
  std::string_view s = start.view(), e = end.view(), n = now.view();
  // Text order equals time order only for zero-padded times: "08:00" sorts before "22:00", but
  // "8:00" would not.
  if (s < e) return s < n && n < e;
  // With 22:00 to 06:00, 23:30 passes the first test and 05:59 the second, while 12:00 fails both.
  // If both fields are empty, any time is after start, so paging is open all day.
  return n > s || n < e;
}

void ResetNodePresence() {
  state = NodePresenceState{};
}
