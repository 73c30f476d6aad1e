// measure-door: measures the built door programs as a BBS runs them, each figure beside its
// limit (the same work done by `cat` or by a bare C program), and prints Markdown tables.
// See --help.
//
// Every door runs in a session of its own, its caller on a TCP connection over 127.0.0.1
// that it inherits as descriptor 3 (FOSSIL_COM1=telnet:3), in the node's directory of a
// multi-line BBS written by the BBS stand-in; without a local terminal its local output goes
// to a file, with one (the local-terminal figure) it has a pseudo-terminal of 80 x 25 whose
// other side this program reads as soon as anything arrives. This program is the caller: it
// holds the other end of each connection, reads what the door sends, never answers the
// door's option offers, and types the keys.
//
// The doors: the vorlap program (start-up, the answer key, the ends of a call, waiting
// nodes) and measure-output-door, a tiny door on the kit that writes a text through the
// output chain or shows it with the text-file display (throughput, the cost of a display).
// The limits: `cat` of the same file with the same kind of connection as its standard
// output, and measure-bare (tools/measure_bare.c), a C program started exactly as the door
// is, that sends one byte, echoes, or waits in poll().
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
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/bbs_standin.h"
#include "tests/door_process.h"
#include "tests/telnet_text.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = R"(usage: measure-door [options]

Runs the doors with callers on 127.0.0.1 and prints two Markdown tables. The host path:
a 1 MB text file and 1 MB of plain output to a TCP caller beside `cat` through the same
kind of socket, the same file with a local terminal, the time a file display and the ends
of a call take, start-up, memory and a waiting node beside a bare C program. Then the
other figures: start-up to the screen, the question screen, the answer key, 20 nodes
waiting at once, memory shared between nodes.

  --door PATH          the vorlap program (default: vorlap beside measure-door)
  --output-door PATH   the output door (default: measure-output-door beside it)
  --bare PATH          the bare C program (default: measure-bare beside it)
  --runs N             calls for each figure timed per call (default 30)
  --repeats N          runs of each 1 MB transfer (default 20)
  --text-bytes N       the size of the text file (default 1000000, whole lines of 80)
  --idle-seconds S     how long the nodes wait at the answer prompt (default 40)
  --nodes N            nodes waiting at once in the second idle run (default 20)
  --vote-nodes LIST    the vote runs: for each count of nodes (default 1,10,50,200), that
                       many nodes vote at once, each a call after the other
  --vote-seconds S     how long each vote run lasts (default 5)
  --vote-think S       how long each caller reads the question before the key (default
                       0.02, as the single calls do)
  --votes-only         the vote runs alone
  --rows               print the rows only, each after its table's number and a tab
                       (0 the host path, 1 to 5 the other figures)
  --keep               keep the BBS directory (its path goes to standard error)
  --help               this text

Progress goes to standard error, the tables to standard output.
)";

constexpr int kLineFd = 3;  // the descriptor the door inherits its caller's line as
constexpr double kCharTime115200 = 10.0 / 115200.0;   // 1 start, 8 data, 1 stop bit
constexpr double kTickSeconds = 65536.0 / 1193180.0;  // the PC timer tick, about 55 ms
constexpr double kPatienceSeconds = 30;
constexpr std::size_t kLineBytes = 80;       // a line of the measured text, CR LF included
constexpr std::size_t kReadBytes = 1 << 18;  // the caller reads this much at a time
constexpr int kTerminalRows = 25, kTerminalColumns = 80;

// The first and the last line of the measured text start with these.
constexpr std::string_view kTextBegins = "The measured text begins here.";
constexpr std::string_view kTextEnds = "The measured text ends here.";
// The whole of the small display file (a byte that no door output around it holds).
constexpr char kOneByteFile = '~';

struct Options {
  std::string door, output_door, bare;
  int runs = 30;
  int repeats = 20;
  std::size_t text_bytes = 1'000'000;
  double idle_seconds = 40;
  int nodes = 20;
  std::vector<int> vote_nodes{1, 10, 50, 200};
  double vote_seconds = 5;
  double vote_think = 0.02;
  bool votes_only = false;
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

// The measured text: whole lines of 80 bytes (78 characters and CR LF) of plain text, the
// first and the last marked, about bytes long in all.
std::string MeasuredText(std::size_t bytes) {
  const std::size_t lines = std::max<std::size_t>(2, bytes / kLineBytes);
  std::string text;
  text.reserve(lines * kLineBytes);
  for (std::size_t n = 1; n <= lines; ++n) {
    std::string line = n == 1       ? std::string(kTextBegins)
                       : n == lines ? std::string(kTextEnds)
                                    : std::to_string(n) +
                                          " The quick brown fox jumps over the lazy dog, "
                                          "0123456789 times a day.";
    line.resize(kLineBytes - 2, ' ');
    text += line + "\r\n";
  }
  return text;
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

// How a started program is seated: in directory with exactly the environment given, in a
// session of its own, its standard input /dev/null.
struct Seat {
  std::string directory;
  std::vector<std::string> environment;
  int line = -1;                // the door's end of the connection, or -1
  bool line_as_output = false;  // the line is its standard output, not descriptor 3
  int terminal = -1;            // a pty slave as its terminal (input, output, error), or -1
  std::string output_file;      // otherwise its standard output and error go here
};

door_process::Process Start(const std::string& program, const std::vector<std::string>& arguments,
                            const Seat& seat) {
  door_process::Launch launch;
  launch.program = program;
  launch.arguments = arguments;
  launch.environment = seat.environment;
  launch.inherit_environment = false;
  launch.directory = seat.directory;
  int out = -1;
  if (seat.terminal >= 0) {
    launch.input = launch.output = launch.error = seat.terminal;
    launch.controlling_terminal = seat.terminal;
  } else {
    out = open(seat.output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) Fail("opening " + seat.output_file);
    launch.output = launch.error = out;
  }
  if (seat.line_as_output) {
    launch.output = seat.line;
  } else if (seat.line >= 0) {
    launch.inherited = {seat.line};
  }
  door_process::Process process(launch);
  if (out >= 0) close(out);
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
// and the times the first byte, the first text and the last read arrived.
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
    if (ready <= 0) return false;
    unsigned char buffer[4096];
    ssize_t got = read(fd_, buffer, sizeof buffer);
    double arrived = Now();
    if (got <= 0) {
      closed_ = true;
      closed_at_ = arrived;
      return false;
    }
    ++reads_;
    if (first_byte_at_ == 0) first_byte_at_ = arrived;
    std::size_t text_before = text_.size();
    for (ssize_t i = 0; i < got; ++i) reader_.Take(buffer[i], &text_);
    if (first_text_at_ == 0 && text_.size() > text_before) {
      first_text_at_ = arrived;
      reads_at_first_text_ = reads_;
    }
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
  // Reads that brought bytes, and how many of them came before the first text.
  long reads() const { return reads_; }
  long reads_before_text() const { return reads_at_first_text_ - 1; }
  const std::string& text() const { return text_; }

 private:
  int fd_;
  TelnetTextReader reader_;
  std::string text_;
  std::size_t seen_ = 0;
  bool closed_ = false;
  long reads_ = 0, reads_at_first_text_ = 0;
  double first_byte_at_ = 0, first_text_at_ = 0, last_read_at_ = 0, closed_at_ = 0;
};

// Everything a caller received until the line closed, as it came off the wire (telnet
// commands included), and when each read brought its part; the local terminal's side, when
// there is one, is read in the same loop the moment anything arrives there.
struct Arrivals {
  std::string bytes;
  std::vector<std::size_t> ends;  // bytes.size() after each read
  std::vector<double> times;      // when each read returned
  double closed_at = 0;
  std::size_t terminal_bytes = 0;  // what the local terminal was sent meanwhile

  // The read that brought the byte at offset.
  std::size_t ReadOf(std::size_t offset) const {
    return static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), offset) -
                                    ends.begin());
  }
};

