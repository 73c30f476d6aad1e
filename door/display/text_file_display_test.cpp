#include "door/display/text_file_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/bbs/language.h"
#include "door/output/output_test_fixture.h"
#include "door/records/bbs_config.h"
#include "door/records/records.h"

namespace {

constexpr const char* kPrompt = "Continue? [Yes/no/=]";

// "Line 01\r\n" ... one short line each.
std::string NumberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "Line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
  }
  return text;
}

int Occurrences(const std::string& text, const std::string& piece) {
  int count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// An open door run with the four display directories: the language's C:\LANG, the program's
// C:\PROG, the current directory C:\ and the BBS's C:\TXT.
class TextFileDisplayTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    Prepare(CallerKind::kAnsi, false);
  }

  void Prepare(CallerKind kind, bool rip, std::uint16_t screen_length = 24) {
    Restart(kind);
    CallerRecordForTests().SetByte(exitinfo::kRipGraphics, rip ? 1 : 0);
    CallerRecordForTests().SetWord(exitinfo::kScreenLength, screen_length);
    LanguageRecord.SetText(languagera::kDisplayPath, "C:\\LANG");
    ProgramDir = "C:\\PROG\\";
    ConfigRecord.SetText(config::kTextFilesPath, "C:\\TXT");
  }

  void RemoveDisplayFiles() {
    for (const char* dir : {"LANG", "PROG", "TXT"}) std::filesystem::remove_all(HostFile(dir));
    for (const auto& entry : std::filesystem::directory_iterator(temp_dir_)) {
      if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    }
  }

  // Answers each more prompt with the next key of the list, once the prompt waits for it;
  // remembers what the caller had been sent when each prompt came.
  void AnswerPrompts(const std::vector<std::string>& answers) {
    answers_ = answers;
    at_prompt_.clear();
    platform_.on_idle = [this] {
      if (!Sent().ends_with(kPrompt) || at_prompt_.size() >= answers_.size()) return;
      if (!at_prompt_.empty() && at_prompt_.back().size() == Sent().size()) return;
      at_prompt_.push_back(Sent());
      platform_.keys().Push(answers_[at_prompt_.size() - 1]);
    };
  }

  std::vector<std::string> answers_;
  std::vector<std::string> at_prompt_;
};

TEST_F(TextFileDisplayTest, ChoosesTheVariantThatSuitsTheCaller) {
  struct Case {
    const char* what;
    CallerKind kind;
    bool rip;
    std::vector<const char*> files;
    const char* name;
    const char* shown;  // the file shown, or nullptr for no file found
  };
  const std::vector<Case> cases = {
      {"ANSI caller: .TLV before .ANS",
       CallerKind::kAnsi,
       false,
       {"LANG/MENU.TLV", "LANG/MENU.ANS"},
       "MENU",
       "LANG/MENU.TLV"},
      {"RIP and ANSI: .RIP takes the place of .TLV",
       CallerKind::kAnsi,
       true,
       {"LANG/MENU.TLV", "LANG/MENU.RIP"},
       "MENU",
       "LANG/MENU.RIP"},
      {"RIP, plain text: .ASC comes last",
       CallerKind::kPlain,
       true,
       {"LANG/MENU.TLV", "LANG/MENU.RIP", "LANG/MENU.ASC"},
       "MENU",
       "LANG/MENU.ASC"},
      {"plain text: .ASC takes the place of .TLV",
       CallerKind::kPlain,
       false,
       {"LANG/MENU.TLV", "LANG/MENU.ASC"},
       "MENU",
       "LANG/MENU.ASC"},
      {"RIP without .RIP: the next variant",
       CallerKind::kAnsi,
       true,
       {"LANG/MENU.TLV", "LANG/MENU.ANS"},
       "MENU",
       "LANG/MENU.ANS"},
      {"RIP with only .TLV: passed over",
       CallerKind::kAnsi,
       true,
       {"LANG/MENU.TLV"},
       "MENU",
       nullptr},
      {"plain text with only .TLV: the search goes on",
       CallerKind::kPlain,
       false,
       {"LANG/MENU.TLV", "PROG/MENU.TLV"},
       "MENU",
       "PROG/MENU.TLV"},
      {"AVATAR caller: .AVT",
       CallerKind::kAvatar,
       false,
       {"LANG/MENU.AVT", "LANG/MENU.ANS"},
       "MENU",
       "LANG/MENU.AVT"},
      {"program directory before the current one",
       CallerKind::kAnsi,
       false,
       {"PROG/MENU.ASC", "PROG/MENU.ANS", "MENU.TLV"},
       "MENU",
       "PROG/MENU.ANS"},
      {"the current directory",
       CallerKind::kAnsi,
       false,
       {"MENU.ANS", "TXT/MENU.TLV"},
       "MENU",
       "MENU.ANS"},
      {"the BBS's display directory",
       CallerKind::kPlain,
       false,
       {"TXT/MENU.ASC"},
       "MENU",
       "TXT/MENU.ASC"},
      {"the bare name last", CallerKind::kAnsi, false, {"MENU"}, "MENU", "MENU"},
      {"an extension: no search", CallerKind::kAnsi, false, {"LANG/MENU.ANS"}, "MENU.ANS", nullptr},
      {"an extension, as passed",
       CallerKind::kAnsi,
       false,
       {"LANG/MENU.ANS", "MENU.ANS"},
       "MENU.ANS",
       "MENU.ANS"},
      {"a drive and directory: as passed",
       CallerKind::kAnsi,
       false,
       {"LANG/MENU.TLV", "PROG/MENU"},
       "C:\\PROG\\MENU",
       "PROG/MENU"},
      {"nothing anywhere", CallerKind::kAnsi, false, {}, "MENU", nullptr},
  };
  for (const Case& c : cases) {
    Prepare(c.kind, c.rip);
    RemoveDisplayFiles();
    for (const char* file : c.files) WriteFile(file, std::string("<") + file + ">");
    const std::uint8_t result = ShowTextFile(c.name, "", 0);
    if (c.shown == nullptr) {
      EXPECT_EQ(result, kNoFileFound) << c.what;
      EXPECT_EQ(Sent(), "") << c.what;
    } else {
      EXPECT_EQ(result, kShownToEnd) << c.what;
      EXPECT_EQ(Sent(), std::string("<") + c.shown + ">") << c.what;
    }
    EXPECT_FALSE(TextFileDisplayInProgress()) << c.what;
  }
}

