// The BBS's record files as byte images, with every offset the door uses named once here.
// Layouts are those of RemoteAccess 2.x; bytes that no one names are carried through.
// Read and write fields through RecordImage's accessors: integers at their offset
// (little-endian), texts through their TextField, which names offset and capacity together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/record_image.h"

// ---- EXITINFO.BBS: the caller record and the state of the call (2363 bytes) ----
namespace exitinfo {
constexpr std::size_t kSize = 2363;
constexpr std::size_t kBaudRate = 0;      // 16-bit: connection speed, 0 = local call
constexpr std::size_t kSystemCalls = 2;   // 32-bit: total calls of the system
constexpr TextField kLastCaller{6, 35};   // name of the previous caller
constexpr std::size_t kUserRecord = 241;  // the caller's user record starts here
constexpr TextField kName{241, 35};
constexpr TextField kLocation{277, 25};
constexpr TextField kAddress1{354, 50};
constexpr TextField kAddress2{405, 50};
constexpr TextField kAddress3{456, 50};
constexpr TextField kHandle{507, 35};
constexpr TextField kComment{543, 80};
constexpr TextField kDataPhone{628, 15};
constexpr TextField kVoicePhone{644, 15};
constexpr TextField kLastTime{660, 5};    // time of the previous call
constexpr TextField kLastDate{666, 8};    // date of the previous call
constexpr std::size_t kAttribute = 675;   // byte: bit 1 clear screens, bit 3 ANSI
constexpr std::size_t kAttribute2 = 676;  // byte: bit 1 AVATAR
// Bits of the two attribute bytes.
constexpr std::uint8_t kClearScreenBit = 0x02;  // in kAttribute
constexpr std::uint8_t kAnsiBit = 0x08;         // in kAttribute
constexpr std::uint8_t kAvatarBit = 0x02;       // in kAttribute2
constexpr std::size_t kFlags = 677;             // 4 bytes: user flag sets A to D
constexpr std::size_t kCredit = 681;            // 32-bit: netmail credit
constexpr std::size_t kPending = 685;           // 32-bit: pending netmail credit (unused)
constexpr std::size_t kMsgsPosted = 689;        // 16-bit
constexpr std::size_t kSecurity = 691;          // 16-bit: security level
constexpr std::size_t kLastRead = 693;          // 32-bit: highest message read
constexpr std::size_t kNoCalls = 697;           // 32-bit: times called
constexpr std::size_t kUploads = 701;           // 32-bit
constexpr std::size_t kDownloads = 705;         // 32-bit
constexpr std::size_t kUploadsK = 709;          // 32-bit
constexpr std::size_t kDownloadsK = 713;        // 32-bit
constexpr std::size_t kElapsed = 721;           // signed 16-bit: minutes used today
constexpr std::size_t kScreenLength = 723;      // 16-bit: screen length in lines
constexpr std::size_t kGroup = 726;             // 16-bit: caller's group
constexpr TextField kFirstDate{1128, 8};        // date of the first call
constexpr TextField kBirthDate{1137, 8};
constexpr TextField kSubDate{1146, 8};     // subscription date
constexpr std::size_t kLanguage = 1156;    // byte: language number
constexpr std::size_t kDateFormat = 1157;  // byte
constexpr TextField kForwardTo{1158, 35};
constexpr std::size_t kMsgArea = 1194;          // 16-bit: current message area
constexpr std::size_t kFileArea = 1196;         // 16-bit: current file area
constexpr std::size_t kDefaultProtocol = 1198;  // character
constexpr std::size_t kFileGroup = 1199;        // 16-bit: current file group
constexpr std::size_t kSex = 1202;              // byte
constexpr std::size_t kMsgGroup = 1207;         // 16-bit: current message group
constexpr std::size_t kEventStatus = 1257;      // byte: next event shown only when 1
constexpr TextField kEventStartTime{1258, 5};
constexpr std::size_t kEventErrorLevel = 1264;   // byte: next event's exit level
constexpr std::size_t kTimeLimit = 1293;         // 16-bit: minutes left in this call
constexpr std::size_t kUserRecordNumber = 1299;  // 16-bit: record number in the user file
constexpr std::size_t kTimesPaged = 1303;        // 16-bit: times the caller paged the sysop
constexpr std::size_t kDownloadLimit = 1305;     // 16-bit: download limit in kilobytes
constexpr TextField kTimeOfCreation{1307, 5};    // time at which the file was written
constexpr std::size_t kWantsChat = 1317;         // byte: the caller wants to chat
constexpr std::size_t kErrorFree = 1971;         // byte: error-free connection
constexpr std::size_t kSysopNext = 1972;         // byte: sysop wants the node next
constexpr std::size_t kEmsiSession = 1973;       // byte: EMSI call
constexpr TextField kEmsiRequests{2097, 40};
constexpr TextField kEmsiSoftware{2138, 40};
constexpr std::size_t kStatusPage = 2263;   // byte: status-line page, 10 = off
constexpr std::size_t kRipGraphics = 2276;  // byte: RIP graphics on
}  // namespace exitinfo

