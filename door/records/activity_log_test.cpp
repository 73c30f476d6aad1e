/*
 * Checks the exact bytes that WriteLog and WriteLogText leave in the log, the file name
 * LogFileName makes from the configured one, and the text for a runtime error. The fixture puts
 * the log name in the shared ConfigRecord and sets a virtual clock to a fixed moment, so whole
 * lines can be compared. Tests change ConfigRecord, NodeNumber or the file itself before they
 * write, because the result depends on all three.
 */
#include "door/records/activity_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "door/bbs/language.h"
#include "door/bbs/ral_test_file.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"

namespace {

class ActivityLogTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    StartDir = "C:\\";
    SetLogName("C:\\TOLV.LOG");
    // Day, hour, minute and second have one digit each, so the expected 03 and 09:05:07 also prove
    // the zero padding.
    platform_.virtual_clock().Set(2026, 2, 3, 9, 5, 7);
  }
  void TearDown() override {
    CloseLanguage();
    DoorFixture::TearDown();
  }
  void SetLogName(const char* name) { ConfigRecord.SetText(config::kLogFileName, name); }
};

TEST_F(ActivityLogTest, FullStyleLineHasDateTimeAndNode) {
  WriteLog("STARTED: Vorlap 1.0");
  EXPECT_EQ(ReadFile("TOLV.LOG"), "> 03-Feb 09:05:07 RA01 STARTED: Vorlap 1.0\r\n");
}

TEST_F(ActivityLogTest, FullStyleDateTakesSixCharactersOfTheLanguagesMonthName) {
  // Entry 385 supplies the month name: "03-February" cut to six characters gives "03-Feb".
  WriteFile("ENGLISH.RAL", ral_test::SparseFileBytes(385, {{385, {0, "February"}}}));
  ShowLanguageWarnings = false;
  LoadLanguage();
  NodeNumber = 12;
  WriteLog("Carrier lost.");
  EXPECT_EQ(ReadFile("TOLV.LOG"), "> 03-Feb 09:05:07 RA12 Carrier lost.\r\n");
}

TEST_F(ActivityLogTest, ShortStyleLineHasTimeAndTwoSpaces) {
  ConfigRecord.SetByte(config::kLogStyle, 1);
  WriteLog("Carrier lost.");
  EXPECT_EQ(ReadFile("TOLV.LOG"), "> 09:05:07  Carrier lost.\r\n");
}

TEST_F(ActivityLogTest, LinesAreAppendedBeforeAFinalCtrlZ) {
  // The first new line takes the place of the Ctrl-Z and none is put back, so the second line
  // follows directly.
  WriteFile("TOLV.LOG", "+ BBS line\r\n\x1A");
  ConfigRecord.SetByte(config::kLogStyle, 1);
  WriteLog("one");
  WriteLog("two");
  EXPECT_EQ(ReadFile("TOLV.LOG"), "+ BBS line\r\n> 09:05:07  one\r\n> 09:05:07  two\r\n");
}

TEST_F(ActivityLogTest, NodePlaceholderIsReplacedByTheNodeNumber) {
  struct Case {
    const char* configured;
    std::uint8_t node;
    const char* name;
    const char* file;  // the host file written, nullptr when DOS cannot hold the name
  } cases[] = {
      {"C:\\RA\\RA*N.LOG", 3, "C:\\RA\\RA3.LOG", "RA/RA3.LOG"},
      {"C:\\RA\\RA*N.LOG", 12, "C:\\RA\\RA12.LOG", "RA/RA12.LOG"},
      // Upper-cased before the placeholder is looked for.
      {"c:\\ra\\ra*n.log", 5, "C:\\RA\\RA5.LOG", "RA/RA5.LOG"},
      {"C:\\RA\\*N*N.LOG", 7, "C:\\RA\\7*N.LOG", nullptr},  // only the first one
  };
  // Makes the RA directory exist, since a line for a log in a missing directory is dropped.
  WriteFile("RA/KEEP", "");
  for (const Case& c : cases) {
    SetLogName(c.configured);
    NodeNumber = c.node;
    EXPECT_EQ(LogFileName(), c.name);
    WriteLog("x");
    if (c.file != nullptr) {
      EXPECT_TRUE(FileThere(c.file)) << c.file;
    }
  }
}

TEST_F(ActivityLogTest, ALogThatCannotBeWrittenIsLeftAloneAndTheDoorGoesOn) {
  SetLogName("C:\\NO\\SUCH\\DIR\\TOLV.LOG");
  WriteLog("lost");  // no directory: the line is dropped

  WriteFile("READONLY.LOG", "old lines\r\n");
  chmod(HostFile("READONLY.LOG").c_str(), 0444);
  SetLogName("C:\\READONLY.LOG");
  WriteLog("lost too");
  EXPECT_EQ(ReadFile("READONLY.LOG"), "old lines\r\n");
}

// A line that does not fit under the file size limit leaves nothing of itself behind, also in
// a log that ends in Ctrl-Z; the next line that fits follows the last whole one.
TEST_F(ActivityLogTest, ALineIsInTheLogWholeOrNotAtAllAtTheFileSizeLimit) {
  ConfigRecord.SetByte(config::kLogStyle, 1);
  for (const std::string& before : {std::string("+ BBS line\r\n"), std::string("+ BBS\r\n\x1A")}) {
    SCOPED_TRACE(before);
    WriteFile("TOLV.LOG", before);
    // The limit is set in a child process, as it would otherwise also bind the later writes of the
    // test process.
    pid_t node = fork();
    if (node == 0) {
      // With the signal ignored, a write past the limit fails with an error instead of killing the
      // child.
      signal(SIGXFSZ, SIG_IGN);
      // Room for "> 09:05:07  short\r\n" (19 bytes), not for the long line.
      rlimit limit{before.size() + 40, before.size() + 40};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
      // Prefix 12, text 100 and line end 2 make 114 bytes, more than the 40 allowed.
      WriteLogText(std::string(100, 'x'));
      WriteLogText("short");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(node, &status, 0), node);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string kept = before.back() == '\x1A' ? before.substr(0, before.size() - 1) : before;
    EXPECT_EQ(ReadFile("TOLV.LOG"), kept + "> 09:05:07  short\r\n");
  }
}

TEST(RuntimeErrorLogText, ShowsNumberAndSegmentOffsetInHex) {
  // The high word 0001 is the segment and the low word 02A4 the offset, each padded to four
  // digits.
  EXPECT_EQ(RuntimeErrorLogText(200, 0x000102A4),
            "Runtime error 200 at 0001:02A4 within door, back to the BBS.");
  EXPECT_EQ(RuntimeErrorLogText(5, 0xBEEF0000),
            "Runtime error 5 at BEEF:0000 within door, back to the BBS.");
}

}  // namespace
