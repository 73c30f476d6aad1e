// The poll's own voter file VRAAG.VOT beside VRAAG.DAT: who has voted on the question, kept
// for callers who came without a RemoteAccess user record (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF
// alone). For them the user flag that marks a RemoteAccess caller as having voted goes back
// nowhere. On the RemoteAccess path the flag stays the mark and the file gets no voters.
//
// A voter is one caller, whichever drop file they came with (a BBS may start the door through
// DOOR32.SYS, DOOR.SYS and DORINFO1.DEF entries, each naming the caller differently): the
// user record number (EXITINFO.BBS offset 1299) when it is above 0, compared on the number
// alone; the names only where a number is missing on either side (DORINFO gives none, an old
// file may hold 0): the caller's name (offset 241) and alias (offset 507) against the
// voter's, any of the one equal to any of the other, compared without blanks around them and
// without regard to case (code page 437 upper case); callers with neither a number nor a
// name are one voter. The list belongs to the question: it holds the
// question lines of VRAAG.DAT it was written for, and when VRAAG.DAT's question lines differ (the
// sysop put a new question) the list counts as empty and the next vote starts it afresh.
//
// Format (a DOS text file read like VRAAG.DAT, at most kVoterFileLimit bytes; other lines
// are ignored):
//   ? text               the question lines, as the poll writes them into VRAAG.DAT
//   @ 0123456789ABCDEF   the poll as it was before the last voter's vote: the 64-bit FNV-1a
//                        digest of the text the poll writes for it (PollFileText), in hex
//   = 17 John Doe        a voter: user record number, one space, name; in the order of
//                        their votes, the last voter last
//   + JD                 the alias of the voter on the line before, where it is not the name
//                        (files written before aliases were kept have none: still valid)
// In a name, CR, LF and Ctrl-Z, which would end its line or the file, are written as "?".
//
// The voter file and VRAAG.DAT are written under the poll lock, so that no kill, full disk
// or other node ever leaves a vote without its voter or a voter without the vote:
//   1. VRAAG.DAT as it is now is copied to VRAAG.$B$ and read from there: the poll before.
//      The voter file is read for it (below); a caller found there is not counted again.
//   2. VRAAG.$N$ gets the poll with the vote, VRAAG.$V$ the voter file with the voters who
//      count, the caller last and the digest of the poll before. Both are flushed.
//   3. VRAAG.$B$ replaces VRAAG.$$$, VRAAG.$V$ replaces VRAAG.VOT, VRAAG.$N$ replaces
//      VRAAG.DAT, in this order, each in one atomic step.
// A reader counts every voter in the file but the last one while VRAAG.DAT still reads as the
// poll before (its digest is the "@" line's): then the last replace has not happened, the
// vote is not in VRAAG.DAT, and the voter does not count either. So, at every moment:
//   - before VRAAG.VOT is replaced: the old voter file and the old VRAAG.DAT, which agree (as
//     the last write left them): neither the vote nor the voter;
//   - between the two replaces: the new voter file names the caller last, but VRAAG.DAT is
//     still the poll before, so the caller does not count: neither;
//   - once VRAAG.DAT is replaced: it differs from the poll before by the vote, so the caller
//     counts: both.
// A write that fails at any step replaces nothing after it, which leaves one of these states.
// The next writer after a kill between the two replaces leaves that last voter out of the
// file it writes (whose "@" line then names its own poll before). Every writer of VRAAG.DAT
// that finds such a voter does the same before it replaces VRAAG.DAT, also on the
// RemoteAccess path (writing the file without an "@" line: every voter in it counts), since
// its vote would make VRAAG.DAT differ from the poll before and so count a voter whose vote
// was never stored.
// Left as they are: a sysop who edits VRAAG.DAT by hand makes it differ from the poll before,
// so the last voter counts, as one whose vote was stored before the edit. A vote for an
// answer already at the 32-bit maximum changes nothing in VRAAG.DAT; its voter does not count
// and may vote again, which changes nothing either.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/short_text.h"
#include "poll/poll_form.h"

constexpr std::uint64_t kVoterFileLimit = 4 << 20;

struct Voter {
  Voter() = default;
  Voter(std::uint16_t record_number, BasicShortText<35> voter_name,
        BasicShortText<35> voter_alias = {})
      : number(record_number), name(voter_name), alias(voter_alias) {}
  std::uint16_t number = 0;  // the user record number, 0 for none
  BasicShortText<35> name;
  BasicShortText<35> alias;  // empty, or the same as the name, for none
};

// The caller of this run as a voter, from the caller record.
Voter CallerVoter();

struct Voters {
  std::vector<Voter> counted;  // those who count, in the order of their votes
  // The file named a last voter whose vote never reached VRAAG.DAT; counted leaves them out.
  bool left_out = false;
};

enum class VoterFileRead { kRead, kMissing, kCannotOpen, kTooLarge };
// Reads the voter file at path for the poll that VRAAG.DAT holds now (poll_now): the voters
// who count, as described above. A read error after the open is a runtime error.
VoterFileRead ReadVoters(const ShortText& path, const PollData& poll_now, CallWatching watching,
                         Voters* voters);

bool HasVoted(const Voters& voters, const Voter& voter);
// The same caller, as above.
bool SameVoter(const Voter& a, const Voter& b);

// The voter file for the poll before a write: the voters who count, then newest (when there
// is one) with the "@" line of poll_before.
std::string VoterFileText(const PollData& poll_before, const Voters& voters, const Voter* newest);
