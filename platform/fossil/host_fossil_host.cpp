#include "platform/fossil/host_fossil.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fossil/telnet_codec.h"
#include "platform/fossil/transmit_queue.h"
#include "platform/fossil/utf8_codec.h"
#include "platform/inherited_descriptors.h"

namespace platform {
namespace {

constexpr std::size_t kTransmitBufferSize = 8192;
// Telnet protocol replies are queued even when the transmit buffer is full; a client that
// keeps negotiating without reading anything is not answered beyond this.
constexpr std::size_t kControlBacklogLimit = 65536;
constexpr std::size_t kReceiveBufferSize = 16384;
constexpr std::size_t kReadChunk = 4096;
// While 01h waits for room, the carrier is checked this often (DCD changes wake no poll()).
constexpr int kCarrierRecheckMs = 100;
// While the door waits for a key, a line whose carrier is a modem line is looked at this
// often (the idle wait otherwise sleeps until the call watch has something to do).
constexpr int kCarrierCheckIdleMs = 1000;
// 05h sends what is left in the transmit buffer, unless it stops moving for this long.
constexpr std::chrono::milliseconds kCloseDrainStall{5000};
// 01h on a full transmit buffer waits for room, unless the host takes nothing for this long.
constexpr std::chrono::milliseconds kTransmitStall{60000};
// The door hands its output over in runs (19h) or a character at a time (01h). Those calls,
// and 03h, hand the transmit buffer to the host only once it holds a piece this big that the
// host has not been offered yet, or once the last exchange with the host is this old, so a
// screen goes out in a few writes (a few TCP segments) instead of one per run or character;
// Pump (the idle wait) and every wait inside the driver move everything at once. Input is
// read on the same exchanges, but at most once in each interval while output streams, so
// that sending does not cost a read that finds nothing each time.
constexpr std::size_t kHostPieceBytes = 4096;
constexpr std::int64_t kExchangeIntervalMs = 3;
// Of the full pieces handed to the host without the clock, input is read with every this many.
constexpr int kPiecesPerInputRead = 4;
// Of the calls with nothing new to send (and no keys waiting), every this many reads the clock
// to see whether input is due.
constexpr int kQuietCallsPerClock = 4;
// While the host's queue for the line holds output the door may be waiting to see gone, the
// idle wait looks again after a pause that starts here and doubles up to kMostSentRecheckUs;
// once the queue has stood still for more than kStalledRechecks passes (a caller who reads
// nothing), the idle wait keeps its own pace until a pass finds it shorter.
constexpr std::uint32_t kFirstSentRecheckUs = 100;
constexpr std::uint32_t kMostSentRecheckUs = 1000;
constexpr int kStalledRechecks = 8;
constexpr std::uint8_t kTelnetIac = 0xFF;

// Function 03h line status.
constexpr std::uint16_t kStatusAlways = 0x0008;  // AL bit 3: always set by a FOSSIL
constexpr std::uint16_t kStatusCarrier = 0x0080;
constexpr std::uint16_t kStatusDataWaiting = 0x0100;
constexpr std::uint16_t kStatusRoom = 0x2000;
constexpr std::uint16_t kStatusEmpty = 0x4000;
// Function 04h results.
constexpr std::uint16_t kInitialised = 0x1954;
constexpr std::uint16_t kDriverInfo = 0x051B;  // BH revision 5, BL highest function 1Bh
// Function 02h with nothing received.
constexpr std::uint16_t kNothingReceived = 0x8000;
// How long a connect: line may take to answer.
constexpr int kConnectTimeoutMs = 10000;

constexpr std::string_view kStandardIoName = "stdio";

// A line as FOSSIL_COM<n> (or the command line, or the drop file) names it.
struct LineName {
  enum class Kind { kDevice, kTelnet, kRaw, kStandardIo, kConnect };
  Kind kind = Kind::kDevice;
  std::string text;         // as named, for the sysop's messages
  std::string path;         // kDevice
  int fd = -1;              // kTelnet, kRaw; kStandardIo: standard input; kConnect once connected
  int out_fd = -1;          // kStandardIo: standard output
  std::string host;         // kConnect
  std::string service;      // kConnect: the port
  std::string socket_path;  // kConnect to a Unix stream socket (connect:unix:PATH)
  // kTelnet: the BBS's telnet, negotiated by the BBS (a line the drop file names).
  bool bbs_telnet = false;
};

std::optional<int> ParseDescriptor(std::string_view text) {
  int fd = -1;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, fd);
  if (text.empty() || error != std::errc() || at != end || fd < 0) return std::nullopt;
  return fd;
}

// The line a text names, or why it names none.
std::optional<LineName> ParseLineName(const std::string& text, std::string* problem) {
  LineName name;
  name.text = text;
  std::string_view view = text;
  for (auto [prefix, kind] : {std::pair{std::string_view("telnet:"), LineName::Kind::kTelnet},
                              std::pair{std::string_view("raw:"), LineName::Kind::kRaw}}) {
    if (view.substr(0, prefix.size()) != prefix) continue;
    std::string_view number = view.substr(prefix.size());
    std::optional<int> fd = ParseDescriptor(number);
    if (!fd) {
      // A BBS that hands over no descriptor writes -1 (its door then needs another line).
      *problem = number.substr(0, 1) == "-" ? "no descriptor handed over" : "no descriptor number";
      return std::nullopt;
    }
    name.kind = kind;
    name.fd = *fd;
    return name;
  }
  if (constexpr std::string_view kConnect = "connect:";
      view.substr(0, kConnect.size()) == kConnect) {
    std::string_view address = view.substr(kConnect.size());
    if (constexpr std::string_view kUnix = "unix:"; address.substr(0, kUnix.size()) == kUnix) {
      std::string_view path = address.substr(kUnix.size());
      if (path.empty()) {
        *problem = "no socket path to connect to";
        return std::nullopt;
      }
      name.kind = LineName::Kind::kConnect;
      name.socket_path = path;
      return name;
    }
    std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size()) {
      *problem = "no HOST:PORT to connect to";
      return std::nullopt;
    }
    std::string_view host = address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    name.kind = LineName::Kind::kConnect;
    name.host = host;
    name.service = address.substr(colon + 1);
    return name;
  }
  if (view == kStandardIoName) {
    name.kind = LineName::Kind::kStandardIo;
    return name;
  }
  name.path = text;
  return name;
}

