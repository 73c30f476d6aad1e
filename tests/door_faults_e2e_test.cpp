// The vorlap program under the faults a BBS machine meets, run as a BBS runs it (a BBS
// directory from the stand-in, the door started in the node's directory with flag A3, the
// caller on a socket as COM1): the door killed at any moment of a vote, the caller dropping
// at every place where the door waits, a full disk and a read-only poll directory. Whatever
// happens, VRAAG.DAT is a whole poll, and every way out that the door itself takes hands the
// caller record back and ends with exit code 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "door/records/exit_info.h"
#include "door/records/records.h"
#include "door/testing/door_fixture.h"
#include "platform/dos/dos.h"
#include "tests/bbs_standin.h"
#include "tests/door_process.h"
#include "tests/screen_text.h"

namespace {

using door_process::DoorOptions;
using door_process::DoorProcess;
using screen_text::Screen;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kFlagA3 = 0x04;

// The votes of Tea, Coffee and Neither when the text is a whole poll of the test's question
// in the poll's own form; nothing otherwise.
std::optional<std::array<long, 3>> PollCounts(const std::string& file) {
  static const std::regex kForm(
      "\\? Tea or coffee\\?\r\n\r\n! ([0-9]+) Tea\r\n! ([0-9]+) Coffee\r\n! ([0-9]+) "
      "Neither\r\n");
  std::smatch m;
  if (!std::regex_match(file, m, kForm)) return std::nullopt;
  return std::array<long, 3>{std::stol(m[1]), std::stol(m[2]), std::stol(m[3])};
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

class DoorFaults : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    dos::ReloadDriveMappings();
    settings_ = NodeSettings("BBS");
  }

  // A single-line BBS under root (C:\<root>\RA, the poll in C:\<root>\POLL) with a remote
  // caller on COM1.
  bbs_standin::BbsSettings NodeSettings(const std::string& root) const {
    bbs_standin::BbsSettings s;
    s.system_dir = HostFile(root + "/RA");
    s.poll_dir = HostFile(root + "/POLL");
    s.speed = 38400;
    s.com_port = 1;
    s.questions = {"Tea or coffee?"};
    s.answers = {{3, "Tea"}, {5, "Coffee"}, {0, "Neither"}};
    return s;
  }

  DoorOptions Options(const std::string& root, const bbs_standin::BbsSettings& s) const {
    DoorOptions o;
    o.program = std::string(VORLAP_BIN_DIR) + "/vorlap";
    o.directory = bbs_standin::DropDir(s);
    o.arguments = {"A3"};
    o.environment = {"DOS_DRIVE_C=" + temp_dir_, "RA=C:\\" + root + "\\RA",
                     "VORLAP=C:\\" + root + "\\POLL", "TERM=xterm"};
    return o;
  }

  std::string Read(const std::string& root, const std::string& name) const {
    return ReadFile(root + "/" + name);
  }

  bbs_standin::BbsSettings settings_;
};

// ---------------------------------------------------------------------------------------
// The door killed at a random moment of a vote.

// Where a run is killed. Each kind is aimed at what can be seen of the run (what the caller
// has been sent, the files that the write opens), so that what a kind must leave behind does
// not depend on how fast the machine or its disk is:
enum class KillKind {
  kBeforeTheVote,  // no answer is typed; killed at a random moment up to the answer prompt
  kAnywhere,       // the answer typed ahead; killed at a random moment of an undisturbed vote
  kInTheWrite,     // held at a chosen open of a scratch file by the write, and killed there
  kAfterTheVote,   // killed at the Enter prompt, which follows the stored vote
};

// The opens of the write's scratch files at which a kInTheWrite run is killed: VRAAG.$B$ as it
// is created, read back and flushed before it replaces VRAAG.$$$; VRAAG.$N$ as it is created
// and flushed before it replaces VRAAG.DAT (VRAAG.$$$ replaced already).
struct AimedOpen {
  const char* name;
  int ordinal;  // the how-manieth open of that name in the run
};
constexpr AimedOpen kAimedOpens[] = {
    {"VRAAG.$B$", 1}, {"VRAAG.$B$", 2}, {"VRAAG.$B$", 3}, {"VRAAG.$N$", 1}, {"VRAAG.$N$", 2}};

