/*
 * Checks that the BBS files which the other tests rely on are right, from three sides: reading
 * built bytes back by hand, letting the door's own language code read them, and running the
 * make-bbs program. The builder tests work on strings in memory. The fixture tests write below a
 * temporary directory, and the make-bbs test compares the program's files with images built from
 * equal settings, so a wrong option mapping shows up as differing bytes.
 */
#include "tests/bbs_standin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/bbs/language.h"
#include "door/records/bbs_config.h"
#include "door/records/exit_info.h"
#include "door/testing/door_fixture.h"
#include "door/wiring/door_run.h"
#include "tests/door_process.h"

namespace {

// Reads a 16-bit word, low byte first. The casts to an unsigned byte stop values from 0x80 up
// being sign-extended where char is signed. The caller must make sure that at + 1 lies inside
// bytes.
std::uint16_t WordAt(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

TEST(BbsStandinTest, RalEntriesDecodeAcrossEveryPositionBoundary) {
  // Long texts push the entries across several multiples of 256, where a stored position
  // and its byte position part; text 3 is not given and stays empty; text 2 is cut to the
  // 255 bytes that an entry's length byte can tell.
  std::vector<bbs_standin::RalText> texts = {{1, 14, "Hello"}, {2, 0, std::string(300, 'x')}};
  for (std::uint16_t n = 4; n <= 40; ++n) {
    // Lengths run from 2 to 245 and the letter changes with n, so a wrong boundary gives a wrong
    // text: n = 4 is 28 times 'e', n = 36 is 252 % 250 = 2 times 'k'.
    texts.push_back({n, static_cast<std::uint8_t>(n), std::string(n * 7 % 250, 'a' + n % 26)});
  }
  const std::string file = bbs_standin::BuildRal(texts);

  ASSERT_EQ(WordAt(file, 0), 40);
  // Indexed by text number, so slot 0 stays unused and slot 3 stays null. The pointers hold only
  // while texts is not changed.
  std::vector<const bbs_standin::RalText*> by_number(41, nullptr);
  for (const auto& text : texts) by_number[text.number] = &text;
  for (std::uint16_t k = 1; k <= 40; ++k) {
    SCOPED_TRACE(k);
    std::size_t start = ral::EntryPosition(WordAt(file, 2 * k));
    // An entry stores no end here: it stops where the next one starts, and the last one, with no
    // next position word, at the end of the file.
    std::size_t end = k == 40 ? file.size() : ral::EntryPosition(WordAt(file, 2 * k + 2));
    // Strictly less, because even an empty text keeps its colour byte.
    ASSERT_LT(start, end);
    ASSERT_LE(end, file.size());
    const bbs_standin::RalText* text = by_number[k];
    EXPECT_EQ(static_cast<std::uint8_t>(file[start]), text ? text->colour : 0);
    EXPECT_EQ(file.substr(start + 1, end - start - 1), text ? text->text.substr(0, 255) : "");
  }
}

TEST(BbsStandinTest, PollFileIsWrittenAsThePollWritesIt) {
  // The negative count -2 must come out as 0.
  EXPECT_EQ(bbs_standin::BuildPoll({"Best editor?", "Pick one."}, {{3, "vi"}, {-2, "emacs"}}),
            "? Best editor?\r\n? Pick one.\r\n\r\n! 3 vi\r\n! 0 emacs\r\n");
}

class BbsStandinDoorTest : public DoorFixture {};

TEST_F(BbsStandinDoorTest, TheDoorReadsTheStandInsLanguageTexts) {
  bbs_standin::BbsSettings settings;
  settings.system_dir = HostFile("RA");
  settings.system_path = "C:\\RA";
  bbs_standin::WriteBbs(settings);
  // These globals and the caller record are set by hand, in place of the door's startup, and must
  // be in place before LoadLanguage runs.
  StartDir = "C:\\";
  BbsSystemDir = "C:\\RA\\";
  CallerRecordForTests() = bbs_standin::BuildExitInfo(settings);

  LoadLanguage();

  EXPECT_EQ(LanguageName().str(), "English");
  EXPECT_EQ(GetLanguageText(1).str(), "`A15:Y Yes");
  EXPECT_EQ(GetLanguageText(68).str(), "YN= `A14:Continue? [Yes/no/=]");
  EXPECT_EQ(GetLanguageText(395).str(), "Dec");
  CloseLanguage();
}

// The make-bbs program, as the demo and the end-to-end tests run it.
class MakeBbsTest : public DoorFixture {
 protected:
  // Runs make-bbs with the arguments; its exit code, what it printed in output_.
  int Run(const std::vector<std::string>& arguments) {
    door_process::Launch launch;
    launch.program = std::string(VORLAP_BIN_DIR) + "/make-bbs";
    launch.arguments = arguments;
    door_process::RunResult result = door_process::Run(launch);
    output_ = result.output;
    return result.exit_code;
  }

  // Holds the latest run only; the next Run overwrites it.
  std::string output_;
};

TEST_F(MakeBbsTest, WritesAMultiLineBbsFromItsOptions) {
  ASSERT_EQ(Run({HostFile("RA"),
                 "--system-path",
                 "C:\\RA",
                 "--name",
                 "Jane Roe",
                 "--speed",
                 "38400",
                 "--avatar",
                 "--node",
                 "2",
                 "--multi-line",
                 "--node-dir",
                 HostFile("NODE2"),
                 "--flags",
                 "A3,d8",
                 "--time-limit",
                 "0",
                 "--limit",
                 "10:30:100",
                 "--other",
                 "1:Someone",
                 "--poll-dir",
                 HostFile("POLL"),
                 "--question",
                 "Tea or coffee?",
                 "--answer",
                 "4:Tea",
                 "--answer",
                 "Coffee"}),
            0)
      << output_;

  bbs_standin::BbsSettings expected;
  expected.system_dir = HostFile("RA");
  expected.system_path = "C:\\RA";
  expected.name = "Jane Roe";
  expected.speed = 38400;
  expected.avatar = true;
  expected.node = 2;
  expected.multi_line = true;
  // From "A3,d8": flag k is bit k - 1, so A3 is 0x04 in the first set and d8 is 0x80 in the
  // fourth, with the set letter accepted in lower case.
  expected.user_flags = {0x04, 0, 0, 0x80};
  expected.time_limit = 0;
  EXPECT_EQ(ReadFile("NODE2/EXITINFO.BBS"),
            bbs_standin::Bytes(bbs_standin::BuildExitInfo(expected)));
  EXPECT_EQ(ReadFile("RA/Config.RA"), bbs_standin::Bytes(bbs_standin::BuildConfig(expected)));
  EXPECT_EQ(ReadFile("NODE2/DorInfo1.Def").substr(0, 36),
            "Vorlap Test BBS\r\nSysop\r\nTester\r\nCOM1");
  const std::string on_line = ReadFile("RA/UserOn.BBS");
  // Node 2 is the highest node, so there are two records, with node 1 from --other first.
  ASSERT_EQ(on_line.size(), 2 * useron::kSize);
  EXPECT_EQ(on_line.substr(1, 7), "Someone");
  EXPECT_EQ(on_line.substr(useron::kSize + 1, 8), "Jane Roe");
  // A single --limit replaces the default levels, leaving one record.
  EXPECT_EQ(ReadFile("RA/LIMITS.RA").size(), limits::kSize);
  EXPECT_EQ(ReadFile("POLL/VRAAG.DAT"), "? Tea or coffee?\r\n\r\n! 4 Tea\r\n! 0 Coffee\r\n");
  EXPECT_FALSE(FileThere("RA/EXITINFO.BBS"));
}

TEST_F(MakeBbsTest, HelpAndBadOptions) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(output_.find("usage: make-bbs SYSTEM_DIR"), std::string::npos);
  EXPECT_EQ(Run({HostFile("RA"), "--speed", "fast"}), 2);
  EXPECT_EQ(Run({HostFile("RA"), "--colour"}), 2);
  EXPECT_EQ(Run({"--name", "X"}), 2);
  // The directory came first on two of these command lines, so it may be created only after all
  // the arguments have been accepted.
  EXPECT_FALSE(FileThere("RA"));
  // An option it does not know is an error with a clear message, whatever its dashes, and
  // never a directory written: nothing is written at all.
  for (const char* unknown : {"--nmae", "-name", "-q", "-"}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(Run({HostFile("RA"), unknown, "X"}), 2);
    EXPECT_NE(output_.find(std::string("make-bbs: unknown option ") + unknown), std::string::npos)
        << output_;
    EXPECT_FALSE(FileThere("RA"));
    EXPECT_EQ(Run({unknown}), 2) << "alone, it is no system directory either";
    EXPECT_FALSE(std::filesystem::exists(unknown)) << "no directory of that name";
  }
}

}  // namespace
