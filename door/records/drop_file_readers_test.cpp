#include "door/records/drop_file_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Keeps the order and any empty strings, because a reader knows a value only by its position:
// element i becomes line i + 1 of the file.
std::vector<ShortText> Lines(const std::vector<std::string>& texts) {
  std::vector<ShortText> lines;
  for (const std::string& text : texts) lines.emplace_back(text);
  return lines;
}

// A 52-line DOOR.SYS as the published example has it, with the caller's own values.
std::vector<std::string> FullDoorSys() {
  // Tests overwrite entries by index, so inserting or dropping one shifts the meaning of each
  // entry after it. Index 0 is the port, 3 the node, 9 the name, 18 the minutes, 19 the graphics
  // mode and 35 the alias.
  return {"COM2:",
          "19200",
          "8",
          "3",
          "19200",
          "Y",
          "N",
          "Y",
          "Y",
          "Rick Greer",
          "Lewisville",
          "214 555-0101",
          "214 555-0102",
          "SECRET",
          "110",
          "1456",
          "03/14/88",
          "7560",
          "126",
          "GR",
          "23",
          "Y",
          "1,2,3",
          "7",
          "01/01/99",
          "17",
          "Z",
          "3",
          "5",
          "0",
          "999999",
          "10/22/1962",
          "C:\\GAP",
          "C:\\GAP\\GEN",
          "The Sysop",
          "Stud",
          "00:05",
          "Y",
          "N",
          "Y",
          "14",
          "0",
          "02/02/93",
          "12:10",
          "21:30",
          "9999",
          "0",
          "300",
          "500",
          "Nice fellow",
          "0",
          "7"};
}

// Holds the record by value beside the reading, so a result can be returned, or stored in a table,
// and still be inspected after the reader has finished.
struct Read {
  ExitInfoImage record;
  DropFileReading reading;
};

// The links a host names: the command line's COM1, the ports FOSSIL_COM<n> names, the
// descriptors that are connected sockets.
CallerLinks Links(bool command_line, std::vector<int> named = {}, std::vector<int> sockets = {}) {
  // Both functions are set here even when the lists are empty, and then answer no. A default
  // CallerLinks{} leaves them unset instead, and calling an unset std::function throws, so the
  // tests that pass {} also cover the reader's handling of links that are not there.
  CallerLinks links;
  links.command_line = command_line;
  // The list is captured by value because the parameter is gone when Links returns, while the
  // lambda lives on in the result.
  links.named = [named](std::uint8_t com_port) {
    return std::find(named.begin(), named.end(), com_port) != named.end();
  };
  links.connected_socket = [sockets](std::int64_t descriptor) {
    return std::find(sockets.begin(), sockets.end(), descriptor) != sockets.end();
  };
  return links;
}

// The defaults must go in before the reader runs: a missing or unreadable line leaves its field as
// it was, so filling them afterwards would wipe what the reader took from the file.
Read Door32(const std::vector<std::string>& lines, const CallerLinks& links = {}) {
  Read r;
  FillDropFileDefaults(&r.record);
  r.reading = ReadDoor32Sys(Lines(lines), links, &r.record);
  return r;
}

Read DoorSys(const std::vector<std::string>& lines, const CallerLinks& links = {}) {
  Read r;
  FillDropFileDefaults(&r.record);
  r.reading = ReadDoorSys(Lines(lines), links, &r.record);
  return r;
}

// The node is a parameter because this format carries it in the file's name, not in a line.
Read DorInfo(const std::vector<std::string>& lines, std::uint8_t node = 1,
             const CallerLinks& links = {}) {
  Read r;
  FillDropFileDefaults(&r.record);
  r.reading = ReadDorInfo(Lines(lines), node, links, &r.record);
  return r;
}

