// The poll program: one run serves one caller and takes one vote. The BBS starts it with the
// name of a user flag (A3: a letter A to D and a digit 1 to 8); it opens the door run, shows
// the question and the numbered answers, takes the caller's choice as one key, counts the
// vote, stores the question file, toggles the flag in the caller record (so the BBS can keep
// the caller from voting again), shows the results and waits for Enter.
//
// The vote and its mark go together: the flag is toggled only once the vote is stored. A vote
// that cannot be stored leaves the flag as it was; the results then show the question file as
// it is, with VoteNotSaved below them (the log says why). A caller who came without a
// RemoteAccess user record (door/records/drop_file_kind.h) is marked in the poll's own voter file
// (poll/voter_file.h) instead: one who is there already sees the results with VotedAlready
// below them, then the Enter prompt, and votes no more.
//
// Everything it shows goes to std::cout: the local screen before the door run is open, both
// screens (DoorOutput, with its backquote display codes) afterwards.
//
// Screen texts: nine texts in code page 437 with built-in defaults, which the optional file
// VORLAP.STR in the home directory replaces line by line (line k replaces text k; up to nine
// lines, each read up to 255 characters, the rest of a longer line skipped; an empty line
// makes its text empty; a shorter file replaces only the first texts). Lines 7 and 8 are the
// two texts about a vote that was not taken; a file of six lines keeps their defaults. Line 9
// is the one line a caller gets when the door cannot serve the call (no home, a question file
// that cannot be read: door/records/call_refusal.h), "The poll is not available right now."
// A UTF-8 file is read as code page 437, as the question file is (poll/poll_form.h).
#pragma once

#include <cstdint>

#include "base/short_text.h"

// The flag argument: its first two characters, the first upper-cased (code page 437).
extern BasicShortText<2> FlagText;

// The screen texts, in the order of VORLAP.STR's lines.
extern ShortText ResultsTitle;    // 1: first line of the results list
extern ShortText NodeActivity;    // 2: activity text of the node (never shown on screen)
extern ShortText ScreenTitle;     // 3: top of the question screen
extern ShortText AnswerLabel;     // 4: the answer prompt
extern ShortText ThanksTitle;     // 5: first line of the results screen
extern ShortText ContinuePrompt;  // 6: last prompt before the door ends
extern ShortText VoteNotSaved;    // 7: below the results when the vote could not be stored
extern ShortText VotedAlready;    // 8: below the results for a caller who has voted before
extern ShortText NotAvailable;    // 9: the one line when the door cannot serve the call

// The digits of the answers shown ("0" for one answer, up to "0123456789").
extern BasicShortText<10> AllowedKeys;
// The number of the last answer shown (answers are numbered from 0).
extern std::uint16_t LastAnswerNumber;

// The main program: every step of the run in its fixed order, from the banner to the end of
// the program (exit code 0 on every way out). Never returns. argv[1] is the flag.
[[noreturn]] void RunPoll(int argc, const char* const* argv);

// Replaces the screen texts from the override file at path (nothing when it cannot be
// opened).
void ReadTextOverrides(const ShortText& path);

// The question screen (results off) or the results screen (results on), from row 3: the
// question lines or the results heading, the separator, the numbered answers or their counts,
// the separator. Sets AllowedKeys and LastAnswerNumber.
void ShowPollScreen(bool results);

// Back to a fresh program: default screen texts, no flag, no allowed keys.
void ResetPollProgram();
