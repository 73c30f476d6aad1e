/*
 * Checks dos::TextFile by putting exact bytes in a host file and reading them as lines, or by
 * writing lines and comparing the file's bytes. Several cases are sized around the 4096-byte
 * buffer, where a line end or a long write crosses from one host read or write to the next. One
 * TextFile is often opened again after Close, which also checks that no state of the earlier open
 * is left behind.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "door/testing/door_fixture.h"
#include "platform/dos/dos.h"

namespace {

class DosTextFileTest : public DoorFixture {
 protected:
  std::vector<std::string> Lines(const std::string& bytes, std::size_t max_length = 255) {
    WriteFile("TEXT.TXT", bytes);
    dos::TextFile file;
    EXPECT_EQ(file.OpenRead("TEXT.TXT"), dos::kOk);
    std::vector<std::string> lines;
    ShortText line;
    // Eof has to be asked before each read: at the end ReadLine still returns kOk with an empty
    // line, so its result cannot stop the loop.
    while (!file.Eof()) {
      EXPECT_EQ(file.ReadLine(&line, max_length), dos::kOk);
      lines.push_back(line.str());
    }
    // At the end a read gives an empty line.
    EXPECT_EQ(file.ReadLine(&line), dos::kOk);
    EXPECT_EQ(line, "");
    EXPECT_EQ(file.Close(), dos::kOk);
    return lines;
  }
  using L = std::vector<std::string>;
};

TEST_F(DosTextFileTest, LineEndsAndCtrlZ) {
  // A CR takes only a LF directly after it. In CR CR LF the first CR ends "one" and the second,
  // with its LF, ends an empty line; in LF CR each byte ends a line.
  const struct {
    const char* why;
    std::string bytes;
    L lines;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"lone LF", "one\ntwo\n", {"one", "two"}},
      {"lone CR", "one\rtwo\r", {"one", "two"}},
      {"no end on the last line", "one\r\ntwo", {"one", "two"}},
      {"empty lines", "one\r\n\r\n\ntwo", {"one", "", "", "two"}},
      {"LF CR is two line ends", "one\n\rtwo", {"one", "", "two"}},
      {"CR CR LF", "one\r\r\ntwo", {"one", "", "two"}},
      {"Ctrl-Z ends the file",
       "one\r\ntwo\x1A"
       "three\r\n",
       {"one", "two"}},
      {"Ctrl-Z after a line end", "one\r\n\x1A", {"one"}},
      {"only Ctrl-Z",
       "\x1A"
       "one",
       {}},
      {"empty file", "", {}},
      {"bytes kept as they are", "\xFE\t\x01\r\n", {"\xFE\t\x01"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.bytes), c.lines) << c.why;
}

TEST_F(DosTextFileTest, LongLinesAreCutAndTheirRestSkipped) {
  EXPECT_EQ(Lines("0123456789\r\nabc\r\n", 4), (L{"0123", "abc"}));
  // A line far longer than a ShortText, with its CR LF split across the read buffer.
  std::string long_line(4095, 'x');
  // The 4095 bytes and the CR fill the 4096-byte buffer exactly. ReadLine must fill it again to
  // find the LF, or an empty line would appear before "next".
  std::vector<std::string> lines = Lines(long_line + "\r\nnext\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'x'));
  EXPECT_EQ(lines[1], "next");
}

TEST_F(DosTextFileTest, AReadWatchIsAskedBeforeEveryReadAndCanEndTheFile) {
  // One line of 100,000 bytes, then another: without the watch the second line is read.
  WriteFile("TEXT.TXT", std::string(100'000, 'x') + "\r\nafter\r\n");
  dos::TextFile file;
  ASSERT_EQ(file.OpenRead("TEXT.TXT"), dos::kOk);
  std::vector<std::uint64_t> asked;
  // Set after the open, since Close drops it. The full reads bring the count to 4096, 8192 and
  // 12288; the last is not below 10,000, so the watch answers false and the file ends there,
  // inside the first line.
  file.SetReadWatch([&](std::uint64_t bytes_read) {
    asked.push_back(bytes_read);
    return bytes_read < 10'000;
  });
  ShortText line;
  ASSERT_EQ(file.ReadLine(&line), dos::kOk);
  EXPECT_EQ(line, std::string(255, 'x'));
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(asked, (std::vector<std::uint64_t>{0, 4096, 8192, 12288}));
  EXPECT_EQ(file.Close(), dos::kOk);
  // Close forgets the watch.
  ASSERT_EQ(file.OpenRead("TEXT.TXT"), dos::kOk);
  ASSERT_EQ(file.ReadLine(&line), dos::kOk);
  ASSERT_EQ(file.ReadLine(&line), dos::kOk);
  EXPECT_EQ(line, "after");
}

TEST_F(DosTextFileTest, WriterWritesCrLfLinesThroughItsBuffer) {
  dos::TextFile file;
  ASSERT_EQ(file.OpenWrite("OUT.TXT"), dos::kOk);
  EXPECT_EQ(file.WriteLine("? Question"), dos::kOk);
  EXPECT_EQ(file.Write("! 1"), dos::kOk);
  EXPECT_EQ(file.WriteLine(ShortText(" Yes")), dos::kOk);
  // The 21 bytes written before leave room for 4075 of these, so the buffer goes out in the middle
  // of the line; the other 925 and the CR LF wait for Commit.
  std::string big(5000, 'b');
  EXPECT_EQ(file.WriteLine(big), dos::kOk);
  EXPECT_EQ(file.Commit(), dos::kOk);
  EXPECT_EQ(file.Close(), dos::kOk);
  EXPECT_EQ(ReadFile("OUT.TXT"), "? Question\r\n! 1 Yes\r\n" + big + "\r\n");

  // Append goes before a final Ctrl-Z, or to the end.
  WriteFile("LOG.TXT", "old\r\n\x1A");
  WriteFile("PLAIN.TXT", "old\r\n");
  // LOG.TXT has 6 bytes, the last a Ctrl-Z, so writing starts at offset 5 and overwrites it.
  // PLAIN.TXT has 5 and is simply extended.
  for (const char* name : {"LOG.TXT", "PLAIN.TXT"}) {
    ASSERT_EQ(file.OpenAppend(name), dos::kOk);
    EXPECT_EQ(file.WriteLine("new"), dos::kOk);
    EXPECT_EQ(file.Close(), dos::kOk);
    EXPECT_EQ(ReadFile(name), "old\r\nnew\r\n") << name;
  }
  EXPECT_EQ(file.OpenAppend("NOSUCH.TXT"), dos::kFileNotFound);
  EXPECT_FALSE(FileThere("NOSUCH.TXT"));
}

TEST_F(DosTextFileTest, MisuseAndOpenFailuresGiveRuntimeAndDosErrors) {
  dos::TextFile file;
  ShortText line;
  EXPECT_EQ(file.ReadLine(&line), dos::kFileNotOpen);
  EXPECT_EQ(file.Write("x"), dos::kFileNotOpen);
  EXPECT_EQ(file.Close(), dos::kFileNotOpen);
  // True for a file that is not open, so a loop that reads until Eof stops at once.
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(file.OpenRead("NOSUCH.TXT"), dos::kFileNotFound);
  EXPECT_EQ(file.OpenRead("NODIR\\X.TXT"), dos::kPathNotFound);

  WriteFile("IN.TXT", "line\r\n");
  ASSERT_EQ(file.OpenRead("IN.TXT"), dos::kOk);
  EXPECT_EQ(file.Write("x"), dos::kFileNotOpenForOutput);
  ASSERT_EQ(file.OpenWrite("OUT.TXT"), dos::kOk);  // reopening closes the reader first
  EXPECT_EQ(file.ReadLine(&line), dos::kFileNotOpenForInput);
  file.Close();

  // A rewrite of a file another open keeps from writing fails and leaves it whole.
  dos::Handle held;
  // The sharing check has to come before the file is emptied, or the refused OpenWrite would still
  // destroy its contents.
  ASSERT_EQ(dos::Open("IN.TXT", dos::kAccessRead | dos::kShareDenyWrite, &held), dos::kOk);
  EXPECT_EQ(file.OpenWrite("IN.TXT"), dos::kSharingViolation);
  EXPECT_EQ(ReadFile("IN.TXT"), "line\r\n");
  dos::Close(held);
}

}  // namespace
