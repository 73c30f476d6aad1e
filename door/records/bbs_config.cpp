#include "door/records/bbs_config.h"

#include <iostream>

#include "base/runtime.h"
#include "door/records/call_refusal.h"
#include "door/records/drop_files.h"
#include "door/records/exit_info.h"
#include "door/records/run_state.h"
#include "platform/dos/dos.h"
#include "util/files.h"
#include "util/text.h"

namespace {

// All of the module's state, so that a reset is one assignment: a fresh program's is
// BbsConfigState{}. The names below are its fields.
struct BbsConfigState {
  ConfigImage ConfigRecord;
  ModemImage ModemRecord;
  ShortText BbsSystemDir;
  BbsState DetectedBbs = BbsState::kNone;
  bool ConfigWasRead = false;
  ShortText BuiltInLogFile;
};
BbsConfigState state;

}  // namespace

ConfigImage& ConfigRecord = state.ConfigRecord;
ModemImage& ModemRecord = state.ModemRecord;
ShortText& BbsSystemDir = state.BbsSystemDir;
BbsState& DetectedBbs = state.DetectedBbs;
bool& ConfigWasRead = state.ConfigWasRead;
ShortText& BuiltInLogFile = state.BuiltInLogFile;

namespace {

constexpr std::uint8_t kReadDenyWrite = dos::kAccessRead | dos::kShareDenyWrite;  // 20h
constexpr const char* kLineEnd = "\r\n";
constexpr std::uint8_t kDefaultColour = 7;
// Longer than any value the caller record's 16-bit minutes-left field can hold.
constexpr std::int32_t kMostMinutes = 0xFFFF;

// Opens the file from the start directory, else from the system directory (the names are
// spelt as the BBS spells them; DOS names match without regard to case).
bool OpenFromStartOrSystem(std::string_view start_name, std::string_view system_name,
                           dos::Handle* handle) {
  if (dos::Open(StartDir + start_name, kReadDenyWrite, handle) == dos::kOk) return true;
  return dos::Open(BbsSystemDir + system_name, kReadDenyWrite, handle) == dos::kOk;
}

template <std::size_t N>
void ReadImage(dos::Handle handle, RecordImage<N>* image) {
  ReadUpTo(handle, image->data(), image->size());
  CheckFileOperation(dos::Close(handle));
}

// LIMITS.RA's download limit field for a connection speed.
std::size_t DownloadLimitField(std::uint16_t speed) {
  struct SpeedField {
    std::uint16_t speed;
    std::size_t field;
  };
  static constexpr SpeedField kFields[] = {
      {0, limits::kDownloadLocal},     {300, limits::kDownload300},
      {1200, limits::kDownload1200},   {2400, limits::kDownload2400},
      {4800, limits::kDownload4800},   {7200, limits::kDownload7200},
      {9600, limits::kDownload9600},   {12000, limits::kDownload12000},
      {14400, limits::kDownload14400}, {16800, limits::kDownload16800},
      {19200, limits::kDownload19200},
  };
  for (const SpeedField& entry : kFields) {
    if (entry.speed == speed) return entry.field;
  }
  return limits::kDownloadOther;
}

void SayOnLocalScreen(std::string_view line) {
  std::cout << line << kLineEnd << std::flush;
}

}  // namespace

void DetectBbs() {
  DetectedBbs = BbsState::kNone;
  bool found = FileExists("Config.RA");
  if (!found) {
    ShortText system = dos::GetEnv("RA");
    found = !system.empty() && FileExists(DirWithBackslash(system) + "Config.RA");
  }
  if (found) {
    DetectedBbs = BbsState::kRemoteAccess;
    ReadBbsConfig();
    // The caller: RemoteAccess's EXITINFO.BBS, or another BBS's drop file beside it.
    if (DetectedBbs == BbsState::kRemoteAccess) FindDropFile(true);
  } else if (FindDropFile(false)) {
    UseBuiltInConfiguration();
  }
  if (DetectedBbs == BbsState::kNone) {
    // The run is not open yet: the exit routine only silences the speaker and changes back
    // to the start directory.
    // No log yet: the sysop reads it on standard error only.
    const std::string start = dos::HostPath(StartDir);
    if (ConfigWasRead) {
      SayOnLocalScreen(
          " \xFE"
          " Incompatible Remote Access version");
      SayOnStandardError("Config.RA in " + dos::HostPath(BbsSystemDir) +
                         " is older than RemoteAccess 2.00");
    } else {
      SayOnLocalScreen(
          " \xFE"
          " No BBS system detected, halting !");
      SayOnStandardError(
          "no BBS detected: neither Config.RA nor a drop file (EXITINFO.BBS, "
          "DOOR32.SYS, DOOR.SYS, DORINFOn.DEF) in " +
          (start.empty() ? std::string("the start directory") : start));
    }
    runtime::Halt(0);
  }
}

