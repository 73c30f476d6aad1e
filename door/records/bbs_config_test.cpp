/*
 * Runs the configuration reader and ApplyLimits against RemoteAccess files that bbs_standin builds
 * in two host directories, RA for the system and NODE2 for the node. StartReading sets the globals
 * in start-up order and calls ReadBbsConfig; the tests then look at ConfigRecord, ModemRecord,
 * BbsSystemDir, DetectedBbs and the caller record. Those globals outlive a single read, so tests
 * that read more than once reset them in between. ReadExitInfo has to follow ReadBbsConfig, which
 * may move ExitInfoPath.
 */
#include "door/records/bbs_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>

#include "base/runtime.h"
#include "door/records/exit_info.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"
#include "door/wiring/door_state.h"
#include "platform/dos/dos.h"
#include "tests/bbs_standin.h"

namespace {

// Collects what is written to std::cout during its lifetime by swapping the stream's buffer. It
// must be created before the call under test, and the destructor puts the old buffer back while
// buffer_ still exists, so std::cout is never left pointing at a dead buffer.
class CoutCapture {
 public:
  CoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  std::string Text() const { return buffer_.str(); }

 private:
  // Declared before old_ because members are initialised in this order, and the initialiser of
  // old_ already uses buffer_.
  std::ostringstream buffer_;
  std::streambuf* old_;
};

// The BBS's system directory is C:\RA and the door starts in C:\NODE2 (the node's own
// directory); the variable RA names the system directory.
class BbsConfigTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    setenv("RA", "C:\\RA", 1);
    // These two are host paths, where the files are written; system_path below is the DOS path the
    // door reads from Config.RA.
    settings_.system_dir = HostFile("RA");
    settings_.node_dir = HostFile("NODE2");
    settings_.system_path = "C:\\RA";
    settings_.node = 2;
    // On a multi-line system ReadBbsConfig leaves ExitInfoPath alone, so the caller record stays
    // in the node's directory.
    settings_.multi_line = true;
    std::filesystem::create_directories(HostFile("NODE2"));
    // The trailing backslash is needed, since file names are appended to StartDir as they are.
    StartDir = "C:\\NODE2\\";
    ProgramDir = "C:\\DOORS\\";
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the variable would otherwise reach later
    // tests.
    unsetenv("RA");
    DoorFixture::TearDown();
  }

  // The steps of StartDoor up to and with ReadBbsConfig.
  void StartReading() {
    // Set before ReadBbsConfig, which replaces this path on a single-line system.
    ExitInfoPath = dos::ExpandPath(StartDir + "EXITINFO.BBS");
    // The defaults go in before the read, because a file overwrites just as many bytes of the
    // image as it has.
    PrepareConfigDefaults();
    // ReadBbsConfig can set this back to none but never sets it to RemoteAccess; in the door,
    // DetectBbs does that first.
    DetectedBbs = BbsState::kRemoteAccess;
    ReadBbsConfig();
  }

  bbs_standin::BbsSettings settings_;
};

TEST_F(BbsConfigTest, ReadsBothImagesAndTheSystemDirectory) {
  settings_.error_free_text = "/V42";
  bbs_standin::WriteBbs(settings_);
  // The system path as a sysop may type it: blanks around it, no trailing backslash.
  ConfigImage config = bbs_standin::BuildConfig(settings_);
  config.SetText(config::kSystemPath, " C:\\RA\t");
  WriteFile("RA/Config.RA", bbs_standin::Bytes(config));
  CoutCapture out;

  StartReading();

  EXPECT_EQ(out.Text(), "");
  EXPECT_TRUE(ConfigWasRead);
  EXPECT_EQ(DetectedBbs, BbsState::kRemoteAccess);
  EXPECT_EQ(BbsSystemDir.str(), "C:\\RA\\");
  // The image keeps the path as typed, blanks included; the trimming shows in BbsSystemDir alone.
  EXPECT_EQ(ConfigRecord, config);
  EXPECT_EQ(ModemRecord.Text(modem::kErrorFreeText).str(), "/V42");
  EXPECT_EQ(ExitInfoPath.str(), "C:\\NODE2\\EXITINFO.BBS");
}

TEST_F(BbsConfigTest, RaVariableIsTakenAsADirectory) {
  bbs_standin::WriteBbs(settings_);
  for (const char* value : {"C:\\RA", "C:\\RA\\", " C:\\RA\t"}) {
    SCOPED_TRACE(value);
    // Clears ConfigWasRead, so that a success in an earlier round cannot satisfy the check below.
    ResetBbsConfig();
    setenv("RA", value, 1);
    StartReading();
    EXPECT_TRUE(ConfigWasRead);
  }
}

