// telnet-bbs: a small telnet BBS that runs the door for every caller, as a multi-line
// RemoteAccess system would. It listens on 127.0.0.1; each caller who connects gets a free
// node, that node's drop files are written for the caller through the BBS stand-in, and the
// door runs with the connection as its COM1 (FOSSIL_COM1=telnet:FD). See --help.
//
// With --dropfile it plays a BBS that is no RemoteAccess instead, and the door finds no
// Config.RA (the variable RA is not set for it): each node's directory gets just the one drop
// file, and the door writes its log to POLL/VORLAP.LOG.
//   door32   DOOR32.SYS, comm type 2, the connection's descriptor as its handle: telnet-bbs
//            offers the telnet options first, as a BBS does, and the door inherits the socket
//            and speaks the BBS's telnet on it (escaping, negotiating nothing itself)
//   doorsys  DOOR.SYS, and the door runs with --stdio on a pseudo-terminal of its own (its
//            standard input, output and error, and its controlling terminal), in cooked mode
//            with echo as the BBS leaves it; telnet-bbs speaks telnet to the caller and
//            passes the bytes between the two. The caller hanging up closes the terminal.
//   door32-local  DOOR32.SYS as a BBS writes it for a door on standard input and output:
//            comm type 0 (local) and handle -1, the door run with --stdio as for doorsys
//   dorinfo  DORINFO1.DEF (COM1), the connection as FOSSIL_COM1=telnet:FD
// --utf8 runs the door with --charset utf8, for callers whose terminal speaks UTF-8.
//
// The BBS directory (ROOT):
//   SYSTEM/     Config.RA, Modem.RA, LIMITS.RA, Language.Ra, ENGLISH.RAL, UserOn.BBS, the
//               BBS log RA.LOG, TXTFILES/ (display files); written afresh at start, except
//               the log and the display files
//   NODE<n>/    the node's EXITINFO.BBS and DorInfo1.Def, written for each caller; the door
//               writes EXITINFO.BBS back there when the caller leaves it
//   POLL/       the door's home: VRAAG.DAT (the stand-in's poll when there is none yet)
// ROOT is drive C: for the door (DOS_DRIVE_C), so the paths inside the files stay short:
// RA=C:\SYSTEM, VORLAP=C:\POLL, the node directory C:\NODE<n>.
//
// The local screen: when telnet-bbs runs in a terminal (standard input and output are a
// tty), the door of one node (--local-node) gets that terminal as the sysop's screen and
// keyboard. Every other door runs in a session of its own with /dev/null as standard input
// and output, so it has no controlling terminal and cannot take the terminal over. While a
// door owns the terminal, log lines for that terminal are held back and written when it ends.
//
// Calls: UserOn.BBS gets the caller's record at the node's place for the call and an empty
// one afterwards. A caller who finds every node busy is told so and let go. A line goes to
// standard error when a call starts (with the node to attach to: every door can be attached
// with "vorlap --attach N", the start line says how) and one when it ends. SIGINT, SIGTERM and
// SIGHUP end telnet-bbs: no more calls are taken, every door is asked to end (SIGTERM: the door
// hands the caller record back), and telnet-bbs waits for them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/records/records.h"
#include "platform/dos/dos.h"
#include "platform/fossil/telnet_codec.h"
#include "tests/bbs_standin.h"
#include "tests/tool_options.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage = R"(usage: telnet-bbs ROOT [options]

