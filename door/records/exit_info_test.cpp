/*
 * Runs the door's reading and writing of EXITINFO.BBS, DorInfo1.Def and UserOn.BBS against files
 * on the fixture's drive C:. The tests build file contents from settings_ or by hand, call the
 * code, then compare the door's shared variables, its output or the files' bytes. Order matters
 * for UserOn.BBS: ReadExitInfo supplies the caller's name, ReadDropFiles looks that name up and
 * keeps the record, and only then can WriteUserOn put it back.
 */
#include "door/records/exit_info.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "base/runtime.h"
#include "door/output/terminal.h"
#include "door/records/bbs_config.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"
#include "platform/dos/dos.h"
#include "tests/bbs_standin.h"

namespace {

// What the code under test writes to standard output.
class CoutCapture {
 public:
  // buffer_ is declared before old_, so it already exists when its stream buffer is installed
  // here.
  CoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  // Restored before buffer_ is destroyed; otherwise std::cout would keep pointing into a dead
  // stream.
  ~CoutCapture() { std::cout.rdbuf(old_); }
  std::string Text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

// A BBS in C:\RA (the system directory) with the door started in C:\ ; on a multi-line
// system the node's drop files are in C:\NODE2.
class ExitInfoTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    settings_.system_dir = HostFile("RA");
    settings_.system_path = "C:\\RA";
    StartDir = "C:\\";
    BbsSystemDir = "C:\\RA\\";
    // Set directly, so EXITINFO.BBS is looked for in the root while the BBS's own files lie in
    // C:\RA.
    ExitInfoPath = "C:\\EXITINFO.BBS";
  }

  // Writes the BBS files and points the door at them as ReadBbsConfig would.
  void WriteBbs() {
    bbs_standin::WriteBbs(settings_);
    // The image is filled without ReadBbsConfig, so the directories and the path stay as SetUp
    // chose them.
    ConfigRecord = bbs_standin::BuildConfig(settings_);
  }

  bbs_standin::BbsSettings settings_;
};

TEST_F(ExitInfoTest, ReadTakesTheTimeLimitAndTheTerminalForm) {
  struct Case {
    std::uint16_t time_limit;
    bool ansi, avatar;
    std::uint16_t expected_limit;
  };
  // A limit of 0 becomes 1, while 1 stays 1; 65535 must survive as an unsigned word.
  const Case cases[] = {
      {0, true, false, 1},
      {45, false, true, 45},
      {1, false, false, 1},
      {65535, true, true, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time_limit);
    // Clears ExitInfoWasRead, so that each pass proves its own read; it also empties the path,
    // which is why that is set again.
    ResetExitInfo();
    ExitInfoPath = "C:\\EXITINFO.BBS";
    settings_.time_limit = c.time_limit;
    settings_.ansi = c.ansi;
    settings_.avatar = c.avatar;
    WriteFile("EXITINFO.BBS", bbs_standin::Bytes(bbs_standin::BuildExitInfo(settings_)));
    // Both switches start opposite to the expected value, so a read that left them alone would
    // fail.
    UseAnsi = !c.ansi;
    UseAvatar = !c.avatar;

    ReadExitInfo();

    EXPECT_TRUE(ExitInfoWasRead);
    EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kTimeLimit), c.expected_limit);
    EXPECT_EQ(UseAnsi, c.ansi);
    EXPECT_EQ(UseAvatar, c.avatar);
    EXPECT_EQ(ExitInfoRecord.Text(exitinfo::kName).str(), "John Doe");
  }
}

TEST_F(ExitInfoTest, WriteBackStampsTheTimeAndCarriesEveryOtherByte) {
  // Every byte of the file differs from its neighbours; the file is longer than the record,
  // and the write must neither cut it nor touch its tail.
  std::string original(exitinfo::kSize + 37, '\0');
  for (std::size_t i = 0; i < original.size(); ++i) {
    // The time limit at offset 1293 gets the bytes 18 and 25, the word 6418; as it is not 0, the
    // 1-minute rule leaves it unchanged.
    original[i] = static_cast<char>((i * 7 + 3) % 251);
  }
  WriteFile("EXITINFO.BBS", original);
  platform_.virtual_clock().Set(2026, 12, 22, 9, 5, 7);

  ReadExitInfo();
  WriteExitInfo();

  std::string expected = original;
  // Six bytes change: the length byte 5 and the text, without the seconds. The literal is split
  // because a hex escape would otherwise swallow the digits that follow it.
  expected.replace(exitinfo::kTimeOfCreation.offset, 6,
                   "\x05"
                   "09:05");
  EXPECT_EQ(ReadFile("EXITINFO.BBS"), expected);
}

