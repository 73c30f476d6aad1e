// measure-door: measures the built door program as a BBS runs it, side by side with the
// simplest program that does the same job, and prints one Markdown table. See --help.
//
// Every door runs in a session of its own with no local terminal, its caller on a TCP
// connection over 127.0.0.1 that it inherits as descriptor 3 (FOSSIL_COM1=telnet:3), in the
// node's directory of a multi-line BBS written by the BBS stand-in. This program is the
// caller: it holds the other end of each connection, reads what the door sends (telnet
// commands taken out), never answers the door's option offers, and types the keys.
//
// The comparisons are this program itself (a C++ program of the same build, without the
// door's ncurses and libtelnet), run in a mode of its own on the same kind of connection:
//   --baseline-byte   writes one byte on descriptor 3 and ends (start-up)
//   --baseline-echo   sends back every byte that arrives on descriptor 3 (key latency)
//   --baseline-wait   waits in poll() on descriptor 3 with a 55 ms timeout, one timer tick,
//                     until the connection closes (a waiting node)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/bbs_standin.h"
#include "tests/door_process.h"
#include "tests/telnet_text.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = R"(usage: measure-door [options]

Runs the door (build/bin/vorlap) with callers on 127.0.0.1 and prints a Markdown table:
start-up to the first byte on the line, CPU time, wake-ups and memory of waiting nodes, and
the time from an answer key to the results screen; each beside the same work done by the
simplest program.

  --door PATH          the door program (default: vorlap beside measure-door)
  --runs N             calls for the start-up and key figures (default 100)
  --idle-seconds S     how long the nodes wait at the answer prompt (default 30)
  --nodes N            nodes waiting at once in the second idle run (default 20)
  --rows               print the table's rows only, without its heading
  --keep               keep the BBS directory (its path goes to standard error)
  --help               this text

Progress goes to standard error, the table to standard output.
)";

constexpr int kLineFd = 3;  // the descriptor the door inherits its caller's line as
constexpr double kCharTime115200 = 10.0 / 115200.0;   // 1 start, 8 data, 1 stop bit
constexpr double kTickSeconds = 65536.0 / 1193180.0;  // the PC timer tick, about 55 ms
constexpr double kPatienceSeconds = 30;

