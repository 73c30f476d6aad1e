#include "door/output/display_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/output/output_test_fixture.h"

namespace {

// Transcripts of the interpreter: bytes written through the output chain to a plain-text
// caller, with actions that only record. A transcript is one line per action, in order, with
// the text the caller received in between as lines "text ...". Values come back as "<F:c>"
// (Ctrl-F), "<K:c>" (Ctrl-K) and "<text n>" (a language text), so they show where they land.
struct Recorder {
  const std::string* sent = nullptr;
  std::size_t sent_seen = 0;
  std::vector<std::string> lines;
  bool commands_allowed = true;
};
Recorder recorder;

void TakeText() {
  if (recorder.sent->size() == recorder.sent_seen) return;
  recorder.lines.push_back("text " + Printable(recorder.sent->substr(recorder.sent_seen)));
  recorder.sent_seen = recorder.sent->size();
}

void Note(const std::string& line) {
  TakeText();
  recorder.lines.push_back(line);
}

std::string Number(int n) {
  return std::to_string(n);
}
std::string Argument(CodeArgument a) {
  // Built by appending: GCC 12 at -O3 reports a false overlap (-Wrestrict, GCC bug 105329)
  // in a literal + std::string.
  std::string text = a.relative && a.value >= 0 ? "+" : "";
  text += Number(a.value);
  return text;
}
std::string Code(std::uint8_t code) {
  return Printable(ShortText::Char(code));
}

DisplayCodeActions RecordingActions() {
  return {
      .colour_code = [](std::uint8_t a) { Note("colour_code " + Number(a)); },
      .text_background = [](std::uint8_t c) { Note("text_background " + Number(c)); },
      .repeat_char = [](std::uint8_t c,
                        std::uint8_t n) { Note("repeat_char " + Number(c) + " " + Number(n)); },
      .clear_to_end_of_line = [] { Note("clear_to_end_of_line"); },
      .text_color = [](std::uint8_t c) { Note("text_color " + Number(c)); },
      .move_cursor =
          [](CodeArgument column, CodeArgument row) {
            Note("move_cursor " + Argument(column) + "," + Argument(row));
          },
      .high_video = [] { Note("high_video"); },
      .low_video = [] { Note("low_video"); },
      .clear_screen = [] { Note("clear_screen"); },
      .wait_for_enter = [] { Note("wait_for_enter"); },
      .ring_caller_bell = [] { Note("ring_caller_bell"); },
      .pause = [] { Note("pause"); },
      .command_code_allowed = [] { return recorder.commands_allowed; },
      .run_command =
          [](const ShortText& command) { Note("run_command " + Printable(command.view())); },
      .hang_up = [] { Note("hang_up"); },
      .set_attribute = [](std::uint8_t a) { Note("set_attribute " + Number(a)); },
      .language_text =
          [](std::uint16_t n) {
            Note("language_text " + Number(n));
            return ShortText("<text " + Number(n) + ">");
          },
      // The file's own bytes pass the interpreter again.
      .show_file =
          [](const ShortText& name) {
            Note("show_file " + Printable(name.view()));
            DoorWrite("[file]");
          },
      .ctrl_k_value =
          [](std::uint8_t code) {
            Note("ctrl_k_value " + Code(code));
            return ShortText("<K:" + Code(code) + ">");
          },
      .ctrl_f_value =
          [](std::uint8_t code) {
            Note("ctrl_f_value " + Code(code));
            return ShortText("<F:" + Code(code) + ">");
          },
  };
}

class DisplayCodesTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    recorder.commands_allowed = true;
  }

  // The transcript of the bytes, written whole; each split into two writes at any position
  // must give the same.
  std::vector<std::string> Transcript(std::string_view bytes) {
    const std::vector<std::string> whole = Run(bytes, bytes.size());
    for (std::size_t at = 1; at < bytes.size(); ++at) {
      EXPECT_EQ(Run(bytes, at), whole) << "split at " << at << " of " << Visible(bytes);
    }
    return whole;
  }

  std::vector<std::string> Run(std::string_view bytes, std::size_t split) {
    Restart(CallerKind::kPlain);
    InstallDisplayCodeActions(RecordingActions());
    recorder.sent = &Sent();
    recorder.sent_seen = 0;
    recorder.lines.clear();
    Write(bytes.substr(0, split));
    if (split < bytes.size()) Write(bytes.substr(split));
    TakeText();
    return recorder.lines;
  }
};

using Lines = std::vector<std::string>;