// Tests a single bit, since the same byte also carries others such as the clear-screen bit;
// comparing the whole byte would tie the result to them.
bool Ansi(const ExitInfoImage& record) {
  return (record.Byte(exitinfo::kAttribute) & exitinfo::kAnsiBit) != 0;
}
bool Avatar(const ExitInfoImage& record) {
  return (record.Byte(exitinfo::kAttribute2) & exitinfo::kAvatarBit) != 0;
}

// The record number, security, minutes and node are all different (42, 100, 45, 3), so a value
// taken from the wrong line shows up as a mismatch.
TEST(DropFileReaders, Door32SysFillsTheCallerRecord) {
  Read r = Door32(
      {"2", "7", "38400", "Mystic BBS 1.12", "42", "Jane Roe", "Janie", "100", "45", "1", "3"});
  EXPECT_TRUE(r.reading.caller_found);
  EXPECT_TRUE(r.reading.problems.empty());
  EXPECT_EQ(r.record.Text(exitinfo::kName), "Jane Roe");
  EXPECT_EQ(r.record.Text(exitinfo::kHandle), "Janie");
  EXPECT_EQ(r.record.Word(exitinfo::kUserRecordNumber), 42);
  EXPECT_EQ(r.record.Word(exitinfo::kSecurity), 100);
  EXPECT_EQ(r.record.Word(exitinfo::kTimeLimit), 45);
  EXPECT_EQ(r.record.Word(exitinfo::kBaudRate), 38400);
  EXPECT_TRUE(Ansi(r.record));
  EXPECT_FALSE(Avatar(r.record));
  // The handle 7 does not become the port number: comm type 2 is COM1, and the socket appears only
  // in the line's text. With comm type 1 the same field would be the COM number.
  EXPECT_EQ(r.reading.call.com_port, 1);
  EXPECT_EQ(r.reading.call.line, "telnet:7");
  EXPECT_EQ(r.reading.call.node, 3);
  // What the format lacks.
  EXPECT_EQ(r.record.Word(exitinfo::kScreenLength), 24);
  EXPECT_EQ(r.record.Byte(exitinfo::kStatusPage), 1);
  EXPECT_EQ(r.record.Byte(exitinfo::kDateFormat), 4);
  EXPECT_EQ(r.record.Byte(exitinfo::kLanguage), 1);
  // This bit shares its byte with the ANSI bit that the emulation line sets, so it also shows that
  // setting the one leaves the other alone.
  EXPECT_TRUE(r.record.Byte(exitinfo::kAttribute) & exitinfo::kClearScreenBit);
  EXPECT_EQ(r.record.Text(exitinfo::kLocation), "");
}