TEST_F(ExitInfoTest, ShortFileIsReadAndWrittenBackWholeLength) {
  const std::string whole = bbs_standin::Bytes(bbs_standin::BuildExitInfo(settings_));
  // The cut lies before the time limit (1293) and the time of creation (1307), so neither comes
  // from the file.
  const std::string cut = whole.substr(0, 1000);
  WriteFile("EXITINFO.BBS", cut);
  platform_.virtual_clock().Set(2026, 12, 22, 23, 59, 0);

  ReadExitInfo();
  WriteExitInfo();

  // The missing bytes were zero in the image: the time limit among them reads as 1 minute.
  ExitInfoImage expected;
  std::copy(cut.begin(), cut.end(), expected.data());
  expected.SetWord(exitinfo::kTimeLimit, 1);
  expected.SetText(exitinfo::kTimeOfCreation, "23:59");
  // The file grows from 1000 bytes to the full 2363.
  EXPECT_EQ(ReadFile("EXITINFO.BBS"), bbs_standin::Bytes(expected));
}

TEST_F(ExitInfoTest, MissingFileEndsTheProgramAndNothingIsWrittenBack) {
  CoutCapture out;
  EXPECT_EQ(RunUntilEnd([] { ReadExitInfo(); }), 0);
  EXPECT_EQ(out.Text(),
            "\xFE"
            " Error opening EXITINFO.BBS! (READ)\r\n");
  EXPECT_FALSE(ExitInfoWasRead);

  runtime::Reset();
  EXPECT_EQ(RunUntilEnd([] { WriteExitInfo(); }), 0);
  EXPECT_FALSE(FileThere("EXITINFO.BBS"));
  // The text is still that of the failed read: the write ended the program without a message of
  // its own.
  EXPECT_EQ(out.Text(),
            "\xFE"
            " Error opening EXITINFO.BBS! (READ)\r\n");
}

TEST_F(ExitInfoTest, WriteThatCannotOpenShowsTwoLinesAndThreeBells) {
  WriteFile("EXITINFO.BBS", bbs_standin::Bytes(bbs_standin::BuildExitInfo(settings_)));
  ReadExitInfo();
  // The read comes first because WriteExitInfo stops early on a record never read; deleting the
  // file then makes the opening itself fail.
  ASSERT_EQ(dos::Delete("C:\\EXITINFO.BBS"), dos::kOk);

  CoutCapture out;
  EXPECT_EQ(RunUntilEnd([] { WriteExitInfo(); }), 0);
  EXPECT_EQ(out.Text(),
            "Error while opening: C:\\EXITINFO.BBS (Write)\r\n"
            "Please check this out and run again.\r\n"
            "\a\a\a");
  EXPECT_FALSE(FileThere("EXITINFO.BBS"));
}

TEST_F(ExitInfoTest, ComPortComesFromTheFourthLineOfDorInfo) {
  struct Case {
    const char* file;  // nullptr: no DorInfo1.Def
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"BBS\r\nSYSOP\r\nNAME\r\nCOM2\r\n38400 BAUD,N,8,1\r\n", 2},
      {"BBS\r\nSYSOP\r\nNAME\r\nCOM0\r\n", 0},
      {"BBS\nSYSOP\nNAME\nCOM3", 3},
      // No digit on the fourth line, or no fourth line: the port stays as it was.
      {"BBS\r\nSYSOP\r\nNAME\r\nCOM\r\n", 9},
      {"BBS\r\nSYSOP\r\nNAME\r\n", 9},
      {"", 9},
      {nullptr, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(none)");
    // Removes the previous pass's file, which the nullptr case would otherwise find.
    dos::Delete("C:\\RA\\DorInfo1.Def");
    if (c.file) WriteFile("RA/DorInfo1.Def", c.file);
    // No case's file names port 9, so a 9 afterwards means the port was not touched.
    ComPortNumber = 9;
    ReadDropFiles();
    EXPECT_EQ(ComPortNumber, c.expected);
  }
}

TEST_F(ExitInfoTest, DorInfoComesFromTheNodeDirectoryOnlyOnAMultiLineSystem) {
  WriteFile("DorInfo1.Def", "A\r\nB\r\nC\r\nCOM4\r\n");
  WriteFile("RA/DorInfo1.Def", "A\r\nB\r\nC\r\nCOM1\r\n");
  for (bool multi_line : {false, true}) {
    // The files differ only in their port: 0 must give COM1 from C:\RA, 1 must give COM4 from the
    // start directory.
    ConfigRecord.SetByte(config::kMultiLine, multi_line ? 1 : 0);
    ReadDropFiles();
    EXPECT_EQ(ComPortNumber, multi_line ? 4 : 1);
  }
}