A telnet BBS on 127.0.0.1 that runs the door for every caller on a node of its own, with
the BBS files under ROOT (SYSTEM, NODE<n>, POLL with VRAAG.DAT). Connect with a telnet
client, e.g. "telnet 127.0.0.1 2323".

  --port N          TCP port on 127.0.0.1 (default 2323; 0 takes a free one)
  --nodes N         callers at once, nodes 1 to N (default 4, at most 250)
  --local-node N    the node whose door shows in this terminal (default 1; 0: none)
  --avatar          callers have an AVATAR terminal (default ANSI)
  --plain           callers have neither ANSI nor AVATAR
  --name TEXT       every caller's name (default "Caller <node>")
  --time-limit N    minutes each caller has left (default 60)
  --security N      each caller's security level (default 100)
  --flag FLAG       the door's argument, the user flag to toggle (default A3)
  --dropfile KIND   the drop file callers come with: ra (RemoteAccess's EXITINFO.BBS and
                    DorInfo1.Def, the default), door32 (DOOR32.SYS, the door inherits the
                    socket), door32-local (DOOR32.SYS saying local, comm type 0 and handle
                    -1, the door on standard input and output), doorsys (DOOR.SYS, the
                    door on standard input and output), dorinfo (DORINFO1.DEF alone); all
                    but ra without RemoteAccess files
  --utf8            callers' terminals speak UTF-8 (the door translates code page 437)
  --door PATH       the door program (default: vorlap beside telnet-bbs)
  --help            this text

The port, and one line for every call as it ends, are written to standard error.
SIGINT or SIGTERM ends every door (the caller records go back) and then telnet-bbs.
)";

enum class DropFile { kRemoteAccess, kDoor32, kDoor32Local, kDoorSys, kDorInfo };

struct Options {
  DropFile drop_file = DropFile::kRemoteAccess;
  bool utf8 = false;
  std::string root;
  int port = 2323;
  int nodes = 4;
  int local_node = 1;
  bool avatar = false;
  bool plain = false;
  std::string name;
  int time_limit = 60;
  int security = 100;
  std::string flag = "A3";
  std::string door;
};

long Number(const std::string& text, long low, long high, const std::string& option) {
  return OptionNumber(text, low, high, option, 10);
}

Options Parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
      return args[++i];
    };
    auto number = [&](long low, long high) {
      return static_cast<int>(Number(value(), low, high, option));
    };
    if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (option.rfind("--", 0) != 0) {
      if (!o.root.empty()) throw UsageError("more than one BBS directory");
      o.root = option;
    } else if (option == "--port") {
      o.port = number(0, 65535);
    } else if (option == "--nodes") {
      o.nodes = number(1, 250);
    } else if (option == "--local-node") {
      o.local_node = number(0, 250);
    } else if (option == "--avatar") {
      o.avatar = true;
    } else if (option == "--plain") {
      o.plain = true;
    } else if (option == "--name") {
      o.name = value();
    } else if (option == "--time-limit") {
      o.time_limit = number(0, 65535);
    } else if (option == "--security") {
      o.security = number(0, 65535);
    } else if (option == "--flag") {
      o.flag = value();
    } else if (option == "--door") {
      o.door = value();
    } else if (option == "--dropfile") {
      const std::string& kind = value();
      if (kind == "ra") {
        o.drop_file = DropFile::kRemoteAccess;
      } else if (kind == "door32") {
        o.drop_file = DropFile::kDoor32;
      } else if (kind == "door32-local") {
        o.drop_file = DropFile::kDoor32Local;
      } else if (kind == "doorsys") {
        o.drop_file = DropFile::kDoorSys;
      } else if (kind == "dorinfo") {
        o.drop_file = DropFile::kDorInfo;
      } else {
        throw UsageError("--dropfile: " + kind +
                         " is not ra, door32, door32-local, doorsys or dorinfo");
      }
    } else if (option == "--utf8") {
      o.utf8 = true;
    } else {
      throw UsageError("unknown option " + option);
    }
  }
  if (o.root.empty()) throw UsageError("no BBS directory given");
  if (o.avatar && o.plain) throw UsageError("--avatar and --plain exclude each other");
  // AVATAR codes carry bytes of every value: a UTF-8 terminal cannot take them translated.
  if (o.avatar && o.utf8) throw UsageError("--avatar and --utf8 exclude each other");
  if (o.local_node > o.nodes) throw UsageError("--local-node is not one of the nodes");
  return o;
}

// ---- Signals: the handlers only write the signal number to a pipe that the loop polls ----

int signal_pipe[2] = {-1, -1};