// A TCP connection to host:service, or -1 with the reason. Waits in poll(), at most
// kConnectTimeoutMs for each address.
int ConnectTo(const std::string& host, const std::string& service, std::string* problem) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0) {
    *problem = std::string("cannot connect: ") + gai_strerror(error);
    return -1;
  }
  int fd = -1;
  *problem = "cannot connect";
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int error = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        pollfd watch{fd, POLLOUT, 0};
        int ready;
        while ((ready = poll(&watch, 1, kConnectTimeoutMs)) < 0 && errno == EINTR) {
        }
        socklen_t length = sizeof error;
        if (ready != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
          error = ETIMEDOUT;
        }
      }
    }
    if (error != 0) {
      *problem = std::string("cannot connect: ") + std::strerror(error);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return -1;
  // Blocking again, as inherited sockets are (the driver sends with MSG_DONTWAIT); a caller's
  // keys go out without waiting for more.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  problem->clear();
  return fd;
}

// A connection to the Unix stream socket at path, or -1 with the reason. A listener whose
// queue is full refuses a non-blocking connect at once (EAGAIN: nothing is in progress, the
// socket stays unconnected), so the connect is tried again, after a pause in poll() that
// grows from 10 ms to half a second, until kConnectTimeoutMs have passed. The socket is
// taken only once it has a peer.
int ConnectToSocketPath(const std::string& path, std::string* problem) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) {
    *problem = "cannot connect: the socket path is too long";
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *problem = std::string("cannot connect: ") + std::strerror(errno);
    return -1;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  int pause_ms = 10;
  std::string failure;
  while (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    if (error != EAGAIN && error != EINTR) {
      failure = std::strerror(error);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      failure = "the socket's queue stayed full for " + std::to_string(kConnectTimeoutMs / 1000) +
                " seconds";
      break;
    }
    poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(pause_ms, left)));
    pause_ms = std::min(pause_ms * 2, 500);
  }
  sockaddr_un peer{};
  socklen_t peer_length = sizeof peer;
  if (failure.empty() && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
    failure = std::strerror(errno);
  }
  if (!failure.empty()) {
    *problem = "cannot connect: " + failure;
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  problem->clear();
  return fd;
}

// A stream socket with a peer: what a telnet: line must be.
bool IsConnectedSocket(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM &&
         getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
}

std::int64_t CoarseMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// One FOSSIL port: the host descriptor behind it and the driver's buffers.
class Port {
 public:
  Port(LineName name, bool utf8, const std::function<std::int64_t()>& clock)
      : name_(std::move(name)), utf8_(utf8), clock_(clock) {
    if (name_.kind == LineName::Kind::kTelnet) {
      telnet_ = std::make_unique<TelnetCodec>(
          [this](const std::uint8_t* bytes, std::size_t count, OutputPiece piece) {
            if (piece == OutputPiece::kControl && out_.size() >= kControlBacklogLimit) return;
            out_.Append(bytes, count, piece);
          },
          !name_.bbs_telnet);
    }
  }
  ~Port() { Deinit(); }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  bool initialised() const { return initialised_; }

  // 04h. False, with the reason in *problem, when the line cannot be opened.
  bool Init(std::string* problem) {
    if (initialised_) return true;
    if (hung_up_) {  // the line stays hung up: initialised, without carrier
      initialised_ = true;
      return true;
    }
    if (name_.kind == LineName::Kind::kDevice) {
      if (!OpenDevice(problem)) return false;
      connected_ = true;
    } else {
      // A connection the driver makes itself is made once and then kept like an inherited
      // one.
      if (name_.kind == LineName::Kind::kConnect && name_.fd < 0) {
        name_.fd = name_.socket_path.empty() ? ConnectTo(name_.host, name_.service, problem)
                                             : ConnectToSocketPath(name_.socket_path, problem);
        if (name_.fd < 0) return false;
      }
      if (!AdoptDescriptor(problem)) return false;
      // An inherited connection lasts until it is lost; a later 04h does not revive it.
      if (!adopted_before_) connected_ = true;
      adopted_before_ = true;
    }
    initialised_ = true;
    if (telnet_ && !telnet_started_) {
      telnet_started_ = true;
      telnet_->Start();
    }
    Pump();
    return true;
  }

