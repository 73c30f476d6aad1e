// The BBS's activity log: the door writes its events into the log file that Config.RA names
// (offset 1410, "*N" standing for the node number), in the BBS's own line format, so the
// sysop reads one log for the whole system.
//
//   full style (Config.RA offset 1547 = 0):  "> 03-Feb 09:05:07 RA01 STARTED: Vorlap 1.0"
//   short style (any other value):           "> 09:05:07  STARTED: Vorlap 1.0"
//
// Every line ends with CR LF. The file is opened for each line and closed right after it, so
// the BBS and the other nodes write to the same file between the door's lines; no lock is
// taken. The whole line goes to the file in one write at its end, so lines of several nodes
// never mix inside a line. The file is opened sharing it with every other writer (deny none).
// A log that does not exist is created by its first line; one that exists but cannot be
// opened is never recreated (that would empty the whole system's log): the line is dropped.
// The log never stops the door: a line that cannot be written is lost silently. A line is in
// the log whole or not at all: a write that stops short (a full disk, the file size limit)
// takes its part back off the end of the file.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_text.h"

// The events the door logs.
constexpr std::string_view kLogStarted = "STARTED: Vorlap 1.0";
constexpr std::string_view kLogCannotReadQuestions = "ERROR: Cannot read VRAAG.DAT";
constexpr std::string_view kLogCannotDeleteBackup = "Cannot delete VRAAG.$$$";
constexpr std::string_view kLogCarrierLost = "Carrier lost.";
// The host asked the door to end (SIGTERM): what ended it, whatever the caller's line does
// while the door closes.
constexpr std::string_view kLogTerminated = "Ended by SIGTERM.";
constexpr std::string_view kLogInactivity = "Keyboard inactivity timeout. User disconnected.";
constexpr std::string_view kLogLockedOut = "User disconnected after lockout message.";
constexpr std::string_view kLogNoLanguageFile =
    "WARNING: Unable to open any .RAL file. Some text may be suppressed!";

// "Runtime error 200 at 0001:02A4 within door, back to the BBS.": the error number in
// decimal, the code address (base/runtime.h form) as segment and offset in four upper-case
// hexadecimal digits each.
ShortText RuntimeErrorLogText(int error_number, std::uint32_t address);

// The log file's name for this node: the Config.RA log file name upper-cased, its first "*N"
// replaced by the node number.
ShortText LogFileName();

// The full style's date, "03-Feb": the date text (mm-dd-yy) in date format 4, the month's
// name from the caller's language (door/bbs/language.h FormatDate, which the wiring installs
// at start). With none installed the line carries the date as mm-dd-yy cut to six
// characters.
using LogDateFormatter = BasicShortText<9> (*)(const ShortText& date, std::uint8_t format);
void InstallLogDateFormatter(LogDateFormatter formatter);

// Appends one line with the text (up to 255 characters) to the log. Called only after
// StartDoor has set up the log file name; never fails visibly.
void WriteLog(const ShortText& text);
// The same for a text of any length (a reason that names a long host path).
void WriteLogText(std::string_view text);