TEST_F(BbsConfigTest, FilesInTheStartDirectoryComeFirst) {
  bbs_standin::WriteBbs(settings_);
  bbs_standin::BbsSettings node = settings_;
  node.status_foreground = 3;
  node.error_free_text = "/NODE";
  node.limits = {{50, 20, {}}};
  // With the same value in each speed field, the result does not depend on the caller's speed.
  node.limits[0].download.fill(222);
  WriteFile("NODE2/Config.RA", bbs_standin::Bytes(bbs_standin::BuildConfig(node)));
  WriteFile("NODE2/Modem.RA", bbs_standin::Bytes(bbs_standin::BuildModem(node)));
  WriteFile("NODE2/LIMITS.RA", bbs_standin::BuildLimits(node.limits));

  StartReading();
  // Level 60 falls back to the entry for level 50, the highest one not above it.
  ApplyLimits(60);
  EXPECT_EQ(ConfigRecord.Byte(config::kStatusForeground), 3);
  EXPECT_EQ(ModemRecord.Text(modem::kErrorFreeText).str(), "/NODE");
  EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kTimeLimit), 20);
  EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kDownloadLimit), 222);

  // Without them, the system directory's files are read.
  for (const char* name : {"C:\\NODE2\\CONFIG.RA", "C:\\NODE2\\MODEM.RA", "C:\\NODE2\\LIMITS.RA"}) {
    // The upper-case names match files written as Config.RA and so on, since DOS names ignore
    // case.
    ASSERT_EQ(dos::Delete(name), dos::kOk);
  }
  ResetBbsConfig();
  StartReading();
  ApplyLimits(60);
  EXPECT_EQ(ConfigRecord.Byte(config::kStatusForeground), settings_.status_foreground);
  EXPECT_EQ(ModemRecord.Text(modem::kErrorFreeText).str(), "/ARQ");
  EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kTimeLimit), 60);
}

TEST_F(BbsConfigTest, ExitInfoComesFromTheSystemDirectoryOnASingleLineSystem) {
  for (bool multi_line : {false, true}) {
    SCOPED_TRACE(multi_line);
    ResetBbsConfig();
    // Drops the caller read in the round before, whose name would otherwise hide a failed read.
    ResetExitInfo();
    settings_.multi_line = multi_line;
    bbs_standin::WriteBbs(settings_);
    // The other directory holds another caller, so the test sees which file was read.
    bbs_standin::BbsSettings stray = settings_;
    stray.name = "Wrong Caller";
    WriteFile(multi_line ? "RA/EXITINFO.BBS" : "NODE2/EXITINFO.BBS",
              bbs_standin::Bytes(bbs_standin::BuildExitInfo(stray)));

    StartReading();
    ReadExitInfo();

    EXPECT_EQ(ExitInfoPath.str(), multi_line ? "C:\\NODE2\\EXITINFO.BBS" : "C:\\RA\\EXITINFO.BBS");
    EXPECT_EQ(ExitInfoRecord.Text(exitinfo::kName).str(), "John Doe");
  }
}

TEST_F(BbsConfigTest, MissingConfigIsReportedAndLeavesNoBbs) {
  CoutCapture out;
  StartReading();
  EXPECT_EQ(out.Text(),
            "\xFE"
            " Error opening CONFIG.RA!\r\n");
  EXPECT_FALSE(ConfigWasRead);
  // Nothing was read, so the version word in the image is 0, below the required one, and
  // ReadBbsConfig returns before it tries Modem.RA. That is why one message appears and not two.
  EXPECT_EQ(DetectedBbs, BbsState::kNone);
  // First taken from the variable RA, then replaced by the system path of the image, which is
  // empty here.
  EXPECT_EQ(BbsSystemDir.str(), "");
}

TEST_F(BbsConfigTest, ConfigOlderThanVersionTwoLeavesNoBbsAndSkipsModem) {
  settings_.config_version = 0x1FF;
  bbs_standin::WriteBbs(settings_);
  // With the file gone, an attempt to open it would print an error, so the empty output proves
  // that it was skipped.
  dos::Delete("C:\\RA\\MODEM.RA");
  CoutCapture out;

  StartReading();

  // Stays true for an old version, which lets DetectBbs report an incompatible version instead of
  // a missing BBS.
  EXPECT_TRUE(ConfigWasRead);
  EXPECT_EQ(DetectedBbs, BbsState::kNone);
  EXPECT_EQ(out.Text(), "");
}

