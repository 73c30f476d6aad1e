// The question file VRAAG.DAT in the poll's home directory: the question of up to ten lines,
// up to ten answers and the votes of each answer, as a plain DOS text file that the sysop
// writes and edits (its form: poll/poll_form.h). ReadPoll loads it at the start of a run;
// WritePoll stores this run's vote and keeps the file as it was before the vote as VRAAG.$$$.
//
// Several nodes voting at once: WritePoll holds the poll lock (poll/poll_lock.h), which it
// waits for as the key wait does, watching the call. Under the lock it reads VRAAG.DAT as it
// is now, adds this run's vote to the answer with the same text there (the same slot if its
// text is unchanged, else the first that has it; texts compared as they are stored, in their
// first 242 characters, which no count can push off a line), and writes the result.
// A vote whose answer the sysop removed in the meantime is not put on another answer: it is
// logged as "ERROR: Vote lost, answer not in VRAAG.DAT: " + the answer text.
//
// A failed disk write never damages the poll: the current file is first copied to VRAAG.$B$
// and the new poll written to VRAAG.$N$ (scratch files, poll/scratch_file.h), both flushed to
// the disk; then VRAAG.$B$ takes the place of VRAAG.$$$ and VRAAG.$N$ the place of VRAAG.DAT,
// each in one atomic step. VRAAG.DAT is never missing and is at every moment either the old
// or the new complete file; VRAAG.$$$ holds the file as it was just before the last vote. A
// read-only VRAAG.DAT is replaced all the same, as DOS renames a read-only file out of the way
// and creates a new one: the new VRAAG.DAT is not read-only. A write that fails is logged as
// "ERROR: Cannot write VRAAG.DAT: " + what failed (the lock, a file, its error number and the
// system's reason) + " (home " + the home's host path + ")", also on standard error
// (ReportFailure, door/records/call_refusal.h), and leaves VRAAG.DAT as it was (VRAAG.$$$ then
// holds that file or the one before it).
//
// For a caller without a RemoteAccess user record, the voter file VRAAG.VOT is written under
// the same lock, in the order and with the reading rule that poll/voter_file.h sets out, so
// that a vote and its voter are always stored together.
//
// Nodes on several hosts that share the poll's directory over a network file system: no vote
// is said to be stored unless it is. Under the lock, a VRAAG.DAT that reads as a version
// older than the last one written (poll/poll_generation.h: the lock file keeps the
// generations) is read again after 1, 2, 4, 8 and 16 ticks, as the key wait waits, and then
// given up: "ERROR: Cannot write VRAAG.DAT: VRAAG.DAT as read is older than generation 17";
// one that cannot be opened or read (a stale handle) is read again in the same way ("VRAAG.DAT
// not read, error 30"). Once the new files are in place, still under the lock, VRAAG.VOT
// and VRAAG.DAT are read back: a file that differs from what was written or cannot be read
// back fails the store ("VRAAG.DAT as read back is not what was written", "VRAAG.DAT not
// read back, error 30"; the caller is told, nothing is marked, though the file may hold the
// vote). Only then does the lock file note the new generation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/short_text.h"
#include "poll/poll_form.h"
#include "poll/voter_file.h"

// The poll's home directory, a full path ending in a backslash, at most kHomeDirLength
// characters. The question file and the text override file VORLAP.STR live here.
constexpr std::size_t kHomeDirLength = 79;
extern ShortText HomeDir;

// The poll of this run: read by ReadPoll, changed by AddVote, stored by WritePoll.
extern PollData Poll;

// Fills Poll from HomeDir + "VRAAG.DAT", watching the call while it reads. A file that cannot
// be opened, or one of more than kPollFileLimit bytes, ends the call through RefuseCall
// (door/records/call_refusal.h): "ERROR: Cannot read VRAAG.DAT: " + the file's host path + ": " +
// the system's reason ("No such file or directory (error 2)", "more than 1048576 bytes") on
// standard error and in the log, the poll's one line to the caller, exit code 0.
void ReadPoll();

// VRAAG.DAT's path on the host, for the sysop's messages.
std::string PollFileHostPath();

// Whether the voter is in the voter file for the poll that ReadPoll read (false when there
// is no voter file or it cannot be read: the write then finds out for sure).
bool HasVotedAlready(const Voter& voter);

// Adds one vote to the answer (0 to 9) in Poll and notes it for WritePoll. A count already at
// the 32-bit maximum stays there. An empty slot is no answer: its vote is none (the blank
// text of another slot would take it).
void AddVote(std::uint8_t answer);

enum class VoteStore {
  kStored,        // the vote is in VRAAG.DAT (and the voter in VRAAG.VOT)
  kNotStored,     // logged; nothing changed; Poll shows VRAAG.DAT as it is
  kVotedAlready,  // the voter is in VRAAG.VOT already (a call on another node meanwhile)
  kEndRun,        // not stored, logged, and the run is to end: "Cannot delete VRAAG.$$$" (a
                  // read-only VRAAG.$$$), or "ERROR: Cannot read VRAAG.DAT" (it is gone)
};

// Stores the noted vote in HomeDir + "VRAAG.DAT" as described above, and for a voter (null:
// a RemoteAccess caller, whose user flag is the mark) in HomeDir + "VRAAG.VOT", and leaves in
// Poll the poll as it is in the file (with the other nodes' votes). Without a noted vote the
// file is rewritten as it is now. May end the program while it waits for the lock.
VoteStore WritePoll(const Voter* voter = nullptr);

// A new poll, for the sysop: under the poll lock, as WritePoll writes, every count of the
// answers read from VRAAG.DAT becomes 0 (every other byte of the file stays; the file before
// is kept as VRAAG.$$$) and an existing voter file is replaced by one without voters for the
// question. A node voting meanwhile waits for the lock and adds its vote to the new poll, so
// no vote is lost. Leaves the new poll in Poll and the poll it replaced in *before (empty
// when none was read). May end the program while it waits for the lock.
VoteStore StartNewPoll(PollData* before);

// Back to a fresh program: empty poll, no vote noted, HomeDir empty.
void ResetPoll();