void OnSignal(int signal_number) {
  int saved = errno;
  auto byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] ssize_t written = write(signal_pipe[1], &byte, 1);
  errno = saved;
}

constexpr int kCaughtSignals[] = {SIGCHLD, SIGINT, SIGTERM, SIGHUP};

void InstallSignalHandlers() {
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  for (int s : kCaughtSignals) sigaction(s, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a caller gone before the busy message is sent
}

// ---- A door on standard input and output ----

// The caller's telnet connection and telnet-bbs's end of the door's pseudo-terminal, with the
// telnet protocol between them (telnet-bbs is the telnet server here): the caller's keys go
// to the terminal, what the door writes goes to the caller, escaped.
class Relay {
 public:
  Relay(int connection, int master)
      : connection_(connection),
        master_(master),
        telnet_([this](const std::uint8_t* bytes, std::size_t size, platform::OutputPiece) {
          to_caller_.append(reinterpret_cast<const char*>(bytes), size);
        }) {
    telnet_.Start();
  }
  ~Relay() {
    CloseMaster();
    if (connection_ >= 0) close(connection_);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // The descriptors to watch, for this round.
  void Watch(std::vector<pollfd>* fds) const {
    if (connection_ >= 0) {
      fds->push_back(
          {connection_, static_cast<short>(POLLIN | (to_caller_.empty() ? 0 : POLLOUT)), 0});
    }
    if (master_ >= 0) {
      fds->push_back({master_, static_cast<short>(POLLIN | (to_door_.empty() ? 0 : POLLOUT)), 0});
    }
  }
  // Moves what the round found ready.
  void Serve(const std::vector<pollfd>& fds) {
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == connection_ && connection_ >= 0) ServeCaller(p.revents);
      if (p.fd == master_ && master_ >= 0) ServeDoor(p.revents);
    }
  }
  // The door has ended: what it wrote last still goes to the caller (for a moment at most),
  // then the call is over.
  void Finish() {
    while (master_ >= 0 && ReadDoor()) {
    }
    CloseMaster();
    for (int round = 0; round < 20 && connection_ >= 0 && !to_caller_.empty(); ++round) {
      pollfd p{connection_, POLLOUT, 0};
      if (poll(&p, 1, 100) > 0) SendToCaller();
    }
  }

 private:
  void ServeCaller(short events) {
    if ((events & POLLOUT) != 0) SendToCaller();
    if ((events & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    char buffer[4096];
    ssize_t got = recv(connection_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      std::string keys;
      telnet_.Receive(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(got),
                      &keys);
      to_door_ += keys;
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      // The caller has hung up: the door's terminal goes too (its hang-up).
      close(connection_);
      connection_ = -1;
      CloseMaster();
    }
  }
  void ServeDoor(short events) {
    if ((events & POLLOUT) != 0 && !to_door_.empty()) {
      ssize_t put = write(master_, to_door_.data(), to_door_.size());
      if (put > 0) to_door_.erase(0, static_cast<std::size_t>(put));
    }
    if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && !ReadDoor()) CloseMaster();
  }
  // False once the terminal has nothing more to give (the door let go of it).
  bool ReadDoor() {
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return got < 0 && (errno == EAGAIN || errno == EINTR);
    telnet_.SendData(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(got));
    SendToCaller();
    return true;
  }
  void SendToCaller() {
    if (connection_ < 0 || to_caller_.empty()) return;
    ssize_t sent =
        send(connection_, to_caller_.data(), to_caller_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) to_caller_.erase(0, static_cast<std::size_t>(sent));
  }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  int connection_;
  int master_;
  std::string to_caller_;
  std::string to_door_;
  platform::TelnetCodec telnet_;
};

// A pseudo-terminal for a door: telnet-bbs's end, non-blocking, and the door's end's path.
int OpenTerminal(std::string* slave_path) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return -1;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
    close(master);
    return -1;
  }
  *slave_path = ptsname(master);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  return master;
}

// ---- The calls ----

struct Node {
  pid_t pid = 0;  // 0: free
  std::string caller;
  std::string peer;
  bool has_terminal = false;
  Clock::time_point started;
  std::unique_ptr<Relay> relay;  // a door on standard input and output
};