struct Options {
  std::string door;
  int runs = 100;
  double idle_seconds = 30;
  int nodes = 20;
  bool rows_only = false;
  bool keep = false;
};

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void SleepSeconds(double seconds) {
  timespec ts{
      static_cast<time_t>(seconds),
      static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
}

// ---- The comparison programs ----

int BaselineByte() {
  char byte = 'x';
  return write(kLineFd, &byte, 1) == 1 ? 0 : 1;
}

int BaselineEcho() {
  char buffer[256];
  for (;;) {
    ssize_t got = read(kLineFd, buffer, sizeof buffer);
    if (got <= 0) return 0;
    if (write(kLineFd, buffer, static_cast<std::size_t>(got)) != got) return 1;
  }
}

int BaselineWait() {
  for (;;) {
    pollfd p{kLineFd, POLLIN, 0};
    int ready = poll(&p, 1, 55);
    if (ready < 0 && errno != EINTR) return 1;
    if (ready > 0) {
      char buffer[256];
      if (read(kLineFd, buffer, sizeof buffer) <= 0) return 0;
    }
  }
}

// ---- Lines and processes ----

// Listens on 127.0.0.1 on a free port; every line is one connection to it.
class Exchange {
 public:
  Exchange() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0) {
      Fail("listen on 127.0.0.1");
    }
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    address_ = address;
  }
  ~Exchange() { close(listener_); }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // A connected pair: the caller's end (kept here) and the door's end (handed over). Both
  // without Nagle's delay, as a BBS sets up a telnet call.
  void Connect(int* caller_end, int* door_end) {
    *caller_end = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*caller_end < 0) Fail("socket");
    if (connect(*caller_end, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0)
      Fail("connect to 127.0.0.1");
    *door_end = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (*door_end < 0) Fail("accept");
    int one = 1;
    setsockopt(*caller_end, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(*door_end, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

 private:
  int listener_ = -1;
  sockaddr_in address_{};
};

// Starts program in directory with the line as descriptor 3, standard input /dev/null and
// standard output and error into output_file, in a session of its own, with exactly the
// environment given.
door_process::Process Spawn(const std::string& program, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment,
                            const std::string& directory, int line,
                            const std::string& output_file) {
  int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) Fail("opening " + output_file);
  door_process::Launch launch;
  launch.program = program;
  launch.arguments = arguments;
  launch.environment = environment;
  launch.inherit_environment = false;
  launch.directory = directory;
  launch.output = launch.error = out;
  launch.inherited = {line};
  door_process::Process process(launch);
  close(out);
  if (!process.started()) Fail("starting " + program);
  return process;
}

// Waits for the process to end; SIGKILL after patience seconds. The exit code, or -1.
int Reap(door_process::Process& process, double patience) {
  if (process.Wait(std::chrono::milliseconds(static_cast<long>(patience * 1000)))) {
    return process.exit_code();
  }
  process.Kill();
  return -1;
}

// The caller's end of a line: reads what arrives, keeps the text without telnet commands
// and the time the first byte and the first text arrived.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}
  ~Caller() {
    if (fd_ >= 0) close(fd_);
  }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  // Reads once, waiting until the deadline; false on timeout or when the line closed.
  bool ReadSome(double deadline) {
    double left = deadline - Now();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
    double arrived = Now();
    if (ready <= 0) return false;
    unsigned char buffer[4096];
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got <= 0) {
      closed_ = true;
      closed_at_ = arrived;
      return false;
    }
    if (first_byte_at_ == 0) first_byte_at_ = arrived;
    std::size_t text_before = text_.size();
    for (ssize_t i = 0; i < got; ++i) reader_.Take(buffer[i], &text_);
    if (first_text_at_ == 0 && text_.size() > text_before) first_text_at_ = arrived;
    last_read_at_ = arrived;
    return true;
  }

  // Reads until the text has arrived after what earlier waits found.
  bool WaitFor(const std::string& text, double patience = kPatienceSeconds) {
    double deadline = Now() + patience;
    while (text_.find(text, seen_) == std::string::npos) {
      if (!ReadSome(deadline)) return false;
    }
    seen_ = text_.find(text, seen_) + text.size();
    return true;
  }

  // Reads whatever arrives within seconds.
  void Drain(double seconds) {
    double deadline = Now() + seconds;
    while (ReadSome(deadline)) {
    }
  }

  bool WaitClosed(double patience = kPatienceSeconds) {
    double deadline = Now() + patience;
    while (!closed_ && Now() < deadline) ReadSome(deadline);
    return closed_;
  }

  // Sends keys; the time just before they go.
  double Type(const std::string& keys) {
    double at = Now();
    if (write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) Fail("write");
    return at;
  }

  // Forgets the arrival times, for timing the answer to the next keys.
  void Restart() { first_byte_at_ = first_text_at_ = 0; }
  void HangUp() {
    close(fd_);
    fd_ = -1;
  }

  double first_byte_at() const { return first_byte_at_; }
  double first_text_at() const { return first_text_at_; }
  double closed_at() const { return closed_at_; }
  double last_read_at() const { return last_read_at_; }
  const std::string& text() const { return text_; }

 private:
  int fd_;
  TelnetTextReader reader_;
  std::string text_;
  std::size_t seen_ = 0;
  bool closed_ = false;
  double first_byte_at_ = 0, first_text_at_ = 0, last_read_at_ = 0, closed_at_ = 0;
};

// ---- Figures from /proc ----

struct CpuSample {
  double at = 0;
  double stat_seconds = 0;   // utime + stime of /proc/<pid>/stat
  double sched_seconds = 0;  // time on the CPU of /proc/<pid>/schedstat (nanoseconds)
  long switches = 0;         // voluntary + nonvoluntary context switches
};