TEST_F(BbsConfigTest, MissingModemIsReportedAndTheDoorGoesOn) {
  bbs_standin::WriteBbs(settings_);
  ASSERT_EQ(dos::Delete("C:\\RA\\MODEM.RA"), dos::kOk);
  CoutCapture out;

  StartReading();

  EXPECT_EQ(out.Text(),
            "\xFE"
            " Error opening MODEM.RA\r\n");
  EXPECT_EQ(DetectedBbs, BbsState::kRemoteAccess);
  EXPECT_EQ(ModemRecord, ModemImage{});
}

TEST_F(BbsConfigTest, ShortConfigKeepsTheDefaultsAndAWholeOneReplacesThem) {
  // At 1400 bytes the file ends before the log name, the two colours and the multi-line byte. The
  // first three keep their defaults, and the last keeps the zero from the reset.
  for (std::size_t size : {std::size_t{1400}, config::kSize}) {
    SCOPED_TRACE(size);
    ResetBbsConfig();
    settings_.config_size = size;
    bbs_standin::WriteBbs(settings_);
    StartReading();
    const bool whole = size == config::kSize;
    EXPECT_EQ(ConfigRecord.Text(config::kLogFileName).str(),
              whole ? "C:\\RA\\RA.LOG" : "C:\\DOORS\\TOLV.LOG");
    EXPECT_EQ(ConfigRecord.Byte(config::kStatusBackground),
              whole ? settings_.status_background : 7);
    EXPECT_EQ(ConfigRecord.Byte(config::kChatForeground), whole ? settings_.chat_foreground : 7);
    EXPECT_EQ(ConfigRecord.Byte(config::kMultiLine), whole ? 1 : 0);
  }
}

// LIMITS.RA with levels 10, 50 and 100 in mixed order, a second entry for 50 (the first of
// a level counts), a level-0 entry and a partial block at the end that would be level 60.
class ApplyLimitsTest : public BbsConfigTest {
 protected:
  void SetUp() override {
    BbsConfigTest::SetUp();
    auto level = [](std::uint16_t security, std::uint16_t minutes, std::uint16_t base) {
      bbs_standin::LimitsLevel entry{security, minutes, {}};
      for (std::size_t i = 0; i < entry.download.size(); ++i) {
        // Each value tells both the entry and the speed field it came from: 502 is field 2 (speed
        // 2400) of the first level 50 entry, whose base is 500.
        entry.download[i] = static_cast<std::uint16_t>(base + i);
      }
      return entry;
    };
    std::string file =
        bbs_standin::BuildLimits({level(0, 999, 900), level(50, 60, 500), level(100, 90, 1000),
                                  level(10, 30, 100), level(50, 10, 700)});
    // These 40 bytes are less than a whole entry, so the reading loop stops there. If the block
    // counted, the case for level 60 would get 602 as its download limit instead of 502.
    file += bbs_standin::BuildLimits({level(60, 5, 600)}).substr(0, 40);
    WriteFile("RA/LIMITS.RA", file);
    // Set by hand because these tests call ApplyLimits without reading a configuration first.
    BbsSystemDir = "C:\\RA\\";
  }
};

TEST_F(ApplyLimitsTest, TheHighestLevelNotAboveTheNewOneCounts) {
  struct Case {
    std::uint16_t level;
    std::uint16_t speed;
    std::int16_t used;
    std::uint16_t minutes_left, download;
  };
  // In the first case 60 minutes a day less 15 used leaves 45. With -20 used, 60 + 20 gives 80,
  // and when nothing is left the result is 1, not 0. The level 0 entry with its 999 minutes never
  // shows up, since an entry must be above the zero level the search starts from.
  const Case cases[] = {
      {60, 2400, 15, 45, 502},  // level 50, the first of its entries
      {5, 2400, 0, 1, 0},       // no entry: the zero entry
      {100, 2400, 0, 90, 1002}, {65535, 2400, 0, 90, 1002}, {10, 300, 0, 30, 100},
      {10, 19200, 0, 30, 109},  {10, 38400, 0, 30, 110},  // any other speed
      {10, 0, 0, 30, 111},                                // a local call
      {50, 2400, 60, 1, 502},                             // minutes used equal to the daily minutes
      {50, 2400, 200, 1, 502},  {50, 2400, -20, 80, 502},  // time given back by the sysop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " speed " << c.speed);
    // Speed and minutes used go in first, because ApplyLimits reads both from the caller record.
    CallerRecordForTests().SetWord(exitinfo::kBaudRate, c.speed);
    CallerRecordForTests().SetSignedWord(exitinfo::kElapsed, c.used);
    ApplyLimits(c.level);
    EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kSecurity), c.level);
    EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kTimeLimit), c.minutes_left);
    EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kDownloadLimit), c.download);
  }
}

