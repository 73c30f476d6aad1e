#include "platform/fossil/host_fossil.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fossil/telnet_codec.h"
#include "platform/fossil/transmit_queue.h"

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
// 05h sends what is left in the transmit buffer, unless it stops moving for this long.
constexpr std::chrono::milliseconds kCloseDrainStall{5000};
// The door sends its output one character per 01h, each after a 03h. Those calls hand the
// transmit buffer to the host only once it holds a piece this big, or once the last
// exchange with the host is this old, so a screen goes out in a few writes (a few TCP
// segments) instead of one per character; Pump (the idle wait) and every wait inside the
// driver move everything at once. Input is read on the same exchanges.
constexpr std::size_t kHostPieceBytes = 512;
constexpr std::int64_t kExchangeIntervalMs = 3;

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

// What FOSSIL_COM<n> names.
struct LineName {
  enum class Kind { kDevice, kTelnet, kRaw };
  Kind kind = Kind::kDevice;
  std::string path;  // kDevice
  int fd = -1;       // kTelnet, kRaw
};

std::optional<int> ParseDescriptor(std::string_view text) {
  int fd = -1;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, fd);
  if (text.empty() || error != std::errc() || at != end || fd < 0) return std::nullopt;
  return fd;
}

std::optional<LineName> NameOfPort(std::uint16_t port) {
  std::string variable = "FOSSIL_COM" + std::to_string(static_cast<unsigned>(port) + 1);
  const char* value = std::getenv(variable.c_str());
  LineName name;
  if (value == nullptr || *value == '\0') {
    name.path = "/dev/ttyS" + std::to_string(port);
    return name;
  }
  std::string_view text = value;
  for (auto [prefix, kind] : {std::pair{std::string_view("telnet:"), LineName::Kind::kTelnet},
                              std::pair{std::string_view("raw:"), LineName::Kind::kRaw}}) {
    if (text.substr(0, prefix.size()) != prefix) continue;
    std::optional<int> fd = ParseDescriptor(text.substr(prefix.size()));
    if (!fd) return std::nullopt;
    name.kind = kind;
    name.fd = *fd;
    return name;
  }
  name.path = value;
  return name;
}

std::int64_t CoarseMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// One FOSSIL port: the host descriptor behind it and the driver's buffers.
class Port {
 public:
  Port(LineName name, const std::function<std::int64_t()>& clock)
      : name_(std::move(name)), clock_(clock) {
    if (name_.kind == LineName::Kind::kTelnet) {
      telnet_ = std::make_unique<TelnetCodec>(
          [this](const std::uint8_t* bytes, std::size_t count, OutputPiece piece) {
            if (piece == OutputPiece::kControl && out_.size() >= kControlBacklogLimit) return;
            out_.Append(bytes, count, piece);
          });
    }
  }
  ~Port() { Deinit(); }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  bool initialised() const { return initialised_; }