class TelnetBbs {
 public:
  explicit TelnetBbs(Options options) : o_(std::move(options)) {}

  void Prepare();
  void Listen();
  int Run();

 private:
  void Log(const std::string& line);
  void FlushHeldLog();
  void TakeCall(int connection, const std::string& peer);
  void WriteDropFiles(const bbs_standin::BbsSettings& caller, int connection);
  pid_t StartDoor(int node, int connection, const std::string& terminal);
  void Reap();
  void CallEnded(int node, int status);
  void SetUserOn(int node, const std::string& record);
  void ShutDown();
  bool AnyRunning() const;
  std::string NodeDir(int node) const {
    return (fs::path(root_) / ("NODE" + std::to_string(node))).string();
  }

  Options o_;
  std::string root_;
  std::string door_;
  bbs_standin::BbsSettings base_;
  std::vector<Node> nodes_;  // index node - 1
  std::vector<std::string> door_environment_;
  int listener_ = -1;
  bool terminal_ = false;         // standard input and output are a tty
  bool log_on_terminal_ = false;  // standard error is a tty too
  std::vector<std::string> held_log_;
  Clock::time_point resting_until_{};
};

void TelnetBbs::Prepare() {
  root_ = fs::absolute(o_.root).lexically_normal().string();
  if (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  fs::create_directories(fs::path(root_) / "SYSTEM");
  fs::create_directories(fs::path(root_) / "POLL");
  root_ = fs::canonical(root_).string();

  if (o_.door.empty()) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    door_ = (self.parent_path() / "vorlap").string();
  } else {
    door_ = fs::absolute(o_.door).string();
  }
  if (access(door_.c_str(), X_OK) != 0) throw std::runtime_error("no door program " + door_);

  // ROOT is drive C: for the stand-in's DOS paths and for the doors.
  setenv("DOS_DRIVE_C", root_.c_str(), 1);
  dos::ReloadDriveMappings();

  base_.system_dir = (fs::path(root_) / "SYSTEM").string();
  base_.node_dir = NodeDir(1);
  base_.multi_line = true;
  base_.caller_on_line = false;  // UserOn.BBS starts with every node free
  base_.speed = 38400;
  base_.com_port = 1;
  base_.ansi = !o_.plain;
  base_.avatar = o_.avatar;
  base_.time_limit = static_cast<std::uint16_t>(o_.time_limit);
  base_.security = static_cast<std::uint16_t>(o_.security);
  base_.bbs_name = "Vorlap Telnet BBS";
  bbs_standin::WriteBbs(base_);
  // WriteBbs also leaves drop files for a caller on node 1; there is none yet.
  fs::remove(fs::path(base_.node_dir) / "EXITINFO.BBS");
  fs::remove(fs::path(base_.node_dir) / "DorInfo1.Def");
  fs::create_directories(fs::path(root_) / "SYSTEM" / "TXTFILES");
  fs::path poll = fs::path(root_) / "POLL" / "VRAAG.DAT";
  if (!fs::exists(poll)) {
    bbs_standin::WriteHostFile(poll.string(),
                               bbs_standin::BuildPoll(base_.questions, base_.answers));
  }

  // The doors' environment: this one with the BBS's settings in place of any of the same name.
  // A BBS that is no RemoteAccess names no RemoteAccess system directory.
  std::vector<std::string> settings = {"DOS_DRIVE_C=" + root_, "VORLAP=C:\\POLL"};
  if (o_.drop_file == DropFile::kRemoteAccess) settings.push_back("RA=C:\\SYSTEM");
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (name == "DOS_DRIVE_C" || name == "RA" || name == "VORLAP" || name == "FOSSIL_COM1")
      continue;
    door_environment_.push_back(entry);
  }
  door_environment_.insert(door_environment_.end(), settings.begin(), settings.end());

  nodes_.clear();
  nodes_.resize(static_cast<std::size_t>(o_.nodes));
  terminal_ = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  log_on_terminal_ = isatty(STDERR_FILENO);
}

