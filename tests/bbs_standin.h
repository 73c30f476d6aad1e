// The BBS stand-in: writes the files that RemoteAccess 2.x leaves for a door, from readable
// settings, so that tests and the demo never need files from a real BBS installation.
//
// A BBS directory as WriteBbs makes it:
//   system directory   Config.RA, Modem.RA, LIMITS.RA, UserOn.BBS, Language.Ra, the .RAL
//                      files, PageStat.RA (when asked), and on a single-line system
//                      EXITINFO.BBS and DorInfo1.Def
//   node directory     on a multi-line system: the node's EXITINFO.BBS and DorInfo1.Def
//   poll directory     VRAAG.DAT (when a poll directory is given)
// Every record is built byte by byte at the offsets of door/records/records.h; bytes that no
// setting names stay 0. Directories are host paths; the texts stored inside the files
// (system path, log file, .RAL paths) are DOS paths.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door/bbs/language.h"
#include "door/records/records.h"

namespace bbs_standin {

// One access level of LIMITS.RA.
struct LimitsLevel {
  std::uint16_t security = 0;
  std::uint16_t minutes_per_day = 0;
  // Download limits in kilobytes at 300, 1200, 2400, 4800, 7200, 9600, 12000, 14400,
  // 16800 and 19200 bit/s, at any other speed, and for a local call (the file's order).
  std::array<std::uint16_t, 12> download{};
};

// A caller on line in UserOn.BBS.
struct OnLine {
  std::uint8_t node = 1;
  std::string name;
  std::string handle;
  std::string location;
  std::uint16_t speed = 0;
  std::uint8_t status = 0;
  std::string status_text;
};

// One text of a .RAL file: number (1 and up), colour attribute (0 = none), the text's bytes.
struct RalText {
  std::uint16_t number = 0;
  std::uint8_t colour = 0;
  std::string text;
};

// One record of Language.Ra and its .RAL file.
struct Language {
  std::string name = "English";
  // The .RAL file, written into the system directory under this name.
  std::string ral_file = "ENGLISH.RAL";
  // The .RAL name stored in Language.Ra; empty stores the system path + ral_file.
  std::string stored_ral_name;
  // Directory of the language's display files (DOS path, may be empty).
  std::string display_path;
  // Write the .RAL file (false leaves it missing, for the fallback paths).
  bool write_ral = true;
  std::vector<RalText> texts;
};

struct PollAnswer {
  std::int32_t votes = 0;
  std::string text;
};

// Levels 10, 50, 100 and 32000 (the sysop) with growing minutes and download limits.
std::vector<LimitsLevel> DefaultLimits();
// English in ENGLISH.RAL with the prompts the door fetches and the month names.
Language DefaultLanguage();

struct BbsSettings {
  // ---- Where (host directories) ----
  std::string system_dir;  // the RemoteAccess system directory, created when missing
  std::string node_dir;    // the node's start directory (multi-line); empty: system_dir
  std::string poll_dir;    // where VRAAG.DAT goes; empty: no question file
  // The system path stored in Config.RA; empty: the DOS path of system_dir.
  std::string system_path;

  // ---- The caller (EXITINFO.BBS) ----
  std::string name = "John Doe";
  std::string handle = "Johnny";
  std::string location = "Amsterdam";
  std::array<std::string, 3> address = {"Damrak 1", "1012 LG Amsterdam", "Netherlands"};
  std::string comment;
  std::string data_phone = "020-5550101";
  std::string voice_phone = "020-5550102";
  std::uint16_t speed = 0;  // bit/s; 0 = local call
  bool ansi = true;
  bool avatar = false;
  bool clear_screens = true;
  bool rip = false;
  bool error_free = false;
  std::uint16_t time_limit = 60;  // minutes left in this call
  std::int16_t minutes_used = 0;  // today
  std::uint16_t security = 100;
  std::uint16_t download_limit = 1000;
  std::array<std::uint8_t, 4> user_flags{};  // sets A to D, flag k is bit k - 1
  std::uint8_t language = 1;
  std::uint8_t date_format = 1;  // 1 DD-MM-YY, 2 MM-DD-YY, 3 YY-MM-DD, 4 DD-Mmm-YY
  std::uint8_t status_page = 1;  // 1..9, 10 = off
  std::uint16_t screen_length = 24;
  std::uint8_t sex = 1;  // 0 unknown, 1 male, 2 female
  std::uint16_t group = 1;
  std::uint32_t system_calls = 1234;
  std::string last_caller = "Jane Roe";
  std::uint32_t times_called = 42;
  std::uint16_t messages_posted = 7;
  std::uint32_t credit = 0;
  std::uint32_t uploads = 3, downloads = 5, uploads_k = 300, downloads_k = 500;
  std::string last_date = "12-20-26", last_time = "21:30";
  std::string first_date = "01-15-95", birth_date = "06-30-70", subscription_date = "";
  std::uint16_t user_record_number = 0;
  std::uint16_t times_paged = 0;
  bool wants_chat = false;
  bool sysop_next = false;
  std::string time_of_writing = "12:00";  // EXITINFO.BBS offset 1307 as the BBS left it

