/*
 * Turns the text of the voter file into the list of voters who count, compares callers with that
 * list, and builds the text of the next file. ReadVoters takes the poll as stored now and decides
 * from its question and digest who counts; HasVoted searches the result, and VoterFileText writes
 * it out again with the newest voter at the end. Names pass through StoredName when read, written
 * and compared, so that a stored name still matches its caller.
 */
#include "poll/voter_file.h"

#include "base/runtime.h"
#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "poll/poll_generation.h"
#include "util/files.h"
#include "util/text.h"

namespace {

constexpr char kQuestionMarker = '?';
constexpr char kDigestMarker = '@';
constexpr char kVoterMarker = '=';
constexpr char kAliasMarker = '+';

// Takes the digest's eight bytes from the highest down, which gives 16 hex digits. ReadVoters
// compares this text as it stands, so a change in its form would make the digests in existing
// files stop matching.
ShortText DigestText(const PollData& poll) {
  const std::uint64_t digest = ContentDigest(PollFileText(poll));
  ShortText text;
  for (int shift = 56; shift >= 0; shift -= 8) {
    text += HexByte(static_cast<std::uint8_t>(digest >> shift));
  }
  return text;
}

// A name as the file keeps it: at most 35 characters, without blanks around it (also where
// the 35 end it, so that a name read back is the name written), and without the bytes that
// would end its line or the file.
BasicShortText<35> StoredName(const ShortText& name) {
  ShortText stored = Trim(name);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '\r' || stored[i] == '\n' || stored[i] == 26) stored[i] = '?';
  }
  return BasicShortText<35>(TrimRight(stored.Sub(0, BasicShortText<35>::kCapacity)));
}

// The names a voter goes by, as compared: upper case, without blanks around them.
std::vector<ShortText> NamesOf(const Voter& voter) {
  // Empty names are left out; otherwise two voters without an alias would match on the empty one.
  std::vector<ShortText> names;
  for (const BasicShortText<35>* name : {&voter.name, &voter.alias}) {
    ShortText compared = UpperText(StoredName(*name));
    if (!compared.empty()) names.push_back(compared);
  }
  return names;
}

bool IsAliasOfItsOwn(const Voter& voter) {
  return !StoredName(voter.alias).empty() &&
         UpperText(StoredName(voter.alias)) != UpperText(StoredName(voter.name));
}

// "= number name": false when the number is no 16-bit record number.
bool ParseVoter(ShortText line, Voter* voter) {
  ShortText number = NextWord(line, false);
  // At most five digits keep the value within 99999, so it fits before the range check: 65535
  // passes, 65536 does not. Nothing is stored in voter until the number is accepted.
  if (number.empty() || number.size() > 5) return false;
  for (std::size_t i = 0; i < number.size(); ++i) {
    if (number[i] < '0' || number[i] > '9') return false;
  }
  const std::int32_t value = TextValue(number);
  if (value > 0xFFFF) return false;
  voter->number = static_cast<std::uint16_t>(value);
  voter->name = StoredName(line);
  return true;
}

bool SameQuestion(const std::vector<ShortText>& lines, const PollData& poll) {
  if (lines.size() != poll.question_slots) return false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != poll.questions[i]) return false;
  }
  return true;
}

}  // namespace

Voter CallerVoter() {
  Voter voter;
  voter.number = ExitInfoRecord.Word(exitinfo::kUserRecordNumber);
  voter.name = ExitInfoRecord.Text(exitinfo::kName);
  voter.alias = ExitInfoRecord.Text(exitinfo::kHandle);
  return voter;
}

bool SameVoter(const Voter& a, const Voter& b) {
  // With two numbers the names are not looked at: 17 and 18 are two voters even if both are John
  // Doe, while 0 and 17 go on to the names.
  if (a.number != 0 && b.number != 0) return a.number == b.number;
  const std::vector<ShortText> names = NamesOf(a);
  const std::vector<ShortText> other_names = NamesOf(b);
  // Callers with neither a number nor a name are one voter, so that none of them votes twice.
  if (names.empty() && other_names.empty()) return a.number == b.number;
  for (const ShortText& one : names) {
    for (const ShortText& other : other_names) {
      if (one == other) return true;
    }
  }
  return false;
}