std::string ReadProc(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after "name:" in a /proc status-style text, or -1.
long Field(const std::string& text, const std::string& name) {
  std::size_t at = text.find("\n" + name + ":");
  if (at == std::string::npos) at = text.rfind(name + ":", 0);
  if (at == std::string::npos) return -1;
  at = text.find(':', at) + 1;
  return std::strtol(text.c_str() + at, nullptr, 10);
}

CpuSample SampleCpu(pid_t pid) {
  CpuSample sample;
  sample.at = Now();
  std::string stat = ReadProc(pid, "stat");
  // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
  std::size_t close_paren = stat.rfind(')');
  if (close_paren != std::string::npos) {
    std::istringstream fields(stat.substr(close_paren + 2));
    std::vector<std::string> f;
    std::string word;
    while (fields >> word) f.push_back(word);
    if (f.size() > 12) {
      double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
      sample.stat_seconds = (std::stod(f[11]) + std::stod(f[12])) / ticks;
    }
  }
  std::istringstream sched(ReadProc(pid, "schedstat"));
  double ns = 0;
  if (sched >> ns) sample.sched_seconds = ns / 1e9;
  std::string status = ReadProc(pid, "status");
  sample.switches =
      Field(status, "voluntary_ctxt_switches") + Field(status, "nonvoluntary_ctxt_switches");
  return sample;
}

struct Memory {
  long rss_kb = 0;
  long pss_kb = 0;
  long private_kb = 0;  // Private_Clean + Private_Dirty: what only this process holds
};

Memory SampleMemory(pid_t pid) {
  Memory m;
  m.rss_kb = Field(ReadProc(pid, "status"), "VmRSS");
  std::string rollup = ReadProc(pid, "smaps_rollup");
  m.pss_kb = Field(rollup, "Pss");
  m.private_kb = Field(rollup, "Private_Clean") + Field(rollup, "Private_Dirty");
  return m;
}

// ---- Statistics and the table ----

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The nearest-rank percentile (p in 0..100).
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(p / 100.0 * v.size())));
  return v[std::min(rank, v.size()) - 1];
}

