// The caller record: the only copy of the caller's data inside the door, as the EXITINFO.BBS
// image, and the one module that changes it. Every module reads ExitInfoRecord; a change
// goes through one of the operations below, named for what it means to the BBS, so that a
// reader finds every write of a field here. Reading and writing the file is the exit-info
// module's (door/records/exit_info.h); the image is handled as its exact bytes, and every
// byte that no one names goes back to the BBS unchanged.
//
// Who changes what: the minutes left and used, the call watch (door/input/call_watch.h) and
// ApplyLimits; the security and download limit, ApplyLimits and the lock-out key; the status
// page, the status line; the language, LoadLanguage; the sysop-next flag, its key; the
// wants-chat flag, the program runner (*#); the user flags, the door program
// (ToggleUserFlags on CallerFlags); the time of writing, WriteExitInfo.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/short_text.h"
#include "door/records/records.h"

// The caller record's status page (EXITINFO.BBS offset 2263) when no status line is shown;
// 1 to 9 are the status line's pages (door/output/status_line.h).
constexpr std::uint8_t kStatusOff = 10;

// The caller record, read-only: change it through the operations below.
extern const ExitInfoImage& ExitInfoRecord;

// The caller's terminal form; AVATAR wins when both are set. The output chain speaks to the
// caller in this form (door/output/terminal.h).
extern bool& UseAnsi;
extern bool& UseAvatar;

// ---- The whole image ----

// All zeros: no caller record read yet.
void ClearCallerRecord();
// The record as a reader found it (EXITINFO.BBS, another BBS's drop file).
void ReplaceCallerRecord(const ExitInfoImage& record);

// UseAnsi and UseAvatar as the caller record says: EXITINFO.BBS offset 675 bit 3 (value 8)
// for ANSI, offset 676 bit 1 (value 2) for AVATAR. Each read of the caller record and door
// start-up take them.
void TakeCallerTerminalForm();
// UseAnsi := on: door start-up's form for the caller until the caller record is read.
void AssumeAnsiCaller();

// ---- Minutes ----

// EXITINFO.BBS offset 1293 (time limit): the minutes the caller has left.
std::uint16_t MinutesLeft();
// Minutes left := minutes, minutes used unchanged: the time of a new security level
// (ApplyLimits), or the 1 minute that a time limit of 0 is read as.
void SetMinutesLeft(std::uint16_t minutes);
// Moves the minutes left by change and the minutes used today (offset 721, signed) the other
// way, both wrapping at 16 bits.
void MoveMinutes(int change);

// ---- Access ----

// The security level (offset 691).
void SetSecurity(std::uint16_t level);
// The download limit in kilobytes (offset 1305).
void SetDownloadLimit(std::uint16_t kilobytes);

// ---- Flags and settings ----

// The four user flag sets A to D (offsets 677 to 680), one byte a set.
constexpr std::size_t kCallerFlagSets = 4;
std::array<std::uint8_t, kCallerFlagSets> CallerFlags();
void SetCallerFlags(const std::array<std::uint8_t, kCallerFlagSets>& flags);
// The caller's language number (offset 1156; 0 for the built-in texts).
void SetCallerLanguage(std::uint8_t language);
// The sysop's status page the BBS shows (offset 2263; kStatusOff for none).
void SetRecordedStatusPage(std::uint8_t page);
// The caller wants to chat (offset 1317), cleared.
void ClearWantsChat();
// The sysop wants to be next on after this caller (offset 1972).
void SetSysopNext(bool next);
// The time the record was written (offset 1307, "hh:mm").
void SetTimeOfCreation(const ShortText& time);

// Back to a fresh program: image zeroed, the caller taken for an ANSI caller.
void ResetCallerRecord();

// Test set-up only: the record itself, for a test to lay a caller into it.
ExitInfoImage& CallerRecordForTests();