TEST_F(TextFileDisplayTest, MorePromptPagesTheFile) {
  struct Case {
    const char* what;
    int lines;
    std::vector<std::string> answers;
    std::uint8_t result;
    int last_line_sent;
  };
  const std::vector<Case> cases = {
      {"Enter", 30, {"\r"}, kShownToEnd, 30},
      {"lower-case y", 30, {"y"}, kShownToEnd, 30},
      {"Y twice", 60, {"Y", "Y"}, kShownToEnd, 60},
      {"non-stop", 60, {"="}, kShownToEnd, 60},
      {"other keys are read again", 30, {"x\r"}, kShownToEnd, 30},
      {"No", 30, {"N"}, kAnsweredNo, 23},
      {"an extended key is not its scan code", 30, {std::string("\0Yn", 3)}, kAnsweredNo, 23},
  };
  for (const Case& c : cases) {
    Prepare(CallerKind::kAnsi, false, 24);
    WriteFile("PAGES.ASC", NumberedLines(c.lines));
    AnswerPrompts(c.answers);
    EXPECT_EQ(ShowTextFile("PAGES", "", 1), c.result) << c.what;

    ASSERT_EQ(at_prompt_.size(), c.answers.size()) << c.what;
    // Each page is 23 lines; the prompt is shown in colour 7 at the line's start.
    for (std::size_t page = 0; page < at_prompt_.size(); ++page) {
      const std::string& seen = at_prompt_[page];
      const int last = 23 * static_cast<int>(page + 1);
      EXPECT_NE(seen.find(NumberedLines(last).substr(9 * (last - 1))), std::string::npos) << c.what;
      EXPECT_EQ(seen.find(NumberedLines(last + 1).substr(9 * last)), std::string::npos) << c.what;
    }
    const std::string last_line =
        NumberedLines(c.last_line_sent).substr(9 * (c.last_line_sent - 1));
    EXPECT_NE(Sent().find(last_line), std::string::npos) << c.what;
    EXPECT_EQ(Sent().find(NumberedLines(c.last_line_sent + 1).substr(9 * c.last_line_sent)),
              std::string::npos)
        << c.what;
    // The prompt is erased: 20 characters shown, 20 times backspace, blank, backspace.
    std::string erase;
    for (int i = 0; i < 20; ++i) erase += "\b \b";
    EXPECT_EQ(Occurrences(Sent(), erase), static_cast<int>(c.answers.size())) << c.what;
  }
}

TEST_F(TextFileDisplayTest, ScreenLinesAsTheCallerSeesThem) {
  struct Case {
    const char* what;
    std::uint16_t screen_length;
    std::uint8_t paging;
    std::string file;
    // What the caller has been sent when the first prompt comes; empty: no prompt at all.
    std::string before_prompt;
    const char* not_yet = "";  // and what it has not been sent then
  };
  const std::string long_line(200, 'a');
  const std::vector<Case> cases = {
      {"a line of 200 characters is three screen lines", 4, 1, long_line + "\r\nNEXT\r\n",
       long_line + "\r\n", "NEXT"},
      {"... so a fourth line fits on five", 5, 1, long_line + "\r\nNEXT\r\nLAST\r\n",
       long_line + "\r\nNEXT\r\n", "LAST"},
      {"paging off never stops", 24, 0, NumberedLines(300), ""},
      {"screen length 0 shows the file", 0, 1, NumberedLines(30), ""},
      {"screen length 1 shows the file", 1, 1, NumberedLines(30), ""},
      {"screen length above 255 never stops", 300, 1, NumberedLines(300), ""},
  };
  for (const Case& c : cases) {
    Prepare(CallerKind::kAnsi, false, c.screen_length);
    WriteFile("LINES.ASC", c.file);
    AnswerPrompts({"="});
    EXPECT_EQ(ShowTextFile("LINES", "", c.paging), kShownToEnd) << c.what;
    if (c.before_prompt.empty()) {
      EXPECT_TRUE(at_prompt_.empty()) << c.what;
      EXPECT_EQ(Sent(), c.file) << c.what;
    } else {
      ASSERT_EQ(at_prompt_.size(), 1u) << c.what;
      EXPECT_TRUE(at_prompt_[0].starts_with(c.before_prompt)) << c.what;
      EXPECT_EQ(at_prompt_[0].find(c.not_yet), std::string::npos) << c.what;
    }
  }
}