Arrivals ReceiveUntilClosed(int line, int terminal) {
  Arrivals a;
  std::vector<char> buffer(kReadBytes);
  const double deadline = Now() + kPatienceSeconds;
  bool terminal_open = terminal >= 0;
  for (;;) {
    double left = deadline - Now();
    if (left <= 0) throw std::runtime_error("the line did not close within the patience");
    pollfd fds[2] = {{line, POLLIN, 0}, {terminal, POLLIN, 0}};
    int ready = poll(fds, terminal_open ? 2 : 1, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno != EINTR) Fail("poll");
    if (ready <= 0) continue;
    if (terminal_open && fds[1].revents != 0) {
      ssize_t got = read(terminal, buffer.data(), buffer.size());
      if (got > 0) {
        a.terminal_bytes += static_cast<std::size_t>(got);
      } else if (got == 0 || errno != EINTR) {
        terminal_open = false;  // the door's side has closed (EIO)
      }
    }
    if (fds[0].revents == 0) continue;
    ssize_t got = read(line, buffer.data(), buffer.size());
    double at = Now();
    if (got > 0) {
      a.bytes.append(buffer.data(), static_cast<std::size_t>(got));
      a.ends.push_back(a.bytes.size());
      a.times.push_back(at);
    } else if (got == 0 || errno != EINTR) {
      a.closed_at = at;
      return a;
    }
  }
}

// How fast the measured text reached the caller: its bytes over the time from the fork to
// the read that brought its last byte (start-up included, as the caller waits), and over its
// own span (the bytes after the read that brought its first byte, over the time from that
// read to the one with its last; 0 when it came in one read).
struct TextRate {
  double from_fork = 0, own_span = 0;
  double last_to_close = 0;  // the read with the text's last byte to the line closed
};

// Throws when the text did not arrive unchanged.
TextRate RateOf(const Arrivals& a, double started, const std::string& text,
                const std::string& who) {
  const std::size_t length = text.rfind(kTextEnds) + kTextEnds.size();
  const std::size_t begin = a.bytes.find(kTextBegins);
  if (begin == std::string::npos || a.bytes.size() - begin < length ||
      a.bytes.compare(begin, length, text, 0, length) != 0) {
    throw std::runtime_error(who + ": the caller did not receive the measured text unchanged");
  }
  const std::size_t end = begin + length;
  const std::size_t first = a.ReadOf(begin), last = a.ReadOf(end - 1);
  TextRate rate;
  rate.from_fork = static_cast<double>(length) / (a.times[last] - started);
  rate.last_to_close = a.closed_at - a.times[last];
  if (first != last) {
    rate.own_span = static_cast<double>(end - a.ends[first]) / (a.times[last] - a.times[first]);
  }
  return rate;
}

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

std::string Mb(double bytes_per_second) {
  return Format("%.1f MB/s", bytes_per_second / 1e6);
}