// Where the call goes: the links the host names first, then what the file says; a remote
// call with no line is never taken to a default device.
TEST(DropFileReaders, TheCallGoesWhereTheLinksAndTheFileSay) {
  enum Format { kDoor32, kDoorSys, kDorInfo };
  // A row states the links and the call lines, then what must come out. Speed 0 together with port
  // 0 means a local call; a remote row has both above 0.
  struct Case {
    const char* what;
    Format format;
    std::vector<std::string> call;  // DOOR32.SYS: comm type, handle, baud rate; else the port
    CallerLinks links;
    std::uint16_t speed;
    std::uint8_t com_port;
    std::string line;
    bool no_line = false;  // the door must end: no line for a remote call
    bool noted = false;    // one line for the log
  };
  // Rows that differ in one input show which source wins. Type 1 with handle 2 is COM2 at 9600
  // either way, but lacks a line unless FOSSIL_COM2 is named. A telnet speed of 0 becomes 38400,
  // and 115200 becomes 65535, the most a 16-bit field holds. Type 2 takes handle 5 without asking
  // whether it is a connected socket; type 0 needs that answer for handle 4, and stays local for
  // handle 0 even when the answer is yes.
  const Case cases[] = {
      {"local", kDoor32, {"0", "0", "0"}, {}, 0, 0, ""},
      {"serial COM2 named", kDoor32, {"1", "2", "9600"}, Links(false, {2}), 9600, 2, ""},
      {"serial COM2, none named", kDoor32, {"1", "2", "9600"}, {}, 9600, 2, "", true},
      {"a telnet call has no speed", kDoor32, {"2", "5", "0"}, {}, 38400, 1, "telnet:5"},
      {"the most the field holds", kDoor32, {"2", "5", "115200"}, {}, 65535, 1, "telnet:5"},
      {"no socket handed over", kDoor32, {"2", "-1", "57600"}, {}, 57600, 1, "", true},
      {"no socket, --stdio", kDoor32, {"2", "-1", "57600"}, Links(true), 57600, 1, ""},
      {"local, --stdio", kDoor32, {"0", "-1", "0"}, Links(true), 38400, 1, ""},
      {"local, FOSSIL_COM1", kDoor32, {"0", "-1", "0"}, Links(false, {1}), 38400, 1, ""},
      {"local, FOSSIL_COM2 only", kDoor32, {"0", "-1", "0"}, Links(false, {2}), 0, 0, ""},
      {"unreadable, --connect", kDoor32, {"x", "5", "0"}, Links(true), 38400, 1, ""},
      {"local on a live socket",
       kDoor32,
       {"0", "4", "0"},
       Links(false, {}, {4}),
       38400,
       1,
       "telnet:4",
       false,
       true},
      {"local, handle no socket", kDoor32, {"0", "4", "0"}, Links(false, {}, {5}), 0, 0, ""},
      {"local, standard descriptor", kDoor32, {"0", "0", "0"}, Links(false, {}, {0}), 0, 0, ""},
      {"live socket, --stdio wins", kDoor32, {"0", "4", "0"}, Links(true, {}, {4}), 38400, 1, ""},
      {"DOOR.SYS COM1, none named", kDoorSys, {"COM1:"}, {}, 38400, 1, "", true},
      {"DOOR.SYS COM1 named", kDoorSys, {"COM1:"}, Links(false, {1}), 38400, 1, ""},
      {"DOOR.SYS COM2, COM1 named", kDoorSys, {"COM2:"}, Links(false, {1}), 38400, 2, "", true},
      {"DOOR.SYS COM2, --stdio", kDoorSys, {"COM2:"}, Links(true), 38400, 1, ""},
      {"DOOR.SYS COM0:, FOSSIL_COM1", kDoorSys, {"COM0:"}, Links(false, {1}), 38400, 1, ""},
      {"DOOR.SYS unreadable, FOSSIL_COM1", kDoorSys, {"LPT1:"}, Links(false, {1}), 38400, 1, ""},
      {"DORINFO COM1, none named", kDorInfo, {"COM1"}, {}, 38400, 1, "", true},
      {"DORINFO COM0, --stdio", kDorInfo, {"COM0"}, Links(true), 38400, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Read r;
    if (c.format == kDoor32) {
      std::vector<std::string> lines = c.call;
      lines.insert(lines.end(), {"BBS", "1", "Name", "Alias", "10", "60", "1", "1"});
      r = Door32(lines, c.links);
    } else if (c.format == kDoorSys) {
      r = DoorSys({c.call[0], "0", "1", "1", "0", "Y", "Y", "Y", "Y", "Name"}, c.links);
    } else {
      r = DorInfo({"BBS", "S", "O", c.call[0], "0 BAUD,N,8,1", "0", "First", "Last"}, 1, c.links);
    }
    // True even for the rows without a line: the file did say where the caller is. The door
    // handles the two results apart, and ends with a different message for each.
    EXPECT_TRUE(r.reading.caller_found);
    EXPECT_EQ(r.record.Word(exitinfo::kBaudRate), c.speed);
    EXPECT_EQ(r.reading.call.com_port, c.com_port);
    EXPECT_EQ(r.reading.call.line, c.line);
    EXPECT_EQ(!r.reading.no_line.empty(), c.no_line) << r.reading.no_line.str();
    EXPECT_EQ(r.reading.notes.size(), c.noted ? 1u : 0u);
  }
  // What the sysop reads when the line is missing, and in the log for a live socket.
  EXPECT_EQ(DoorSys({"COM2:", "0", "1", "1", "0", "Y", "Y", "Y", "Y", "Name"}).reading.no_line,
            "DOOR.SYS says the caller is on COM2, and no line is named for it: start the door "
            "with --stdio, --connect or FOSSIL_COM2 (FOSSIL_COM2=/dev/ttyS1 for a serial port)");
  // Two lines are enough: the call is settled from the type and the handle, and the missing name
  // does not hold the message back.
  EXPECT_EQ(Door32({"2", "-1"}).reading.no_line,
            "DOOR32.SYS says the caller is on a telnet socket, and hands over none (line 2): "
            "start the door with --stdio, --connect or FOSSIL_COM1 (FOSSIL_COM1=/dev/ttyS0 for a "
            "serial port)");
  EXPECT_EQ(Door32({"0", "4"}, Links(false, {}, {4})).reading.notes[0],
            "DOOR32.SYS says comm type 0 (local), but its handle 4 is a connected socket: a "
            "remote call on that socket");
}

// A BBS that writes seconds for minutes would give the caller weeks: more than a day is a day.
TEST(DropFileReaders, MinutesLeftAboveADayAreADayAndNoted) {
  // 1440 is the bound itself, 3600 lies above it but fits the field, and 70000 is more than 16
  // bits hold. All three must end as 1440.
  for (const char* minutes : {"1440", "3600", "70000"}) {
    SCOPED_TRACE(minutes);
    Read door32 = Door32({"0", "0", "0", "BBS", "1", "Name", "Alias", "10", minutes, "1", "1"});
    std::vector<std::string> lines = FullDoorSys();
    lines[18] = minutes;
    Read doorsys = DoorSys(lines);
    for (const Read* r : {&door32, &doorsys}) {
      EXPECT_EQ(r->record.Word(exitinfo::kTimeLimit), 1440);
      EXPECT_TRUE(r->reading.problems.empty());
      // Exactly a day is still a valid value, so only the two larger ones earn a note. The
      // std::string makes this a comparison of text; comparing the pointers would not be reliable.
      EXPECT_EQ(r->reading.notes.size(), std::string(minutes) == "1440" ? 0u : 1u);
    }
  }
  // The note quotes the number as the file gave it, not the capped one. The list stops after the
  // minutes line, which is no damage.
  EXPECT_EQ(Door32({"0", "0", "0", "BBS", "1", "Name", "Alias", "10", "3600"}).reading.notes[0],
            "DOOR32.SYS gives 3600 minutes left, more than a day: taken as 1440");
}

TEST(DropFileReaders, TerminalFormsOfEachFormat) {
  // The row holds a finished reading, so the readers run while the table is being built and the
  // loop only compares.
  struct Case {
    const char* what;
    Read read;
    bool ansi, avatar, rip;
  };
  auto door32 = [](const char* emulation) {
    return Door32({"2", "5", "0", "BBS", "1", "N", "A", "10", "60", emulation, "1"});
  };
  auto doorsys = [](const char* graphics) {
    std::vector<std::string> lines = FullDoorSys();
    lines[19] = graphics;
    return DoorSys(lines);
  };
  auto dorinfo = [](const char* graphics) {
    return DorInfo(
        {"BBS", "Sy", "Sop", "COM1", "2400 BAUD,N,8,1", "0", "A", "B", "C", graphics, "10", "60"});
  };
  // ANSI is on by default, so the rows that expect false prove that the reader clears the bit, not
  // merely that it leaves it unset. AVATAR and RIP each bring ANSI with them, and emulation 4
  // gives ANSI alone. The lower-case "rip" shows that case does not matter.
  const Case cases[] = {
      {"DOOR32 ASCII", door32("0"), false, false, false},
      {"DOOR32 ANSI", door32("1"), true, false, false},
      {"DOOR32 AVATAR", door32("2"), true, true, false},
      {"DOOR32 RIP", door32("3"), true, false, true},
      {"DOOR32 max graphics", door32("4"), true, false, false},
      {"DOOR.SYS GR", doorsys("GR"), true, false, false},
      {"DOOR.SYS NG", doorsys("NG"), false, false, false},
      {"DOOR.SYS 7E", doorsys("7E"), false, false, false},
      {"DOOR.SYS rip", doorsys("rip"), true, false, true},
      {"DORINFO 0", dorinfo("0"), false, false, false},
      {"DORINFO 1", dorinfo("1"), true, false, false},
      {"DORINFO 2", dorinfo("2"), true, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ansi(c.read.record), c.ansi) << c.what;
    EXPECT_EQ(Avatar(c.read.record), c.avatar) << c.what;
    EXPECT_EQ(c.read.record.Byte(exitinfo::kRipGraphics) != 0, c.rip) << c.what;
    // Modes without graphics, such as NG and 7E, are proper values and must not be reported as
    // unreadable.
    EXPECT_TRUE(c.read.reading.problems.empty()) << c.what;
  }
}

TEST(DropFileReaders, DoorSysFiftyTwoLinesFillTheCallerRecord) {
  Read r = DoorSys(FullDoorSys());
  // The streamed text is evaluated only when the check fails, and then problems[0] exists. Moved
  // out of the macro, it would index an empty vector on every good run.
  EXPECT_TRUE(r.reading.problems.empty()) << r.reading.problems[0].str();
  const ExitInfoImage& e = r.record;
  EXPECT_EQ(r.reading.call.com_port, 2);
  EXPECT_EQ(r.reading.call.line, "");
  EXPECT_EQ(r.reading.call.node, 3);
  EXPECT_EQ(e.Word(exitinfo::kBaudRate), 19200);
  EXPECT_EQ(e.Text(exitinfo::kName), "Rick Greer");
  EXPECT_EQ(e.Text(exitinfo::kLocation), "Lewisville");
  EXPECT_EQ(e.Text(exitinfo::kVoicePhone), "214 555-0101");
  EXPECT_EQ(e.Text(exitinfo::kDataPhone), "214 555-0102");
  EXPECT_EQ(e.Word(exitinfo::kSecurity), 110);
  EXPECT_EQ(e.Long(exitinfo::kNoCalls), 1456u);
  // The slashes of the file become dashes, the one form the record keeps.
  EXPECT_EQ(e.Text(exitinfo::kLastDate), "03-14-88");
  EXPECT_EQ(e.Word(exitinfo::kTimeLimit), 126);
  EXPECT_EQ(e.Word(exitinfo::kScreenLength), 23);
  EXPECT_EQ(e.Text(exitinfo::kSubDate), "01-01-99");
  EXPECT_EQ(e.Word(exitinfo::kUserRecordNumber), 17);
  EXPECT_EQ(e.Long(exitinfo::kUploads), 3u);
  EXPECT_EQ(e.Long(exitinfo::kDownloads), 5u);
  EXPECT_EQ(e.Word(exitinfo::kDownloadLimit), 65535);  // 999999 kept as the most it holds
  // The four-digit 1962 is reduced to its last two digits, so the century is lost in the record.
  EXPECT_EQ(e.Text(exitinfo::kBirthDate), "10-22-62");
  EXPECT_EQ(e.Text(exitinfo::kHandle), "Stud");
  EXPECT_EQ(e.Byte(exitinfo::kErrorFree), 1);
  EXPECT_EQ(e.Text(exitinfo::kLastTime), "21:30");
  EXPECT_EQ(e.Long(exitinfo::kUploadsK), 300u);
  EXPECT_EQ(e.Long(exitinfo::kDownloadsK), 500u);
  EXPECT_EQ(e.Text(exitinfo::kComment), "Nice fellow");
  EXPECT_EQ(e.Word(exitinfo::kMsgsPosted), 7);
  EXPECT_TRUE(Ansi(e));
}

TEST(DropFileReaders, ShortDoorSysFormsTakeTheDefaultsForWhatTheyLack) {
  // The form cut after every line: the caller is found from the name's line 10 on, and
  // from there on nothing is a problem; cut before it, the file names nobody to call.
  const std::vector<std::string> full = FullDoorSys();
  // Runs from 0 to 52 inclusive, so both the empty file and the complete one are tried.
  for (std::size_t count = 0; count <= full.size(); ++count) {
    SCOPED_TRACE(count);
    Read r = DoorSys(std::vector<std::string>(full.begin(), full.begin() + count));
    // One problem, not two, even for the empty file, which lacks both the port and the name. With
    // 1 to 9 lines the port is known and only the name is missing.
    EXPECT_EQ(r.reading.problems.size(), count < 10 ? 1u : 0u);
    EXPECT_EQ(r.reading.caller_found, count >= 10);
    // Holds for the unusable forms too: the default of 60 is in the record before any line is
    // read.
    EXPECT_GE(r.record.Word(exitinfo::kTimeLimit), 1);
  }
  // The 20 lines of a short form: no alias, the default screen length and record number.
  Read r = DoorSys(std::vector<std::string>(full.begin(), full.begin() + 20));
  EXPECT_EQ(r.record.Text(exitinfo::kHandle), "Rick Greer");
  EXPECT_EQ(r.record.Word(exitinfo::kScreenLength), 24);
  EXPECT_EQ(r.record.Word(exitinfo::kUserRecordNumber), 0);
  EXPECT_EQ(r.record.Word(exitinfo::kTimeLimit), 126);
}

TEST(DropFileReaders, DoorSysComZeroIsALocalCall) {
  std::vector<std::string> lines = FullDoorSys();
  lines[0] = "COM0:";
  Read r = DoorSys(lines);
  EXPECT_EQ(r.record.Word(exitinfo::kBaudRate), 0);
  EXPECT_EQ(r.reading.call.com_port, 0);
  lines[0] = "com1";  // without its colon, in any case
  lines[1] = "0";
  r = DoorSys(lines);
  EXPECT_EQ(r.reading.call.com_port, 1);
  EXPECT_EQ(r.record.Word(exitinfo::kBaudRate), 38400);
}

TEST(DropFileReaders, DorInfoAloneGivesNameLocationAndTheCall) {
  Read r = DorInfo({"Dix Bates Gates BBS", "Dick", "Dennison", "COM2", "2400 BAUD,N,8,1", "0",
                    "Jose", "Canseco", "Middletown NY", "1", "10", "60", "-1"},
                   4);
  EXPECT_TRUE(r.reading.caller_found);
  EXPECT_TRUE(r.reading.problems.empty());
  EXPECT_EQ(r.record.Text(exitinfo::kName), "Jose Canseco");
  EXPECT_EQ(r.record.Text(exitinfo::kHandle), "Jose Canseco");
  EXPECT_EQ(r.record.Text(exitinfo::kLocation), "Middletown NY");
  EXPECT_EQ(r.record.Word(exitinfo::kSecurity), 10);
  EXPECT_EQ(r.record.Word(exitinfo::kTimeLimit), 60);
  // Only the leading number of "2400 BAUD,N,8,1" counts.
  EXPECT_EQ(r.record.Word(exitinfo::kBaudRate), 2400);
  EXPECT_EQ(r.reading.call.com_port, 2);
  EXPECT_EQ(r.reading.call.node, 4);
  // COM0: a local call; a last name left out leaves the first alone.
  r = DorInfo(
      {"BBS", "S", "O", "COM0", "0 BAUD,N,8,1", "0", "Sysop", "", "Here", "1", "255", "999"});
  EXPECT_EQ(r.record.Word(exitinfo::kBaudRate), 0);
  // The empty last name must not leave a trailing space behind the first.
  EXPECT_EQ(r.record.Text(exitinfo::kName), "Sysop");
}

TEST(DropFileReaders, DamagedLinesKeepTheirDefaultAndAreReported) {
  std::vector<std::string> lines = FullDoorSys();
  lines[18] = "lots";     // minutes remaining
  lines[14] = "-5";       // security level
  // The month has a single digit, which is not the MM/DD/YY form, so the date is refused rather
  // than padded.
  lines[16] = "3/14/88";  // last date called
  lines[19] = "COLOUR";   // graphics mode
  // Nodes count from 1, so 0 is treated as unreadable although it is a number.
  lines[3] = "0";         // node number
  Read r = DoorSys(lines);
  EXPECT_TRUE(r.reading.caller_found);
  // Listed in the order of the file's lines, not the order in which they were damaged above; the
  // loop compares by position, so the order is part of what is checked.
  const std::vector<std::string> expected = {
      "DOOR.SYS line 4 (node number) unreadable: \"0\"",
      "DOOR.SYS line 15 (security level) unreadable: \"-5\"",
      "DOOR.SYS line 17 (last date called) unreadable: \"3/14/88\"",
      "DOOR.SYS line 19 (minutes remaining) unreadable: \"lots\"",
      "DOOR.SYS line 20 (graphics mode) unreadable: \"COLOUR\"",
  };
  // Must be an ASSERT: with fewer problems than expected, the loop below would read past the end
  // of the vector.
  ASSERT_EQ(r.reading.problems.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.reading.problems[i].str(), expected[i]);
  }
  EXPECT_EQ(r.record.Word(exitinfo::kTimeLimit), 60);
  EXPECT_EQ(r.record.Word(exitinfo::kSecurity), 0);
  EXPECT_EQ(r.record.Text(exitinfo::kLastDate), "");
  EXPECT_TRUE(Ansi(r.record));
  EXPECT_EQ(r.reading.call.node, 1);
}