  // 05h.
  void Deinit() {
    if (!initialised_) return;
    DrainBounded();
    Restore();
    if (name_.kind == LineName::Kind::kDevice && fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
    if (name_.kind != LineName::Kind::kDevice) fd_ = out_fd_ = -1;  // the descriptor stays open
    initialised_ = false;
  }

  // The caller on standard input and output hung up (SIGHUP from a terminal that stays open):
  // the carrier is gone for good. The line's settings are still restored by 05h.
  void StandardIoHungUp() {
    if (name_.kind != LineName::Kind::kStandardIo) return;
    hung_up_ = true;
    LoseConnection();
  }

  // 01h. The door asks for room first (03h bit 13) and waits in its own idle pass, where
  // the call is watched; this wait is for a caller of 01h that does not, and gives the byte
  // up once the host has taken nothing for a minute.
  std::uint16_t Transmit(std::uint8_t byte) {
    const bool room =
        WaitMovingOutput([this] { return out_.size() >= kTransmitBufferSize; }, kTransmitStall);
    if (room && Carrier()) {
      QueueCharacters(&byte, 1);
      ExchangeIfDue();
    }
    return StatusWord();
  }

  // 19h: as many of the characters as 01h would take one by one without waiting, each while
  // the transmit buffer holds fewer than its size; when it is full, the host is offered what
  // it holds first (without waiting), so a long run goes on in pieces as large as the host
  // takes. Nothing without carrier, and nothing more once the line is lost on the way.
  std::uint16_t WriteBlock(const std::uint8_t* characters, std::uint16_t count) {
    if (characters == nullptr || count == 0 || !Carrier()) return 0;
    std::size_t taken = SendDirect(characters, count);
    if (!Live()) return static_cast<std::uint16_t>(taken);
    while (taken < count) {
      if (out_.size() >= kTransmitBufferSize) {
        PushOutput();
        left_after_exchange_ = out_.size();
        if (!Live() || out_.size() >= kTransmitBufferSize) break;
      }
      taken += QueueCharacters(characters + taken, count - taken);
    }
    ExchangeIfDue();
    return static_cast<std::uint16_t>(taken);
  }

  // 02h.
  std::uint16_t Receive() {
    if (in_.empty()) Pump();
    if (in_.empty()) return kNothingReceived;
    std::uint8_t byte = in_.front();
    in_.pop_front();
    return byte;
  }

  // 03h.
  std::uint16_t Status() {
    ExchangeIfDue();
    return StatusWord();
  }

  // 06h.
  void SetDtr(bool on) {
    if (!Live()) return;
    PushOutput();  // what the door sent before goes out ahead of the line change
    if (modem_lines_) {
      int bits = TIOCM_DTR;
      ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
    } else if (!on) {
      HangUp();
    }
  }

  // 09h.
  void PurgeOutput() {
    out_.PurgeData();
    left_after_exchange_ = 0;
    if (Live() && is_tty_) tcflush(fd_, TCOFLUSH);
  }

  // 1Ah.
  void Break(bool on) {
    if (!Live()) return;
    if (is_tty_) {
      PushOutput();  // the break follows what the door sent before it
      ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
    } else if (telnet_ && on) {
      telnet_->SendBreak();
      PushOutput();
    }
  }

  // Everything queued to the host, everything received from it, now.
  // The clock is not read here: the next call that needs the time of this exchange takes
  // its own reading for it.
  void Pump() {
    const bool had_output = !out_.empty();
    PullInput();
    PushOutput();
    pumped_ = true;
    left_after_exchange_ = out_.size();
    handed_last_ = had_output && out_.empty();
  }

  // POLLOUT is asked while output waits in the transmit buffer, and once more right after
  // the pump that handed the last of it to the host: the idle wait then returns at once, so
  // a wait for the output to leave (WaitSent, a display's last wait) sees it gone without
  // sleeping to the next tick. (The next pump ends that; nothing is asked for again until
  // more output has gone.)
  int PollDescriptor(bool* wants_write) const {
    *wants_write = false;
    if (!Live() || in_.size() >= kReceiveBufferSize) return -1;
    *wants_write = !out_.empty() || handed_last_;
    return fd_;
  }

  int OutputDescriptor() const { return Live() && out_fd_ != fd_ ? out_fd_ : -1; }

  // Received bytes, or the loss of the line, wait for the door to see them.
  bool InputWaiting() const { return initialised_ && (!in_.empty() || loss_unseen_); }
  // The carrier is a modem line: its changes wake no poll().
  bool CarrierUnwatched() const { return Live() && modem_lines_; }

 private:
  bool Live() const { return initialised_ && connected_ && !hung_up_ && fd_ >= 0; }

  // The exchange of 01h, 19h and 03h: only with a new full piece queued or after a pause.
  // Bytes the host did not take at the last exchange (its queue is full) count for nothing
  // here: the idle wait's POLLOUT says when it takes more. With nothing new to send and keys
  // already waiting, there is nothing to exchange for. The clock is read once for the call,
  // and the exchange goes by that reading.
  void ExchangeIfDue() {
    const std::size_t fresh =
        out_.size() > left_after_exchange_ ? out_.size() - left_after_exchange_ : 0;
    if (fresh == 0) {
      // Nothing new to send: with keys already waiting there is nothing to exchange for, and
      // otherwise the clock is asked (for the input's interval) at every few such calls only.
      if (!in_.empty() || ++quiet_calls_ < kQuietCallsPerClock) return;
      quiet_calls_ = 0;
    }
    // While the host has not taken what the last exchange offered, a little more waits for
    // the idle pass, whose POLLOUT says when it takes more: no clock needed for it.
    if (fresh > 0 && fresh < kHostPieceBytes && left_after_exchange_ > 0) return;
    if (fresh >= kHostPieceBytes) {
      // A full piece goes at once, without the clock; input is read with every fourth.
      if (++pieces_since_input_ >= kPiecesPerInputRead) {
        PullInput();
        pieces_since_input_ = 0;
      }
      PushOutput();
      left_after_exchange_ = out_.size();
      return;
    }
    const std::int64_t now = clock_();
    if (pumped_) {
      // The last exchange was a pump's, a moment ago.
      pumped_ = false;
      last_exchange_ms_ = last_input_ms_ = now;
    }
    if (fresh < kHostPieceBytes && now - last_exchange_ms_ < kExchangeIntervalMs) return;
    if (now - last_input_ms_ >= kExchangeIntervalMs) {
      PullInput();
      last_input_ms_ = now;
      pieces_since_input_ = 0;
    }
    PushOutput();
    last_exchange_ms_ = now;
    left_after_exchange_ = out_.size();
  }

  // Puts characters in the transmit buffer as 01h puts one: each while the buffer holds
  // fewer than kTransmitBufferSize bytes, in the form the line takes it (telnet's doubled
  // 0xFF, UTF-8). Answers how many went in, at least one. A run of characters that take one
  // byte each goes in whole; telnet escapes a run in one call. REQUIRES: room in the buffer.
  std::size_t QueueCharacters(const std::uint8_t* characters, std::size_t count) {
    const std::size_t room = kTransmitBufferSize - out_.size();
    if (utf8_) {
      // Code page 437's lower half is ASCII, one byte in UTF-8; the rest one at a time.
      std::size_t ascii = 0;
      const std::size_t limit = std::min(count, room);
      while (ascii < limit && characters[ascii] < 0x80) ++ascii;
      if (ascii == 0) {
        QueueUtf8Character(characters[0]);
        return 1;
      }
      count = ascii;
    } else {
      const std::size_t limit = std::min(count, room);
      count = limit;
      if (telnet_ && std::memchr(characters, kTelnetIac, limit) != nullptr) {
        // An escaped 0xFF takes two bytes of the buffer.
        std::size_t used = 0;
        count = 0;
        while (count < limit && used < room) used += characters[count++] == kTelnetIac ? 2 : 1;
      }
    }
    if (telnet_) {
      telnet_->SendData(characters, count);
    } else {
      out_.Append(characters, count, OutputPiece::kData);
    }
    return count;
  }

  // With nothing queued, a block of at least a host piece whose characters go to the host as
  // they are (no telnet escape, no UTF-8 form) is handed to it straight from the door's
  // memory, as much as it takes at once: the same as queueing it and handing the buffer over
  // (a full piece would go at once), without the copy and in fewer, larger writes. Smaller
  // output is queued, so a screen sent in runs still leaves in few writes. Answers how many
  // went.
  std::size_t SendDirect(const std::uint8_t* characters, std::size_t count) {
    if (count < kHostPieceBytes || !out_.empty() || utf8_ || !Live()) return 0;
    if (telnet_ && std::memchr(characters, kTelnetIac, count) != nullptr) return 0;
    ssize_t n = 0;
    do {
      n = out_is_socket_ ? send(out_fd_, characters, count, MSG_DONTWAIT | MSG_NOSIGNAL)
                         : write(out_fd_, characters, count);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      Handed();
      return static_cast<std::size_t>(n);
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) LoseConnection();
    return 0;
  }

  // Output went to the host: its queue is asked again, soon.
  void Handed() {
    host_may_hold_ = true;
    recheck_us_ = kFirstSentRecheckUs;
    stalled_rechecks_ = 0;
    last_host_queued_ = -1;
  }

  // One character in its UTF-8 form: its first byte and the tail, purged or sent together.
  void QueueUtf8Character(std::uint8_t character) {
    std::uint8_t bytes[3] = {};
    const std::size_t size = Cp437ToUtf8(character, bytes);
    if (telnet_) {
      telnet_->SendCharacter(bytes, size);
    } else {
      out_.Append(bytes, 1, OutputPiece::kData);
      out_.Append(bytes + 1, size - 1, OutputPiece::kDataTail);
    }
  }

  bool OpenDevice(std::string* problem) {
    int fd = open(name_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *problem = std::strerror(errno);
      return false;
    }
    fd_ = out_fd_ = fd;
    queue_request_ = TIOCOUTQ;
    if (!isatty(fd_) || !MakeRaw()) {
      *problem = "not a terminal device";
      close(fd_);
      fd_ = out_fd_ = -1;
      return false;
    }
    return true;
  }

  static bool IsSocket(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
  }

  bool AdoptDescriptor(std::string* problem) {
    const bool standard_io = name_.kind == LineName::Kind::kStandardIo;
    const int out = standard_io ? name_.out_fd : name_.fd;
    if (fcntl(name_.fd, F_GETFL) < 0 || fcntl(out, F_GETFL) < 0) {
      *problem = standard_io ? "standard input or output is not open" : "descriptor not open";
      return false;
    }
    if (name_.kind == LineName::Kind::kTelnet && !IsConnectedSocket(name_.fd)) {
      *problem = "not an open, connected socket";
      return false;
    }
    fd_ = name_.fd;
    out_fd_ = out;
    // The caller's line as the BBS handed it over stays open across exec, as it came; every
    // other inherited descriptor was marked close-on-exec at start (inherited_descriptors.h).
    if (name_.kind == LineName::Kind::kTelnet || name_.kind == LineName::Kind::kRaw) {
      KeepAcrossExec(fd_);
    }
    is_socket_ = IsSocket(fd_);
    out_is_socket_ = out_fd_ == fd_ ? is_socket_ : IsSocket(out_fd_);
    queue_request_ = QueueRequest(out_fd_, out_is_socket_);
    if (isatty(fd_) && !MakeRaw()) {
      *problem = "the terminal's settings cannot be changed";
      fd_ = out_fd_ = -1;
      return false;
    }
    if (!is_socket_) SetNonBlocking(fd_, &saved_flags_);
    if (out_fd_ != fd_ && !out_is_socket_) SetNonBlocking(out_fd_, &saved_out_flags_);
    return true;
  }

  // Raw mode for the door's run: no line editing, echo, signals or character translation,
  // reads that never wait. Speed, data format (size, parity, stop bits) and flow control
  // (CRTSCTS, IXON/IXOFF) stay as the BBS set them.
  bool MakeRaw() {
    if (tcgetattr(fd_, &saved_termios_) != 0) return false;
    termios raw = saved_termios_;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) return false;
    termios_saved_ = true;
    is_tty_ = true;
    int bits = 0;
    modem_lines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
    return true;
  }