void TelnetBbs::Listen() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(o_.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, SOMAXCONN) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(o_.port) + ": " +
                             std::strerror(errno));
  }
  socklen_t size = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  Log("telnet-bbs: listening on 127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
      ", nodes 1-" + std::to_string(o_.nodes) + ", BBS in " + root_);
  Log("telnet-bbs: the sysop attaches to node N's door with: DOS_DRIVE_C=" + root_ +
      " VORLAP='C:\\POLL' " + door_ + " --attach N");
}

void TelnetBbs::Log(const std::string& line) {
  bool terminal_busy = false;
  for (const Node& node : nodes_) {
    if (node.pid > 0 && node.has_terminal) terminal_busy = true;
  }
  if (terminal_busy && log_on_terminal_) {
    held_log_.push_back(line);
    return;
  }
  std::string text = line + "\n";
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}

void TelnetBbs::FlushHeldLog() {
  std::vector<std::string> lines;
  lines.swap(held_log_);
  for (const std::string& line : lines) Log(line);
}

void TelnetBbs::SetUserOn(int node, const std::string& record) {
  fs::path file = fs::path(root_) / "SYSTEM" / "UserOn.BBS";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  auto at = static_cast<off_t>(node - 1) * static_cast<off_t>(useron::kSize);
  [[maybe_unused]] ssize_t written = pwrite(fd, record.data(), record.size(), at);
  close(fd);
}

void TelnetBbs::TakeCall(int connection, const std::string& peer) {
  int node = 0;
  for (int n = 1; n <= o_.nodes && node == 0; ++n) {
    if (nodes_[n - 1].pid == 0) node = n;
  }
  if (node == 0) {
    const char busy[] = "\r\nAll lines are busy, please call back later.\r\n";
    [[maybe_unused]] ssize_t written = send(connection, busy, sizeof busy - 1, MSG_NOSIGNAL);
    close(connection);
    Log("telnet-bbs: caller from " + peer + " turned away, all nodes busy");
    return;
  }
  int one = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  bbs_standin::BbsSettings caller = base_;
  caller.node = static_cast<std::uint8_t>(node);
  caller.node_dir = NodeDir(node);
  caller.name = o_.name.empty() ? "Caller " + std::to_string(node) : o_.name;
  caller.handle = caller.name;
  caller.user_record_number = static_cast<std::uint16_t>(node);
  caller.caller_on_line = true;
  std::string terminal;
  int master = -1;
  const bool door_on_terminal =
      o_.drop_file == DropFile::kDoorSys || o_.drop_file == DropFile::kDoor32Local;
  if (door_on_terminal) master = OpenTerminal(&terminal);
  try {
    if (door_on_terminal && master < 0) {
      throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
    }
    WriteDropFiles(caller, connection);
  } catch (const std::exception& error) {
    close(connection);
    if (master >= 0) close(master);
    Log("telnet-bbs: node " + std::to_string(node) + ": " + error.what());
    return;
  }
  SetUserOn(node,
            bbs_standin::Bytes(bbs_standin::BuildUserOnRecord(
                {caller.node, caller.name, caller.handle, caller.location, caller.speed, 0, ""})));

  Node& slot = nodes_[node - 1];
  slot.caller = caller.name;
  slot.peer = peer;
  // A door on standard input and output has no local screen.
  slot.has_terminal = terminal_ && node == o_.local_node && master < 0;
  slot.started = Clock::now();
  slot.pid = StartDoor(node, connection, terminal);
  if (master >= 0) {
    // telnet-bbs keeps the call and passes it to the door's terminal.
    slot.relay = std::make_unique<Relay>(connection, master);
  } else {
    close(connection);  // the door has its own copy; the call ends when the door lets go
  }
  if (slot.pid > 0) {
    Log("telnet-bbs: call from " + peer + " on node " + std::to_string(node) +
        " (vorlap --attach " + std::to_string(node) + ")");
  }
  if (slot.pid < 0) {
    slot.pid = 0;
    slot.relay.reset();
    SetUserOn(node, std::string(useron::kSize, '\0'));
    Log("telnet-bbs: node " + std::to_string(node) +
        ": cannot start the door: " + std::strerror(errno));
  }
}

