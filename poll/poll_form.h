// The form of the question file VRAAG.DAT: the poll it holds (PollData), reading it from a
// file, and the text the poll writes for it. The text override file VORLAP.STR is read with
// the same line and code page rules (ReadPollTextFile).
//
// File format (CR LF lines; a lone LF or CR is taken as a line end, a Ctrl-Z ends the file;
// each line is read up to 255 characters and the rest of a longer line is skipped):
//   "?" + one more character + text    a question line (the second character, a space in
//                                      files that the poll writes, is always dropped)
//   "!" + one more character + answer  an answer line: after the two characters and any
//                                      spaces, a first word that starts with a digit is the
//                                      vote count (0 when it is no 32-bit number, and the word
//                                      is dropped from the answer text); otherwise the count
//                                      is 0 and the whole rest is the answer text
//   anything else, or an empty line    ignored (and kept as it is)
// Only the first ten question lines and the first ten answer lines count.
//
// Code page: a file that is valid UTF-8 and holds a byte above 127 is UTF-8 (what a Linux
// editor writes); its characters are read as code page 437, one that code page 437 lacks as
// "?", and a byte order mark in front is no text. Any other file is code page 437.
//
// Writing back: a poll read from a file is written back as that file, byte for byte, with the
// counts of the answers whose count changed put in place of the count words they were read
// from. Every other byte stays: question and answer lines past the tenth, lines longer than
// 255 characters, the sysop's notes, each line's own line end, what follows a Ctrl-Z, and the
// code page (a count is ASCII digits in either). On an answer line longer than 255 characters
// the count field keeps its width where it can (spaces in front of or behind the count make up
// the difference), so that the part of the text the door reads stays the same and a node that
// read it before the write still finds its answer. An answer line read without a count word gets
// one ("! " + count + " " + the text without the blanks in front that reading drops behind a
// count). So a file read and written without a vote gives the same bytes. (One file changes
// its code page by a vote: a code page 437 file whose only bytes that are not UTF-8 stood in a
// count word that is no number, such as "! 3\xF3x": the word goes, as reading drops it, and
// the rest reads as UTF-8 from then on.)
//
// A poll made in memory (no file behind it) is written in the poll's own form: the question
// lines as "? text", one empty line, then the answers as "! count text", every slot that it
// holds (empty ones as "? " and "! count "), no line longer than 255 characters.
//
// Empty slots: a question or answer line whose text is empty (after its count, for an answer)
// takes its slot like any other line. The screens, the answer numbering and the allowed keys
// stop at the first empty slot; the file keeps every line behind it.
//
// Reading stops after kPollFileLimit bytes, far more than the twenty lines of 255 characters
// that count (and the sysop's own notes between them) take: a VRAAG.DAT without end (a link to
// /dev/zero) is a file too large to read, not a read that never ends. Between its reads of
// the file the reader can run the door's key poll, so that the call is watched meanwhile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_text.h"
#include "platform/dos/dos.h"

constexpr std::size_t kPollSlots = 10;
constexpr std::size_t kPollLineLength = 255;
constexpr std::uint64_t kPollFileLimit = 1 << 20;

// The code page of a text file of the poll's.
enum class TextCode { kCp437, kUtf8 };

// The file a poll was read from, kept to write it back as it was.
struct PollForm {
  bool from_file = false;
  TextCode code = TextCode::kCp437;
  std::string bytes;  // the whole file as read
  // Each answer slot's count field in bytes: from behind the marker and the character after
  // it to where the text begins as reading takes it (the spaces, the count word, the blanks
  // behind it; without a count word, the spaces and the blanks a count would drop), and the
  // count that was read there.
  struct CountPlace {
    std::size_t start = 0;
    std::size_t lead = 0;  // spaces in front of the count word
    std::size_t word = 0;  // the count word's length; 0: none
    std::size_t end = 0;
    std::size_t width = 0;   // the field's characters (in UTF-8 fewer than its bytes)
    bool long_line = false;  // more than 255 characters: the field keeps its width
    std::int32_t read = 0;
  };
  std::array<CountPlace, kPollSlots> counts{};
};

struct PollData {
  std::array<ShortText, kPollSlots> questions;
  std::array<ShortText, kPollSlots> answers;  // numbered 0 to 9 in file order
  std::array<std::int32_t, kPollSlots> votes{};
  // How many slots of each kind the file filled, empty texts included.
  std::size_t question_slots = 0;
  std::size_t answer_slots = 0;
  PollForm form;
};

// The question lines and answers that are shown: from the first slot up to the first empty
// one.
std::size_t ShownQuestionLines(const PollData& poll);
std::size_t ShownAnswers(const PollData& poll);

// Whether a reader of the poll's files runs the door's key poll (KeyAvailable: call watch,
// sysop keys, inactivity) between its reads. Never under the poll lock, where a sysop key's
// program would hold up every node's vote.
enum class CallWatching { kNone, kKeyPoll };

// A read watch for a dos::TextFile: runs the key poll when asked to, and stops the reading
// once more than limit bytes are read, setting *over_limit.
dos::TextFile::ReadWatch BoundedReadWatch(std::uint64_t limit, CallWatching watching,
                                          bool* over_limit);

enum class PollFileRead { kRead, kCannotOpen, kTooLarge };

// One line of a text file as the door reads it: where its bytes stand in the file (without
// the line end) and its text in code page 437, cut to 255 characters.
struct TextFileLine {
  std::size_t start = 0;
  std::size_t length = 0;
  ShortText text;
};
struct PollTextFile {
  TextCode code = TextCode::kCp437;
  std::string bytes;
  std::vector<TextFileLine> lines;
};
// Reads the text file at path whole, up to limit bytes (more: kTooLarge, with the first bytes
// read in *file), and takes it apart into its lines. A read error after the open is a runtime
// error with its error number.
PollFileRead ReadPollTextFile(const ShortText& path, std::uint64_t limit, CallWatching watching,
                              PollTextFile* file);

// The code page of a file's bytes, as described above.
TextCode TextCodeOf(std::string_view bytes);

// Reads the question file at path into *poll. A read error after the open is a runtime error
// with its error number.
PollFileRead LoadPollFile(const ShortText& path, CallWatching watching, PollData* poll);

// The poll as its form says: the file it was read from with the changed counts, or the
// poll's own form for a poll made in memory.
PollData PollFromText(std::string bytes);
std::string PollFileText(const PollData& poll);

// An answer text as the poll stores it: without the spaces and tabs in front that reading an
// answer line drops behind its count.
ShortText StoredAnswer(const ShortText& text);