  // An inherited descriptor shares its file status flags with the BBS: O_NONBLOCK is set
  // for the door's run and taken back by Restore. Sockets need no flag (MSG_DONTWAIT).
  static void SetNonBlocking(int fd, int* saved) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0) return;
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) *saved = flags;
  }

  void Restore() {
    if (fd_ < 0) return;
    if (termios_saved_) tcsetattr(fd_, TCSANOW, &saved_termios_);
    termios_saved_ = false;
    if (saved_flags_ >= 0) fcntl(fd_, F_SETFL, saved_flags_);
    saved_flags_ = -1;
    if (saved_out_flags_ >= 0) fcntl(out_fd_, F_SETFL, saved_out_flags_);
    saved_out_flags_ = -1;
  }

  // DTR off on a line without modem lines: the call ends for good. A socket is shut down
  // (the client sees the close even while the BBS holds the descriptor too); the driver's own
  // copies of standard input and output are closed; another inherited descriptor is
  // replaced by /dev/null, so its number is not reused for a file.
  void HangUp() {
    PushOutput();
    Restore();
    if (is_socket_) {
      shutdown(fd_, SHUT_RDWR);
    } else if (name_.kind == LineName::Kind::kDevice) {
      close(fd_);
      fd_ = out_fd_ = -1;
    } else if (name_.kind == LineName::Kind::kStandardIo) {
      if (out_fd_ != fd_) close(out_fd_);
      close(fd_);
      fd_ = out_fd_ = -1;
    } else {
      int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null_fd >= 0) {
        dup2(null_fd, fd_);
        close(null_fd);
      }
    }
    hung_up_ = true;
    LoseConnection();
  }

  void LoseConnection() {
    if (connected_) loss_unseen_ = true;
    connected_ = false;
    out_.Clear();
    host_may_hold_ = false;
  }

  bool Carrier() const {
    if (!Live()) return false;
    if (!modem_lines_) return true;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return false;
    return (bits & TIOCM_CAR) != 0;
  }

  // How the host's queue for the line is asked: a socket's bytes not yet sent (SIOCOUTQNSD;
  // bytes sent but not yet acknowledged have left), or, where a socket keeps no such count
  // (a Unix socket), its queue (SIOCOUTQ: what the peer has not read yet); a tty's output
  // queue (TIOCOUTQ).
  static unsigned long QueueRequest(int fd, bool is_socket) {
    if (!is_socket) return TIOCOUTQ;
    int unsent = 0;
    return ioctl(fd, SIOCOUTQNSD, &unsent) == 0 ? SIOCOUTQNSD : SIOCOUTQ;
  }

  // Bytes the host still holds for the line. Asked only once output has been handed to the
  // host, until the queue is found empty: with nothing handed over since, it stays so.
  int HostQueued() {
    if (!host_may_hold_) return 0;
    int queued = 0;
    if (ioctl(out_fd_, queue_request_, &queued) != 0) queued = 0;
    if (queued == 0) host_may_hold_ = false;
    return queued;
  }

 public:
  // Asked by the idle wait once a pass, before it blocks: while output handed to the host is
  // still in its queue (and none waits in the driver's buffer, whose room POLLOUT shows), the
  // microseconds after which to look again: a pause that starts short and doubles up to
  // kMostSentRecheckUs, or 0 once the queue has stood still for a few passes (a caller who
  // reads nothing) or has gone.
  std::uint32_t SentRecheckMicroseconds() {
    if (!Live() || !out_.empty()) return 0;
    const int queued = HostQueued();
    if (queued == 0) return 0;
    if (last_host_queued_ >= 0) {
      stalled_rechecks_ = queued >= last_host_queued_ ? stalled_rechecks_ + 1 : 0;
    }
    last_host_queued_ = queued;
    if (stalled_rechecks_ > kStalledRechecks) return 0;
    const std::uint32_t pause = recheck_us_;
    recheck_us_ = std::min(recheck_us_ * 2, kMostSentRecheckUs);
    return pause;
  }

 private:
  std::uint16_t StatusWord() {
    std::uint16_t status = kStatusAlways;
    if (Carrier()) status |= kStatusCarrier;
    loss_unseen_ = false;
    if (!in_.empty()) status |= kStatusDataWaiting;
    if (out_.size() < kTransmitBufferSize) status |= kStatusRoom;
    if (out_.empty() && (!Live() || HostQueued() == 0)) status |= kStatusEmpty;
    return status;
  }

  void PushOutput() {
    while (Live() && !out_.empty()) {
      ssize_t n = out_is_socket_
                      ? send(out_fd_, out_.front(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                      : write(out_fd_, out_.front(), out_.size());
      if (n > 0) {
        out_.Consume(static_cast<std::size_t>(n));
        Handed();
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        LoseConnection();
      }
    }
  }

  void PullInput() {
    std::uint8_t chunk[kReadChunk];
    std::string keys;
    while (Live() && in_.size() < kReceiveBufferSize) {
      std::size_t room = kReceiveBufferSize - in_.size();
      std::size_t want = room < kReadChunk ? room : kReadChunk;
      ssize_t n = is_socket_ ? recv(fd_, chunk, want, MSG_DONTWAIT) : read(fd_, chunk, want);
      if (n > 0) {
        auto got = static_cast<std::size_t>(n);
        if (telnet_) {
          keys.clear();
          telnet_->Receive(chunk, got, &keys);
          TakeKeys(reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size());
        } else {
          TakeKeys(chunk, got);
        }
        if (got < want) return;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        LoseConnection();  // end of file, a hung-up tty (EIO), a reset connection
      }
    }
    // With the receive buffer full nothing more is read, so the end of the line would stay
    // unseen behind the bytes the door has not taken yet: the host is asked instead.
    if (Live() && in_.size() >= kReceiveBufferSize && OtherSideGone()) LoseConnection();
  }

  // The other side has closed or reset the connection, or hung up the tty.
  bool OtherSideGone() const {
    pollfd watch{fd_, POLLRDHUP, 0};
    return poll(&watch, 1, 0) > 0 && (watch.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
  }

  // The caller's keys into the receive buffer, from UTF-8 when the caller speaks it.
  void TakeKeys(const std::uint8_t* bytes, std::size_t size) {
    if (!utf8_) {
      in_.insert(in_.end(), bytes, bytes + size);
      return;
    }
    for (std::size_t i = 0; i < size; ++i) {
      int key = keys_from_utf8_.Take(bytes[i]);
      if (key >= 0) in_.push_back(static_cast<std::uint8_t>(key));
    }
  }

  void WaitWritable(int timeout_ms) {
    pollfd watch{out_fd_, POLLOUT, 0};
    while (poll(&watch, 1, timeout_ms) < 0 && errno == EINTR) {
    }
  }

  // Moves output to the host, blocking in poll(), while waiting() holds and the carrier is
  // there; gives up once the host has taken nothing for stall. False when it gave up.
  template <typename Waiting>
  bool WaitMovingOutput(Waiting waiting, std::chrono::milliseconds stall) {
    if (!waiting()) return true;
    auto last_progress = std::chrono::steady_clock::now();
    Pump();
    while (waiting() && Carrier()) {
      std::size_t before = out_.size();
      WaitWritable(kCarrierRecheckMs);
      Pump();
      auto now = std::chrono::steady_clock::now();
      if (out_.size() != before) {
        last_progress = now;
      } else if (now - last_progress >= stall) {
        return false;
      }
    }
    return true;
  }

  void DrainBounded() {
    WaitMovingOutput([this] { return !out_.empty(); }, kCloseDrainStall);
    out_.Clear();
  }

  LineName name_;
  const bool utf8_;
  const std::function<std::int64_t()>& clock_;
  std::int64_t last_exchange_ms_ = 0;
  std::int64_t last_input_ms_ = 0;          // when input was last read
  std::size_t left_after_exchange_ = 0;     // bytes still queued after the last exchange
  int pieces_since_input_ = 0;              // full pieces exchanged since input was read
  int quiet_calls_ = 0;                     // exchanges with nothing new since the clock was read
  bool pumped_ = false;                     // the last exchange was a pump's (time not read)
  bool handed_last_ = false;                // the last pump handed the last queued byte over
  std::uint32_t recheck_us_ = 0;            // the next pause SentRecheckMicroseconds gives
  int stalled_rechecks_ = 0;                // passes in a row that found the queue no shorter
  int last_host_queued_ = -1;               // the queue at the last pass since output was handed
  bool host_may_hold_ = false;              // output was handed over since the host's queue
                                            // was last found empty
  unsigned long queue_request_ = TIOCOUTQ;  // how the host's queue is asked (QueueRequest)
  int fd_ = -1;                             // where the caller's bytes come from
  int out_fd_ = -1;  // where the door's bytes go: fd_, but for standard input and output
  bool is_socket_ = false;
  bool out_is_socket_ = false;
  bool is_tty_ = false;
  bool modem_lines_ = false;
  termios saved_termios_{};
  bool termios_saved_ = false;
  int saved_flags_ = -1;
  int saved_out_flags_ = -1;
  bool initialised_ = false;
  bool connected_ = false;
  bool hung_up_ = false;
  // The line was lost since the door last asked for its status: no descriptor shows that.
  bool loss_unseen_ = false;
  bool adopted_before_ = false;
  TransmitQueue out_;
  std::deque<std::uint8_t> in_;
  std::unique_ptr<TelnetCodec> telnet_;
  bool telnet_started_ = false;
  Utf8KeyDecoder keys_from_utf8_;
};

class HostFossil final : public HostFossilDriver {
 public:
  HostFossil(HostLineOptions options, std::function<std::int64_t()> clock)
      : options_(std::move(options)),
        standard_io_(CallerOnStandardIoRequested(options_)),
        clock_(std::move(clock)) {}

  void Interrupt14(FossilRegisters& r) override {
    if (r.function() == FossilFunction::kInitialise) {
      Initialise(r);
      return;
    }
    auto found = ports_.find(r.dx);
    Port* port =
        found != ports_.end() && found->second->initialised() ? found->second.get() : nullptr;
    switch (r.function()) {
      case FossilFunction::kTransmitWithWait:
        r.ax = port != nullptr ? port->Transmit(r.al()) : kStatusAlways;
        break;
      case FossilFunction::kReceiveWithWait:
        r.ax = port != nullptr ? port->Receive() : kNothingReceived;
        break;
      case FossilFunction::kRequestStatus:
        r.ax = port != nullptr ? port->Status() : kStatusAlways;
        break;
      case FossilFunction::kDeinitialise:
        if (port != nullptr) port->Deinit();
        break;
      case FossilFunction::kRaiseLowerDtr:
        if (port != nullptr) port->SetDtr(r.al() != 0);
        break;
      case FossilFunction::kPurgeOutput:
        if (port != nullptr) port->PurgeOutput();
        break;
      case FossilFunction::kWriteBlock:
        r.ax = port != nullptr ? port->WriteBlock(r.es_di, r.cx) : 0;
        break;
      case FossilFunction::kBreak:
        if (port != nullptr) port->Break(r.al() != 0);
        break;
      default:
        break;
    }
  }

  void Pump() override {
    for (auto& [number, port] : ports_) {
      if (port->initialised()) port->Pump();
    }
  }

  int PollDescriptor(bool* wants_write) const override {
    *wants_write = false;
    for (const auto& [number, port] : ports_) {
      int fd = port->PollDescriptor(wants_write);
      if (fd >= 0) return fd;
    }
    return -1;
  }

  int OutputDescriptor() const override {
    for (const auto& [number, port] : ports_) {
      int fd = port->OutputDescriptor();
      if (fd >= 0) return fd;
    }
    return -1;
  }

  bool InputWaiting() const override {
    for (const auto& [number, port] : ports_) {
      if (port->InputWaiting()) return true;
    }
    return false;
  }

  std::uint32_t SentRecheckMicroseconds() override {
    std::uint32_t soonest = 0;
    for (auto& [number, port] : ports_) {
      const std::uint32_t us = port->SentRecheckMicroseconds();
      if (us > 0 && (soonest == 0 || us < soonest)) soonest = us;
    }
    return soonest;
  }

  int LineCheckIntervalMs() const override {
    for (const auto& [number, port] : ports_) {
      if (port->CarrierUnwatched()) return kCarrierCheckIdleMs;
    }
    return 0;
  }

  void NameLine(std::uint16_t port, std::string_view line) override {
    drop_file_lines_[port] = std::string(line);
  }

  bool CallerOnStandardIo() const override { return standard_io_; }

  bool LineFromCommandLine() const override { return standard_io_ || !options_.com1.empty(); }

  bool LineNamed(std::uint16_t port) const override {
    if (port == 0 && LineFromCommandLine()) return true;
    const char* value = std::getenv(VariableOf(port).c_str());
    return value != nullptr && *value != '\0';
  }

  bool ConnectedSocket(std::int64_t descriptor) const override {
    if (descriptor < 0 || descriptor > std::numeric_limits<int>::max()) return false;
    const int fd = static_cast<int>(descriptor);
    return fcntl(fd, F_GETFD) >= 0 && IsConnectedSocket(fd);
  }

  std::string LineProblem() const override { return problem_; }

  void StandardIoHungUp() override {
    standard_io_hung_up_ = true;
    auto found = ports_.find(0);
    if (found != ports_.end()) found->second->StandardIoHungUp();
  }

 private:
  // What names port n's line, strongest first: a caller on standard input and output and
  // the command line's line (COM1 only), FOSSIL_COM<n+1>, the drop file, /dev/ttyS<n>.
  static std::string VariableOf(std::uint16_t port) {
    return "FOSSIL_COM" + std::to_string(static_cast<unsigned>(port) + 1);
  }

  // *from_drop_file: the text is the drop file's.
  std::string LineText(std::uint16_t port, bool* from_drop_file = nullptr) const {
    if (from_drop_file != nullptr) *from_drop_file = false;
    if (port == 0 && standard_io_) return std::string(kStandardIoName);
    if (port == 0 && !options_.com1.empty()) return options_.com1;
    const char* value = std::getenv(VariableOf(port).c_str());
    if (value != nullptr && *value != '\0') return value;
    auto named = drop_file_lines_.find(port);
    if (named != drop_file_lines_.end() && !named->second.empty()) {
      if (from_drop_file != nullptr) *from_drop_file = true;
      return named->second;
    }
    return "/dev/ttyS" + std::to_string(port);
  }

  std::optional<LineName> NameOfPort(std::uint16_t port, std::string* problem) const {
    bool from_drop_file = false;
    std::optional<LineName> name = ParseLineName(LineText(port, &from_drop_file), problem);
    if (name && from_drop_file && name->kind == LineName::Kind::kTelnet) name->bbs_telnet = true;
    if (name && name->kind == LineName::Kind::kStandardIo) {
      if (port != 0 || !standard_io_) {
        *problem = "standard input and output are the line of COM1 only";
        return std::nullopt;
      }
      name->fd = options_.standard_input;
      name->out_fd = options_.standard_output;
    }
    return name;
  }

  void Initialise(FossilRegisters& r) {
    problem_.clear();
    std::string problem;
    auto found = ports_.find(r.dx);
    if (found == ports_.end()) {
      std::optional<LineName> name = NameOfPort(r.dx, &problem);
      std::string text = name ? name->text : LineText(r.dx);
      if (name) {
        auto port = std::make_unique<Port>(std::move(*name), options_.utf8, clock_);
        if (r.dx == 0 && standard_io_hung_up_) port->StandardIoHungUp();
        if (port->Init(&problem)) {
          found = ports_.emplace(r.dx, std::move(port)).first;
        }
      }
      if (found == ports_.end()) {
        problem_ =
            "COM" + std::to_string(static_cast<unsigned>(r.dx) + 1) + " (" + text + "): " + problem;
        return;
      }
    } else if (!found->second->Init(&problem)) {
      problem_ = "COM" + std::to_string(static_cast<unsigned>(r.dx) + 1) + ": " + problem;
      return;
    }
    r.ax = kInitialised;
    r.bx = kDriverInfo;
  }

  const HostLineOptions options_;
  const bool standard_io_;
  bool standard_io_hung_up_ = false;
  std::map<std::uint16_t, std::string> drop_file_lines_;
  std::string problem_;
  std::function<std::int64_t()> clock_;  // before ports_: they refer to it
  std::map<std::uint16_t, std::unique_ptr<Port>> ports_;
};

}  // namespace

bool CallerOnStandardIoRequested(const HostLineOptions& options) {
  if (!options.com1.empty()) return options.com1 == kStandardIoName;
  const char* com1 = std::getenv("FOSSIL_COM1");
  return com1 != nullptr && com1 == kStandardIoName;
}

std::unique_ptr<HostFossilDriver> MakeHostFossilDriver() {
  return MakeHostFossilDriver(HostLineOptions{});
}

std::unique_ptr<HostFossilDriver> MakeHostFossilDriver(std::function<std::int64_t()> milliseconds) {
  return MakeHostFossilDriver(HostLineOptions{}, std::move(milliseconds));
}

std::unique_ptr<HostFossilDriver> MakeHostFossilDriver(HostLineOptions options,
                                                       std::function<std::int64_t()> milliseconds) {
  if (!milliseconds) milliseconds = CoarseMilliseconds;
  return std::make_unique<HostFossil>(std::move(options), std::move(milliseconds));
}

}  // namespace platform