TEST_F(ExitInfoTest, TheLastUserOnRecordWithTheExactNameGivesTheNode) {
  settings_.node = 5;
  settings_.others = {{2, "John Doe", "", "", 0, 0, ""},
                      {3, "JOHN DOE", "", "", 0, 0, ""},
                      {4, "John Doe ", "", "", 0, 0, ""}};
  WriteBbs();
  WriteFile("EXITINFO.BBS", bbs_standin::Bytes(bbs_standin::BuildExitInfo(settings_)));
  ReadExitInfo();

  ReadDropFiles();

  EXPECT_EQ(NodeNumber, 5);
  EXPECT_EQ(UserOnRecordNumber, 4);
  EXPECT_EQ(UserOnCopy.Byte(useron::kLine), 5);

  // A later record for the same name (a second node that still lists the caller) wins.
  std::string file = ReadFile("RA/UserOn.BBS");
  bbs_standin::OnLine later{7, "John Doe", "", "", 0, 0, ""};
  file += bbs_standin::Bytes(bbs_standin::BuildUserOnRecord(later));
  WriteFile("RA/UserOn.BBS", file);
  ReadDropFiles();
  EXPECT_EQ(NodeNumber, 7);
  EXPECT_EQ(UserOnRecordNumber, 5);
}

TEST_F(ExitInfoTest, WriteUserOnRefreshesOnlyTheCallersRecord) {
  settings_.node = 2;
  settings_.others = {{1, "Other Caller", "Other", "Utrecht", 2400, 0, ""},
                      {3, "Third Caller", "Third", "Leiden", 9600, 0, ""}};
  WriteBbs();
  WriteFile("EXITINFO.BBS", bbs_standin::Bytes(bbs_standin::BuildExitInfo(settings_)));
  ReadExitInfo();
  ReadDropFiles();
  const std::string before = ReadFile("RA/UserOn.BBS");

  CallerRecordForTests().SetText(exitinfo::kHandle, "New Handle");
  CallerRecordForTests().SetText(exitinfo::kLocation, "Rotterdam");
  // Status fields are taken from the kept copy, whereas handle and location come from the caller
  // record changed above.
  UserOnCopy.SetByte(useron::kStatus, 255);
  UserOnCopy.SetText(useron::kStatusText, "POLLING");
  WriteUserOn();

  std::string after = ReadFile("RA/UserOn.BBS");
  // Stops the test on a changed length, before the copy below relies on it.
  ASSERT_EQ(after.size(), before.size());
  UserOnRecord written;
  // Node 2's record is number 1, bytes 214 to 427; the last two checks compare everything before
  // and after it.
  std::copy_n(after.begin() + useron::kSize, useron::kSize, written.data());
  EXPECT_EQ(written.Text(useron::kName).str(), "John Doe");
  EXPECT_EQ(written.Text(useron::kHandle).str(), "New Handle");
  EXPECT_EQ(written.Text(useron::kCity).str(), "Rotterdam");
  EXPECT_EQ(written.Byte(useron::kStatus), 255);
  EXPECT_EQ(written.Text(useron::kStatusText).str(), "POLLING");
  EXPECT_EQ(after.substr(0, useron::kSize), before.substr(0, useron::kSize));
  EXPECT_EQ(after.substr(2 * useron::kSize), before.substr(2 * useron::kSize));
}

TEST_F(ExitInfoTest, CallerNotOnLineKeepsNodeOneAndWritesNoRecord) {
  settings_.caller_on_line = false;
  settings_.others = {{1, "Other Caller", "Other", "Utrecht", 2400, 0, ""}};
  WriteBbs();
  WriteFile("EXITINFO.BBS", bbs_standin::Bytes(bbs_standin::BuildExitInfo(settings_)));
  ReadExitInfo();
  const std::string before = ReadFile("RA/UserOn.BBS");

  ReadDropFiles();
  // The node number stays 1 although that line is another caller's, so the write must go by the
  // record number -1 and leave the file alone.
  WriteUserOn();

  EXPECT_EQ(NodeNumber, 1);
  EXPECT_EQ(UserOnRecordNumber, -1);
  EXPECT_EQ(ReadFile("RA/UserOn.BBS"), before);
}

}  // namespace
