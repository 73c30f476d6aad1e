// The sysop's commands that run no door and take no call: vorlap --init, --results and
// --reset. Each answers with what goes to standard output, what goes to standard error (one
// "vorlap: ..." line per failure) and the exit code: 0 when done, 1 when not.
//
//   --init DIR   makes DIR (and its parents) when it is missing and writes the sample
//                VRAAG.DAT and the complete English VORLAP.STR into it, mode 0644 whatever
//                the umask. A file of either name that is there already is the sysop's and
//                stays as it is (said on standard output). Then it names the one line to add
//                to the BBS: the door's command line with --home DIR.
//   --results    the poll in HomeDir's VRAAG.DAT as it is now: the question lines shown, each
//                answer shown with its number, count, share of all votes and a bar, then the
//                number of voters (every voter has one vote: the sum of the counts shown). On
//                a UTF-8 terminal the texts are UTF-8 and the bars box characters; otherwise
//                the texts are ASCII (another character as "?") and the bars "#".
//   --results --json   the same as one JSON object (UTF-8), for a BBS's web page:
//                {"question": [lines], "answers": [{"number": 0, "text": "...", "votes": 3,
//                 "percent": 30.0}, ...], "voters": 10}
//   --reset      StartNewPoll (poll/poll_file.h) in HomeDir, logged in HomeDir's VORLAP.LOG;
//                a write that fails says why on standard error and in that log.
#pragma once

#include <string>

#include "poll/poll_form.h"

struct CommandAnswer {
  std::string out;
  std::string err;
  int exit_code = 0;
};

// The sample files that --init writes (packaging/VRAAG.DAT and packaging/VORLAP.STR).
std::string_view SampleQuestionFile();
std::string_view SampleTextFile();

// dir: a host path, as the sysop gave it.
CommandAnswer InitHome(const std::string& dir);

// The results of the poll, as text for a terminal (utf8: one that speaks UTF-8) or as JSON.
std::string ResultsText(const PollData& poll, bool utf8);
std::string ResultsJson(const PollData& poll);

// Reads HomeDir + "VRAAG.DAT" and answers with ResultsText or ResultsJson; home: the home on
// the host, for the messages.
CommandAnswer ShowPollResults(const std::string& home, bool json, bool utf8);

// Starts a new poll in HomeDir. May end the program while it waits for the poll lock.
CommandAnswer ResetPollCommand();

// Whether the locale the environment names (LC_ALL, else LC_CTYPE, else LANG) is UTF-8.
bool LocaleIsUtf8();
