#include "door/records/activity_log.h"

#include <string>

#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "platform/dos/dos.h"
#include "util/text.h"

namespace {

constexpr std::uint8_t kFullStyle = 0;
// Read access too, to find a final Ctrl-Z.
constexpr std::uint8_t kLogOpenMode = dos::kAccessReadWrite | dos::kShareDenyNone;
constexpr std::uint8_t kCtrlZ = 26;
// The full style's date: the first 6 characters of a date-format 4 date ("03-Feb").
constexpr std::size_t kDateWidth = 6;
constexpr std::uint8_t kDateFormatWithMonthName = 4;
constexpr std::uint8_t kNodeDigits = 2;
constexpr std::string_view kNodePlaceholder = "*N";

// The full style's date in the caller's language, installed at start.
LogDateFormatter log_date_formatter = nullptr;

// Opens the log for writing at its end (before a final Ctrl-Z, as DOS text files end), or
// creates it when it does not exist yet. kNoHandle when neither works.
dos::Handle OpenLogForAppending(const ShortText& name) {
  dos::Handle file = dos::kNoHandle;
  if (dos::Open(name, kLogOpenMode, &file) == dos::kOk) {
    std::uint32_t size = 0;
    if (dos::Seek(file, 0, 2, &size) == dos::kOk && size > 0 &&
        dos::Seek(file, -1, 2, nullptr) == dos::kOk) {
      std::uint8_t last = 0;
      std::size_t done = 0;
      bool ends_in_ctrl_z =
          dos::Read(file, &last, 1, &done) == dos::kOk && done == 1 && last == kCtrlZ;
      dos::Seek(file, ends_in_ctrl_z ? -1 : 0, 2, nullptr);
      // A log ending in Ctrl-Z (left by a DOS editor) has that byte overwritten by this
      // line; every other line is appended in one step, so nodes never mix their lines.
      if (!ends_in_ctrl_z) dos::SetAppendOnly(file);
    } else {
      dos::SetAppendOnly(file);
    }
    return file;
  }
  // Only a missing log is created: an existing one that did not open (another program holds
  // it, or it is read-only) must not be emptied.
  if (dos::CreateNew(name, 0, &file) == dos::kOk ||
      dos::Open(name, kLogOpenMode, &file) == dos::kOk) {
    dos::SetAppendOnly(file);
    return file;
  }
  return dos::kNoHandle;
}

}  // namespace

ShortText RuntimeErrorLogText(int error_number, std::uint32_t address) {
  auto segment = static_cast<std::uint16_t>(address >> 16);
  auto offset = static_cast<std::uint16_t>(address);
  ShortText text = "Runtime error ";
  text += NumberText(error_number);
  text += " at ";
  text += HexByte(static_cast<std::uint8_t>(segment >> 8));
  text += HexByte(static_cast<std::uint8_t>(segment));
  text += ":";
  text += HexByte(static_cast<std::uint8_t>(offset >> 8));
  text += HexByte(static_cast<std::uint8_t>(offset));
  text += " within door, back to the BBS.";
  return text;
}

ShortText LogFileName() {
  ShortText name = UpperText(ConfigRecord.Text(config::kLogFileName));
  std::size_t at = name.Find(kNodePlaceholder);
  if (at != ShortText::npos) {
    name.Erase(at, kNodePlaceholder.size());
    name.Insert(at, NumberText(NodeNumber).view());
  }
  return name;
}

void InstallLogDateFormatter(LogDateFormatter formatter) {
  log_date_formatter = formatter;
}

void WriteLog(const ShortText& text) {
  WriteLogText(text.view());
}

void WriteLogText(std::string_view text) {
  std::string line = "> ";
  if (ConfigRecord.Byte(config::kLogStyle) == kFullStyle) {
    const ShortText date = DateText();
    if (log_date_formatter != nullptr) {
      line += log_date_formatter(date, kDateFormatWithMonthName).Sub(0, kDateWidth).view();
    } else {
      line += date.Sub(0, kDateWidth).view();
    }
    line += ' ';
  }
  line += TimeText(true, false).view();
  line += ' ';
  if (ConfigRecord.Byte(config::kLogStyle) == kFullStyle) {
    line += "RA";
    line += PadLeft(NumberText(NodeNumber), kNodeDigits, '0').view();
  }
  line += ' ';
  line += text;
  line += "\r\n";

  dos::Handle file = OpenLogForAppending(LogFileName());
  if (file == dos::kNoHandle) return;
  std::size_t done = 0;
  if (dos::Write(file, line.data(), line.size(), &done) != dos::kOk && done > 0) {
    // Part of the line went in: it ends where the file now ends.
    std::uint32_t end = 0;
    if (dos::Seek(file, 0, 2, &end) == dos::kOk && end >= done &&
        dos::Seek(file, static_cast<std::int64_t>(end - done), 0, nullptr) == dos::kOk) {
      dos::Truncate(file);
    }
  }
  dos::Close(file);
}