double Smallest(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// The median of a rate and its range over the runs.
std::string RateRange(const std::vector<double>& v) {
  return "median " + Mb(Median(v)) + " (" +
         Format("%.1f to %.1f", Smallest(v) / 1e6, Worst(v) / 1e6) + " over " +
         std::to_string(v.size()) + " runs)";
}

std::string Met(bool met) {
  return met ? "met" : "NOT met";
}

// A row of a table: 0 the host path, 1 to 5 the other figures.
struct Row {
  int table = 0;
  std::string what, measured, compared, goal;
};

void PrintTables(const std::vector<Row>& rows, bool rows_only) {
  for (int table : {0, 1}) {
    if (!rows_only) {
      std::printf(table == 0 ? "| Figure | Measured | Limit | Goal |\n"
                             : "\n| What | Measured | Compared with | Goal |\n");
      std::printf("|---|---|---|---|\n");
    }
    for (const Row& r : rows) {
      if ((r.table == 0) != (table == 0)) continue;
      if (rows_only) std::printf("%d\t", r.table);
      std::printf("| %s | %s | %s | %s |\n", r.what.c_str(), r.measured.c_str(), r.compared.c_str(),
                  r.goal.c_str());
    }
  }
  std::fflush(stdout);
}

// ---- The BBS and the doors ----

class Bbs {
 public:
  explicit Bbs(const Options& options) : options_(options) {
    char pattern[] = "/tmp/measure-door-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Fail("mkdtemp");
    root_ = pattern;
    setenv("DOS_DRIVE_C", root_.c_str(), 1);
    dos::ReloadDriveMappings();
    int nodes = std::max(1, options.nodes);
    for (int n : options.vote_nodes) nodes = std::max(nodes, n);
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

  // The vorlap program on the node with this line; the caller's end is kept by the caller.
  door_process::Process StartDoor(int node, int door_end) {
    return Start(options_.door, {"A3"}, DoorSeat(node, door_end, -1));
  }
  // The output door on node 1 with the arguments, and the pty slave as its local terminal
  // (or -1 for none).
  door_process::Process StartOutputDoor(const std::vector<std::string>& arguments, int door_end,
                                        int terminal = -1) {
    return Start(options_.output_door, arguments, DoorSeat(1, door_end, terminal));
  }
  door_process::Process StartBare(const char* mode, int line) {
    return Start(options_.bare, {mode}, {root_, {}, line, false, -1, root_ + "/bare.out"});
  }
  // `cat` of the host file with the line as its standard output.
  door_process::Process StartCat(const std::string& file, int line) {
    return Start(door_process::FindProgram("cat"), {file},
                 {root_, {"PATH=/usr/bin:/bin"}, line, true, -1, root_ + "/cat.out"});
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
  Seat DoorSeat(int node, int door_end, int terminal) const {
    Seat seat{NodeDir(node), environment_, door_end, false, terminal, NodeDir(node) + "/door.out"};
    if (terminal >= 0) {
      std::replace(seat.environment.begin(), seat.environment.end(), std::string("TERM=dumb"),
                   std::string("TERM=xterm"));
    }
    return seat;
  }

  const Options& options_;
  std::string root_;
  std::vector<std::string> environment_;
};

// ---- The vorlap program's calls ----

// One call, timed: start-up, the answer key and the Enter that ends the door.
struct CallTimes {
  double first_byte = 0;    // fork to the first byte on the line (the telnet offers)
  double first_text = 0;    // fork to the first byte of the screen
  double prompt = 0;        // fork to the whole answer prompt
  double screen_span = 0;   // the question screen's first byte to its prompt
  double screen_reads = 0;  // the reads that brought the question screen
  double screen_bytes = 0;
  double key_to_screen = 0;
  double enter_to_close = 0;
};

// Starts the vorlap program on node 1 and reads up to its answer prompt.
door_process::Process StartAtPrompt(Bbs& bbs, Exchange& exchange, std::unique_ptr<Caller>* caller,
                                    double* started) {
  int caller_end = -1, door_end = -1;
  exchange.Connect(&caller_end, &door_end);
  *caller = std::make_unique<Caller>(caller_end);
  *started = Now();
  door_process::Process door = bbs.StartDoor(1, door_end);
  close(door_end);
  if (!(*caller)->WaitFor("]: ")) {
    Reap(door, 1);
    throw std::runtime_error("the door did not show its answer prompt; its output:\n" +
                             bbs.DoorOutput(1));
  }
  return door;
}

void EndOfCall(Bbs& bbs, door_process::Process& door, Caller& caller) {
  if (!caller.WaitClosed()) throw std::runtime_error("the door did not end after Enter");
  int code = Reap(door, kPatienceSeconds);
  if (code != 0) {
    throw std::runtime_error("the door ended with " + std::to_string(code) + "; its output:\n" +
                             bbs.DoorOutput(1));
  }
}

CallTimes OneCall(Bbs& bbs, Exchange& exchange) {
  std::unique_ptr<Caller> caller;
  double started = 0;
  door_process::Process door = StartAtPrompt(bbs, exchange, &caller, &started);
  CallTimes t;
  t.first_byte = caller->first_byte_at() - started;
  t.first_text = caller->first_text_at() - started;
  t.prompt = caller->last_read_at() - started;
  t.screen_span = caller->last_read_at() - caller->first_text_at();
  t.screen_reads = static_cast<double>(caller->reads() - caller->reads_before_text());
  t.screen_bytes = static_cast<double>(caller->text().size());
  // A caller reads before answering: the door is asleep in its key wait when the key comes.
  caller->Drain(0.02);
  caller->Restart();
  double typed = caller->Type("0");
  if (!caller->WaitFor("ENTER") || !caller->WaitFor(": ")) {
    Reap(door, 1);
    throw std::runtime_error("no results screen after the answer; its output:\n" +
                             bbs.DoorOutput(1));
  }
  t.key_to_screen = caller->first_byte_at() - typed;
  caller->Drain(0.02);
  typed = caller->Type("\r");
  EndOfCall(bbs, door, *caller);
  t.enter_to_close = caller->closed_at() - typed;
  return t;
}

// A call whose caller types the answer and the Enter for the last screen at once: the door
// shows the results screen and ends. From the keys, and from the last byte that arrived, to
// the line closed.
struct TypedAhead {
  double keys_to_close = 0, last_byte_to_close = 0;
};

TypedAhead TypedAheadCall(Bbs& bbs, Exchange& exchange) {
  std::unique_ptr<Caller> caller;
  double started = 0;
  door_process::Process door = StartAtPrompt(bbs, exchange, &caller, &started);
  caller->Drain(0.02);
  double typed = caller->Type("0\r");
  EndOfCall(bbs, door, *caller);
  if (caller->text().find("ENTER") == std::string::npos) {
    throw std::runtime_error("no results screen before the end; its output:\n" + bbs.DoorOutput(1));
  }
  return {caller->closed_at() - typed, caller->closed_at() - caller->last_read_at()};
}

// The output door's last screen, which reads a line: Enter to the line closed, the caller
// having read the screen first.
double LineReadEnd(Bbs& bbs, Exchange& exchange) {
  int caller_end = -1, door_end = -1;
  exchange.Connect(&caller_end, &door_end);
  Caller caller(caller_end);
  door_process::Process door = bbs.StartOutputDoor({"--read-line"}, door_end);
  close(door_end);
  if (!caller.WaitFor("ENTER: ")) {
    Reap(door, 1);
    throw std::runtime_error("the output door did not ask for Enter; its output:\n" +
                             bbs.DoorOutput(1));
  }
  caller.Drain(0.02);
  double typed = caller.Type("\r");
  EndOfCall(bbs, door, caller);
  return caller.closed_at() - typed;
}

// Start-up of the bare program: fork to its one byte.
double BareStart(Bbs& bbs, Exchange& exchange) {
  int caller_end = -1, door_end = -1;
  exchange.Connect(&caller_end, &door_end);
  Caller caller(caller_end);
  double started = Now();
  door_process::Process bare = bbs.StartBare("byte", door_end);
  close(door_end);
  if (!caller.WaitFor("x")) throw std::runtime_error("the bare program sent nothing");
  double took = caller.first_byte_at() - started;
  Reap(bare, kPatienceSeconds);
  return took;
}

// Loopback round trips to the bare echo program, each after a pause so that it is asleep.
std::vector<double> BareRoundTrips(Bbs& bbs, Exchange& exchange, int count) {
  int caller_end = -1, door_end = -1;
  exchange.Connect(&caller_end, &door_end);
  Caller caller(caller_end);
  door_process::Process bare = bbs.StartBare("echo", door_end);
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
  Reap(bare, kPatienceSeconds);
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

// ---- Output to a caller: the output door and cat ----

// One run of a program that sends a text and ends, with the line it was started on: what
// the caller received and when, from the fork.
struct Transfer {
  Arrivals arrivals;
  double started = 0;
  int exit_code = -1;
};

// Starts the program with start(door_end) and receives until the line closes; terminal is
// the local terminal's master side to read meanwhile, or -1.
template <typename StartProgram>
Transfer RunTransfer(Exchange& exchange, StartProgram start, int terminal = -1) {
  int caller_end = -1, door_end = -1;
  exchange.Connect(&caller_end, &door_end);
  Transfer t;
  t.started = Now();
  door_process::Process program = start(door_end);
  close(door_end);
  t.arrivals = ReceiveUntilClosed(caller_end, terminal);
  close(caller_end);
  if (terminal >= 0) {
    // What is left on the terminal once the door has gone.
    std::vector<char> rest(kReadBytes);
    pollfd p{terminal, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && read(terminal, rest.data(), rest.size()) > 0) {
    }
  }
  t.exit_code = Reap(program, kPatienceSeconds);
  return t;
}

// The rates of the runs of one kind of transfer.
struct Rates {
  std::vector<double> from_fork, own_span, last_to_close;
  void Add(TextRate rate) {
    from_fork.push_back(rate.from_fork);
    own_span.push_back(rate.own_span);
    last_to_close.push_back(rate.last_to_close);
  }
  double median() const { return Median(from_fork); }
  // The median from the fork and its range, then the median over the text's own span.
  std::string Text() const {
    return RateRange(from_fork) + "; over the text's own span " + Mb(Median(own_span));
  }
};

struct TransferFigures {
  Rates cat, shown, written, written_at_once, shown_with_terminal;
  double terminal_bytes = 0;  // what the local terminal was sent while the file was shown
};

TransferFigures MeasureTransfers(Bbs& bbs, Exchange& exchange, const Options& options) {
  const std::string text = MeasuredText(options.text_bytes);
  const std::string file = bbs.NodeDir(1) + "/MEASURE.ASC";
  bbs_standin::WriteHostFile(file, text);
  std::fprintf(stderr, "measure-door: %d runs each of %zu bytes by cat and the output door...\n",
               options.repeats, text.size());
  TransferFigures f;
  auto rate = [&](const Transfer& t, const std::string& who) {
    if (t.exit_code != 0) {
      throw std::runtime_error(who + " ended with " + std::to_string(t.exit_code) +
                               "; its output:\n" + bbs.DoorOutput(1));
    }
    return RateOf(t.arrivals, t.started, text, who);
  };
  for (int i = 0; i < options.repeats; ++i) {
    f.cat.Add(
        rate(RunTransfer(exchange, [&](int line) { return bbs.StartCat(file, line); }), "cat"));
    f.shown.Add(rate(RunTransfer(exchange,
                                 [&](int line) {
                                   return bbs.StartOutputDoor({"--show", "MEASURE.ASC"}, line);
                                 }),
                     "the text-file display"));
    f.written.Add(rate(RunTransfer(exchange,
                                   [&](int line) {
                                     return bbs.StartOutputDoor({"--write", file}, line);
                                   }),
                       "the plain output"));
    f.written_at_once.Add(
        rate(RunTransfer(exchange,
                         [&](int line) {
                           return bbs.StartOutputDoor(
                               {"--write", file, "--piece", std::to_string(text.size())}, line);
                         }),
             "the plain output in one call"));
    int master = -1, slave = -1;
    if (!door_process::OpenTerminal(kTerminalRows, kTerminalColumns, &master, &slave)) {
      Fail("opening a pseudo-terminal");
    }
    Transfer local = RunTransfer(
        exchange,
        [&](int line) {
          door_process::Process door = bbs.StartOutputDoor({"--show", "MEASURE.ASC"}, line, slave);
          close(slave);
          return door;
        },
        master);
    close(master);
    f.shown_with_terminal.Add(rate(local, "the text-file display with a local terminal"));
    f.terminal_bytes = static_cast<double>(local.arrivals.terminal_bytes);
  }
  return f;
}

// A call of the output door that shows a file of one byte, against one that shows nothing:
// fork to the line closed, each.
struct DisplayCost {
  std::vector<double> with_display, without;
};

DisplayCost MeasureSmallDisplay(Bbs& bbs, Exchange& exchange, int runs) {
  bbs_standin::WriteHostFile(bbs.NodeDir(1) + "/ONE.ASC", std::string(1, kOneByteFile));
  std::fprintf(stderr, "measure-door: %d calls each with and without a display of 1 byte...\n",
               runs);
  DisplayCost cost;
  for (int i = 0; i < runs; ++i) {
    for (bool display : {false, true}) {
      std::vector<std::string> arguments;
      if (display) arguments = {"--show", "ONE.ASC"};
      Transfer t =
          RunTransfer(exchange, [&](int line) { return bbs.StartOutputDoor(arguments, line); });
      bool shown = t.arrivals.bytes.find(kOneByteFile) != std::string::npos;
      if (t.exit_code != 0 || shown != display) {
        throw std::runtime_error(
            "the output door did not show the small file as asked; its "
            "output:\n" +
            bbs.DoorOutput(1));
      }
      (display ? cost.with_display : cost.without).push_back(t.arrivals.closed_at - t.started);
    }
  }
  return cost;
}

// ---- Waiting nodes ----

struct Waiting {
  door_process::Process process;
  std::unique_ptr<Caller> caller;
  CpuSample before, after;
  Memory memory;
};

// Nodes waiting at the answer prompt, and beside them the bare programs in the modes
// given: CPU, wake-ups and memory over idle_seconds.
std::vector<Waiting> WaitAtPrompt(Bbs& bbs, Exchange& exchange, int nodes, double idle_seconds,
                                  const std::vector<const char*>& bare_modes,
                                  std::vector<Waiting>* bare) {
  std::vector<Waiting> doors(static_cast<std::size_t>(nodes));
  for (int n = 1; n <= nodes; ++n) {
    int caller_end = -1, door_end = -1;
    exchange.Connect(&caller_end, &door_end);
    doors[n - 1].caller = std::make_unique<Caller>(caller_end);
    doors[n - 1].process = bbs.StartDoor(n, door_end);
    close(door_end);
  }
  bare->resize(bare_modes.size());
  for (std::size_t i = 0; i < bare_modes.size(); ++i) {
    int caller_end = -1, door_end = -1;
    exchange.Connect(&caller_end, &door_end);
    (*bare)[i].caller = std::make_unique<Caller>(caller_end);
    (*bare)[i].process = bbs.StartBare(bare_modes[i], door_end);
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
    for (auto& b : *bare) action(b);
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
  for (auto& b : *bare) Reap(b.process, kPatienceSeconds);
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
  // Beside a single node: the bare program waiting in poll() without a timeout, and with
  // a timeout of one timer tick.
  std::vector<Waiting> bare;
};

IdleFigures MeasureIdle(Bbs& bbs, Exchange& exchange, int nodes, double seconds) {
  std::fprintf(stderr, "measure-door: %d node(s) waiting at the answer prompt for %.0f s...\n",
               nodes, seconds);
  IdleFigures f;
  f.nodes = nodes;
  std::vector<const char*> bare_modes;
  if (nodes == 1) bare_modes = {"wait", "tick"};
  std::vector<Waiting> doors = WaitAtPrompt(bbs, exchange, nodes, seconds, bare_modes, &f.bare);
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

// ---- Nodes voting at once ----

// One vote: when its results screen's first byte arrived and how long after the key.
struct VoteSample {
  double results_at = 0, key_to_results = 0;
  bool stored = true;
};

// What one node's calls measured; error is why the node stopped early, or "".
struct NodeVotes {
  std::vector<VoteSample> samples;
  std::string error;
};

// The caller at one node: calls one after the other until `until`, each answering the
// question after `think` seconds and ending the results screen with Enter at once.
void VoteAtNode(Bbs& bbs, Exchange& exchange, std::mutex& connecting, int node, double until,
                double think, NodeVotes* out) {
  try {
    while (Now() < until) {
      int caller_end = -1, door_end = -1;
      {
        std::lock_guard<std::mutex> one_at_a_time(connecting);  // accept takes this connect
        exchange.Connect(&caller_end, &door_end);
      }
      Caller caller(caller_end);
      door_process::Process door = bbs.StartDoor(node, door_end);
      close(door_end);
      if (!caller.WaitFor("]: ")) {
        Reap(door, 1);
        throw std::runtime_error("no answer prompt");
      }
      if (think > 0) caller.Drain(think);
      caller.Restart();
      const double typed = caller.Type("0");
      if (!caller.WaitFor("ENTER") || !caller.WaitFor(": ")) {
        Reap(door, 1);
        throw std::runtime_error("no results screen");
      }
      VoteSample sample;
      sample.results_at = caller.first_byte_at();
      sample.key_to_results = caller.first_byte_at() - typed;
      sample.stored = caller.text().find("niet worden opgeslagen") == std::string::npos;
      caller.Type("\r");
      if (!caller.WaitClosed()) throw std::runtime_error("the door did not end after Enter");
      if (Reap(door, kPatienceSeconds) != 0) throw std::runtime_error("the door failed");
      out->samples.push_back(sample);
    }
  } catch (const std::exception& e) {
    out->error = e.what();
  }
}

struct VoteRun {
  int nodes = 0;
  double votes_per_second = 0;
  std::vector<double> key_to_results;
  int votes = 0, not_stored = 0;
};

// `nodes` nodes vote at once for `seconds`: votes a second (the results screens that began
// within the run, over its length) and every key's wait for its results screen.
VoteRun MeasureVotes(Bbs& bbs, Exchange& exchange, int nodes, double seconds, double think) {
  std::fprintf(stderr, "measure-door: %d node(s) voting at once for %.0f s...\n", nodes, seconds);
  std::vector<NodeVotes> results(static_cast<std::size_t>(nodes));
  std::mutex connecting;
  const double start = Now(), until = start + seconds;
  std::vector<std::thread> callers;
  for (int n = 1; n <= nodes; ++n) {
    callers.emplace_back(VoteAtNode, std::ref(bbs), std::ref(exchange), std::ref(connecting), n,
                         until, think, &results[static_cast<std::size_t>(n - 1)]);
  }
  for (auto& t : callers) t.join();
  VoteRun run;
  run.nodes = nodes;
  for (int n = 1; n <= nodes; ++n) {
    const NodeVotes& r = results[static_cast<std::size_t>(n - 1)];
    if (!r.error.empty()) {
      throw std::runtime_error("node " + std::to_string(n) + " while voting: " + r.error +
                               "; its output:\n" + bbs.DoorOutput(n));
    }
    for (const VoteSample& s : r.samples) {
      ++run.votes;
      if (!s.stored) ++run.not_stored;
      run.key_to_results.push_back(s.key_to_results);
      if (s.results_at <= until) run.votes_per_second += 1;
    }
  }
  run.votes_per_second /= seconds;
  return run;
}

// ---- The tables ----

std::string MedianWorst(const std::vector<double>& v, std::string (*unit)(double)) {
  return "median " + unit(Median(v)) + ", worst " + unit(Worst(v));
}
std::string MedianP99(const std::vector<double>& v) {
  return "median " + Us(Median(v)) + ", p99 " + Us(Percentile(v, 99)) + ", worst " + Us(Worst(v));
}
std::string Share(double share) {
  return Format("%.3f %% of a core", 100 * share);
}
std::string Kb(double kb) {
  return Format("%.0f kB", kb);
}

// The rows of the vote runs: the curve, and the goals beside the runs they are set for.
void VoteRows(const std::vector<VoteRun>& runs, double seconds, double think,
              std::vector<Row>* rows) {
  const std::string how = Format(", each a call after the other, %.0f s", seconds) +
                          (think > 0 ? Format(", the caller reading %.2f s first", think) : "");
  for (const VoteRun& r : runs) {
    const double p99 = Percentile(r.key_to_results, 99);
    const std::string measured =
        Format("%.1f votes a second; key to results: median ", r.votes_per_second) +
        Ms(Median(r.key_to_results)) + ", p99 " + Ms(p99) + ", worst " +
        Ms(Worst(r.key_to_results)) +
        Format(" (%.0f votes, %.0f not stored)", r.votes, r.not_stored);
    std::string goal;
    if (r.nodes == 200) {
      goal = "≥ 500 votes a second and p99 ≤ 100 ms: " +
             Met(r.votes_per_second >= 500 && p99 <= 0.100 && r.not_stored == 0);
    } else if (r.nodes == 50) {
      goal = "p99 ≤ 30 ms: " + Met(p99 <= 0.030 && r.not_stored == 0);
    }
    const std::string what =
        std::to_string(r.nodes) + (r.nodes == 1 ? " node" : " nodes") + " voting at once" + how;
    rows->push_back({3, "3. " + what, measured, "", goal});
    if (!goal.empty()) rows->push_back({0, what, measured, "", goal});
  }
  std::string curve;
  for (const VoteRun& r : runs) {
    curve += (curve.empty() ? "" : "; ") + std::to_string(r.nodes) +
             " at once: " + Format("%.1f a second (p99 ", r.votes_per_second) +
             Ms(Percentile(r.key_to_results, 99)) + ")";
  }
  if (!curve.empty()) {
    rows->push_back({0, "votes a second by the nodes voting at once" + how, curve, "", ""});
  }
}

std::vector<Row> Measure(const Options& options) {
  Bbs bbs(options);
  Exchange exchange;
  std::vector<VoteRun> votes;
  auto vote_runs = [&] {
    for (int n : options.vote_nodes) {
      votes.push_back(MeasureVotes(bbs, exchange, n, options.vote_seconds, options.vote_think));
    }
  };
  if (options.votes_only) {
    vote_runs();
    std::vector<Row> rows;
    VoteRows(votes, options.vote_seconds, options.vote_think, &rows);
    return rows;
  }

  std::fprintf(stderr, "measure-door: %d calls (start-up, answer key, Enter)...\n", options.runs);
  std::vector<double> first_byte, first_text, prompt, screen_span, screen_reads, screen_bytes, key,
      enter, bare_start, typed_keys, typed_last_byte;
  for (int i = 0; i < options.runs; ++i) {
    CallTimes t = OneCall(bbs, exchange);
    first_byte.push_back(t.first_byte);
    first_text.push_back(t.first_text);
    prompt.push_back(t.prompt);
    screen_span.push_back(t.screen_span);
    screen_reads.push_back(t.screen_reads);
    screen_bytes.push_back(t.screen_bytes);
    key.push_back(t.key_to_screen);
    enter.push_back(t.enter_to_close);
    bare_start.push_back(BareStart(bbs, exchange));
  }
  std::fprintf(stderr, "measure-door: %d calls with the Enter typed ahead...\n", options.runs);
  for (int i = 0; i < options.runs; ++i) {
    TypedAhead t = TypedAheadCall(bbs, exchange);
    typed_keys.push_back(t.keys_to_close);
    typed_last_byte.push_back(t.last_byte_to_close);
  }
  std::fprintf(stderr, "measure-door: %d calls ending in a line read...\n", options.runs);
  std::vector<double> line_read_end;
  for (int i = 0; i < options.runs; ++i) line_read_end.push_back(LineReadEnd(bbs, exchange));
  std::fprintf(stderr, "measure-door: %d loopback round trips and file saves...\n", options.runs);
  std::vector<double> trips = BareRoundTrips(bbs, exchange, options.runs);
  std::vector<double> saves = SimpleSaves(bbs.PollDir(), options.runs);
  TransferFigures transfers = MeasureTransfers(bbs, exchange, options);
  DisplayCost display = MeasureSmallDisplay(bbs, exchange, options.runs);
  std::vector<IdleFigures> idle;
  idle.push_back(MeasureIdle(bbs, exchange, 1, options.idle_seconds));
  if (options.nodes > 1) {
    idle.push_back(MeasureIdle(bbs, exchange, options.nodes, options.idle_seconds));
  }
  vote_runs();

  std::vector<Row> rows;
  const std::string runs = ", N=" + std::to_string(options.runs);
  const std::string size = Format("%.0f MB", static_cast<double>(options.text_bytes) / 1e6);

  // The host path.
  const double cat = transfers.cat.median(), shown = transfers.shown.median();
  const double written = transfers.written.median();
  const double with_terminal = transfers.shown_with_terminal.median();
  rows.push_back(
      {0, size + " text file to a TCP caller (the text-file display)", transfers.shown.Text(),
       "`cat` of the same file through the same kind of socket: " + transfers.cat.Text() +
           Format("; the door at %.3f x `cat`", shown / cat),
       "≥ 0.5 x `cat`: " + Met(shown >= 0.5 * cat)});
  const double at_once = transfers.written_at_once.median();
  rows.push_back({0, size + " plain output to a TCP caller in one call",
                  transfers.written_at_once.Text() + Format("; %.3f x `cat`", at_once / cat),
                  "the same `cat`: " + Mb(cat), "≥ 0.5 x `cat`: " + Met(at_once >= 0.5 * cat)});
  auto last_byte_row = [&](const char* what, const Rates& r) {
    const auto within = static_cast<double>(std::count_if(
        r.last_to_close.begin(), r.last_to_close.end(), [](double t) { return t <= 0.002; }));
    const auto all = static_cast<double>(r.last_to_close.size());
    rows.push_back(
        {0,
         std::string("the last byte of ") + what + " to the line closed" + Format(", N=%.0f", all),
         Format("%.0f of %.0f runs ≤ 2 ms; ", within, all) + MedianWorst(r.last_to_close, Ms),
         "0 (the kernel has sent the last byte)",
         "20 of 20 ≤ 2 ms: " + Met(within == all && all >= 20)});
  };
  last_byte_row("the text-file display", transfers.shown);
  last_byte_row("the plain output in one call", transfers.written_at_once);
  rows.push_back({0, size + " plain output to a TCP caller (writes of 80 bytes)",
                  transfers.written.Text(), "the same `cat`: " + Mb(cat),
                  "≥ 60 MB/s: " + Met(written >= 60e6)});
  rows.push_back({0, "the " + size + " file with a local terminal (a pty read at once)",
                  transfers.shown_with_terminal.Text() +
                      Format("; %.2f x the headless figure; the terminal was sent %.0f kB",
                             with_terminal / shown, transfers.terminal_bytes / 1e3),
                  "the headless figure: " + Mb(shown),
                  "≥ 0.8 x the headless figure: " + Met(with_terminal >= 0.8 * shown)});
  const double added = Median(display.with_display) - Median(display.without);
  rows.push_back({0, "file display of a 1-byte file, added to the call" + runs,
                  Ms(added) + " (fork to line closed: median " + Ms(Median(display.with_display)) +
                      " with it, " + Ms(Median(display.without)) + " without)",
                  "0", "≤ 10 ms: " + Met(added <= 0.010)});
  const std::string round_trip =
      "a loopback round trip to the bare C echo program: median " + Us(Median(trips));
  rows.push_back({0, "Enter on the last screen to the line closed, a key read (the poll)" + runs,
                  MedianWorst(enter, Ms), round_trip,
                  "median ≤ 10 ms: " + Met(Median(enter) <= 0.010)});
  rows.push_back({0, "Enter on the last screen to the line closed, a line read (echoed)" + runs,
                  MedianWorst(line_read_end, Ms), round_trip,
                  "median ≤ 10 ms: " + Met(Median(line_read_end) <= 0.010)});
  rows.push_back(
      {0, "Enter typed ahead with the answer: last byte to the line closed" + runs,
       MedianWorst(typed_last_byte, Ms) + " (from the keys: median " + Ms(Median(typed_keys)) + ")",
       round_trip, ""});
  const double door_start = Median(first_byte), bare = Median(bare_start);
  rows.push_back({0, "start-up to the first byte" + runs, "median " + Ms(door_start),
                  "a bare C program that sends one byte: median " + Ms(bare) + " (same run)",
                  Format("≤ 1.5 x the bare C program: %.2f x, ", door_start / bare) +
                      Met(door_start <= 1.5 * bare)});
  const IdleFigures& alone = idle.front();
  const Waiting &bare_wait = alone.bare[0], &bare_tick = alone.bare[1];
  rows.push_back(
      {0, "resident memory of a waiting node (VmRSS)", Kb(Mean(alone.rss)),
       "a bare C program waiting in poll(): " + Kb(static_cast<double>(bare_wait.memory.rss_kb)),
       "≤ 3000 kB: " + Met(Mean(alone.rss) <= 3000)});
  rows.push_back(
      {0, Format("a node waiting for a key, %.0f s", options.idle_seconds),
       Format("%.1f wake-ups a second, ", Mean(alone.wakes)) + Share(Mean(alone.on_cpu)) +
           " on the CPU (user and system time: " + Share(Mean(alone.cpu)) + ")",
       Format("0 (a bare C program in poll(): %.1f a second, ", WakeUps(bare_wait)) +
           Share(SchedShare(bare_wait)) +
           Format("); the tick: %.1f a second (the bare C program waking on it: %.1f a second, ",
                  1 / kTickSeconds, WakeUps(bare_tick)) +
           Share(SchedShare(bare_tick)) + ")",
       "≤ 0.1 % and ≤ 2 a second: " + Met(Mean(alone.on_cpu) <= 0.001 && Mean(alone.wakes) <= 2)});

  // The other figures.
  rows.push_back({1, "1. Start-up: to the first byte of the screen" + runs,
                  MedianWorst(first_text, Ms), "", ""});
  rows.push_back({1, "1. Start-up: to the whole answer prompt", MedianWorst(prompt, Ms), "", ""});
  rows.push_back({1, "1. Question screen on the line, its first byte to the prompt",
                  Format("%.0f bytes in a median of %.0f read(s), ", Median(screen_bytes),
                         Median(screen_reads)) +
                      "the last " + Us(Median(screen_span)) + " after the first (median; worst " +
                      Us(Worst(screen_span)) + ")",
                  Format("a 115200 bps line: %.1f ms for the screen",
                         Median(screen_bytes) * kCharTime115200 * 1e3),
                  ""});
  for (const IdleFigures& f : idle) {
    if (f.nodes == 1) continue;
    std::string who = std::to_string(f.nodes) + " nodes at once";
    rows.push_back({2,
                    "2. CPU of a node waiting at the answer prompt, " + who +
                        Format(", %.0f s", options.idle_seconds),
                    "mean per node " + Share(Mean(f.cpu)) +
                        Format(" (on-CPU %.4f %%), worst node %.3f %%", 100 * Mean(f.on_cpu),
                               100 * Worst(f.cpu)),
                    "", "under 1 %: " + Met(Worst(f.cpu) < 0.01)});
    rows.push_back({2, "2. Wake-ups a second of a waiting node, " + who,
                    Format("mean per node %.1f, worst node %.1f", Mean(f.wakes), Worst(f.wakes)),
                    Format("the timer tick: %.1f", 1 / kTickSeconds),
                    "about 20 at most: " + Met(Worst(f.wakes) <= 20.5)});
  }
  const double char_time = kCharTime115200;
  rows.push_back({3, "3. Answer key to the results screen's first byte, telnet on loopback" + runs,
                  MedianP99(key),
                  "1 character at 115200 bps: " + Us(char_time) +
                      "; loopback round trip to the bare C echo program: " + MedianP99(trips),
                  Format("median %.0f character times", Median(key) / char_time)});
  rows.push_back({3,
                  "3. The vote saved the simplest safe way (write, fsync, rename, fsync "
                  "directory), for comparison",
                  MedianP99(saves), "", ""});
  VoteRows(votes, options.vote_seconds, options.vote_think, &rows);
  for (const IdleFigures& f : idle) {
    bool single = f.nodes == 1;
    std::string who = single ? "1 node alone" : std::to_string(f.nodes) + " nodes at once";
    const Memory& b = single ? f.bare[0].memory : Memory{};
    rows.push_back(
        {5, "5. Memory of a waiting node, " + who,
         (single ? "" : "mean per node ") + Format("VmRSS %.0f kB, PSS %.0f kB, private %.0f kB",
                                                   Mean(f.rss), Mean(f.pss), Mean(f.private_kb)),
         single
             ? Format("the bare C program in poll(): VmRSS %.0f kB, PSS %.0f kB, private %.0f kB",
                      static_cast<double>(b.rss_kb), static_cast<double>(b.pss_kb),
                      static_cast<double>(b.private_kb))
             : "",
         ""});
  }
  return rows;
}

Options Parse(int argc, char** argv, const std::string& self) {
  Options o;
  const fs::path bin = fs::path(self).parent_path();
  o.door = (bin / "vorlap").string();
  o.output_door = (bin / "measure-output-door").string();
  o.bare = (bin / "measure-bare").string();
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
    } else if (option == "--output-door") {
      o.output_door = fs::absolute(value()).string();
    } else if (option == "--bare") {
      o.bare = fs::absolute(value()).string();
    } else if (option == "--runs") {
      o.runs = std::stoi(value());
    } else if (option == "--repeats") {
      o.repeats = std::stoi(value());
    } else if (option == "--text-bytes") {
      o.text_bytes = std::stoul(value());
    } else if (option == "--idle-seconds") {
      o.idle_seconds = std::stod(value());
    } else if (option == "--nodes") {
      o.nodes = std::stoi(value());
    } else if (option == "--vote-nodes") {
      o.vote_nodes.clear();
      std::stringstream list(value());
      for (std::string n; std::getline(list, n, ',');) {
        if (!n.empty()) o.vote_nodes.push_back(std::stoi(n));
      }
    } else if (option == "--vote-seconds") {
      o.vote_seconds = std::stod(value());
    } else if (option == "--vote-think") {
      o.vote_think = std::stod(value());
    } else if (option == "--votes-only") {
      o.votes_only = true;
    } else if (option == "--rows") {
      o.rows_only = true;
    } else if (option == "--keep") {
      o.keep = true;
    } else {
      throw std::invalid_argument("unknown option " + option);
    }
  }
  if (o.runs < 1 || o.runs > 10000) throw std::invalid_argument("--runs: 1 to 10000");
  if (o.repeats < 1 || o.repeats > 1000) throw std::invalid_argument("--repeats: 1 to 1000");
  if (o.text_bytes < 2 * kLineBytes || o.text_bytes > (std::size_t{1} << 30)) {
    throw std::invalid_argument("--text-bytes: 160 to 1 GiB");
  }
  if (o.nodes < 1 || o.nodes > 250) throw std::invalid_argument("--nodes: 1 to 250");
  for (int n : o.vote_nodes) {
    if (n < 1 || n > 250) throw std::invalid_argument("--vote-nodes: 1 to 250 each");
  }
  if (!(o.vote_seconds >= 0.5 && o.vote_seconds <= 3600))
    throw std::invalid_argument("--vote-seconds: 0.5 to 3600");
  if (!(o.vote_think >= 0 && o.vote_think <= 60))
    throw std::invalid_argument("--vote-think: 0 to 60");
  if (!(o.idle_seconds >= 1 && o.idle_seconds <= 3600))
    throw std::invalid_argument("--idle-seconds: 1 to 3600");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::error_code error;
  std::string self = fs::read_symlink("/proc/self/exe", error).string();
  if (error) self = fs::absolute(argv[0]).string();
  try {
    Options options = Parse(argc, argv, self);
    for (const std::string* program : {&options.door, &options.output_door, &options.bare}) {
      if (access(program->c_str(), X_OK) != 0) {
        std::fprintf(stderr, "measure-door: no program at %s\n", program->c_str());
        return 2;
      }
    }
    PrintTables(Measure(options), options.rows_only);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "measure-door: %s\n\n%s", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "measure-door: %s\n", e.what());
    return 1;
  }
  return 0;
}