// Collects question, digest and voters in one pass and judges them only afterwards, since both
// checks need the complete lists. The result is cleared first, so every return but the last leaves
// it empty.
VoterFileRead ReadVoters(const ShortText& path, const PollData& poll_now, CallWatching watching,
                         Voters* voters) {
  *voters = Voters{};
  dos::TextFile file;
  dos::Error error = file.OpenRead(path);
  if (error == dos::kFileNotFound) return VoterFileRead::kMissing;
  if (error != dos::kOk) return VoterFileRead::kCannotOpen;
  bool too_large = false;
  // The watch reports through too_large during the reads, so the flag is tested after the loop,
  // and a list cut short is dropped.
  file.SetReadWatch(BoundedReadWatch(kVoterFileLimit, watching, &too_large));
  std::vector<ShortText> question;
  ShortText digest;
  std::vector<Voter> named;
  ShortText line;
  while (!file.Eof()) {
    error = file.ReadLine(&line, kPollLineLength);
    if (error != dos::kOk) runtime::RunError(error);
    // The length test guards line[1]. A line such as "=1 Tight" has no blank after its marker and
    // is skipped.
    if (line.size() < 2 || line[1] != ' ') continue;
    const std::uint8_t marker = line[0];
    line.Erase(0, 2);
    Voter voter;
    if (marker == kQuestionMarker && question.size() < kPollSlots) {
      question.push_back(line);
    } else if (marker == kDigestMarker) {
      digest = line;
    } else if (marker == kVoterMarker && ParseVoter(line, &voter)) {
      named.push_back(voter);
    } else if (marker == kAliasMarker && !named.empty()) {
      named.back().alias = StoredName(line);
    }
  }
  file.Close();
  if (too_large) return VoterFileRead::kTooLarge;
  // A list of another question counts as empty.
  if (!SameQuestion(question, poll_now)) return VoterFileRead::kRead;
  // An equal digest means the last vote never reached the stored poll: with voters 17 and 23, only
  // 17 counts. Without a digest line everyone counts.
  if (!named.empty() && !digest.empty() && digest == DigestText(poll_now)) {
    named.pop_back();
    voters->left_out = true;
  }
  voters->counted = std::move(named);
  return VoterFileRead::kRead;
}

bool HasVoted(const Voters& voters, const Voter& voter) {
  for (const Voter& counted : voters.counted) {
    if (SameVoter(counted, voter)) return true;
  }
  return false;
}

// poll_before must be the poll without the newest vote. With the digest of the poll after it,
// ReadVoters would leave out a voter whose vote was stored.
std::string VoterFileText(const PollData& poll_before, const Voters& voters, const Voter* newest) {
  std::string text;
  auto put = [&text](char marker, const ShortText& rest) {
    text += marker;
    text += ' ';
    // Leaves room for the marker and blank, so the line stays within the length ReadVoters reads.
    std::string_view kept = rest.view().substr(0, kPollLineLength - 2);
    text += kept;
    text += "\r\n";
  };
  for (std::size_t i = 0; i < poll_before.question_slots; ++i) {
    put(kQuestionMarker, poll_before.questions[i]);
  }
  if (newest != nullptr) put(kDigestMarker, DigestText(poll_before));
  auto put_voter = [&put](const Voter& voter) {
    put(kVoterMarker, NumberText(voter.number) + " " + StoredName(voter.name));
    // The alias must follow its own voter directly, because ReadVoters gives it to the last voter
    // read.
    if (IsAliasOfItsOwn(voter)) put(kAliasMarker, StoredName(voter.alias));
  };
  for (const Voter& voter : voters.counted) put_voter(voter);
  // The newest goes last, as that is the one entry ReadVoters drops when the digest matches.
  if (newest != nullptr) put_voter(*newest);
  return text;
}