// A drop file may be a link to any file: a line that does not parse is quoted short and
// printable, never whole.
TEST(DropFileReaders, AnUnreadableLineIsQuotedAsAShortPrintableExcerpt) {
  std::vector<std::string> lines = FullDoorSys();
  // The text holds an escape character, which could steer a terminal if it were printed as it is.
  lines[18] = "root:$y$j9T$secret\x1b[2J:19000:0:99999:7:::";
  Read r = DoorSys(lines);
  ASSERT_EQ(r.reading.problems.size(), 1u);
  // The excerpt is the first 20 characters followed by three dots, with the escape character shown
  // as a question mark.
  EXPECT_EQ(r.reading.problems[0].str(),
            "DOOR.SYS line 19 (minutes remaining) unreadable: \"root:$y$j9T$secret?[...\"");
}

// Empty, blank or NUL: the file names no caller, and says so; a remote call ends on it.
TEST(DropFileReaders, AFileThatNamesNoCallerSaysSo) {
  // The NUL case is built by count because a string made from the literal "\0" would end at once
  // and be the same as the empty case.
  for (const std::string& name : {std::string(), std::string("   "), std::string(1, '\0')}) {
    Read r = Door32({"2", "5", "0", "BBS", "1", name, name, "10", "60", "1", "1"});
    EXPECT_FALSE(r.reading.caller_found);
    ASSERT_EQ(r.reading.problems.size(), 1u);
    EXPECT_EQ(r.reading.problems[0], "DOOR32.SYS gives no caller name (lines 6 and 7)");
    // Blanks and the NUL must not reach the record as if they were a name.
    EXPECT_EQ(r.record.Text(exitinfo::kName), "");
    std::vector<std::string> door_sys = FullDoorSys();
    door_sys[9] = name;
    door_sys[35] = name;
    r = DoorSys(door_sys);
    EXPECT_FALSE(r.reading.caller_found);
    ASSERT_EQ(r.reading.problems.size(), 1u);
    EXPECT_EQ(r.reading.problems[0], "DOOR.SYS gives no caller name (lines 10 and 36)");
  }
  // A local call goes on without a name; the alias alone is a name.
  Read r = Door32({"0", "0", "0", "BBS", "1", "", "", "10", "60", "1", "1"});
  EXPECT_TRUE(r.reading.caller_found);
  // The missing name is still reported for a local call; it just does not stop it.
  EXPECT_EQ(r.reading.problems.size(), 1u);
  r = Door32({"2", "5", "0", "BBS", "1", "", "Stud", "10", "60", "1", "1"});
  EXPECT_TRUE(r.reading.caller_found);
  EXPECT_TRUE(r.reading.problems.empty());
  EXPECT_EQ(r.record.Text(exitinfo::kName), "Stud");
}