  // 04h. False when the line cannot be opened.
  bool Init() {
    if (initialised_) return true;
    if (hung_up_) {  // the line stays hung up: initialised, without carrier
      initialised_ = true;
      return true;
    }
    if (name_.kind == LineName::Kind::kDevice) {
      if (!OpenDevice()) return false;
      connected_ = true;
    } else {
      if (!AdoptDescriptor()) return false;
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
    if (name_.kind != LineName::Kind::kDevice) fd_ = -1;  // the descriptor stays open
    initialised_ = false;
  }

  // 01h.
  std::uint16_t Transmit(std::uint8_t byte) {
    while (out_.size() >= kTransmitBufferSize && Carrier()) {
      WaitWritable(kCarrierRecheckMs);
      Pump();
    }
    if (Carrier()) {
      if (telnet_) {
        telnet_->SendData(byte);
      } else {
        out_.Append(&byte, 1, OutputPiece::kData);
      }
      ExchangeIfDue();
    }
    return StatusWord();
  }

  // 02h.
  std::uint16_t Receive() {
    if (in_.empty()) {
      Pump();
    } else {
      ExchangeIfDue();
    }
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
  void Pump() {
    PullInput();
    PushOutput();
    last_exchange_ms_ = clock_();
    left_after_exchange_ = out_.size();
  }

  int PollDescriptor(bool* wants_write) const {
    *wants_write = false;
    if (!Live() || in_.size() >= kReceiveBufferSize) return -1;
    *wants_write = !out_.empty();
    return fd_;
  }

 private:
  bool Live() const { return initialised_ && connected_ && !hung_up_ && fd_ >= 0; }

  // The exchange of 01h, 02h and 03h: only with a new full piece queued or after a pause.
  // Bytes the host did not take at the last exchange (its queue is full) count for nothing
  // here: the idle wait's POLLOUT says when it takes more.
  void ExchangeIfDue() {
    std::size_t fresh = out_.size() > left_after_exchange_ ? out_.size() - left_after_exchange_ : 0;
    if (fresh >= kHostPieceBytes || clock_() - last_exchange_ms_ >= kExchangeIntervalMs) Pump();
  }

  bool OpenDevice() {
    int fd = open(name_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    fd_ = fd;
    if (!isatty(fd_) || !MakeRaw()) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    return true;
  }

  bool AdoptDescriptor() {
    if (fcntl(name_.fd, F_GETFL) < 0) return false;
    fd_ = name_.fd;
    int type = 0;
    socklen_t length = sizeof type;
    is_socket_ = getsockopt(fd_, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
    if (isatty(fd_) && !MakeRaw()) {
      fd_ = -1;
      return false;
    }
    if (!is_socket_) SetNonBlocking();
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
  void SetNonBlocking() {
    int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0) return;
    if (fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0) saved_flags_ = flags;
  }

  void Restore() {
    if (fd_ < 0) return;
    if (termios_saved_) tcsetattr(fd_, TCSANOW, &saved_termios_);
    termios_saved_ = false;
    if (saved_flags_ >= 0) fcntl(fd_, F_SETFL, saved_flags_);
    saved_flags_ = -1;
  }

  // DTR off on a line without modem lines: the call ends for good. A socket is shut down
  // (the client sees the close even while the BBS holds the descriptor too); another
  // inherited descriptor is replaced by /dev/null, so its number is not reused for a file.
  void HangUp() {
    PushOutput();
    Restore();
    if (is_socket_) {
      shutdown(fd_, SHUT_RDWR);
    } else if (name_.kind == LineName::Kind::kDevice) {
      close(fd_);
      fd_ = -1;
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
    connected_ = false;
    out_.Clear();
  }

  bool Carrier() const {
    if (!Live()) return false;
    if (!modem_lines_) return true;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return false;
    return (bits & TIOCM_CAR) != 0;
  }

  // Bytes the host still holds for the line.
  int HostQueued() const {
    int queued = 0;
    if (ioctl(fd_, is_socket_ ? SIOCOUTQ : TIOCOUTQ, &queued) != 0) return 0;
    return queued;
  }

  std::uint16_t StatusWord() const {
    std::uint16_t status = kStatusAlways;
    if (Carrier()) status |= kStatusCarrier;
    if (!in_.empty()) status |= kStatusDataWaiting;
    if (out_.size() < kTransmitBufferSize) status |= kStatusRoom;
    if (out_.empty() && (!Live() || HostQueued() == 0)) status |= kStatusEmpty;
    return status;
  }

  void PushOutput() {
    while (Live() && !out_.empty()) {
      ssize_t n = is_socket_ ? send(fd_, out_.front(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                             : write(fd_, out_.front(), out_.size());
      if (n > 0) {
        out_.Consume(static_cast<std::size_t>(n));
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
          in_.insert(in_.end(), keys.begin(), keys.end());
        } else {
          in_.insert(in_.end(), chunk, chunk + got);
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
  }

  void WaitWritable(int timeout_ms) {
    pollfd watch{fd_, POLLOUT, 0};
    while (poll(&watch, 1, timeout_ms) < 0 && errno == EINTR) {
    }
  }

  void DrainBounded() {
    auto last_progress = std::chrono::steady_clock::now();
    PushOutput();
    while (!out_.empty() && Carrier()) {
      std::size_t before = out_.size();
      WaitWritable(kCarrierRecheckMs);
      PushOutput();
      auto now = std::chrono::steady_clock::now();
      if (out_.size() != before) {
        last_progress = now;
      } else if (now - last_progress >= kCloseDrainStall) {
        break;
      }
    }
    out_.Clear();
  }

  LineName name_;
  const std::function<std::int64_t()>& clock_;
  std::int64_t last_exchange_ms_ = 0;
  std::size_t left_after_exchange_ = 0;  // bytes still queued after the last exchange
  int fd_ = -1;
  bool is_socket_ = false;
  bool is_tty_ = false;
  bool modem_lines_ = false;
  termios saved_termios_{};
  bool termios_saved_ = false;
  int saved_flags_ = -1;
  bool initialised_ = false;
  bool connected_ = false;
  bool hung_up_ = false;
  bool adopted_before_ = false;
  TransmitQueue out_;
  std::deque<std::uint8_t> in_;
  std::unique_ptr<TelnetCodec> telnet_;
  bool telnet_started_ = false;
};

class HostFossilDriver final : public FossilDriver {
 public:
  explicit HostFossilDriver(std::function<std::int64_t()> clock) : clock_(std::move(clock)) {}

  void Interrupt14(FossilRegisters& r) override {
    if (r.ah() == 0x04) {
      Initialise(r);
      return;
    }
    auto found = ports_.find(r.dx);
    Port* port =
        found != ports_.end() && found->second->initialised() ? found->second.get() : nullptr;
    switch (r.ah()) {
      case 0x01:
        r.ax = port != nullptr ? port->Transmit(r.al()) : kStatusAlways;
        break;
      case 0x02:
        r.ax = port != nullptr ? port->Receive() : kNothingReceived;
        break;
      case 0x03:
        r.ax = port != nullptr ? port->Status() : kStatusAlways;
        break;
      case 0x05:
        if (port != nullptr) port->Deinit();
        break;
      case 0x06:
        if (port != nullptr) port->SetDtr(r.al() != 0);
        break;
      case 0x09:
        if (port != nullptr) port->PurgeOutput();
        break;
      case 0x1A:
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

 private:
  void Initialise(FossilRegisters& r) {
    auto found = ports_.find(r.dx);
    if (found == ports_.end()) {
      std::optional<LineName> name = NameOfPort(r.dx);
      if (!name) return;
      auto port = std::make_unique<Port>(std::move(*name), clock_);
      if (!port->Init()) return;
      ports_.emplace(r.dx, std::move(port));
    } else if (!found->second->Init()) {
      return;
    }
    r.ax = kInitialised;
    r.bx = kDriverInfo;
  }

  std::function<std::int64_t()> clock_;  // before ports_: they refer to it
  std::map<std::uint16_t, std::unique_ptr<Port>> ports_;
};

}  // namespace

std::unique_ptr<FossilDriver> MakeHostFossilDriver() {
  return MakeHostFossilDriver(CoarseMilliseconds);
}

std::unique_ptr<FossilDriver> MakeHostFossilDriver(std::function<std::int64_t()> milliseconds) {
  return std::make_unique<HostFossilDriver>(std::move(milliseconds));
}

}  // namespace platform