// Each node's directory holds the one drop file of this BBS's kind (a previous run's others
// taken away).
void TelnetBbs::WriteDropFiles(const bbs_standin::BbsSettings& caller, int connection) {
  const fs::path dir = caller.node_dir;
  for (const char* name : {"EXITINFO.BBS", "DorInfo1.Def", "DOOR32.SYS", "DOOR.SYS"}) {
    fs::remove(dir / name);
  }
  switch (o_.drop_file) {
    case DropFile::kRemoteAccess:
      bbs_standin::WriteHostFile((dir / "EXITINFO.BBS").string(),
                                 bbs_standin::Bytes(bbs_standin::BuildExitInfo(caller)));
      bbs_standin::WriteHostFile((dir / "DorInfo1.Def").string(),
                                 bbs_standin::BuildDorInfo(caller));
      break;
    case DropFile::kDoor32: {
      bbs_standin::WriteHostFile((dir / "DOOR32.SYS").string(),
                                 bbs_standin::BuildDoor32Sys(caller, 2, connection));
      // The BBS's telnet: the options offered before the door gets the socket.
      platform::TelnetCodec offers(
          [connection](const std::uint8_t* bytes, std::size_t size, platform::OutputPiece) {
            [[maybe_unused]] ssize_t sent = send(connection, bytes, size, MSG_NOSIGNAL);
          });
      offers.Start();
      break;
    }
    case DropFile::kDoor32Local:
      bbs_standin::WriteHostFile((dir / "DOOR32.SYS").string(),
                                 bbs_standin::BuildDoor32Sys(caller, 0, -1));
      break;
    case DropFile::kDoorSys:
      bbs_standin::WriteHostFile((dir / "DOOR.SYS").string(), bbs_standin::BuildDoorSys(caller));
      break;
    case DropFile::kDorInfo:
      bbs_standin::WriteHostFile((dir / "DorInfo1.Def").string(),
                                 bbs_standin::BuildDorInfo(caller));
      break;
  }
}

pid_t TelnetBbs::StartDoor(int node, int connection, const std::string& terminal) {
  const bool has_terminal = nodes_[node - 1].has_terminal;
  const bool on_terminal = !terminal.empty();
  const std::string directory = NodeDir(node);
  std::vector<std::string> environment = door_environment_;
  if (o_.drop_file == DropFile::kRemoteAccess || o_.drop_file == DropFile::kDorInfo) {
    environment.push_back("FOSSIL_COM1=telnet:" + std::to_string(connection));
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = {door_, o_.flag};
  if (on_terminal) arguments.push_back("--stdio");
  if (o_.utf8) arguments.insert(arguments.end(), {"--charset", "utf8"});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid != 0) return pid;

  // The child: the telnet connection stays open across exec (or, on standard input and
  // output, the terminal takes its place), nothing else of ours does.
  for (int s : kCaughtSignals) signal(s, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  if (on_terminal) {
    // A session of its own with the terminal as its controlling terminal, as its standard
    // input, output and error: the caller's hang-up is its SIGHUP.
    setsid();
    int line = open(terminal.c_str(), O_RDWR);
    if (line < 0 || ioctl(line, TIOCSCTTY, 0) != 0) _exit(126);
    dup2(line, STDIN_FILENO);
    dup2(line, STDOUT_FILENO);
    dup2(line, STDERR_FILENO);
    if (line > STDERR_FILENO) close(line);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int flags = fcntl(connection, F_GETFD);
  if (flags < 0 || fcntl(connection, F_SETFD, flags & ~FD_CLOEXEC) != 0) _exit(126);
  if (!has_terminal) {
    // A session of its own: no controlling terminal, so /dev/tty does not open either.
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(126);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    // Standard error stays where telnet-bbs logs, unless that is the terminal.
    if (isatty(STDERR_FILENO)) dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) close(null);
  }
  if (chdir(directory.c_str()) != 0) _exit(126);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

void TelnetBbs::CallEnded(int node, int status) {
  Node& slot = nodes_[node - 1];
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - slot.started).count();
  std::string how = WIFEXITED(status)     ? "exit " + std::to_string(WEXITSTATUS(status))
                    : WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                          : "ended";
  std::string line = "telnet-bbs: node " + std::to_string(node) + ": " + slot.caller + " from " +
                     slot.peer + ", " + std::to_string(seconds) + " s, " + how;
  bool had_terminal = slot.has_terminal;
  if (slot.relay) slot.relay->Finish();
  slot = Node{};
  SetUserOn(node, std::string(useron::kSize, '\0'));
  if (had_terminal) FlushHeldLog();
  Log(line);
}

void TelnetBbs::Reap() {
  int status = 0;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    for (int n = 1; n <= o_.nodes; ++n) {
      if (nodes_[n - 1].pid == pid) CallEnded(n, status);
    }
  }
}