TEST(DropFileReaders, AFileThatDoesNotSayWhereTheCallerIsIsUnusable) {
  Read r = Door32({"telnet", "5", "0", "BBS", "1", "Name"});
  EXPECT_FALSE(r.reading.caller_found);
  EXPECT_EQ(r.reading.problems.back(), "DOOR32.SYS gives no comm type (line 1: 0, 1 or 2)");
  // Type 1 takes the handle as the COM number, and 0 is no port for a serial caller.
  r = Door32({"1", "0"});
  EXPECT_FALSE(r.reading.caller_found);
  r = DoorSys({"LPT1:", "2400"});
  EXPECT_FALSE(r.reading.caller_found);
  EXPECT_EQ(r.reading.problems.back(),
            "DOOR.SYS gives no comm port (line 1: COMn:, COM0: for a local call)");
  r = DorInfo({"BBS", "S", "O"}, 2);
  EXPECT_FALSE(r.reading.caller_found);
  EXPECT_EQ(r.reading.problems.back(),
            "DORINFO2.DEF gives no COM port (line 4: COMn, COM0 for a local call)");
  // The caller on standard input and output is a remote caller on COM1 all the same.
  r = DoorSys({"LPT1:", "2400", "8", "1", "0", "Y", "Y", "Y", "Y", "Name"}, Links(true));
  EXPECT_TRUE(r.reading.caller_found);
  EXPECT_EQ(r.reading.call.com_port, 1);
  // The command line replaces only the port and the line; the speed is still the file's 2400.
  EXPECT_EQ(r.record.Word(exitinfo::kBaudRate), 2400);
}