// Holds every process that opens a file in a marked directory inside that open until the test
// answers (fanotify permission events; root only). A process held there is killed where it
// stands, as exactly as a kill can be aimed. The test itself must open nothing in a marked
// directory: it would wait for its own answer.
class OpenGate {
 public:
  struct Open {
    pid_t pid;
    std::string name;  // the file's name in its directory
    int event_fd;
  };
  OpenGate()
      : fd_(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK,
                          O_RDONLY | O_CLOEXEC | O_LARGEFILE)) {}
  ~OpenGate() {
    if (fd_ >= 0) close(fd_);
  }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;

  int fd() const { return fd_; }
  bool Mark(const std::string& dir) {
    return fd_ >= 0 && fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD,
                                     AT_FDCWD, dir.c_str()) == 0;
  }
  void Unmark(const std::string& dir) {
    fanotify_mark(fd_, FAN_MARK_REMOVE, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, dir.c_str());
  }
  // The opens held now.
  std::vector<Open> Take() {
    std::vector<Open> opens;
    if (fd_ < 0) return opens;
    alignas(fanotify_event_metadata) char buffer[4096];
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got <= 0) return opens;
    auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
    for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
      if (event->fd < 0) continue;
      char path[4096];
      const std::string link = "/proc/self/fd/" + std::to_string(event->fd);
      const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
      std::string name = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "";
      name = name.substr(name.rfind('/') + 1);
      opens.push_back({event->pid, name, event->fd});
    }
    return opens;
  }
  // Lets the open go on (or be answered for a process that was killed meanwhile).
  void Allow(const Open& open) {
    const fanotify_response response{open.event_fd, FAN_ALLOW};
    [[maybe_unused]] ssize_t put = write(fd_, &response, sizeof response);
    close(open.event_fd);
  }

 private:
  int fd_;
};

// One BBS of its own on which votes are made and killed one after the other, while the other
// BBSes do the same at the same time.
struct KillSlot {
  std::string root;
  bbs_standin::BbsSettings settings;
  std::unique_ptr<DoorProcess> door;
  KillKind kind = KillKind::kBeforeTheVote;
  Clock::time_point kill_at;   // kBeforeTheVote, kAnywhere
  std::string kill_when_sent;  // kBeforeTheVote, kAfterTheVote: once the caller has it
  AimedOpen aim{};             // kInTheWrite
  int aimed_opens = 0;         // the opens of aim.name so far in this run
  int runs = 0;
  std::string poll;     // VRAAG.DAT after the previous run
  std::string backup;   // VRAAG.$$$ after the previous run ("" when there was none)
  std::string scratch;  // which scratch files the previous runs left (ScratchFiles)
};

// How a killed vote left the poll.
enum class KillOutcome { kBeforeVote, kInsideWrite, kStored };

// The scratch files in a poll directory as they are now: for each, its inode and change
// time, which a new file of the same name never shares with the one it replaced.
std::string ScratchFiles(const std::string& poll_dir) {
  std::string files;
  for (const char* name : {"VRAAG.$B$", "VRAAG.$N$"}) {
    struct stat entry;
    if (lstat((poll_dir + "/" + name).c_str(), &entry) != 0) {
      files += "-;";
      continue;
    }
    files += std::to_string(entry.st_ino) + ":" + std::to_string(entry.st_ctim.tv_sec) + "." +
             std::to_string(entry.st_ctim.tv_nsec) + ";";
  }
  return files;
}

