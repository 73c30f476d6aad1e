/*
 * Checks the packaged samples, the two written forms of a poll's results and the making of a home
 * directory. The result tests build a poll in memory from file text and mostly compare whole
 * strings, so a change in spacing or rounding shows. The home test works on real files, and its
 * second InitHome call relies on the directory the first one filled.
 */
#include "poll/sysop_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "poll/poll_file.h"
#include "poll/testing/poll_fixture.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing packaged file shows as a
// mismatch.
std::string ReadHost(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

PollData PollOf(const std::string& file) {
  return PollFromText(file);
}

TEST(SysopCommands, TheSamplesAreThePackagedFilesAndTheTextsAreComplete) {
  const std::string packaging = std::string(VORLAP_SOURCE_DIR) + "/packaging/";
  EXPECT_EQ(SampleQuestionFile(), ReadHost(packaging + "VRAAG.DAT"));
  EXPECT_EQ(SampleTextFile(), ReadHost(packaging + "VORLAP.STR"));
  // Eight texts the door reads and the ninth, the line for a poll that is not available.
  const PollData sample = PollOf(std::string(SampleQuestionFile()));
  EXPECT_EQ(ShownQuestionLines(sample), 2u);
  EXPECT_EQ(ShownAnswers(sample), 5u);
  std::string texts(SampleTextFile());
  std::size_t lines = 0;
  // Stepping by 2 moves past the CR LF just found, so each line end counts once.
  for (std::size_t at = 0; (at = texts.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 9u);
  EXPECT_TRUE(texts.ends_with("\r\nThe poll is not available right now.\r\n"));
}

TEST(SysopCommands, ResultsGiveEachAnswerItsCountShareAndBar) {
  const PollData poll = PollOf(
      "? Which \"one\"?\r\n? \x01 Caf\x82\r\n! 1 A\r\n! 3 Longer \\ answer\r\n! 0 C\r\n! \r\n! 9 "
      "D\r\n");
  // The empty answer is not shown, nor is the one after it, whose 9 votes stay out of the total: 1
  // + 3 + 0 = 4 voters, so A has 25.0%. Its bar is 7.5 of 30 columns, rounded up to 8 signs.
  EXPECT_EQ(ResultsText(poll, false),
            "Which \"one\"?\n"
            "? Caf?\n"
            "\n"
            "  0  A                1   25.0%  ########\n"
            "  1  Longer \\ answer  3   75.0%  #######################\n"
            "  2  C                0    0.0%\n"
            "\n"
            "4 voters\n");
  EXPECT_NE(ResultsText(poll, true).find("? Caf\xC3\xA9\n"), std::string::npos);
  // 7.5 columns: seven full blocks and a half block.
  EXPECT_NE(ResultsText(poll, true)
                .find("25.0%  " +
                      [] {
                        std::string bar;
                        for (int i = 0; i < 7; ++i) bar += "\xE2\x96\x88";
                        return bar + "\xE2\x96\x8C\n";
                      }()),
            std::string::npos)
      << ResultsText(poll, true);
  EXPECT_EQ(ResultsJson(poll),
            "{\"question\": [\"Which \\\"one\\\"?\", \"\\u0001 Caf\xC3\xA9\"], \"answers\": ["
            "{\"number\": 0, \"text\": \"A\", \"votes\": 1, \"percent\": 25.0}, "
            "{\"number\": 1, \"text\": \"Longer \\\\ answer\", \"votes\": 3, \"percent\": 75.0}, "
            "{\"number\": 2, \"text\": \"C\", \"votes\": 0, \"percent\": 0.0}], \"voters\": 4}\n");
  // With 0 voters the share must come out as 0.0%, not as a division by zero.
  const PollData none = PollOf("? Q\r\n! A\r\n");
  EXPECT_EQ(ResultsText(none, true), "Q\n\n  0  A  0    0.0%\n\n0 voters\n");
}

class InitHomeTest : public PollFixture {};

TEST_F(InitHomeTest, InitWritesTheSamplesReadableByAllAndKeepsWhatIsThere) {
  const std::filesystem::path home = HostFile("srv/vorlap");
  // This mask would cut 0644 down to 0600, so the mode check below proves that InitHome gets past
  // it. The mask holds for the whole process and is put back before the first check can fail.
  const mode_t mask = umask(077);
  CommandAnswer answer = InitHome(home.string());
  umask(mask);
  EXPECT_EQ(answer.exit_code, 0) << answer.err;
  EXPECT_EQ(answer.err, "");
  EXPECT_NE(answer.out.find("\n  vorlap --home " + home.string() + " A3\n"), std::string::npos)
      << answer.out;
  for (const char* name : {"VRAAG.DAT", "VORLAP.STR"}) {
    struct stat st {};
    ASSERT_EQ(stat((home / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0644u) << name;
  }
  EXPECT_EQ(ReadHost(home / "VORLAP.STR"), SampleTextFile());

  // The sysop's own question stays; a link under a sample's name is not written through.
  WriteFile("srv/vorlap/VRAAG.DAT", "? Mine\r\n! 7 Yes\r\n");
  std::filesystem::remove(home / "VORLAP.STR");
  // The link's target does not exist, so a write through the link would create it and be noticed
  // below.
  std::filesystem::create_symlink(HostFile("elsewhere"), home / "VORLAP.STR");
  answer = InitHome(home.string());
  EXPECT_EQ(answer.exit_code, 0) << answer.err;
  EXPECT_EQ(ReadFile("srv/vorlap/VRAAG.DAT"), "? Mine\r\n! 7 Yes\r\n");
  EXPECT_FALSE(std::filesystem::exists(HostFile("elsewhere")));
  EXPECT_NE(answer.out.find("VRAAG.DAT  there already, kept as it is"), std::string::npos);

  // A plain file under the wanted name makes creating the directory fail.
  WriteFile("plain", "a file");
  answer = InitHome(HostFile("plain"));
  EXPECT_EQ(answer.exit_code, 1);
  EXPECT_TRUE(answer.err.starts_with("vorlap: cannot make the directory ")) << answer.err;
}

}  // namespace
