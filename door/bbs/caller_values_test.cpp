/*
 * Checks the texts that replace the display codes by calling CtrlFValue and CtrlKValue directly.
 * Before each test the fixture fills the caller record, the node number and a virtual clock but
 * writes no BBS files, so the two table tests also cover the answers for missing files. The other
 * tests write small binary files, point the directories at them and compare counts and names, or
 * expect a runtime error when a file is cut short.
 */
#include "door/bbs/caller_values.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"

namespace {

using namespace std::string_literals;

class CallerValuesTest : public DoorFixture {
 protected:
  void SetUp() override {
    // The base set-up goes first, so that the values below are laid over the state it prepares.
    DoorFixture::SetUp();
    using namespace exitinfo;
    CallerRecordForTests().SetWord(kBaudRate, 2400);
    CallerRecordForTests().SetLong(kSystemCalls, 123456);
    CallerRecordForTests().SetText(kLastCaller, "Previous Caller");
    CallerRecordForTests().SetText(kName, "Joe Caller");
    CallerRecordForTests().SetText(kLocation, "Utrecht");
    CallerRecordForTests().SetText(kAddress1, "Street 1");
    CallerRecordForTests().SetText(kAddress3, "NL");
    CallerRecordForTests().SetText(kHandle, "Joey");
    CallerRecordForTests().SetText(kComment, "nice");
    CallerRecordForTests().SetText(kDataPhone, "030-1");
    CallerRecordForTests().SetText(kVoicePhone, "030-2");
    CallerRecordForTests().SetText(kLastTime, "21:05");
    CallerRecordForTests().SetText(kLastDate, "12-24-25");
    CallerRecordForTests().SetText(kFirstDate, "01-02-03");
    CallerRecordForTests().SetText(kBirthDate, "03-04-70");
    CallerRecordForTests().SetText(kSubDate, "13-40-99");     // not a date
    CallerRecordForTests().SetByte(kAttribute, 0x08 | 0x80);  // ANSI, bit 7
    CallerRecordForTests().SetByte(kAttribute2, 0x02);        // AVATAR
    // 5 is bits 0 and 2, and Ctrl-F H must show X-X-----, which pins the lowest bit to the
    // leftmost place.
    CallerRecordForTests().SetByte(kFlags, 5);
    CallerRecordForTests().SetByte(kFlags + 3, 0xFF);
    CallerRecordForTests().SetLong(kCredit, 50);
    CallerRecordForTests().SetWord(kMsgsPosted, 7);
    CallerRecordForTests().SetWord(kSecurity, 100);
    CallerRecordForTests().SetLong(kLastRead, 99);
    CallerRecordForTests().SetLong(kNoCalls, 42);
    CallerRecordForTests().SetLong(kUploads, 4);
    CallerRecordForTests().SetLong(kDownloads, 10);
    CallerRecordForTests().SetLong(kUploadsK, 0xFFFFFFFF);  // no division by zero
    CallerRecordForTests().SetLong(kDownloadsK, 300);
    CallerRecordForTests().SetSignedWord(kElapsed, 12);
    CallerRecordForTests().SetWord(kScreenLength, 24);
    // Format 1 puts the day first: the stored 12-24-25 must come out as 24-12-25 and a blank.
    CallerRecordForTests().SetByte(kDateFormat, 1);
    CallerRecordForTests().SetWord(kMsgArea, 3);
    CallerRecordForTests().SetWord(kFileArea, 4);
    CallerRecordForTests().SetByte(kDefaultProtocol, 'Z');
    CallerRecordForTests().SetWord(kFileGroup, 2);
    CallerRecordForTests().SetByte(kSex, 2);
    CallerRecordForTests().SetWord(kMsgGroup, 0);
    CallerRecordForTests().SetText(kEventStartTime, "04:30");
    CallerRecordForTests().SetWord(kTimeLimit, 55);
    CallerRecordForTests().SetWord(kTimesPaged, 6);
    CallerRecordForTests().SetWord(kDownloadLimit, 500);
    NodeNumber = 3;
    // Day 20 cannot be a month, so a swapped date would show, and 9:07 needs a leading zero in
    // both hour and minute.
    platform_.virtual_clock().Set(2026, 12, 20, 9, 7, 0);  // a Sunday
  }
};

TEST_F(CallerValuesTest, CtrlKCodesGiveSystemValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "3"},     {"2", "4"},         {"A", "123456"}, {"B", "Previous Caller"},
      {"C", "0"},                                      // no MsgInfo.Bbs
      {"F", "6"},     {"G", "Sunday"},    {"H", "0"},  // no Users.Bbs
      {"I", "09:07"}, {"J", "20-12-26 "}, {"M", "12"},     {"N", "00"},
      {"O", "55"},    {"P", "00"},        {"R", "2400"},   {"S", "Sun"},
      {"V", "04:30"}, {"W", "03"},        {"?", ""},  // outside the table: the pair vanishes
  };
  for (const auto& [code, text] : cases) {
    // Only the first character of the key is the code. EXPECT_EQ lets the loop go on after a
    // mismatch, so one run reports every wrong pair.
    EXPECT_EQ(CtrlKValue(static_cast<std::uint8_t>(code[0])), text) << "Ctrl-K " << code;
  }
}