// How long one undisturbed vote takes, from the start of the process to its end (0: it did
// not end with exit code 0): the span over which kAnywhere kills are spread.
std::chrono::microseconds MeasureVote(const DoorOptions& options) {
  const Clock::time_point start = Clock::now();
  DoorProcess door(options);
  if (door.Finish() != 0) return std::chrono::microseconds(0);
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

TEST_F(DoorFaults, KilledAtAnyMomentOfAVoteTheQuestionFileIsWhole) {
  const std::string poll_file = "POLL/VRAAG.DAT";
  const std::string answer_keys = "1\r";  // Coffee, then Enter at the results

  bbs_standin::WriteBbs(settings_);
  DoorOptions options = Options("BBS", settings_);
  options.caller_keys = answer_keys;
  const std::chrono::microseconds vote_length = MeasureVote(options);
  ASSERT_GT(vote_length.count(), 0);
  ASSERT_EQ(PollCounts(Read("BBS", poll_file)), (std::array<long, 3>{3, 6, 0}));
  std::printf("undisturbed vote: %lld us\n", static_cast<long long>(vote_length.count()));

  std::mt19937 random(20261223);
  std::uniform_int_distribution<long> anywhere(0, vote_length.count());
  std::uniform_int_distribution<std::size_t> aimed(0, std::size(kAimedOpens) - 1);
  OpenGate gate;
  // Without the right to hold opens (not root), kills in the write are aimed by the files
  // they create appearing (inotify), which a fast disk may outrun: counted, not required.
  const bool held_opens = gate.Mark(temp_dir_);
  if (held_opens) gate.Unmark(temp_dir_);
  const int appeared = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(appeared, 0);

  // 200 kills, the four kinds in turn, on as many BBSes at once as leaves the machine half
  // idle.
  constexpr int kKills = 200;
  const int kSlots = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 2, 10);
  std::vector<KillSlot> slots(kSlots);
  std::vector<int> watches(kSlots);
  for (int i = 0; i < kSlots; ++i) {
    KillSlot& slot = slots[i];
    slot.root = "KILL" + std::to_string(i);
    slot.settings = NodeSettings(slot.root);
    bbs_standin::WriteBbs(slot.settings);
    slot.poll = Read(slot.root, poll_file);
    slot.scratch = ScratchFiles(slot.settings.poll_dir);
    watches[i] = inotify_add_watch(appeared, slot.settings.poll_dir.c_str(), IN_CREATE);
    ASSERT_GE(watches[i], 0);
  }
  std::array<int, 3> outcomes{};
  int started = 0;
  auto start_run = [&](KillSlot& slot) {
    static constexpr KillKind kKinds[] = {KillKind::kBeforeTheVote, KillKind::kAnywhere,
                                          KillKind::kInTheWrite, KillKind::kAfterTheVote};
    slot.kind = kKinds[started++ % 4];
    DoorOptions run = Options(slot.root, slot.settings);
    slot.kill_at = Clock::time_point::max();
    slot.kill_when_sent.clear();
    switch (slot.kind) {
      case KillKind::kBeforeTheVote:
        slot.kill_at = Clock::now() + std::chrono::microseconds(anywhere(random));
        slot.kill_when_sent = "]: ";
        break;
      case KillKind::kAnywhere:
        run.caller_keys = answer_keys;
        slot.kill_at = Clock::now() + std::chrono::microseconds(anywhere(random));
        break;
      case KillKind::kInTheWrite:
        run.caller_keys = answer_keys;
        slot.aim = kAimedOpens[aimed(random)];
        slot.aimed_opens = 0;
        if (held_opens) {
          ASSERT_TRUE(gate.Mark(slot.settings.poll_dir));
        }
        break;
      case KillKind::kAfterTheVote:
        run.caller_keys = "1";
        slot.kill_when_sent = "om door te gaan: ";
        break;
    }
    slot.door = std::make_unique<DoorProcess>(run);
  };
  // After each run: VRAAG.DAT is the old or the new whole file, VRAAG.$$$ a whole file that
  // held the poll at some time; what the run's kind must leave, it left.
  auto check_run = [&](KillSlot& slot) {
    SCOPED_TRACE(slot.root + " run " + std::to_string(slot.runs));
    const std::string poll = Read(slot.root, poll_file);
    const auto counts = PollCounts(poll);
    ASSERT_TRUE(counts.has_value()) << "VRAAG.DAT not whole: [" << poll << "]";
    auto voted = PollCounts(slot.poll).value();
    const auto before = voted;
    ++voted[1];
    ASSERT_TRUE(*counts == before || *counts == voted) << poll << " after " << slot.poll;
    if (*counts == before) {
      EXPECT_EQ(poll, slot.poll);
    }
    std::string backup;
    if (FileThere(slot.root + "/POLL/VRAAG.$$$")) {
      backup = Read(slot.root, "POLL/VRAAG.$$$");
      EXPECT_TRUE(PollCounts(backup).has_value()) << "VRAAG.$$$ not whole: [" << backup << "]";
      EXPECT_TRUE(backup == slot.backup || backup == slot.poll) << backup;
    }
    // Scratch files that this run made or removed: it was inside the write (a kill there
    // may leave them for the next run to clear away).
    const std::string scratch = ScratchFiles(slot.settings.poll_dir);
    KillOutcome outcome = KillOutcome::kBeforeVote;
    if (*counts == voted) {
      outcome = KillOutcome::kStored;
    } else if (scratch != slot.scratch || backup != slot.backup) {
      outcome = KillOutcome::kInsideWrite;
    }
    ++outcomes[static_cast<std::size_t>(outcome)];
    if (slot.kind == KillKind::kBeforeTheVote) {
      EXPECT_EQ(outcome, KillOutcome::kBeforeVote) << "no answer was typed";
    }
    if (slot.kind == KillKind::kInTheWrite && held_opens) {
      EXPECT_EQ(outcome, KillOutcome::kInsideWrite) << "held in the write";
    }
    if (slot.kind == KillKind::kAfterTheVote) {
      EXPECT_EQ(outcome, KillOutcome::kStored) << "the Enter prompt follows the stored vote";
    }
    slot.poll = poll;
    slot.backup = backup;
    slot.scratch = scratch;
    // The caller record is whole too: the one the BBS handed over or the door's.
    EXPECT_EQ(ReadFile(slot.root + "/RA/EXITINFO.BBS").size(), exitinfo::kSize);
  };
  auto slot_of = [&](auto matches) -> KillSlot* {
    for (KillSlot& slot : slots) {
      if (slot.door && slot.kind == KillKind::kInTheWrite && matches(slot)) return &slot;
    }
    return nullptr;
  };

  for (KillSlot& slot : slots) start_run(slot);
  for (;;) {
    bool running = false;
    Clock::time_point next_kill = Clock::time_point::max();
    std::vector<pollfd> fds = {{appeared, POLLIN, 0}, {gate.fd(), POLLIN, 0}};
    for (KillSlot& slot : slots) {
      if (!slot.door) continue;
      running = true;
      next_kill = std::min(next_kill, slot.kill_at);
      for (int fd : slot.door->WatchedDescriptors()) fds.push_back({fd, POLLIN, 0});
    }
    if (!running) break;
    auto wait = std::clamp(next_kill - Clock::now(), Clock::duration::zero(),
                           Clock::duration(door_process::kPatience));
    timespec timeout{
        static_cast<time_t>(wait / std::chrono::seconds(1)),
        static_cast<long>((wait % std::chrono::seconds(1)) / std::chrono::nanoseconds(1))};
    ppoll(fds.data(), fds.size(), &timeout, nullptr);
    for (const OpenGate::Open& open : gate.Take()) {
      KillSlot* slot = slot_of([&](const KillSlot& s) { return s.door->pid() == open.pid; });
      if (slot != nullptr && open.name == slot->aim.name &&
          ++slot->aimed_opens == slot->aim.ordinal) {
        slot->door->Kill();
      }
      gate.Allow(open);
    }
    alignas(inotify_event) char created[4096];
    for (ssize_t got = read(appeared, created, sizeof created), at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(created + at);
      const int index =
          static_cast<int>(std::find(watches.begin(), watches.end(), event->wd) - watches.begin());
      KillSlot* slot = index < kSlots ? &slots[index] : nullptr;
      if (!held_opens && slot != nullptr && slot->door && slot->kind == KillKind::kInTheWrite &&
          event->len > 0 && std::string(event->name) == slot->aim.name) {
        slot->door->Kill();
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    for (KillSlot& slot : slots) {
      if (!slot.door) continue;
      slot.door->Pump(0);
      const bool sent = !slot.kill_when_sent.empty() &&
                        slot.door->to_caller().find(slot.kill_when_sent) != std::string::npos;
      if (sent || Clock::now() >= slot.kill_at) slot.door->Kill();
      if (!slot.door->ended()) continue;
      // Killed (-1), or a vote that ran to its end before the kill came.
      const int code = slot.door->Finish();
      EXPECT_TRUE(code == -1 || code == 0) << code;
      slot.door.reset();
      // The test reads the directory now: it must hold no opens there.
      if (slot.kind == KillKind::kInTheWrite && held_opens) gate.Unmark(slot.settings.poll_dir);
      ++slot.runs;
      check_run(slot);
      if (HasFatalFailure()) return;
      if (started < kKills) start_run(slot);
    }
  }
  close(appeared);
  std::printf("%d kills (%s): %d before the vote was stored, %d inside the write, %d after it\n",
              started, held_opens ? "held at opens" : "aimed by inotify", outcomes[0], outcomes[1],
              outcomes[2]);
  EXPECT_GE(outcomes[0], kKills / 4);
  EXPECT_GE(outcomes[2], kKills / 4);
  if (held_opens) {
    EXPECT_GE(outcomes[1], kKills / 4);
  }

  // What the killed doors left behind does not stop the next vote, which cleans up after them.
  for (KillSlot& slot : slots) {
    SCOPED_TRACE(slot.root);
    DoorOptions run = Options(slot.root, slot.settings);
    run.caller_keys = answer_keys;
    DoorProcess door(run);
    ASSERT_EQ(door.Finish(), 0);
    auto voted = PollCounts(slot.poll).value();
    ++voted[1];
    EXPECT_EQ(PollCounts(Read(slot.root, poll_file)), voted);
    EXPECT_EQ(Read(slot.root, "POLL/VRAAG.$$$"), slot.poll);
    EXPECT_FALSE(FileThere(slot.root + "/POLL/VRAAG.$B$"));
    EXPECT_FALSE(FileThere(slot.root + "/POLL/VRAAG.$N$"));
  }
}

// ---------------------------------------------------------------------------------------
// The caller dropping while the door waits.

TEST_F(DoorFaults, CallerDroppingAtEveryWaitIsCarrierLossAndTheRecordGoesBack) {
  struct Case {
    const char* where{};
    std::string question{};               // the poll's question line
    bool terminal = false;                // the sysop's terminal is there
    std::string prompt = "]: ";           // what the caller has been sent before keys are typed
    bool caller_reads = true;             // false: the caller never reads, the line fills up
    bool stop_reading_at_prompt = false;  // the caller reads nothing after the prompt
    bool drop_when_blocked = false;       // ... and drops once the door sleeps (on the full line)
    std::string remote_keys{};            // typed by the caller at the prompt
    std::string local_keys{};             // typed by the sysop at the prompt
    // The wait: what the caller has been sent after the prompt when it drops ...
    std::string caller_sees{};
    std::string screen_shows{};  // ... and what the local screen shows
    std::string never_shown{};   // what the door never came to show on either screen
    std::vector<int> votes{};    // counted in VRAAG.DAT
    std::uint8_t flags = 0;      // flag set A written back
    // The drop races with the answer: either no vote, or the vote counted and the flag
    // flipped (the vote and flags above), never one without the other.
    bool vote_may_count = false;
  };
  const std::string more = "Continue? [Yes/no/=]";
  const Case cases[] = {
      {.where = "the answer prompt", .question = "Tea or coffee?"},
      {.where = "the Enter prompt after the results",
       .question = "Tea or coffee?",
       .remote_keys = "1",
       .caller_sees = "om door te gaan: ",
       .votes = {0, 1, 0},
       .flags = kFlagA3},
      {.where = "the answer prompt, the caller typing the answer as it drops",
       .question = "Tea or coffee?",
       .remote_keys = "1",
       .votes = {0, 1, 0},
       .flags = kFlagA3,
       .vote_may_count = true},
      {.where = "a wait for Enter in the question text",
       .question = "Tea or\x01 coffee?",
       .terminal = true,
       .prompt = "Tea or",
       .never_shown = "Uw antwoord"},
      {.where = "the more prompt of a display file named in the question text",
       .question = "Tea or coffee?\x0B!MORE.TXT|",
       .terminal = true,
       .prompt = more,
       .never_shown = "Uw antwoord"},
      {.where = "the wait for the line to take what was sent, before a display file",
       .question = "Tea or coffee?\x0B!MORE.TXT|",
       .terminal = true,
       .prompt = "",
       .caller_reads = false,
       .drop_when_blocked = true,
       .screen_shows = "Tea or coffee?",
       .never_shown = "Uw antwoord"},
      {.where = "a full line: the caller stops reading a long display file",
       .question = "Tea or coffee?\x0B!LONG.TXT|",
       .terminal = true,
       .prompt = more,
       .stop_reading_at_prompt = true,
       .drop_when_blocked = true,
       .remote_keys = "=",  // the rest without more prompts
       .never_shown = "Uw antwoord"},
      {.where = "the more prompt of a display file shown by the sysop's Alt-F1",
       .question = "Tea or coffee?",
       .terminal = true,
       .local_keys = "\x1B[1;3P",
       .caller_sees = more},
      {.where = "the sysop's security prompt (Alt-S), which reads the local keyboard straight",
       .question = "Tea or coffee?",
       .terminal = true,
       .local_keys = "\x1Bs",
       .screen_shows = "Enter new security: 100_"},
  };
  // 30 lines for the more prompt; a megabyte, more than the line and the driver can hold.
  auto lines = [](int n) {
    std::string text;
    for (int line = 1; line <= n; ++line) text += "Line " + std::to_string(line) + "\r\n";
    return text;
  };
  const std::string more_file = lines(30);
  const std::string long_file = lines(90'000);
  std::printf("%zu waits, the caller dropping at each\n", std::size(cases));
  int call = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    settings_.questions = {c.question};
    settings_.sysop_commands[0] = "#MORE.TXT";
    bbs_standin::WriteBbs(settings_);
    const std::string drop_dir = bbs_standin::DropDir(settings_);
    bbs_standin::WriteHostFile(drop_dir + "/MORE.TXT", more_file);
    bbs_standin::WriteHostFile(drop_dir + "/LONG.TXT", long_file);
    const std::string handed_over = ReadFile("BBS/RA/EXITINFO.BBS");
    DoorOptions options = Options("BBS", settings_);
    options.terminal = c.terminal;
    options.caller_reads = c.caller_reads;
    options.line_buffer_bytes = 4096;  // a line that fills up soon when the caller stops
    DoorProcess door(options);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.WaitForCaller(c.prompt)) << door.to_caller();
    if (c.stop_reading_at_prompt) door.StopReadingCaller();
    door.TypeRemote(c.remote_keys);
    door.TypeLocal(c.local_keys);
    ASSERT_TRUE(door.WaitForCaller(c.caller_sees)) << door.to_caller();
    ASSERT_TRUE(door.WaitForScreen(c.screen_shows)) << door.screen();
    if (c.drop_when_blocked) {
      ASSERT_TRUE(door.WaitUntilBlocked());
    }
    door.HangUp();
    ++call;

    // Noticed within moments: far less than the 30 seconds that the wait for output to be
    // sent gives a line that takes nothing.
    EXPECT_EQ(door.Finish(std::chrono::seconds(10)), 0);
    if (!c.never_shown.empty()) {
      EXPECT_EQ(door.to_caller().find(c.never_shown), std::string::npos);
      EXPECT_EQ(door.screen().find(c.never_shown), std::string::npos);
    }
    EXPECT_EQ(Count(ReadFile("BBS/RA/RA.LOG"), "Carrier lost.\r\n"), call)
        << ReadFile("BBS/RA/RA.LOG");
    const std::string record = ReadFile("BBS/RA/EXITINFO.BBS");
    ASSERT_EQ(record.size(), exitinfo::kSize);
    EXPECT_EQ(static_cast<std::uint8_t>(record[exitinfo::kStatusPage]), kStatusOff)
        << "the record is the door's, written back";
    EXPECT_EQ(record.substr(exitinfo::kSecurity, 2), handed_over.substr(exitinfo::kSecurity, 2));
    EXPECT_EQ(record.substr(exitinfo::kName.offset, 36),
              handed_over.substr(exitinfo::kName.offset, 36));
    std::vector<bbs_standin::PollAnswer> answers = settings_.answers;
    for (std::size_t i = 0; i < c.votes.size(); ++i) answers[i].votes += c.votes[i];
    const std::string poll = Read("BBS", "POLL/VRAAG.DAT");
    const auto flags = static_cast<std::uint8_t>(record[exitinfo::kFlags]);
    if (c.vote_may_count && flags == 0) {
      EXPECT_EQ(poll, bbs_standin::BuildPoll(settings_.questions, settings_.answers));
    } else {
      EXPECT_EQ(flags, c.flags);
      EXPECT_EQ(poll, bbs_standin::BuildPoll(settings_.questions, answers));
    }
  }
}

// A caller who stays connected but reads nothing of a long display file: the door waits for
// room on the full line as it waits for keys.
class StalledCaller : public DoorFaults {
 protected:
  void SetUp() override {
    DoorFaults::SetUp();
    std::string long_file;
    for (int line = 1; line <= 90'000; ++line) {
      long_file += "Line " + std::to_string(line) + "\r\n";
    }
    settings_.questions = {"Tea or coffee?\x0B!LONG.TXT|"};
    bbs_standin::WriteBbs(settings_);
    bbs_standin::WriteHostFile(bbs_standin::DropDir(settings_) + "/LONG.TXT", long_file);
    handed_over_ = ReadFile("BBS/RA/EXITINFO.BBS");
  }

  // Starts the door; returns once it sleeps on the full line.
  std::unique_ptr<DoorProcess> StartAndStall() {
    DoorOptions options = Options("BBS", settings_);
    options.line_buffer_bytes = 4096;
    auto door = std::make_unique<DoorProcess>(options);
    EXPECT_TRUE(door->WaitForCaller("Continue? [Yes/no/=]")) << door->to_caller();
    door->StopReadingCaller();
    door->TypeRemote("=");  // the rest without more prompts
    EXPECT_TRUE(door->WaitUntilBlocked());
    return door;
  }

  // The end: what ended the door logged once ("Carrier lost." unless the host asked the door
  // to end, and then not that), the record the door's, written back.
  void ExpectCallerGone(const char* ended_by = "Carrier lost.\r\n") const {
    const std::string log = ReadFile("BBS/RA/RA.LOG");
    EXPECT_EQ(Count(log, ended_by), 1) << log;
    EXPECT_EQ(Count(log, "Carrier lost.\r\n") + Count(log, "Ended by SIGTERM.\r\n"), 1) << log;
    const std::string record = ReadFile("BBS/RA/EXITINFO.BBS");
    ASSERT_EQ(record.size(), exitinfo::kSize);
    EXPECT_EQ(static_cast<std::uint8_t>(record[exitinfo::kStatusPage]), kStatusOff)
        << "the record is the door's, written back";
    EXPECT_EQ(record.substr(exitinfo::kName.offset, 36),
              handed_over_.substr(exitinfo::kName.offset, 36));
  }

  std::string handed_over_;
};

TEST_F(StalledCaller, SigtermEndsTheDoorThroughItsExitRoutine) {
  // The exit routine gives the line a few seconds and hands the record back.
  auto door = StartAndStall();
  kill(door->pid(), SIGTERM);
  EXPECT_EQ(door->Finish(std::chrono::seconds(15)), 0);
  ExpectCallerGone("Ended by SIGTERM.\r\n");
}

// A minute of real time, so not in the test command: scripts/reliability.sh runs it.
TEST_F(StalledCaller, DISABLED_CallerWhoTakesNothingForAMinuteIsGone) {
  auto door = StartAndStall();
  const auto stalled = Clock::now();
  EXPECT_EQ(door->Finish(std::chrono::seconds(90)), 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - stalled).count();
  std::printf("stalled caller gone after %.1f s\n", seconds);
  EXPECT_GE(seconds, 55.0);
  ExpectCallerGone();
}

// ---------------------------------------------------------------------------------------
// A vote that cannot be written.

class UnwritablePoll : public DoorFaults {
 protected:
  void SetUp() override {
    DoorFaults::SetUp();
    // Ten question lines and two answers of 240 characters: the poll file is larger than any
    // other file that the door writes (EXITINFO.BBS has 2363 bytes), so a file size limit
    // can stop it alone.
    settings_.questions.clear();
    for (int i = 0; i < 10; ++i) {
      settings_.questions.push_back("Line " + std::to_string(i) + " " + std::string(240, 'q'));
    }
    settings_.answers = {
        {9, "Tea"}, {0, "Coffee " + std::string(240, 'c')}, {0, std::string(240, 'w')}};
    bbs_standin::WriteBbs(settings_);
    poll_ = Read("BBS", "POLL/VRAAG.DAT");
    std::vector<bbs_standin::PollAnswer> before_the_last_vote = settings_.answers;
    before_the_last_vote[0].votes = 8;
    backup_ = bbs_standin::BuildPoll(settings_.questions, before_the_last_vote);
    WriteFile("BBS/POLL/VRAAG.$$$", backup_);
  }

  // The caller votes Tea (9 votes: the new file is one byte longer) and sees the results.
  void VoteAndExpectItKeptOut(DoorOptions options, bool lock_file) {
    std::filesystem::remove(HostFile("BBS/RA/RA.LOG"));
    bbs_standin::WriteHostFile(HostFile("BBS/RA/EXITINFO.BBS"),
                               bbs_standin::Bytes(bbs_standin::BuildExitInfo(settings_)));
    DoorProcess door(options);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.WaitForCaller("]: ")) << door.to_caller();
    door.TypeRemote("0");
    ASSERT_TRUE(door.WaitForCaller("om door te gaan: ")) << door.to_caller();
    // The results show the file as it is, not a vote that was not stored, and say so.
    const Screen results = Screen::OfCaller(door.to_caller());
    EXPECT_GE(results.RowOf("Bedankt!"), 0) << results.Dump();
    EXPECT_TRUE(results.HasRows({"     9x  Tea"})) << results.Dump();
    EXPECT_GE(results.RowOf("Uw stem kon niet worden opgeslagen."), 0) << results.Dump();
    door.TypeRemote("\r");
    EXPECT_EQ(door.Finish(), 0);

    const std::string log = ReadFile("BBS/RA/RA.LOG");
    EXPECT_EQ(Count(log, "ERROR: Cannot write VRAAG.DAT: "), 1) << log;
    // The same reason on standard error, where the BBS keeps it.
    EXPECT_EQ(Count(door.screen(), "vorlap: ERROR: Cannot write VRAAG.DAT: "), 1) << door.screen();
    EXPECT_EQ(Read("BBS", "POLL/VRAAG.DAT"), poll_);
    EXPECT_EQ(Read("BBS", "POLL/VRAAG.$$$"), backup_);
    EXPECT_FALSE(FileThere("BBS/POLL/VRAAG.$B$"));
    EXPECT_FALSE(FileThere("BBS/POLL/VRAAG.$N$"));
    EXPECT_EQ(FileThere("BBS/POLL/VRAAG.LCK"), lock_file);
    const std::string record = ReadFile("BBS/RA/EXITINFO.BBS");
    ASSERT_EQ(record.size(), exitinfo::kSize);
    EXPECT_EQ(static_cast<std::uint8_t>(record[exitinfo::kStatusPage]), kStatusOff);
    // The vote was not stored, so the caller is not marked as having voted.
    EXPECT_EQ(static_cast<std::uint8_t>(record[exitinfo::kFlags]), 0);
  }

  std::string poll_;
  std::string backup_;
};