double Worst(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

std::string Ms(double seconds) {
  return Format("%.2f ms", seconds * 1e3);
}
std::string Us(double seconds) {
  return Format("%.0f µs", seconds * 1e6);
}

struct Row {
  std::string what, measured, compared, goal;
};

void PrintTable(const std::vector<Row>& rows, bool rows_only) {
  if (!rows_only) {
    std::printf("| What | Measured | Compared with | Goal |\n|---|---|---|---|\n");
  }
  for (const Row& r : rows) {
    std::printf("| %s | %s | %s | %s |\n", r.what.c_str(), r.measured.c_str(), r.compared.c_str(),
                r.goal.c_str());
  }
  std::fflush(stdout);
}

// ---- The BBS and the doors ----

class Bbs {
 public:
  Bbs(const Options& options, const std::string& self) : options_(options), self_(self) {
    char pattern[] = "/tmp/measure-door-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Fail("mkdtemp");
    root_ = pattern;
    setenv("DOS_DRIVE_C", root_.c_str(), 1);
    dos::ReloadDriveMappings();
    int nodes = std::max(1, options.nodes);
    for (int n = 1; n <= nodes; ++n) {
      bbs_standin::BbsSettings node;
      node.system_dir = (fs::path(root_) / "RA").string();
      node.poll_dir = n == 1 ? (fs::path(root_) / "POLL").string() : "";
      node.multi_line = true;
      node.node = static_cast<std::uint8_t>(n);
      node.node_dir = NodeDir(n);
      node.speed = 38400;
      node.com_port = 1;
      node.name = "Caller " + std::to_string(n);
      node.handle = node.name;
      for (int other = 1; other <= nodes; ++other) {
        if (other == n) continue;
        bbs_standin::OnLine caller;
        caller.node = static_cast<std::uint8_t>(other);
        caller.name = "Caller " + std::to_string(other);
        node.others.push_back(caller);
      }
      node.questions = {"Tea or coffee?"};
      node.answers = {{0, "Tea"}, {0, "Coffee"}, {0, "Neither"}};
      bbs_standin::WriteBbs(node);
    }
    environment_ = {"DOS_DRIVE_C=" + root_,
                    "RA=C:\\RA",
                    "VORLAP=C:\\POLL",
                    "FOSSIL_COM1=telnet:" + std::to_string(kLineFd),
                    "TERM=dumb",
                    "PATH=/usr/bin:/bin"};
  }
  ~Bbs() {
    std::error_code ignored;
    if (options_.keep) {
      std::fprintf(stderr, "measure-door: BBS kept in %s\n", root_.c_str());
    } else {
      fs::remove_all(root_, ignored);
    }
  }
  Bbs(const Bbs&) = delete;
  Bbs& operator=(const Bbs&) = delete;

  std::string NodeDir(int node) const {
    return (fs::path(root_) / ("NODE" + std::to_string(node))).string();
  }

  // The door on the node with this line; the caller's end is kept by the caller.
  door_process::Process StartDoor(int node, int door_end) {
    return Spawn(options_.door, {"A3"}, environment_, NodeDir(node), door_end,
                 NodeDir(node) + "/door.out");
  }
  door_process::Process StartBaseline(const char* mode, int line) {
    return Spawn(self_, {mode}, {}, root_, line, root_ + "/baseline.out");
  }
  // The door's home, with VRAAG.DAT.
  std::string PollDir() const { return (fs::path(root_) / "POLL").string(); }
  // What a door wrote on its standard output and error (the local screen's copy), for
  // a message when it did not do what was expected.
  std::string DoorOutput(int node) const {
    std::ifstream in(NodeDir(node) + "/door.out");
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    return all.size() > 600 ? all.substr(all.size() - 600) : all;
  }

 private:
  const Options& options_;
  std::string self_;
  std::string root_;
  std::vector<std::string> environment_;
};

// One call, timed: start-up, the answer key and the Enter that ends the door.
struct CallTimes {
  double first_byte = 0;   // fork to the first byte on the line (the telnet offers)
  double first_text = 0;   // fork to the first byte of the screen
  double prompt = 0;       // fork to the whole answer prompt
  double screen_rate = 0;  // bytes a second of the question screen, first byte to prompt
  double screen_bytes = 0;
  double key_to_screen = 0;
  double enter_to_close = 0;
};

CallTimes OneCall(Bbs& bbs, Exchange& exchange) {
  int caller_end = -1, door_end = -1;
  exchange.Connect(&caller_end, &door_end);
  Caller caller(caller_end);
  double started = Now();
  door_process::Process door = bbs.StartDoor(1, door_end);
  close(door_end);
  CallTimes t;
  if (!caller.WaitFor("]: ")) {
    Reap(door, 1);
    throw std::runtime_error("the door did not show its answer prompt; its output:\n" +
                             bbs.DoorOutput(1));
  }
  t.first_byte = caller.first_byte_at() - started;
  t.first_text = caller.first_text_at() - started;
  t.prompt = caller.last_read_at() - started;
  double screen_time = caller.last_read_at() - caller.first_text_at();
  t.screen_bytes = static_cast<double>(caller.text().size());
  if (screen_time > 0) t.screen_rate = t.screen_bytes / screen_time;
  // A caller reads before answering: the door is asleep in its key wait when the key comes.
  caller.Drain(0.02);
  caller.Restart();
  double typed = caller.Type("0");
  if (!caller.WaitFor("ENTER") || !caller.WaitFor(": ")) {
    Reap(door, 1);
    throw std::runtime_error("no results screen after the answer; its output:\n" +
                             bbs.DoorOutput(1));
  }
  t.key_to_screen = caller.first_byte_at() - typed;
  caller.Drain(0.02);
  typed = caller.Type("\r");
  if (!caller.WaitClosed()) throw std::runtime_error("the door did not end after Enter");
  t.enter_to_close = caller.closed_at() - typed;
  int code = Reap(door, kPatienceSeconds);
  if (code != 0) throw std::runtime_error("the door ended with " + std::to_string(code));
  return t;
}

// Start-up of the comparison program: fork to its one byte.
double BaselineStart(Bbs& bbs, Exchange& exchange) {
  int caller_end = -1, door_end = -1;
  exchange.Connect(&caller_end, &door_end);
  Caller caller(caller_end);
  double started = Now();
  door_process::Process baseline = bbs.StartBaseline("--baseline-byte", door_end);
  close(door_end);
  if (!caller.WaitFor("x")) throw std::runtime_error("the comparison program sent nothing");
  double took = caller.first_byte_at() - started;
  Reap(baseline, kPatienceSeconds);
  return took;
}

// Loopback round trips to the echo program, each after a pause so that it is asleep.
std::vector<double> BaselineRoundTrips(Bbs& bbs, Exchange& exchange, int count) {
  int caller_end = -1, door_end = -1;
  exchange.Connect(&caller_end, &door_end);
  Caller caller(caller_end);
  door_process::Process baseline = bbs.StartBaseline("--baseline-echo", door_end);
  close(door_end);
  std::vector<double> trips;
  for (int i = 0; i < count; ++i) {
    SleepSeconds(0.02);
    caller.Restart();
    double typed = caller.Type("0");
    if (!caller.WaitFor("0")) throw std::runtime_error("the echo program did not answer");
    trips.push_back(caller.first_byte_at() - typed);
  }
  caller.HangUp();
  Reap(baseline, kPatienceSeconds);
  return trips;
}

// The vote saved the simplest safe way, for comparison with the answer key's time: the
// question file written anew beside the old one, flushed to the disk, renamed over it and
// the directory flushed. Each save in the poll's directory, timed.
std::vector<double> SimpleSaves(const std::string& directory, int count) {
  const std::string text = "? Tea or coffee?\r\n\r\n! 1 Tea\r\n! 0 Coffee\r\n! 0 Neither\r\n";
  const std::string fresh = directory + "/SAVE.NEW", file = directory + "/SAVE.DAT";
  std::vector<double> saves;
  for (int i = 0; i < count; ++i) {
    double started = Now();
    int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        fsync(fd) != 0 || close(fd) != 0 || rename(fresh.c_str(), file.c_str()) != 0) {
      Fail("saving " + file);
    }
    int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) Fail("flushing " + directory);
    close(dir);
    saves.push_back(Now() - started);
  }
  std::remove(file.c_str());
  return saves;
}

