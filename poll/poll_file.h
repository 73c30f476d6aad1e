// The question file VRAAG.DAT in the poll's home directory: the question of up to ten lines,
// up to ten answers and the votes of each answer, as a plain DOS text file that the sysop
// writes and edits. ReadPoll loads it at the start of a run; WritePoll stores this run's vote
// and keeps the file as it was before the vote as VRAAG.$$$.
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
// Several nodes voting at once: WritePoll holds an exclusive lock on the lock file VRAAG.LCK
// in the home directory (a region lock that every copy of the poll waits for; the file is
// never removed, so every node locks the same file). Under the lock it reads VRAAG.DAT as it
// is now, adds this run's vote to the answer with the same text there (the same slot if its
// text is unchanged, else the first that has it; texts compared as they are stored, in their
// first 242 characters, which no count can push off a line), and writes the result.
// A vote whose answer the sysop removed in the meantime is not put on another answer: it is
// logged as "ERROR: Vote lost, answer not in VRAAG.DAT: " + the answer text.
//
// A failed disk write never damages the poll: the current file is first copied to VRAAG.$B$
// and the new poll written to VRAAG.$N$, both flushed to the disk; then VRAAG.$B$ takes the
// place of VRAAG.$$$ and VRAAG.$N$ takes the place of VRAAG.DAT, each in one atomic step.
// VRAAG.DAT is never missing and is at every moment either the old or the new complete file;
// VRAAG.$$$ holds the file as it was just before the last vote. A write that fails is logged
// as "ERROR: Cannot write VRAAG.DAT" and leaves VRAAG.DAT as it was (VRAAG.$$$ then holds
// that file or the one before it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "util/short_text.h"

// The poll's home directory, a full path ending in a backslash, at most kHomeDirLength
// characters. The question file and the text override file VORLAP.STR live here.
constexpr std::size_t kHomeDirLength = 79;
extern ShortText HomeDir;

constexpr std::size_t kPollSlots = 10;

struct PollData {
  std::array<ShortText, kPollSlots> questions;
  std::array<ShortText, kPollSlots> answers;  // numbered 0 to 9 in file order
  std::array<std::int32_t, kPollSlots> votes{};
  // How many slots of each kind the file filled, empty texts included.
  std::size_t question_slots = 0;
  std::size_t answer_slots = 0;
};

// The poll of this run: read by ReadPoll, changed by AddVote, stored by WritePoll.
extern PollData Poll;

// The question lines and answers that are shown: from the first slot up to the first empty
// one.
std::size_t ShownQuestionLines(const PollData& poll);
std::size_t ShownAnswers(const PollData& poll);

// Fills Poll from HomeDir + "VRAAG.DAT". A file that cannot be opened is logged as
// "ERROR: Cannot read VRAAG.DAT" and ends the program (exit code 0, nothing on screen).
void ReadPoll();

// Adds one vote to the answer (0 to 9) in Poll and notes it for WritePoll. A count already at
// the 32-bit maximum stays there.
void AddVote(std::uint8_t answer);

// Stores the noted vote in HomeDir + "VRAAG.DAT" as described above and leaves in Poll the
// poll as it was written (with the other nodes' votes). Without a noted vote the file is
// rewritten as it is now. Ends the program with "Cannot delete VRAAG.$$$" logged when the old
// VRAAG.$$$ is read-only (VRAAG.DAT is then unchanged and the vote lost), and with
// "ERROR: Cannot read VRAAG.DAT" when VRAAG.DAT is gone.
void WritePoll();

// Back to a fresh program: empty poll, no vote noted, HomeDir empty.
void ResetPoll();