TEST_F(UnwritablePoll, FullDiskKeepsThePollAndTheBackupAsTheyWere) {
  struct Case {
    const char* where;
    std::uint64_t limit;  // the largest file the door can write
  };
  const Case cases[] = {
      {"full for the new VRAAG.DAT", poll_.size()},
      // Room for the caller record and the log, not for a copy of the poll.
      {"full before the copy that becomes VRAAG.$$$ is whole", exitinfo::kSize + 300},
  };
  ASSERT_LT(cases[1].limit, poll_.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    DoorOptions options = Options("BBS", settings_);
    options.file_size_limit = c.limit;
    VoteAndExpectItKeptOut(options, true);
  }
}

TEST_F(UnwritablePoll, ReadOnlyPollDirectoryIsSaidAtOnceAndKeepsThePollAsItWas) {
  // Root passes over directory permissions; the door is run without that right.
  if (!door_process::CanObeyFilePermissions()) {
    GTEST_SKIP() << "running as root without the right to give up rights (CAP_SETPCAP): a "
                    "read-only directory cannot be made read-only for the door";
  }
  const std::filesystem::path home = HostFile("BBS/POLL");
  // Put back the permissions for the clean-up, however the test ends.
  struct Writable {
    std::filesystem::path dir;
    ~Writable() { std::filesystem::permissions(dir, std::filesystem::perms::owner_all); }
  } writable{home};
  chmod(home.c_str(), 0555);
  DoorOptions options = Options("BBS", settings_);
  options.obey_file_permissions = true;
  DoorProcess door(options);
  ASSERT_TRUE(door.started());
  // No question for a vote that could not be stored: the caller gets the one line, the
  // sysop the reason on standard error and in the BBS's log.
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_NE(door.to_caller().find("The poll is not available right now."), std::string::npos)
      << door.to_caller();
  EXPECT_EQ(door.to_caller().find("]: "), std::string::npos) << door.to_caller();
  const std::string reason = "the home " + std::filesystem::canonical(home).string() +
                             " is not writable: Permission denied";
  EXPECT_NE(door.screen().find("vorlap: " + reason + "\n"), std::string::npos) << door.screen();
  EXPECT_EQ(Count(ReadFile("BBS/RA/RA.LOG"), reason + "\r\n"), 1) << ReadFile("BBS/RA/RA.LOG");
  EXPECT_EQ(Read("BBS", "POLL/VRAAG.DAT"), poll_);
  EXPECT_EQ(Read("BBS", "POLL/VRAAG.$$$"), backup_);
  const std::string record = ReadFile("BBS/RA/EXITINFO.BBS");
  ASSERT_EQ(record.size(), exitinfo::kSize);
  EXPECT_EQ(static_cast<std::uint8_t>(record[exitinfo::kFlags]), 0);
}