TEST(DropFileReaders, TextsAreCodePage437AndCutToTheirFields) {
  // Bytes C3 BC are one character in UTF-8 and become the single code page 437 byte 81. The handle
  // starts with a lone 81, which is not valid UTF-8, so it is kept as it is.
  Read r = Door32({"2", "5", "0", "BBS", "70000", "J\xC3\xBCrgen M\xC3\xBCller",
                   "\x81"
                   "ber",
                   "10", "0", "1", "1"});
  EXPECT_EQ(r.record.Text(exitinfo::kName), "J\x81rgen M\x81ller");  // from UTF-8
  // The literal is split because b and e are hexadecimal digits, which the \x escape would
  // otherwise swallow.
  EXPECT_EQ(r.record.Text(exitinfo::kHandle),
            "\x81"
            "ber");  // code page 437 already
  EXPECT_EQ(r.record.Word(exitinfo::kUserRecordNumber), 65535);
  EXPECT_EQ(r.record.Word(exitinfo::kTimeLimit), 1);  // 0 minutes left counts as 1
  r = Door32({"2", "5", "0", "BBS", "1", std::string(60, 'n'), "", "10", "60", "1", "1"});
  // The name field holds 35 characters, so the last 25 of the 60 are dropped.
  EXPECT_EQ(r.record.Text(exitinfo::kName), std::string(35, 'n'));
  EXPECT_EQ(r.record.Text(exitinfo::kHandle), std::string(35, 'n'));  // no alias: the name
}

}  // namespace