  // ---- The system (Config.RA, Modem.RA) ----
  std::uint8_t node = 1;
  bool multi_line = false;
  std::uint16_t config_version = 0x200;
  // How many bytes of Config.RA to write (a short file tests the door's defaults).
  std::size_t config_size = config::kSize;
  std::string log_file;  // empty: system path + "RA.LOG"
  bool short_log_style = false;
  std::array<std::string, 10> sysop_commands{};  // Alt-F1 .. Alt-F10
  bool dos_shell = true;
  std::string node_files_path;  // empty: the node files live in the system directory
  std::string text_files_path;  // display files; empty: system path + "TXTFILES\"
  std::string msg_base_path;    // empty: system path + "MSGBASE\"
  bool direct_video = false;
  bool snow_check = false;
  bool control_code_24 = false;
  std::uint8_t status_foreground = 15, status_background = 1;
  std::uint8_t chat_foreground = 14, chat_background = 4;
  std::array<std::string, 7> paging_start = {"08:00", "08:00", "08:00", "08:00",
                                             "08:00", "08:00", "08:00"};
  std::array<std::string, 7> paging_end = {"22:00", "22:00", "22:00", "22:00",
                                           "22:00", "22:00", "22:00"};
  bool break_on_purge = false;
  std::string error_free_text = "/ARQ";
  std::optional<int> page_state;  // PageStat.RA's number (1 hours, 2 off, 3 on), or none

  // ---- Drop files and the shared files ----
  // The COM port number in DorInfo1.Def; empty: 0 for a local call, else 1.
  std::optional<int> com_port;
  std::string bbs_name = "Vorlap Test BBS";
  std::string sysop_name = "Sysop Tester";
  bool caller_on_line = true;  // the caller has a UserOn.BBS record on this node
  std::vector<OnLine> others;  // other nodes' callers
  std::vector<LimitsLevel> limits = DefaultLimits();
  std::vector<Language> languages = {DefaultLanguage()};

  // ---- The poll (VRAAG.DAT) ----
  std::vector<std::string> questions = {"What do you think of this BBS?"};
  std::vector<PollAnswer> answers = {{0, "Great"}, {0, "Fine"}, {0, "Could be better"}};
};

// The DOS path of the system directory as Config.RA stores it (with a trailing backslash).
std::string SystemPath(const BbsSettings& settings);
// The host directory that holds the node's EXITINFO.BBS and DorInfo1.Def.
std::string DropDir(const BbsSettings& settings);

ExitInfoImage BuildExitInfo(const BbsSettings& settings);
ConfigImage BuildConfig(const BbsSettings& settings);
ModemImage BuildModem(const BbsSettings& settings);
std::string BuildLimits(const std::vector<LimitsLevel>& levels);
std::string BuildDorInfo(const BbsSettings& settings);
// The drop files of other BBSes, from the same settings (name, handle, location, speed,
// terminal, security, minutes, record number, node, ...). DOOR32.SYS takes its comm type
// (0 local, 1 serial, 2 telnet) and its comm or socket handle as given.
std::string BuildDoor32Sys(const BbsSettings& settings, int comm_type, int handle);
// DOOR.SYS in its 52-line form: COM<com_port>: (COM0: for a local call).
std::string BuildDoorSys(const BbsSettings& settings);
UserOnRecord BuildUserOnRecord(const OnLine& caller);
// One record per node up to the highest node, at position node - 1; free nodes are zero.
std::string BuildUserOn(const BbsSettings& settings);
LanguageImage BuildLanguageRecord(const Language& language, const std::string& system_path);
std::string BuildLanguageRa(const BbsSettings& settings);
// A .RAL file holding texts 1 to the highest number given; numbers not given are empty.
// Throws std::invalid_argument when the file would pass the 16-bit positions.
std::string BuildRal(const std::vector<RalText>& texts);
// VRAAG.DAT as the poll writes it: question lines, one empty line, answer lines.
std::string BuildPoll(const std::vector<std::string>& questions,
                      const std::vector<PollAnswer>& answers);

// Writes the whole BBS directory. Throws std::runtime_error when a file cannot be written.
void WriteBbs(const BbsSettings& settings);

// The bytes of an image, for writing and comparing.
template <std::size_t N>
std::string Bytes(const RecordImage<N>& image) {
  return std::string(reinterpret_cast<const char*>(image.data()), image.size());
}

// Writes bytes to a host file, creating its directory. Throws std::runtime_error on failure.
void WriteHostFile(const std::string& path, const std::string& bytes);

}  // namespace bbs_standin