struct Waiting {
  door_process::Process process;
  std::unique_ptr<Caller> caller;
  CpuSample before, after;
  Memory memory;
};

// Nodes waiting at the answer prompt (and, with baseline, the comparison program waiting
// beside them): CPU, wake-ups and memory over idle_seconds.
std::vector<Waiting> WaitAtPrompt(Bbs& bbs, Exchange& exchange, int nodes, double idle_seconds,
                                  Waiting* baseline) {
  std::vector<Waiting> doors(static_cast<std::size_t>(nodes));
  for (int n = 1; n <= nodes; ++n) {
    int caller_end = -1, door_end = -1;
    exchange.Connect(&caller_end, &door_end);
    doors[n - 1].caller = std::make_unique<Caller>(caller_end);
    doors[n - 1].process = bbs.StartDoor(n, door_end);
    close(door_end);
  }
  if (baseline != nullptr) {
    int caller_end = -1, door_end = -1;
    exchange.Connect(&caller_end, &door_end);
    baseline->caller = std::make_unique<Caller>(caller_end);
    baseline->process = bbs.StartBaseline("--baseline-wait", door_end);
    close(door_end);
  }
  for (int n = 1; n <= nodes; ++n) {
    if (!doors[n - 1].caller->WaitFor("]: ")) {
      for (auto& d : doors) d.process.Kill();
      throw std::runtime_error("node " + std::to_string(n) +
                               " did not show its answer prompt; its output:\n" +
                               bbs.DoorOutput(n));
    }
  }
  SleepSeconds(1.0);  // start-up over
  auto all = [&](auto action) {
    for (auto& d : doors) action(d);
    if (baseline != nullptr) action(*baseline);
  };
  all([](Waiting& w) { w.before = SampleCpu(w.process.pid()); });
  SleepSeconds(idle_seconds);
  all([](Waiting& w) {
    w.after = SampleCpu(w.process.pid());
    w.memory = SampleMemory(w.process.pid());
  });
  // The callers hang up: carrier lost ends each door.
  all([](Waiting& w) { w.caller->HangUp(); });
  for (std::size_t i = 0; i < doors.size(); ++i) {
    int code = Reap(doors[i].process, kPatienceSeconds);
    if (code != 0) {
      std::fprintf(stderr, "measure-door: node %zu ended with %d after the hang-up\n", i + 1, code);
    }
  }
  if (baseline != nullptr) Reap(baseline->process, kPatienceSeconds);
  return doors;
}

double CpuShare(const Waiting& w) {
  return (w.after.stat_seconds - w.before.stat_seconds) / (w.after.at - w.before.at);
}
double SchedShare(const Waiting& w) {
  return (w.after.sched_seconds - w.before.sched_seconds) / (w.after.at - w.before.at);
}
double WakeUps(const Waiting& w) {
  return static_cast<double>(w.after.switches - w.before.switches) / (w.after.at - w.before.at);
}