// ---------------------------------------------------------------------------------------
// The poll lock between processes and Unix users.

TEST_F(DoorFaults, ANodeWaitingForAHeldPollLockStillEndsWithItsCall) {
  const struct {
    const char* how;
    bool hang_up;  // else SIGTERM
  } cases[] = {{"the caller hangs up", true}, {"the BBS sends SIGTERM", false}};
  int calls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    bbs_standin::WriteBbs(settings_);
    const std::string poll = Read("BBS", "POLL/VRAAG.DAT");
    // Another node holds the lock and never lets go.
    dos::Handle other_node;
    ASSERT_EQ(dos::OpenLockFile("C:\\BBS\\POLL\\VRAAG.LCK", &other_node), dos::kOk);
    ASSERT_EQ(dos::LockWholeFile(other_node), dos::kOk);
    // Told when the door opens the lock file.
    door_process::FileEvent opened(HostFile("BBS/POLL"), "VRAAG.LCK", IN_OPEN);
    ASSERT_TRUE(opened.watching());
    DoorProcess door(Options("BBS", settings_));
    ASSERT_TRUE(door.WaitForCaller("]: ")) << door.to_caller();
    door.TypeRemote("1");
    // The door has its answer and has come to the lock.
    ASSERT_TRUE(opened.Wait(door));
    ASSERT_TRUE(door.WaitUntilBlocked()) << "the door sleeps while it waits";
    if (c.hang_up) {
      door.HangUp();
    } else {
      kill(door.pid(), SIGTERM);
    }
    // Far sooner than the 30 seconds after which the wait gives up.
    EXPECT_EQ(door.Finish(std::chrono::seconds(10)), 0);
    dos::Close(other_node);
    const std::string log = ReadFile("BBS/RA/RA.LOG");
    if (c.hang_up) ++calls;
    EXPECT_EQ(Count(log, "Carrier lost.\r\n"), calls) << log;
    EXPECT_EQ(Count(log, "Cannot write"), 0) << log;
    EXPECT_EQ(Read("BBS", "POLL/VRAAG.DAT"), poll);
    const std::string record = ReadFile("BBS/RA/EXITINFO.BBS");
    ASSERT_EQ(record.size(), exitinfo::kSize);
    EXPECT_EQ(static_cast<std::uint8_t>(record[exitinfo::kStatusPage]), kStatusOff)
        << "the record is the door's, written back";
    EXPECT_EQ(static_cast<std::uint8_t>(record[exitinfo::kFlags]), 0);
  }
}

