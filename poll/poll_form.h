// The form of the question file VRAAG.DAT: the poll it holds (PollData), reading it from a
// file, and the text the poll writes for it.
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
//   anything else, or an empty line    ignored, and not written back
// Only the first ten question lines and the first ten answer lines count. The poll writes the
// question lines as "? text", one empty line, then the answers as "! count text" (the text
// without spaces or tabs in front, which reading would drop behind the count), and no line
// longer than 255 characters: a file that the poll wrote reads back exactly as it was.
//
// Empty slots: a question or answer line whose text is empty (after its count, for an answer)
// takes its slot like any other line. The screens, the answer numbering and the allowed keys
// stop at the first empty slot, but the file is written back with every slot that it was read
// with, empty ones included ("? " and "! count "), so no question line, answer or count that
// the sysop wrote behind an empty slot is lost.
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

#include "base/short_text.h"
#include "platform/dos/dos.h"

constexpr std::size_t kPollSlots = 10;
constexpr std::size_t kPollLineLength = 255;
constexpr std::uint64_t kPollFileLimit = 1 << 20;

struct PollData {
  std::array<ShortText, kPollSlots> questions;
  std::array<ShortText, kPollSlots> answers;  // numbered 0 to 9 in file order
  std::array<std::int32_t, kPollSlots> votes{};
  // How many slots of each kind the file filled, empty texts included.
  std::size_t question_slots = 0;
  std::size_t answer_slots = 0;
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
// Reads the question file at path into *poll. A read error after the open is a runtime error
// with its error number.
PollFileRead LoadPollFile(const ShortText& path, CallWatching watching, PollData* poll);

// The text the poll writes for the poll: every slot that was read, empty ones too.
std::string PollFileText(const PollData& poll);

// An answer text as the poll stores it: without the spaces and tabs in front that reading an
// answer line drops behind its count.
ShortText StoredAnswer(const ShortText& text);