std::vector<double> Each(const std::vector<Waiting>& doors, double (*figure)(const Waiting&)) {
  std::vector<double> v;
  for (const auto& d : doors) v.push_back(figure(d));
  return v;
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// What the nodes that waited together measured, summed up.
struct IdleFigures {
  int nodes = 0;
  std::vector<double> cpu, on_cpu, wakes, rss, pss, private_kb;
  Waiting baseline;  // the poll() loop beside a single node
};

IdleFigures MeasureIdle(Bbs& bbs, Exchange& exchange, int nodes, double seconds) {
  std::fprintf(stderr, "measure-door: %d node(s) waiting at the answer prompt for %.0f s...\n",
               nodes, seconds);
  IdleFigures f;
  f.nodes = nodes;
  std::vector<Waiting> doors =
      WaitAtPrompt(bbs, exchange, nodes, seconds, nodes == 1 ? &f.baseline : nullptr);
  f.cpu = Each(doors, CpuShare);
  f.on_cpu = Each(doors, SchedShare);
  f.wakes = Each(doors, WakeUps);
  for (const auto& d : doors) {
    f.rss.push_back(static_cast<double>(d.memory.rss_kb));
    f.pss.push_back(static_cast<double>(d.memory.pss_kb));
    f.private_kb.push_back(static_cast<double>(d.memory.private_kb));
  }
  return f;
}

std::vector<Row> Measure(const Options& options, const std::string& self) {
  Bbs bbs(options, self);
  Exchange exchange;

  std::fprintf(stderr, "measure-door: %d calls (start-up, answer key, Enter)...\n", options.runs);
  std::vector<double> first_byte, first_text, prompt, screen_rate, screen_bytes, key, enter,
      baseline_start;
  for (int i = 0; i < options.runs; ++i) {
    CallTimes t = OneCall(bbs, exchange);
    first_byte.push_back(t.first_byte);
    first_text.push_back(t.first_text);
    prompt.push_back(t.prompt);
    screen_rate.push_back(t.screen_rate);
    screen_bytes.push_back(t.screen_bytes);
    key.push_back(t.key_to_screen);
    enter.push_back(t.enter_to_close);
    baseline_start.push_back(BaselineStart(bbs, exchange));
  }
  std::fprintf(stderr, "measure-door: %d loopback round trips and file saves...\n", options.runs);
  std::vector<double> trips = BaselineRoundTrips(bbs, exchange, options.runs);
  std::vector<double> saves = SimpleSaves(bbs.PollDir(), options.runs);
  std::vector<IdleFigures> idle;
  idle.push_back(MeasureIdle(bbs, exchange, 1, options.idle_seconds));
  if (options.nodes > 1) {
    idle.push_back(MeasureIdle(bbs, exchange, options.nodes, options.idle_seconds));
  }

  std::vector<Row> rows;
  const std::string runs = ", N=" + std::to_string(options.runs);
  auto median_worst = [](const std::vector<double>& v, std::string (*unit)(double)) {
    return "median " + unit(Median(v)) + ", worst " + unit(Worst(v));
  };
  auto median_p99 = [](const std::vector<double>& v) {
    return "median " + Us(Median(v)) + ", p99 " + Us(Percentile(v, 99)) + ", worst " + Us(Worst(v));
  };

  rows.push_back(
      {"1. Start-up: fork/exec to the first byte on the line" + runs, median_worst(first_byte, Ms),
       "a C++ program that sends one byte at once: " + median_worst(baseline_start, Ms), ""});
  rows.push_back(
      {"1. Start-up: to the first byte of the screen", median_worst(first_text, Ms), "", ""});
  rows.push_back({"1. Start-up: to the whole answer prompt", median_worst(prompt, Ms), "", ""});
  rows.push_back({"1. Question screen on the line, its first byte to the prompt",
                  Format("median %.0f bytes/s (a screen of %.0f bytes)", Median(screen_rate),
                         Median(screen_bytes)),
                  Format("a 115200 bps line: %.0f bytes/s (%.0f times as fast)", 11520,
                         Median(screen_rate) / 11520),
                  ""});

  for (const IdleFigures& f : idle) {
    bool alone = f.nodes == 1;
    std::string who = alone ? "1 node alone" : std::to_string(f.nodes) + " nodes at once";
    std::string per = alone ? "" : "mean per node ";
    rows.push_back(
        {"2. CPU of a node waiting at the answer prompt, " + who +
             Format(", %.0f s", options.idle_seconds),
         per +
             Format("%.3f %% of a core (on-CPU %.4f %%)", 100 * Mean(f.cpu), 100 * Mean(f.on_cpu)) +
             (alone ? "" : Format(", worst node %.3f %%", 100 * Worst(f.cpu))),
         alone ? Format("a poll() loop with a 55 ms timeout: %.3f %% (on-CPU %.4f %%)",
                        100 * CpuShare(f.baseline), 100 * SchedShare(f.baseline))
               : "",
         Worst(f.cpu) < 0.01 ? "under 1 %: met" : "under 1 %: NOT met"});
  }
  for (const IdleFigures& f : idle) {
    bool alone = f.nodes == 1;
    std::string who = alone ? "1 node alone" : std::to_string(f.nodes) + " nodes at once";
    rows.push_back(
        {"2. Wake-ups a second of a waiting node, " + who,
         alone ? Format("%.1f", Mean(f.wakes))
               : Format("mean per node %.1f, worst node %.1f", Mean(f.wakes), Worst(f.wakes)),
         Format("the timer tick: %.1f", 1 / kTickSeconds) +
             (alone ? Format("; the poll() loop: %.1f", WakeUps(f.baseline)) : ""),
         Worst(f.wakes) <= 20.5 ? "about 20 at most: met" : "about 20 at most: NOT met"});
  }

  const double char_time = kCharTime115200;
  rows.push_back({"3. Answer key to the results screen's first byte, telnet on loopback" + runs,
                  median_p99(key),
                  "1 character at 115200 bps: " + Us(char_time) +
                      "; loopback round trip to an echo "
                      "program: " +
                      median_p99(trips),
                  Format("median %.0f character times", Median(key) / char_time)});
  rows.push_back(
      {"3. The vote saved the simplest safe way (write, fsync, rename, fsync "
       "directory), for comparison",
       median_p99(saves), "", ""});
  rows.push_back({"3. Enter on the results screen to the line closed (the door's end)",
                  median_worst(enter, Ms), "", ""});

  for (const IdleFigures& f : idle) {
    bool alone = f.nodes == 1;
    std::string who = alone ? "1 node alone" : std::to_string(f.nodes) + " nodes at once";
    const Memory& b = f.baseline.memory;
    rows.push_back(
        {"5. Memory of a waiting node, " + who,
         (alone ? "" : "mean per node ") + Format("VmRSS %.0f KiB, PSS %.0f KiB, private %.0f KiB",
                                                  Mean(f.rss), Mean(f.pss), Mean(f.private_kb)),
         alone ? Format("the poll() loop: VmRSS %.0f KiB, PSS %.0f KiB, private %.0f KiB",
                        static_cast<double>(b.rss_kb), static_cast<double>(b.pss_kb),
                        static_cast<double>(b.private_kb))
               : "",
         ""});
  }
  return rows;
}

Options Parse(int argc, char** argv, const std::string& self) {
  Options o;
  o.door = (fs::path(self).parent_path() / "vorlap").string();
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::invalid_argument(option + " needs a value");
      return args[++i];
    };
    if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (option == "--door") {
      o.door = fs::absolute(value()).string();
    } else if (option == "--runs") {
      o.runs = std::stoi(value());
    } else if (option == "--idle-seconds") {
      o.idle_seconds = std::stod(value());
    } else if (option == "--nodes") {
      o.nodes = std::stoi(value());
    } else if (option == "--rows") {
      o.rows_only = true;
    } else if (option == "--keep") {
      o.keep = true;
    } else {
      throw std::invalid_argument("unknown option " + option);
    }
  }
  if (o.runs < 1 || o.runs > 10000) throw std::invalid_argument("--runs: 1 to 10000");
  if (o.nodes < 1 || o.nodes > 250) throw std::invalid_argument("--nodes: 1 to 250");
  if (!(o.idle_seconds >= 1 && o.idle_seconds <= 3600))
    throw std::invalid_argument("--idle-seconds: 1 to 3600");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--baseline-byte") return BaselineByte();
  if (argc == 2 && std::string(argv[1]) == "--baseline-echo") return BaselineEcho();
  if (argc == 2 && std::string(argv[1]) == "--baseline-wait") return BaselineWait();
  signal(SIGPIPE, SIG_IGN);
  std::error_code error;
  std::string self = fs::read_symlink("/proc/self/exe", error).string();
  if (error) self = fs::absolute(argv[0]).string();
  try {
    Options options = Parse(argc, argv, self);
    if (access(options.door.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "measure-door: no door program at %s\n", options.door.c_str());
      return 2;
    }
    PrintTable(Measure(options, self), options.rows_only);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "measure-door: %s\n\n%s", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "measure-door: %s\n", e.what());
    return 1;
  }
  return 0;
}