void PrepareBbsConfig() {
  ConfigWasRead = false;
  ConfigRecord.Clear();
  ModemRecord.Clear();
  PrepareConfigDefaults();
}

void PrepareConfigDefaults() {
  ConfigRecord.SetText(config::kLogFileName, ProgramDir + kDefaultLogName);
  ConfigRecord.SetByte(config::kStatusBackground, kDefaultColour);
  ConfigRecord.SetByte(config::kChatForeground, kDefaultColour);
}

void ReadBbsConfig() {
  BbsSystemDir = DirWithBackslash(dos::GetEnv("RA"));

  dos::Handle handle = dos::kNoHandle;
  if (OpenFromStartOrSystem("Config.Ra", "Config.RA", &handle)) {
    ReadImage(handle, &ConfigRecord);
    ConfigWasRead = true;
  } else {
    std::cout << "\xFE"
              << " Error opening CONFIG.RA!" << kLineEnd << std::flush;
  }

  BbsSystemDir = DirWithBackslash(ConfigRecord.Text(config::kSystemPath));
  if (ConfigRecord.Byte(config::kMultiLine) == 0) {
    SetExitInfoDirectory(BbsSystemDir);
  }
  if (ConfigRecord.Word(config::kVersion) < config::kRequiredVersion) {
    DetectedBbs = BbsState::kNone;
    return;
  }

  if (OpenFromStartOrSystem("Modem.Ra", "Modem.RA", &handle)) {
    ReadImage(handle, &ModemRecord);
  } else {
    std::cout << "\xFE"
              << " Error opening MODEM.RA" << kLineEnd << std::flush;
  }
}

void UseBuiltInConfiguration() {
  DetectedBbs = BbsState::kBuiltInDefaults;
  BbsSystemDir = DirWithBackslash(dos::GetEnv("RA"));
  if (!BuiltInLogFile.empty()) ConfigRecord.SetText(config::kLogFileName, BuiltInLogFile);
  // A node's activity file and message file only where the node files are kept.
  ConfigRecord.SetByte(config::kMultiLine, NodeFilesKept() ? 1 : 0);
}

bool NodeFilesKept() {
  return DetectedBbs != BbsState::kBuiltInDefaults || !BbsSystemDir.empty();
}

void ApplyLimits(std::uint16_t level) {
  dos::Handle handle = dos::kNoHandle;
  if (OpenFromStartOrSystem("LIMITS.RA", "LIMITS.RA", &handle)) {
    // The first entry of the highest level not above the new one; level 0 is never chosen.
    LimitsEntry chosen;
    LimitsEntry entry;
    while (ReadUpTo(handle, entry.data(), entry.size()) == entry.size()) {
      std::uint16_t entry_level = entry.Word(limits::kSecurity);
      if (entry_level > chosen.Word(limits::kSecurity) && entry_level <= level) chosen = entry;
    }
    CheckFileOperation(dos::Close(handle));

    std::int32_t per_day = chosen.Word(limits::kMinutesPerDay);
    std::int32_t used = ExitInfoRecord.SignedWord(exitinfo::kElapsed);
    std::int32_t left = per_day > used ? per_day - used : 1;
    // Minutes used below 0 (time the sysop gave back) must not wrap the 16-bit field.
    if (left > kMostMinutes) left = kMostMinutes;
    SetMinutesLeft(static_cast<std::uint16_t>(left));
    SetDownloadLimit(chosen.Word(DownloadLimitField(ExitInfoRecord.Word(exitinfo::kBaudRate))));
  }
  SetSecurity(level);
}

void ResetBbsConfig() {
  state = BbsConfigState{};
}