// ---- Config.RA: the RemoteAccess system configuration (6331 bytes) ----
namespace config {
constexpr std::size_t kSize = 6331;
constexpr std::size_t kVersion = 0;  // 16-bit: 200h = RemoteAccess 2.00
// Paging hours: seven start and seven end times "HH:MM", kPagingStride bytes apart, indexed
// by the day of the week with 0 = Sunday.
constexpr TextField kPagingStart{595, 5};
constexpr TextField kPagingEnd{637, 5};
constexpr std::size_t kPagingStride = 6;
constexpr TextField kTextFilesPath{812, 60};     // display files directory
constexpr TextField kMsgBasePath{995, 60};       // message base directory
constexpr TextField kSystemPath{1056, 60};       // becomes BbsSystemDir
constexpr TextField kLogFileName{1410, 60};      // log file; "*N" = node number
constexpr std::size_t kDirectVideo = 1475;       // byte: write the local screen directly
constexpr std::size_t kSnowCheck = 1476;         // byte
constexpr std::size_t kControlCode24 = 1496;     // byte: switch for display control code 24
constexpr std::size_t kStatusForeground = 1524;  // byte
constexpr std::size_t kStatusBackground = 1525;  // byte
constexpr std::size_t kChatForeground = 1528;    // byte: chat-request mark foreground
constexpr std::size_t kChatBackground = 1529;    // byte
constexpr std::size_t kMultiLine = 1538;         // byte: 0 on a single-line system
constexpr std::size_t kLogStyle = 1547;          // byte: 0 = full style with date and node
constexpr TextField kSysopCommands{1552, 60};    // each entry 61 bytes apart: Alt-F1..F10
constexpr std::size_t kSysopCommandStride = 61;
constexpr std::size_t kDosShellSwitch = 3026;  // byte: switch for the DOS shell key
constexpr TextField kNodeFilesPath{3027, 60};  // node files directory (capacity taken as 60)
constexpr std::size_t kRequiredVersion = 0x200;
}  // namespace config

// ---- Modem.RA: the modem configuration (1159 bytes) ----
namespace modem {
constexpr std::size_t kSize = 1159;
constexpr std::size_t kBreakOnPurge = 10;     // byte: send a break when output is purged
constexpr TextField kErrorFreeText{843, 15};  // error-free suffix (capacity taken as 15)
}  // namespace modem

// ---- UserOn.BBS: one 214-byte record per node with a caller on line ----
namespace useron {
constexpr std::size_t kSize = 214;
constexpr TextField kName{0, 35};
constexpr TextField kHandle{36, 35};
constexpr std::size_t kLine = 72;  // byte: node number
constexpr std::size_t kBaud = 73;  // 16-bit: the caller's connection speed
constexpr TextField kCity{75, 25};
constexpr std::size_t kStatus = 101;       // byte: node status
constexpr TextField kStatusText{103, 10};  // node status description
}  // namespace useron

// ---- LIMITS.RA: one 80-byte entry per access level ----
namespace limits {
constexpr std::size_t kSize = 80;
constexpr std::size_t kSecurity = 0;       // 16-bit
constexpr std::size_t kMinutesPerDay = 2;  // 16-bit
constexpr std::size_t kDownload300 = 4;    // 16-bit each, in this order:
constexpr std::size_t kDownload1200 = 6;
constexpr std::size_t kDownload2400 = 8;
constexpr std::size_t kDownload4800 = 10;
constexpr std::size_t kDownload7200 = 12;
constexpr std::size_t kDownload9600 = 14;
constexpr std::size_t kDownload12000 = 16;
constexpr std::size_t kDownload14400 = 18;
constexpr std::size_t kDownload16800 = 20;
constexpr std::size_t kDownload19200 = 22;
constexpr std::size_t kDownloadOther = 24;  // any other speed
constexpr std::size_t kDownloadLocal = 26;  // a local call (speed 0)
}  // namespace limits

// ---- MsgInfo.Bbs: the message base's counts, one 6-byte record ----
namespace msginfo {
constexpr std::size_t kSize = 6;
constexpr std::size_t kLowest = 0;   // 16-bit: lowest message number
constexpr std::size_t kHighest = 2;  // 16-bit: highest message number
constexpr std::size_t kTotal = 4;    // 16-bit: total number of messages
}  // namespace msginfo

// ---- Users.Bbs: one 1016-byte record per user ----
namespace users {
constexpr std::size_t kSize = 1016;
}  // namespace users

// ---- FGROUPS.RA and MGROUPS.RA: one 153-byte record per file or message group ----
namespace groups {
constexpr std::size_t kSize = 153;
constexpr TextField kName{2, 150};  // the group's name
}  // namespace groups

using ExitInfoImage = RecordImage<exitinfo::kSize>;
using ConfigImage = RecordImage<config::kSize>;
using ModemImage = RecordImage<modem::kSize>;
using UserOnRecord = RecordImage<useron::kSize>;
using LimitsEntry = RecordImage<limits::kSize>;
using MessageInfoRecord = RecordImage<msginfo::kSize>;
using GroupRecord = RecordImage<groups::kSize>;