TEST_F(DisplayCodesTest, BackquoteCodesBecomeActionsAndMalformedOnesShowAsTyped) {
  const std::pair<std::string, Lines> cases[] = {
      {"``", {"text `"}},
      {"`Q", {"text `Q"}},  // not a code letter
      {"`1", {"text `1"}},  // a digit where the letter belongs
      {"`:", {"text `:"}},
      {"`A1B:", {"text `A1B:"}},       // a letter among the arguments
      {"`A1`", {"text `A1`"}},         // so is a backquote
      {"`A1\x01", {"text `A1\\x01"}},  // a control byte ends the code as text, not as a code
      {"`A14:", {"colour_code 14"}},
      {"`a14:x", {"colour_code 14", "text x"}},  // letters compared upper-cased
      {"`B1:", {"text_background 1"}},
      {"`D196,10:", {"repeat_char 196 10"}},
      {"`D45:", {}},  // no comma: malformed, nothing happens
      {"`E:", {"clear_to_end_of_line"}},
      {"`F271:", {"text_color 15"}},  // numbers used as bytes
      {"`G1,1:", {"move_cursor 1,1"}},
      {"`G+0,-1:", {"move_cursor +0,-1"}},
      {"`G5:", {}},  // no comma: malformed, nothing happens
      {"`H:`L:", {"high_video", "low_video"}},
      {"`S:", {"clear_screen"}},
      {"`X+5:", {"move_cursor +5,+0"}},  // on the cursor's row
      {"`X20:", {"move_cursor 20,+0"}},
      {"`Y2:", {"move_cursor +0,2"}},  // in the cursor's column
      {"a`Z:b", {"text a`Z:b"}},
      // Past 10 characters the bytes of a code are dropped, up to the colon: 12345678 is 4Eh
      // in its low byte.
      {"`A1234567890:x", {"colour_code 78", "text x"}},
      {"`A12345678B`9:x", {"colour_code 78", "text x"}},
      {"`A12345678Qx", {"text `A12345678Qx"}},
  };
  for (const auto& [in, lines] : cases) EXPECT_EQ(Transcript(in), lines) << Visible(in);
}

TEST_F(DisplayCodesTest, ControlCodesBecomeActionsAndValues) {
  const std::pair<std::string, Lines> cases[] = {
      {"a\x01"
       "b",
       {"text a", "wait_for_enter", "text b"}},
      {"a\x07"
       "b\x1A"
       "c",
       {"text a", "ring_caller_bell", "text bc"}},
      {"\x17", {"pause"}},
      {"\x06"
       "a!",
       {"ctrl_f_value A", "text <F:A>!"}},
      {"\x06\x84", {"ctrl_f_value \\x84", "text <F:\\x84>"}},  // Ctrl-F upper-cases a-z only
      {"\x0B"
       "b",
       {"ctrl_k_value B", "text <K:B>"}},
      {"\x0B\x84", {"ctrl_k_value \\x8E", "text <K:\\x8E>"}},  // Ctrl-K upper-cases code page 437
      {"\x0Bx", {"hang_up"}},
      {"\x0B\\", {"clear_to_end_of_line"}},
      {"\x0B[0e", {"set_attribute 14"}},
      {"\x0B[1g", {"set_attribute 1"}},  // characters that are not hex digits are skipped
      {"\x0B]252.", {"language_text 252", "text <text 252>."}},
      {"a\x0B!C:\\TXT\\`F14:NEWS|b",  // a backquote code inside a name is taken on the way
       {"text a", "text_color 14", "show_file C:\\TXT\\NEWS", "text [file]b"}},
      {"\x0B!A\x07"
       "B|",
       {"show_file A\\x07B", "text [file]"}},  // every byte but the bar joins the name
      {"\x0B!" + std::string(90, 'n') + "|", {"show_file " + std::string(80, 'n'), "text [file]"}},
      {"\x18"
       "C:\\GAME *N|!",
       {"run_command C:\\GAME *N", "text !"}},
      {"`A1\x06"
       "b",
       {"text `A1\\x06b"}},  // inside an unfinished backquote code a prefix is text
  };
  for (const auto& [in, lines] : cases) EXPECT_EQ(Transcript(in), lines) << Visible(in);
}

TEST_F(DisplayCodesTest, CommandCodeOnlyWhereTheBbsAllowsIt) {
  recorder.commands_allowed = false;
  EXPECT_EQ(Transcript("\x18"
                       "dir|x"),
            Lines{"text dir|x"});
}

// The shortest path for plain text must not skip anything: outside every code each byte but
// the code bytes comes back alone with no action, and no code, prefix or collector open
// counts as plain text.
TEST_F(DisplayCodesTest, OnlyPlainTextPassesThroughInRuns) {
  InstallDisplayCodeActions(RecordingActions());
  recorder.sent = &Sent();
  const std::string_view code_bytes(reinterpret_cast<const char*>(kDisplayCodeBytes),
                                    sizeof kDisplayCodeBytes);
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    if (code_bytes.find(static_cast<char>(byte)) != std::string_view::npos) continue;
    ASSERT_TRUE(DisplayCodesInPlainText()) << b;
    recorder.lines.clear();
    EXPECT_EQ(InterpretDisplayChar(byte), ShortText::Char(byte)) << b;
    EXPECT_TRUE(recorder.lines.empty()) << b;
  }
  for (const char* open : {"`", "`A1", "\x06", "\x0B", "\x0B!", "\x0B[", "\x0B]", "\x18"}) {
    Restart(CallerKind::kPlain);
    InstallDisplayCodeActions(RecordingActions());
    for (const char* c = open; *c != '\0'; ++c) InterpretDisplayChar(static_cast<std::uint8_t>(*c));
    EXPECT_FALSE(DisplayCodesInPlainText()) << Visible(open);
  }
}

}  // namespace