TEST_F(ApplyLimitsTest, MinutesLeftNeverWrapsTheSixteenBitField) {
  WriteFile("RA/LIMITS.RA", bbs_standin::BuildLimits({{100, 65535, {}}}));
  // 65535 + 100 is 65635, which would wrap to 99 in 16 bits; ApplyLimits caps it at 65535 before
  // the cast.
  CallerRecordForTests().SetSignedWord(exitinfo::kElapsed, -100);
  ApplyLimits(100);
  EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kTimeLimit), 65535);
}

TEST_F(ApplyLimitsTest, WithoutLimitsOnlyTheSecurityLevelChanges) {
  ASSERT_EQ(dos::Delete("C:\\RA\\LIMITS.RA"), dos::kOk);
  // 33 and 44 are marks put in beforehand, so any write to these fields would show.
  CallerRecordForTests().SetWord(exitinfo::kTimeLimit, 33);
  CallerRecordForTests().SetWord(exitinfo::kDownloadLimit, 44);
  ApplyLimits(77);
  EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kSecurity), 77);
  EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kTimeLimit), 33);
  EXPECT_EQ(ExitInfoRecord.Word(exitinfo::kDownloadLimit), 44);
}

// Damaged BBS files: empty, cut at many lengths, too long, random bytes. Reading them must
// neither crash nor end in a runtime error, and must change none of them.
TEST_F(BbsConfigTest, DamagedFilesAreReadWithoutHarm) {
  settings_.others = {{1, "Other Caller", "Other", "Utrecht", 2400, 0, ""}};
  bbs_standin::WriteBbs(settings_);
  struct File {
    const char* name;
    std::string good;
  };
  // The good contents are taken before anything is damaged, so each file can be restored and one
  // file at a time is bad.
  const File files[] = {
      {"RA/Config.RA", ReadFile("RA/Config.RA")},
      {"RA/Modem.RA", ReadFile("RA/Modem.RA")},
      {"RA/LIMITS.RA", ReadFile("RA/LIMITS.RA")},
      {"RA/UserOn.BBS", ReadFile("RA/UserOn.BBS")},
      {"NODE2/EXITINFO.BBS", ReadFile("NODE2/EXITINFO.BBS")},
      {"NODE2/DorInfo1.Def", ReadFile("NODE2/DorInfo1.Def")},
  };
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(2026);
  for (const File& file : files) {
    std::vector<std::string> variants = {"", std::string(1, '\xFF'), file.good + file.good};
    // The step grows with the length: 1, 2, 3, 5, 7, 10, 14, 19 and so on. Short cuts are tested
    // closely while a long file still needs few rounds.
    for (std::size_t cut = 1; cut < file.good.size(); cut += 1 + cut / 3) {
      variants.push_back(file.good.substr(0, cut));
    }
    for (int i = 0; i < 4; ++i) {
      std::string noise(file.good.size() + 50, '\0');
      for (char& byte : noise) byte = static_cast<char>(random());
      variants.push_back(noise);
    }
    for (const std::string& bytes : variants) {
      SCOPED_TRACE(testing::Message() << file.name << " of " << bytes.size() << " bytes");
      WriteFile(file.name, bytes);
      ResetDoorState();
      // Set again after ResetDoorState, because the steps below build their paths from it.
      StartDir = "C:\\NODE2\\";
      CoutCapture out;
      // Repeats the steps of StartReading, since a lambda without captures cannot call a member
      // function. It then goes on to the caller record, the drop files and the limits.
      int end = RunUntilEnd([] {
        ExitInfoPath = dos::ExpandPath(StartDir + "EXITINFO.BBS");
        PrepareConfigDefaults();
        DetectedBbs = BbsState::kRemoteAccess;
        ReadBbsConfig();
        if (DetectedBbs == BbsState::kNone) return;
        ReadExitInfo();
        ReadDropFiles();
        ApplyLimits(60);
      });
      // RefuseCall ends the program through Halt(0), so an exit code of 0 is a permitted outcome
      // for a damaged file.
      EXPECT_TRUE(end == -1 || end == 0) << end;
      EXPECT_EQ(runtime::ErrorNumber(), 0);
      EXPECT_EQ(ReadFile(file.name), bytes);
    }
    WriteFile(file.name, file.good);
  }
}

}  // namespace