TEST_F(TextFileDisplayTest, StopKeyEndsTheDisplayAndIsTheResult) {
  WriteFile("LONG.ASC", NumberedLines(100));
  platform_.keys().Push("xS");
  EXPECT_EQ(ShowTextFile("LONG", "sS", 0), 'S');
  EXPECT_EQ(Sent().find("Line 99"), std::string::npos);
  EXPECT_EQ(CurrentStopKeyState(), StopKeyState::kNone);
  EXPECT_TRUE(LocalKeyQueue.empty());
}

// A stop key pressed while the page fills must not leave the door waiting at a prompt that
// the stopped output never showed.
TEST_F(TextFileDisplayTest, StopKeyAtAFullPageEndsWithoutPrompting) {
  Prepare(CallerKind::kAnsi, false, 5);
  WriteFile("LONG.ASC", NumberedLines(30));
  // The x is taken and dropped by the first stop-key test, so the S arrives during output.
  platform_.keys().Push("xS");
  platform_.idle_limit = 100;
  std::uint8_t result = 0;
  EXPECT_EQ(RunUntilEnd([&] { result = ShowTextFile("LONG", "sS", 1); }), -1);
  EXPECT_EQ(result, 'S');
  EXPECT_EQ(Occurrences(Sent(), kPrompt), 0);
}

TEST_F(TextFileDisplayTest, AfterNoFileOrNoAnswerTheNextDisplayIsOutermost) {
  WriteFile("PAGES.ASC", NumberedLines(30));
  WriteFile("LONG.ASC", NumberedLines(100));
  EXPECT_EQ(ShowTextFile("MISSING", "sS", 1), kNoFileFound);
  EXPECT_FALSE(TextFileDisplayInProgress());
  AnswerPrompts({"N"});
  EXPECT_EQ(ShowTextFile("PAGES", "sS", 1), kAnsweredNo);
  EXPECT_FALSE(TextFileDisplayInProgress());
  // No leaves no stop keys armed, so later output does not swallow the caller's keys.
  EXPECT_EQ(CurrentStopKeyState(), StopKeyState::kNone);
  platform_.on_idle = nullptr;
  // An outermost display arms its own stop keys: S ends it.
  platform_.keys().Push("S");
  EXPECT_EQ(ShowTextFile("LONG", "sS", 0), 'S');
}

TEST_F(TextFileDisplayTest, NestedDisplayLeavesKeysAndCleanUpToTheOuterOne) {
  WriteFile("OUTER.ASC", "a\x0b!INNER|b");
  WriteFile("INNER.ASC", "inner");
  platform_.keys().Push("Q");
  // With no stop keys, a key still waiting at the end is the outer display's result; a
  // nested display that drained the keys would lose it.
  EXPECT_EQ(ShowTextFile("OUTER", "", 0), 'Q');
  EXPECT_EQ(Sent(), "ainnerb");
  EXPECT_FALSE(TextFileDisplayInProgress());
}

TEST_F(TextFileDisplayTest, FileThatShowsItselfNestsOnlySoDeep) {
  WriteFile("SELF.ASC", "(\x0b!SELF|)");
  EXPECT_EQ(ShowTextFile("SELF", "sS", 1), kShownToEnd);
  EXPECT_EQ(Sent(), std::string(kMostDisplaysAtOnce, '(') + std::string(kMostDisplaysAtOnce, ')'));
  EXPECT_FALSE(TextFileDisplayInProgress());
  // The display code outside a display: stop keys "sS" and paging on.
  Sent().clear();
  WriteFile("PAGES.ASC", NumberedLines(30));
  AnswerPrompts({"N"});
  DoorWrite("\x0b!PAGES|");
  EXPECT_EQ(at_prompt_.size(), 1u);
}

TEST_F(TextFileDisplayTest, EveryByteValueAndLongLinesAreShown) {
  std::string file;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) file += static_cast<char>(b);
    file += std::string(200, 'x') + "\r\n";
  }
  for (CallerKind kind : {CallerKind::kPlain, CallerKind::kAnsi, CallerKind::kAvatar}) {
    Prepare(kind, false, 24);
    WriteFile("BYTES.ASC", file);
    // Enter answers both the Ctrl-A waits and any more prompt.
    platform_.on_idle = [this] { platform_.keys().Push("\r"); };
    EXPECT_EQ(RunUntilEnd([] { ShowTextFile("BYTES", "", 1); }), -1) << KindName(kind);
    EXPECT_FALSE(TextFileDisplayInProgress());
  }
}

}  // namespace