TEST_F(DoorFaults, PollFilesOfAnotherUnixUserNeverCostTheVote) {
  if (!door_process::CanObeyFilePermissions()) {
    GTEST_SKIP() << "running as root without the right to give up rights (CAP_SETPCAP): "
                    "another user's files cannot be made closed to the door";
  }
  // Another node, run as another user, made the lock file rw-r--r--; the sysop made
  // VRAAG.DAT read-only, as that user.
  constexpr uid_t kOtherUser = 65534;
  bbs_standin::WriteBbs(settings_);
  WriteFile("BBS/POLL/VRAAG.LCK", "");
  for (const char* name : {"BBS/POLL/VRAAG.LCK", "BBS/POLL/VRAAG.DAT"}) {
    ASSERT_EQ(chown(HostFile(name).c_str(), kOtherUser, kOtherUser), 0) << name;
  }
  ASSERT_EQ(chmod(HostFile("BBS/POLL/VRAAG.LCK").c_str(), 0644), 0);
  ASSERT_EQ(chmod(HostFile("BBS/POLL/VRAAG.DAT").c_str(), 0444), 0);
  DoorOptions options = Options("BBS", settings_);
  options.obey_file_permissions = true;
  options.caller_keys = "1\r";
  DoorProcess door(options);
  EXPECT_EQ(door.Finish(), 0);
  const std::string log = ReadFile("BBS/RA/RA.LOG");
  EXPECT_EQ(Count(log, "ERROR"), 0) << log;
  EXPECT_EQ(PollCounts(Read("BBS", "POLL/VRAAG.DAT")), (std::array<long, 3>{3, 6, 0}));
  EXPECT_EQ(static_cast<std::uint8_t>(ReadFile("BBS/RA/EXITINFO.BBS")[exitinfo::kFlags]), kFlagA3);
  struct stat lock;
  ASSERT_EQ(stat(HostFile("BBS/POLL/VRAAG.LCK").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_uid, kOtherUser) << "the lock file is the one the other node made";
}

}  // namespace
