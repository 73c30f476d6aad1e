#include "poll/poll_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "poll/poll_file.h"
#include "poll/testing/poll_fixture.h"

namespace {

const std::string kSeparator = "`A12:" + std::string(79, '\xC4') + "\r\n";

// Collects what the program writes to standard output.
class CapturedOutput {
 public:
  CapturedOutput() : old_(std::cout.rdbuf(text_.rdbuf())) {}
  ~CapturedOutput() { std::cout.rdbuf(old_); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  std::string str() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

class PollProgramTest : public PollFixture {
 protected:
  void SetUp() override {
    PollFixture::SetUp();
    setenv("VORLAP", "C:\\POLL", 1);
    std::filesystem::create_directories(HostFile("POLL"));
  }
  void TearDown() override {
    unsetenv("VORLAP");
    PollFixture::TearDown();
  }

  // Runs the program with the arguments; returns its exit code and keeps its output.
  int Run(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv = {"VORLAP.EXE"};
    for (const auto& a : arguments) argv.push_back(a.c_str());
    CapturedOutput output;
    int code = RunUntilEnd([&] { RunPoll(static_cast<int>(argv.size()), argv.data()); });
    output_ = output.str();
    return code;
  }

  static void SetPoll(const std::vector<std::string>& questions,
                      const std::vector<std::pair<std::int32_t, std::string>>& answers) {
    Poll = PollData{};
    for (const auto& q : questions) Poll.questions[Poll.question_slots++] = ShortText(q);
    for (const auto& [votes, text] : answers) {
      Poll.votes[Poll.answer_slots] = votes;
      Poll.answers[Poll.answer_slots++] = ShortText(text);
    }
  }

  static std::string Screen(bool results) {
    CapturedOutput output;
    ShowPollScreen(results);
    return output.str();
  }

  std::string output_;
};

const std::string kBanner =
    "Vorlap 1.0, a one-question poll door for RemoteAccess 2.x\r\n"
    "Written by the Vorlap developers\r\n\r\n";

TEST_F(PollProgramTest, ArgumentIsCheckedBeforeTheDoorRunOpens) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // after the banner; empty when the flag is accepted
    std::string flag;
  };
  const Case cases[] = {
      {{}, "Usage: Vorlap <FLAG>\r\n F.e.: Vorlap A3\r\n", ""},
      {{"A9"}, "Illegal FLAG A9\r\n", "A9"},
      {{"E3"}, "Illegal FLAG E3\r\n", "E3"},
      {{"33"}, "Illegal FLAG 33\r\n", "33"},
      {{"A"}, "Illegal FLAG A\r\n", "A"},
      {{"a9x"}, "Illegal FLAG A9\r\n", "A9"},
      {{"\x84"
        "3"},
       "Illegal FLAG \x8E"
       "3\r\n",
       "\x8E"
       "3"},
      {{""}, "Illegal FLAG \r\n", ""},
      {{"a3"}, "", "A3"},
      {{"A3X", "B4"}, "", "A3"},
      {{"d8"}, "", "D8"},
  };
  for (const auto& c : cases) {
    ResetPollState();
    std::string label = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(Run(c.arguments), 0) << label;
    EXPECT_EQ(output_.substr(0, kBanner.size()), kBanner) << label;
    if (c.message.empty()) {
      EXPECT_EQ(output_.find("Illegal FLAG"), std::string::npos) << label;
      EXPECT_EQ(output_.find("Usage"), std::string::npos) << label;
    } else {
      EXPECT_EQ(output_, kBanner + c.message) << label;
    }
    EXPECT_EQ(FlagText, c.flag) << label;
  }
}

TEST_F(PollProgramTest, HomeDirectoryComesFromVorlapOrTheProgramsDirectory) {
  Run({"A3"});
  EXPECT_EQ(HomeDir, "C:\\POLL\\");
  unsetenv("VORLAP");
  std::filesystem::create_directories(HostFile("DOORS"));
  ResetPollState();
  dos::SetProgramHostPath(HostFile("DOORS/VORLAP.EXE"));
  Run({"A3"});
  EXPECT_EQ(HomeDir, "C:\\DOORS\\");
}

TEST_F(PollProgramTest, QuestionScreenNumbersTheAnswersUpToTheFirstEmptyOne) {
  SetPoll({"Which colour?", "Pick one.", "", "hidden"},
          {{3, "Red"}, {0, "Green"}, {12, "Blue"}, {0, ""}, {9, "Hidden"}});
  EXPECT_EQ(Screen(false), "`A14:  Which colour?\r\n`A14:  Pick one.\r\n\r\n" + kSeparator +
                               "\r\n"
                               "  `A11:[`A12: 0`A11:]`A14:  Red\r\n"
                               "  `A11:[`A12: 1`A11:]`A14:  Green\r\n"
                               "  `A11:[`A12: 2`A11:]`A14:  Blue\r\n"
                               "\r\n" +
                               kSeparator);
  EXPECT_EQ(AllowedKeys, "012");
  EXPECT_EQ(LastAnswerNumber, 2);
}

TEST_F(PollProgramTest, ResultsScreenShowsTheCountsRightAligned) {
  SetPoll({"Which colour?"}, {{3, "Red"}, {0, "Green"}, {123456, "Blue"}});
  EXPECT_EQ(Screen(true), "`A14:Resultaat tot nu toe:\r\n" + kSeparator +
                              "\r\n"
                              "  `A12:   3`A11:x`A14:  Red\r\n"
                              "  `A12:   0`A11:x`A14:  Green\r\n"
                              "  `A12:123456`A11:x`A14:  Blue\r\n"
                              "\r\n" +
                              kSeparator);
  ResultsTitle = "";
  EXPECT_EQ(Screen(true).substr(0, 2), "\r\n") << "an empty heading still ends its line";
}

TEST_F(PollProgramTest, AllowedKeysFollowTheNumberOfAnswers) {
  SetPoll({"Q"}, {{0, "Only"}});
  Screen(false);
  EXPECT_EQ(AllowedKeys, "0");
  EXPECT_EQ(LastAnswerNumber, 0);
  std::vector<std::pair<std::int32_t, std::string>> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({i, "A" + std::to_string(i)});
  SetPoll({"Q"}, ten);
  Screen(false);
  EXPECT_EQ(AllowedKeys, "0123456789");
  EXPECT_EQ(LastAnswerNumber, 9);
}

TEST_F(PollProgramTest, OverrideFileReplacesTheFirstTextsOnly) {
  WriteFile("POLL/VORLAP.STR", "\r\nNode text\r\n" + std::string(300, 'T') + "\r\n");
  ReadTextOverrides("C:\\POLL\\VORLAP.STR");
  EXPECT_EQ(ResultsTitle, "");
  EXPECT_EQ(NodeActivity, "Node text");
  EXPECT_EQ(ScreenTitle, std::string(255, 'T'));
  EXPECT_EQ(AnswerLabel, "Uw antwoord");
  EXPECT_EQ(ThanksTitle,
            "`A31:`E: "
            "\xF0"
            " Bedankt!`A15:");
  EXPECT_EQ(ContinuePrompt, "`A11:Toets `A12:ENTER`A11: om door te gaan: `A15:");

  ResetPollState();
  WriteFile("POLL/VORLAP.STR", "1\n2\n3\n4\n5\n6\n7\n8");
  ReadTextOverrides("C:\\POLL\\VORLAP.STR");
  EXPECT_EQ(ResultsTitle, "1");
  EXPECT_EQ(ContinuePrompt, "6");

  ResetPollState();
  ReadTextOverrides("C:\\POLL\\MISSING.STR");
  EXPECT_EQ(ScreenTitle,
            "`G1,1:`A31:`E: "
            "\xF0"
            " Vorlap`A14:");
}

}  // namespace