bool TelnetBbs::AnyRunning() const {
  for (const Node& node : nodes_) {
    if (node.pid > 0) return true;
  }
  return false;
}

int TelnetBbs::Run() {
  for (;;) {
    // While the process is out of descriptors, a waiting call would keep the listener ready:
    // it is left alone for a second (or until a door ends) instead of being tried again at once.
    const bool resting = Clock::now() < resting_until_;
    std::vector<pollfd> fds = {{signal_pipe[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    if (resting) fds[1].fd = -1;  // not watched
    for (const Node& node : nodes_) {
      if (node.relay) node.relay->Watch(&fds);
    }
    if (poll(fds.data(), fds.size(), resting ? 1000 : -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    for (Node& node : nodes_) {
      if (node.relay) node.relay->Serve(fds);
    }
    if (fds[0].revents & POLLIN) {
      unsigned char caught[64];
      ssize_t got = read(signal_pipe[0], caught, sizeof caught);
      bool end = false;
      for (ssize_t i = 0; i < got; ++i) end = end || caught[i] != SIGCHLD;
      Reap();
      resting_until_ = {};
      if (end) {
        ShutDown();
        return 0;
      }
    }
    if (fds[1].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      int connection = accept4(listener_, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
      if (connection < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          Log(std::string("telnet-bbs: cannot take a call: ") + std::strerror(errno));
          resting_until_ = Clock::now() + std::chrono::seconds(1);
        }
        continue;  // otherwise the caller gave up already
      }
      char text[INET_ADDRSTRLEN] = "?";
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      TakeCall(connection, std::string(text) + ":" + std::to_string(ntohs(from.sin_port)));
    }
  }
}

void TelnetBbs::ShutDown() {
  close(listener_);
  listener_ = -1;
  for (const Node& node : nodes_) {
    if (node.pid > 0) kill(node.pid, SIGTERM);
  }
  // The doors end through their exit routine; one that does not within the bound is killed.
  auto deadline = Clock::now() + std::chrono::seconds(15);
  bool killed = false;
  while (AnyRunning()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 && !killed) {
      for (const Node& node : nodes_) {
        if (node.pid > 0) kill(node.pid, SIGKILL);
      }
      killed = true;
    }
    pollfd fd{signal_pipe[0], POLLIN, 0};
    poll(&fd, 1, killed ? 1000 : static_cast<int>(left.count()) + 1);
    unsigned char caught[64];
    [[maybe_unused]] ssize_t got = read(signal_pipe[0], caught, sizeof caught);
    Reap();
  }
  FlushHeldLog();
  Log("telnet-bbs: ended");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    TelnetBbs bbs(Parse(argc, argv));
    InstallSignalHandlers();
    bbs.Prepare();
    bbs.Listen();
    return bbs.Run();
  } catch (const UsageError& error) {
    std::cerr << "telnet-bbs: " << error.what() << "\n\n" << kUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "telnet-bbs: " << error.what() << "\n";
    return 1;
  }
}