// No language file is loaded here, so Nobody, Unknown and Female match the built-in texts 489, 651
// and 653.
TEST_F(CallerValuesTest, CtrlFCodesGiveCallerValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"!", "Z"},          {"$", "Street 1"},  {"%", ""},          {"&", "NL"},
      {"'", "Female"},     {"(", "OFF"},       {"*", "2"},         {"+", "0"},
      {"0", "OFF"},        {"1", "ON "},       {"2", "OFF"},       {"3", "Joey"},
      {"4", "02-01-03 "},  {"5", "04-03-70 "}, {"6", "Invalid  "}, {"8", "ON "},
      {";", "OFF"},        {"<", "DD-MM-YY"},  {"=", "OFF"},       {">", "Nobody"},
      {"?", "2"},  // 10 downloads / (4 uploads + 1)
      {"@", "0"},  // 300 kilobytes / (FFFFFFFFh + 1), counted without overflow
      {"A", "Joe Caller"}, {"B", "Utrecht"},   {"C", "Unknown"},   {"D", "030-1"},
      {"E", "030-2"},      {"F", "24-12-25 "}, {"G", "21:05"},     {"H", "X-X-----"},
      {"I", "--------"},   {"K", "XXXXXXXX"},  {"L", "50"},        {"M", "7"},
      {"N", "99"},         {"O", "100"},       {"P", "42"},        {"Q", "4"},
      {"R", "0"},  // a negative 32-bit count shows as 0
      {"S", "10"},         {"T", "300"},       {"U", "12"},        {"V", "24"},
      {"W", "Joe"},        {"X", "ON "},       {"Y", "OFF"},       {"Z", "OFF"},
      {"[", "500"},        {"]", "nice"},      {"~", ""},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(CtrlFValue(static_cast<std::uint8_t>(code[0])), text) << "Ctrl-F " << code;
  }
  // A name without a space has no first word to cut off, so the whole name must come back.
  CallerRecordForTests().SetText(exitinfo::kName, "Single");
  EXPECT_EQ(CtrlFValue('W'), "Single");
}

TEST_F(CallerValuesTest, MessageBaseAndGroupFilesGiveCountsAndNames) {
  // This path has no closing backslash, while the short-file test below stores one; the file must
  // be found either way.
  ConfigRecord.SetText(config::kMsgBasePath, "C:\\MSG");
  // Three words, low byte first: 2C 01 is 012Ch, or 300. The s suffix keeps the zero byte, at
  // which a plain C string would end.
  WriteFile("MSG/MSGINFO.BBS", "\x05\x00\x2C\x01\xE8\x03"s);  // 5, 300, 1000
  // 3058 bytes hold three whole records of 1016 and 10 bytes over, and the remainder must not
  // count as a user.
  WriteFile("MSG/USERS.BBS", std::string(3 * 1016 + 10, 'u'));
  EXPECT_EQ(CtrlKValue('D'), "5");
  EXPECT_EQ(CtrlKValue('E'), "300");
  EXPECT_EQ(CtrlKValue('C'), "1000");
  EXPECT_EQ(CtrlKValue('H'), "3");
  // Records are 153 bytes, so group 2 starts at 153, with its name's length byte at offset 2 and
  // the characters from offset 3.
  std::string groups(2 * 153, '\0');
  groups[153 + 2] = 5;
  groups.replace(153 + 3, 5, "Files");
  WriteFile("FGROUPS.RA", groups);
  StartDir = "C:\\";
  EXPECT_EQ(CtrlFValue('#'), "Files");  // file group 2: the second record
  // Record 3 would start at 306, exactly the file's size, which is the first position past the
  // end.
  CallerRecordForTests().SetWord(exitinfo::kFileGroup, 3);
  EXPECT_EQ(CtrlFValue('#'), "");  // beyond the end of the file
  EXPECT_EQ(CtrlFValue(')'), "");  // message group 0, and no MGROUPS.RA
  // Not in the start directory: the system directory's.
  std::string message_groups(153, '\0');
  // The literal is split because a hex escape takes in every hex digit that follows: joined, the C
  // of Chat would become part of the number.
  message_groups.replace(2, 5,
                         "\x04"
                         "Chat");
  WriteFile("SYS/MGROUPS.RA", message_groups);
  BbsSystemDir = "C:\\SYS\\";
  CallerRecordForTests().SetWord(exitinfo::kMsgGroup, 1);
  EXPECT_EQ(CtrlFValue(')'), "Chat");
}

// The file opens, so the answer "0" for a missing file does not apply. Ctrl-K C needs the third
// word, at offset 4, and the file has only two bytes.
TEST_F(CallerValuesTest, ShortMessageInfoFileIsAReadError) {
  ConfigRecord.SetText(config::kMsgBasePath, "C:\\");
  WriteFile("MSGINFO.BBS", "\x05\x00"s);
  EXPECT_EQ(RunUntilEnd([] { CtrlKValue('C'); }), 100);
}

}  // namespace
