// The host FOSSIL driver on real descriptors: a pty pair, a TCP connection on 127.0.0.1,
// a socket pair. Waits are for the descriptors themselves (poll with a generous timeout
// that only a broken driver reaches), never sleeps. The helpers wait as the host's idle
// wait does: poll() on the driver's descriptor, then Pump().
#include "platform/fossil/host_fossil.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::string_literals;

constexpr std::uint16_t kNotInitialised = 0x0400;  // AX as the 04h call left it
constexpr int kPatienceMs = 5000;

class HostFossilTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("FOSSIL_COM1"); }
  void TearDown() override {
    driver_.reset();  // restores what the driver changed before the descriptors close
    for (int fd : to_close_) close(fd);
    unsetenv("FOSSIL_COM1");
  }

  std::uint16_t Call(std::uint8_t function, std::uint8_t al = 0, std::uint16_t port = 0) {
    FossilRegisters r;
    r.set_ah(function);
    r.set_al(al);
    r.dx = port;
    driver_->Interrupt14(r);
    return r.ax;
  }
  std::uint16_t Status() { return Call(0x03); }
  bool Open(const std::string& line) {
    setenv("FOSSIL_COM1", line.c_str(), 1);
    return Call(0x04) == 0x1954;
  }
  // The door's characters, then its next wait moves them to the host.
  void Send(const std::string& bytes) {
    for (char c : bytes) Call(0x01, static_cast<std::uint8_t>(c));
    driver_->Pump();
  }
  // The driver on the test's clock, which stands still until the test moves now_ms_.
  void UseTestClock() {
    driver_ = MakeHostFossilDriver([this] { return now_ms_; });
  }
  // What the caller typed, up to and with `last`, collected as the door would: status,
  // then receive, blocking in poll() on the driver's descriptor in between.
  std::string ReceiveUntil(char last) {
    std::string keys;
    for (;;) {
      while (Status() & 0x0100) {
        keys += static_cast<char>(Call(0x02) & 0xFF);
        if (keys.back() == last) return keys;
      }
      bool wants_write = false;
      int fd = driver_->PollDescriptor(&wants_write);
      if (fd < 0) return keys + "<gone>";
      pollfd watch{fd, POLLIN, 0};
      if (poll(&watch, 1, kPatienceMs) != 1) return keys + "<timeout>";
      driver_->Pump();
    }
  }
  // Waits until the driver reports the carrier gone.
  bool CarrierLost() {
    for (int i = 0; i < 100; ++i) {
      if ((Status() & 0x0080) == 0) return true;
      bool wants_write = false;
      int fd = driver_->PollDescriptor(&wants_write);
      if (fd < 0) continue;
      pollfd watch{fd, POLLIN, 0};
      poll(&watch, 1, kPatienceMs);
      driver_->Pump();
    }
    return false;
  }
  int Keep(int fd) {
    to_close_.push_back(fd);
    return fd;
  }

  std::int64_t now_ms_ = 1000;
  std::unique_ptr<HostFossilDriver> driver_ = MakeHostFossilDriver();
  std::vector<int> to_close_;
};

// Reads exactly n bytes from fd, or what came before the other side closed or went quiet.
std::string ReadFrom(int fd, std::size_t n) {
  std::string got;
  while (got.size() < n) {
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, kPatienceMs) != 1) break;
    char buffer[4096];
    std::size_t want = std::min(sizeof buffer, n - got.size());
    ssize_t r = read(fd, buffer, want);
    if (r <= 0) break;
    got.append(buffer, static_cast<std::size_t>(r));
  }
  return got;
}

void WriteTo(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Whether something can be read from fd right now.
bool Readable(int fd) {
  pollfd watch{fd, POLLIN, 0};
  return poll(&watch, 1, 0) == 1;
}

// True when the other side of fd has closed: a read gives end of file or an error.
bool ClosedByOtherSide(int fd) {
  pollfd watch{fd, POLLIN, 0};
  if (poll(&watch, 1, kPatienceMs) != 1) return false;
  char byte;
  return read(fd, &byte, 1) <= 0;
}

TEST_F(HostFossilTest, LinesThatCannotBeOpenedFailInitialisation) {
  for (const char* line : {"/nonexistent/ttyS9", "/dev/null", "telnet:", "telnet:x", "raw:-3",
                           "raw:12abc", "raw:99999", "telnet:2147483648"}) {
    SCOPED_TRACE(line);
    setenv("FOSSIL_COM1", line, 1);
    EXPECT_EQ(Call(0x04), kNotInitialised);
    EXPECT_EQ(Status(), 0x0008);  // no carrier on a port that is not open
  }
  // FOSSIL_COM301 unset: /dev/ttyS300, which no machine has.
  EXPECT_EQ(Call(0x04, 0, 300), kNotInitialised);
}

TEST_F(HostFossilTest, PtyCarriesRawBytesUntilTheOtherSideCloses) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave_path = ptsname(master);
  int slave = Keep(open(slave_path.c_str(), O_RDWR | O_NOCTTY));
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);

  ASSERT_TRUE(Open(slave_path));
  termios during{};
  tcgetattr(slave, &during);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(during.c_oflag & OPOST);
  EXPECT_EQ(cfgetospeed(&during), cfgetospeed(&before));
  EXPECT_EQ(during.c_cflag, before.c_cflag);  // speed, data format, flow control as set

  std::uint16_t status = Status();
  EXPECT_EQ(status & 0x6088, 0x6088);  // carrier, room, empty, bit 3
  EXPECT_EQ(Call(0x02), 0x8000);       // nothing received

  Send("hi\n\xFF\r");
  EXPECT_EQ(ReadFrom(master, 5), "hi\n\xFF\r");  // no translation
  WriteTo(master, "a\r\n\x03\xFF");
  EXPECT_EQ(ReceiveUntil('\xFF'), "a\r\n\x03\xFF");

  Call(0x05);
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);

  ASSERT_TRUE(Open(slave_path));
  EXPECT_TRUE(Status() & 0x0080);
  close(master);
  EXPECT_TRUE(CarrierLost());
  bool wants_write = true;
  EXPECT_EQ(driver_->PollDescriptor(&wants_write), -1);  // a hung-up pty must not wake poll
}

TEST_F(HostFossilTest, DtrOffHangsUpAPty) {
  int master = Keep(posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  ASSERT_TRUE(Open(ptsname(master)));
  Call(0x06, 0);
  EXPECT_FALSE(Status() & 0x0080);
  EXPECT_TRUE(ClosedByOtherSide(master));
  EXPECT_EQ(Call(0x04), 0x1954);  // the port is there, the call is not
  EXPECT_FALSE(Status() & 0x0080);
}

TEST_F(HostFossilTest, RawSocketPairBuffersPurgesAndLosesTheCarrier) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  int line = Keep(pair[0]);
  int peer = Keep(pair[1]);
  int small = 4096;
  setsockopt(line, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ASSERT_TRUE(Open("raw:" + std::to_string(line)));

  Send("\xFF\r\0x"s);
  EXPECT_EQ(ReadFrom(peer, 4), "\xFF\r\0x"s);  // bytes as they are
  WriteTo(peer, "\r\0\xFFZ"s);
  EXPECT_EQ(ReceiveUntil('Z'), "\r\0\xFFZ"s);

  // The peer reads nothing: the host's queue fills, then the driver's buffer.
  std::size_t sent = 0;
  std::uint16_t status = Status();
  while ((status & 0x2000) != 0 && sent < 1'000'000) {
    status = Call(0x01, 'q');
    ++sent;
  }
  ASSERT_FALSE(status & 0x2000) << "the driver's buffer never filled";
  EXPECT_FALSE(status & 0x4000);

  Call(0x09);  // the driver's buffer goes; the host's queue is already on its way
  EXPECT_TRUE(Status() & 0x2000);
  EXPECT_FALSE(Status() & 0x4000);
  std::string arrived;
  for (;;) {
    pollfd watch{peer, POLLIN, 0};
    if (poll(&watch, 1, 0) != 1) break;
    char buffer[65536];
    ssize_t r = read(peer, buffer, sizeof buffer);
    if (r <= 0) break;
    arrived.append(buffer, static_cast<std::size_t>(r));
  }
  EXPECT_EQ(arrived.size() + 8192, sent);  // exactly the driver's full buffer was dropped
  EXPECT_TRUE(Status() & 0x4000);          // both buffers empty now

  // 05h leaves the inherited descriptor open; 04h takes it up again.
  Call(0x05);
  EXPECT_GE(fcntl(line, F_GETFD), 0);
  ASSERT_EQ(Call(0x04), 0x1954);
  Send("again");
  EXPECT_EQ(ReadFrom(peer, 5), "again");

  close(peer);
  to_close_.pop_back();
  EXPECT_TRUE(CarrierLost());
  EXPECT_EQ(Call(0x01, 'x') & 0x0080, 0);  // sending gives up at once
}

TEST_F(HostFossilTest, CallerGoneBehindAFullReceiveBufferIsCarrierLoss) {
  // The caller sends more than the driver's receive buffer holds and hangs up before the
  // door has taken a byte: nothing more is read, but the end of the line is seen all the same.
  for (const std::string kind : {"socket", "pty"}) {
    SCOPED_TRACE(kind);
    driver_ = MakeHostFossilDriver();
    int line = -1, peer = -1;
    if (kind == "socket") {
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      line = Keep(pair[0]);
      peer = pair[1];
      ASSERT_TRUE(Open("raw:" + std::to_string(line)));
    } else {
      peer = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(peer, 0);
      ASSERT_EQ(grantpt(peer), 0);
      ASSERT_EQ(unlockpt(peer), 0);
      ASSERT_TRUE(Open(ptsname(peer)));
    }
    for (int piece = 0; piece < 5; ++piece) {
      WriteTo(peer, std::string(4000, 'x'));
      driver_->Pump();
    }
    close(peer);
    driver_->Pump();
    EXPECT_TRUE(Status() & 0x0100) << "the bytes are there for the door";
    EXPECT_FALSE(Status() & 0x0080) << "the caller is gone";
  }
}

TEST_F(HostFossilTest, TransmitWithWaitGivesUpWhenTheCarrierGoes) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  int line = Keep(pair[0]);
  int small = 4096;
  setsockopt(line, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ASSERT_TRUE(Open("raw:" + std::to_string(line)));
  std::uint16_t status = Status();
  for (int i = 0; i < 1'000'000 && (status & 0x2000) != 0; ++i) status = Call(0x01, 'q');
  ASSERT_FALSE(status & 0x2000);
  close(pair[1]);  // the next 01h would wait for room; it sees the carrier go instead
  EXPECT_EQ(Call(0x01, 'q') & 0x0080, 0);
}

// A screen sent as the door sends it (03h, then 01h, per character) reaches the host in
// 4 KiB pieces, not a write per character; the rest waits for the idle wait's Pump or
// for the next exchange once 3 ms have passed. A packet socket pair shows each write as
// one record. Until a byte has gone, "transmit buffer empty" stays clear.
TEST_F(HostFossilTest, OutputReachesTheHostInPiecesAndPumpSendsTheRest) {
  UseTestClock();
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  int line = Keep(pair[0]);
  int peer = Keep(pair[1]);
  ASSERT_TRUE(Open("raw:" + std::to_string(line)));
  auto writes_arrived = [peer] {
    std::vector<std::string> records;
    while (Readable(peer)) {
      char buffer[16384];
      ssize_t r = recv(peer, buffer, sizeof buffer, 0);
      if (r <= 0) break;
      records.emplace_back(buffer, static_cast<std::size_t>(r));
    }
    return records;
  };

  std::string screen;
  for (int i = 0; i < 10000; ++i) screen += static_cast<char>('!' + i % 90);
  for (char c : screen) {
    Status();
    Call(0x01, static_cast<std::uint8_t>(c));
  }
  std::vector<std::string> records = writes_arrived();
  ASSERT_EQ(records.size(), 2u);  // 10000 characters: 2 whole pieces, 1808 bytes still queued
  for (const std::string& record : records) EXPECT_EQ(record.size(), 4096u);
  EXPECT_FALSE(Status() & 0x4000);
  bool wants_write = false;
  EXPECT_EQ(driver_->PollDescriptor(&wants_write), line);
  EXPECT_TRUE(wants_write);  // the idle wait asks for POLLOUT and pumps
  driver_->Pump();
  std::vector<std::string> rest = writes_arrived();
  ASSERT_EQ(rest.size(), 1u);
  std::string arrived;
  for (const std::string& record : records) arrived += record;
  EXPECT_EQ(arrived + rest[0], screen);
  // The idle wait after the pump that handed the last byte over returns at once (POLLOUT),
  // so a wait for the output to leave sees it gone; after the next pump it sleeps again.
  EXPECT_EQ(driver_->PollDescriptor(&wants_write), line);
  EXPECT_TRUE(wants_write);
  EXPECT_TRUE(Status() & 0x4000);
  driver_->Pump();
  driver_->PollDescriptor(&wants_write);
  EXPECT_FALSE(wants_write);

  // One key's echo: queued, then there as soon as the idle wait pumps.
  Call(0x01, 'k');
  EXPECT_FALSE(Readable(peer));
  EXPECT_FALSE(Status() & 0x4000);
  driver_->Pump();
  EXPECT_EQ(writes_arrived(), std::vector<std::string>{"k"});
  EXPECT_TRUE(Status() & 0x4000);

  // Without a wait, the next call 3 ms after the last exchange moves what is queued (a
  // pump's exchange is timed by the first call after it that reads the clock).
  Call(0x01, 'a');
  now_ms_ += 2;
  Status();
  EXPECT_FALSE(Readable(peer));
  now_ms_ += 1;
  Status();
  EXPECT_EQ(writes_arrived(), std::vector<std::string>{"a"});
}

// A TCP connection on 127.0.0.1: the driver's end and the client's end.
struct TcpPair {
  int door = -1;
  int client = -1;
};

TcpPair ConnectOnLoopback() {
  TcpPair pair;
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return pair;
  }
  pair.client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(pair.client, reinterpret_cast<sockaddr*>(&address), length) == 0) {
    pair.door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  close(listener);
  return pair;
}

const std::string kOffers =
    "\xFF\xFB\x00"s
    "\xFF\xFD\x00"s
    "\xFF\xFB\x01"s
    "\xFF\xFB\x03"s
    "\xFF\xFD\x03"s;
const std::string kClientAgrees =
    "\xFF\xFD\x00"s
    "\xFF\xFB\x00"s
    "\xFF\xFD\x01"s
    "\xFF\xFD\x03"s
    "\xFF\xFB\x03"s;

TEST_F(HostFossilTest, TelnetNegotiatesEscapesAndKeepsTheProtocolFromTheKeys) {
  TcpPair tcp = ConnectOnLoopback();
  ASSERT_GE(tcp.door, 0);
  Keep(tcp.door);
  Keep(tcp.client);
  ASSERT_TRUE(Open("telnet:" + std::to_string(tcp.door)));
  EXPECT_EQ(ReadFrom(tcp.client, kOffers.size()), kOffers);

  WriteTo(tcp.client, kClientAgrees +
                          "a\xFF\xFF"
                          "b\r\0c\r\nd\r"s);
  EXPECT_EQ(ReceiveUntil('d'),
            "a\xFF"
            "b\rc\rd");
  Send("\xFFq");
  EXPECT_EQ(ReadFrom(tcp.client, 3), "\xFF\xFFq");

  // The client's LF after the CR comes in a later read; an option storm, a subnegotiation
  // that never ends in time and an IAC at the very end of a write bring no keys.
  std::string storm;
  for (int option = 0; option < 256; ++option) storm += "\xFF\xFB"s + static_cast<char>(option);
  WriteTo(tcp.client,
          "\n" + storm + "\xFF\xFA\x18"s + std::string(20000, 'Z') + "\xFF\xF0" + "\xFF");
  WriteTo(tcp.client, "\xFF!");
  EXPECT_EQ(ReceiveUntil('!'), "\r\xFF!");  // the CR of the first write, its LF dropped

  Call(0x06, 0);  // DTR off: the connection closes
  EXPECT_FALSE(Status() & 0x0080);
  std::string rest;
  char buffer[4096];
  for (;;) {  // the refusals of the storm, then the close
    pollfd watch{tcp.client, POLLIN, 0};
    ASSERT_EQ(poll(&watch, 1, kPatienceMs), 1);
    ssize_t r = read(tcp.client, buffer, sizeof buffer);
    if (r <= 0) break;
    rest.append(buffer, static_cast<std::size_t>(r));
  }
  // Nothing but the refusals of the storm's options: IAC DONT option, each.
  ASSERT_EQ(rest.size() % 3, 0u);
  for (std::size_t i = 0; i < rest.size(); i += 3) EXPECT_EQ(rest.substr(i, 2), "\xFF\xFE");
}

// Pieces of telnet output keep every 0xFF escaped, and purging drops the door's text that
// has not gone yet (both bytes of an escaped 0xFF), nothing else.
TEST_F(HostFossilTest, TelnetOutputInPiecesKeepsItsEscapesAndPurgeDropsOnlyUnsentText) {
  UseTestClock();
  TcpPair tcp = ConnectOnLoopback();
  ASSERT_GE(tcp.door, 0);
  Keep(tcp.door);
  Keep(tcp.client);
  ASSERT_TRUE(Open("telnet:" + std::to_string(tcp.door)));
  ASSERT_EQ(ReadFrom(tcp.client, kOffers.size()), kOffers);

  std::string screen;
  for (int i = 0; i < 1500; ++i) screen += i % 3 == 0 ? '\xFF' : static_cast<char>('a' + i % 26);
  std::string on_the_wire;
  for (char c : screen) on_the_wire += c == '\xFF' ? "\xFF\xFF" : std::string(1, c);
  Send(screen);
  EXPECT_EQ(ReadFrom(tcp.client, on_the_wire.size()), on_the_wire);

  for (char c : "gone\xFF"s) Call(0x01, static_cast<std::uint8_t>(c));
  Call(0x09);
  Send("kept");
  EXPECT_EQ(ReadFrom(tcp.client, 4), "kept");
  EXPECT_FALSE(Readable(tcp.client));
}

// 19h takes the characters 01h would take one after the other without waiting: as many as
// fit in the transmit buffer in their form on the line (0xFF doubled on telnet, UTF-8 for a
// UTF-8 caller), the host offered the buffer each time it is full. A full buffer takes
// nothing more, nor does a line without carrier; what was taken arrives in order.
TEST_F(HostFossilTest, WriteBlockTakesWhatFitsWithoutWaiting) {
  struct Case {
    bool telnet;
    bool utf8;
  };
  for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(std::string(c.telnet ? "telnet" : "raw") + (c.utf8 ? " utf8" : ""));
    int door = -1;
    int peer = -1;
    if (c.telnet) {
      TcpPair tcp = ConnectOnLoopback();
      ASSERT_GE(tcp.door, 0);
      door = Keep(tcp.door);
      peer = Keep(tcp.client);
    } else {
      int pair[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      door = Keep(pair[0]);
      peer = Keep(pair[1]);
    }
    int small = 4096;
    setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    HostLineOptions options;
    options.utf8 = c.utf8;
    driver_ = MakeHostFossilDriver(options, [this] { return now_ms_; });
    ASSERT_TRUE(Open((c.telnet ? "telnet:" : "raw:") + std::to_string(door)));
    if (c.telnet) {
      ASSERT_EQ(ReadFrom(peer, kOffers.size()), kOffers);
    }

    std::string block;
    for (int i = 0; i < 60000; ++i) block += "ab\xFF\xC4xyz\r\n"[i % 9];
    auto write_block = [this, &block](std::size_t count) {
      FossilRegisters r;
      r.set_function(platform::FossilFunction::kWriteBlock);
      r.cx = static_cast<std::uint16_t>(count);
      r.es_di = reinterpret_cast<const std::uint8_t*>(block.data());
      driver_->Interrupt14(r);
      return r.ax;
    };
    // The peer reads nothing: blocks go in until the host's queue and the buffer are full.
    std::string taken;
    for (;;) {
      const std::uint16_t got = write_block(block.size());
      taken += block.substr(0, got);
      if (got < block.size() || taken.size() >= 4'000'000) break;
    }
    ASSERT_LT(taken.size(), 4'000'000u) << "the buffer never filled";
    EXPECT_FALSE(Status() & 0x2000);
    EXPECT_EQ(write_block(block.size()), 0);

    std::string expected;
    for (char ch : taken) {
      if (c.utf8 && ch == '\xFF') {
        expected += "\xC2\xA0";
      } else if (c.utf8 && ch == '\xC4') {
        expected += "\xE2\x94\x80";
      } else if (c.telnet && ch == '\xFF') {
        expected += "\xFF\xFF";
      } else {
        expected += ch;
      }
    }
    // A purge drops the buffer, whole characters: 8 KiB of line bytes give or take the
    // form of the last character taken (up to 3 bytes; taken while the buffer held fewer
    // than 8 KiB). The rest arrives, then a mark.
    Call(0x09);
    Call(0x01, '!');
    std::string arrived;
    while (arrived.empty() || arrived.back() != '!') {
      driver_->Pump();
      pollfd watch{peer, POLLIN, 0};
      if (poll(&watch, 1, kPatienceMs) != 1) break;
      char buffer[65536];
      ssize_t r = read(peer, buffer, sizeof buffer);
      if (r <= 0) break;
      arrived.append(buffer, static_cast<std::size_t>(r));
    }
    ASSERT_FALSE(arrived.empty());
    ASSERT_EQ(arrived.back(), '!');
    arrived.pop_back();
    EXPECT_TRUE(expected.compare(0, arrived.size(), arrived) == 0) << "not what was taken";
    EXPECT_LE(expected.size() - arrived.size(), 8192u + 2);
    EXPECT_GT(expected.size() - arrived.size(), 8192u - 3);

    close(peer);
    to_close_.pop_back();
    EXPECT_TRUE(CarrierLost());
    EXPECT_EQ(write_block(10), 0);
    driver_.reset();
  }
}

// A block of a host piece or more goes to the host at once, past the 8 KiB buffer; while the
// host holds output the idle wait is told to look again soon, at its own pace once the
// caller stops reading, and not at all once it has gone.
TEST_F(HostFossilTest, LargeBlockGoesAtOnceAndTheHostsQueueIsWatchedUntilItHasGone) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const int door = Keep(pair[0]);
  const int peer = Keep(pair[1]);
  UseTestClock();
  ASSERT_TRUE(Open("raw:" + std::to_string(door)));
  EXPECT_EQ(driver_->SentRecheckMicroseconds(), 0u);

  const std::string block(20000, 'b');
  FossilRegisters r;
  r.set_ah(0x19);
  r.cx = static_cast<std::uint16_t>(block.size());
  r.es_di = reinterpret_cast<const std::uint8_t*>(block.data());
  driver_->Interrupt14(r);
  EXPECT_EQ(r.ax, block.size()) << "all of it handed over, none queued";
  std::vector<std::uint32_t> pauses;
  for (int pass = 0; pass < 12; ++pass) {
    EXPECT_FALSE(Status() & 0x4000) << "the caller has read nothing";
    Status();  // the door may look more than once a pass
    pauses.push_back(driver_->SentRecheckMicroseconds());
  }
  EXPECT_EQ(pauses, (std::vector<std::uint32_t>{100, 200, 400, 800, 1000, 1000, 1000, 1000, 1000, 0,
                                                0, 0}));
  EXPECT_EQ(ReadFrom(peer, block.size()), block);
  EXPECT_TRUE(Status() & 0x4000);
  EXPECT_EQ(driver_->SentRecheckMicroseconds(), 0u);
}

// A caller who hangs up while a long block goes out: what was taken before the loss is all
// that is taken, and nothing is left in the buffer to keep "transmit buffer empty" clear.
TEST_F(HostFossilTest, WriteBlockStopsWhenTheLineIsLostOnTheWay) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const int door = Keep(pair[0]);
  UseTestClock();
  ASSERT_TRUE(Open("raw:" + std::to_string(door)));
  close(pair[1]);

  const std::string block(30000, 'x');
  FossilRegisters r;
  r.set_function(platform::FossilFunction::kWriteBlock);
  r.cx = static_cast<std::uint16_t>(block.size());
  r.es_di = reinterpret_cast<const std::uint8_t*>(block.data());
  driver_->Interrupt14(r);
  EXPECT_LE(r.ax, 8192);
  const std::uint16_t status = Status();
  EXPECT_FALSE(status & 0x0080) << "carrier";
  EXPECT_TRUE(status & 0x4000) << "transmit buffer empty";
}

TEST_F(HostFossilTest, TelnetClientClosingIsCarrierLoss) {
  TcpPair tcp = ConnectOnLoopback();
  ASSERT_GE(tcp.door, 0);
  Keep(tcp.door);
  ASSERT_TRUE(Open("telnet:" + std::to_string(tcp.door)));
  EXPECT_TRUE(Status() & 0x0080);
  close(tcp.client);
  EXPECT_TRUE(CarrierLost());
  bool wants_write = true;
  EXPECT_EQ(driver_->PollDescriptor(&wants_write), -1);
  EXPECT_EQ(Call(0x04), 0x1954);  // a later 04h does not revive the connection
  EXPECT_FALSE(Status() & 0x0080);
}

TEST_F(HostFossilTest, TelnetNeedsAnOpenConnectedSocketAndSaysWhy) {
  int null_fd = Keep(open("/dev/null", O_RDWR | O_CLOEXEC));
  int unconnected = Keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int datagrams[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, datagrams), 0);
  Keep(datagrams[0]);
  Keep(datagrams[1]);
  struct Case {
    std::string line;
    std::string problem;
  };
  const Case cases[] = {
      {"telnet:-1", "COM1 (telnet:-1): no descriptor handed over"},
      {"telnet:x", "COM1 (telnet:x): no descriptor number"},
      {"telnet:" + std::to_string(null_fd),
       "COM1 (telnet:" + std::to_string(null_fd) + "): not an open, connected socket"},
      {"telnet:" + std::to_string(unconnected),
       "COM1 (telnet:" + std::to_string(unconnected) + "): not an open, connected socket"},
      {"telnet:" + std::to_string(datagrams[0]),
       "COM1 (telnet:" + std::to_string(datagrams[0]) + "): not an open, connected socket"},
      {"telnet:999", "COM1 (telnet:999): descriptor not open"},
      {"raw:998", "COM1 (raw:998): descriptor not open"},
      {"/nonexistent/ttyS9", "COM1 (/nonexistent/ttyS9): No such file or directory"},
      {"/dev/null", "COM1 (/dev/null): not a terminal device"},
      {"stdio", "COM1 (stdio): standard input and output are the line of COM1 only"},
      {"connect:nohost", "COM1 (connect:nohost): no HOST:PORT to connect to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_FALSE(Open(c.line));
    EXPECT_EQ(driver_->LineProblem(), c.problem);
  }
  ASSERT_TRUE(Open("raw:" + std::to_string(null_fd)));  // raw takes any open descriptor
  EXPECT_EQ(driver_->LineProblem(), "");
}

TEST_F(HostFossilTest, TheDropFilesLineServesWhenNoVariableNamesOne) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  int line = Keep(pair[0]);
  int peer = Keep(pair[1]);
  // The variable wins over the drop file.
  setenv("FOSSIL_COM1", "/nonexistent/ttyS9", 1);
  driver_->NameLine(0, "raw:" + std::to_string(line));
  EXPECT_EQ(Call(0x04), kNotInitialised);
  unsetenv("FOSSIL_COM1");
  ASSERT_EQ(Call(0x04), 0x1954);
  Send("named");
  EXPECT_EQ(ReadFrom(peer, 5), "named");
  // Another port is not named by it: /dev/ttyS1, which this machine lacks.
  EXPECT_EQ(Call(0x04, 0, 1), kNotInitialised);
  EXPECT_EQ(driver_->LineProblem(), "COM2 (/dev/ttyS1): No such file or directory");
}

// The BBS's telnet on a socket the drop file hands over: the door neither offers nor answers
// options, and still escapes its 0xFF and keeps the protocol from the keys. A break is still
// sent, being no negotiation.
TEST_F(HostFossilTest, TheDropFilesTelnetSocketIsTheBbssAndNegotiatesNothing) {
  TcpPair tcp = ConnectOnLoopback();
  ASSERT_GE(tcp.door, 0);
  Keep(tcp.door);
  Keep(tcp.client);
  driver_->NameLine(0, "telnet:" + std::to_string(tcp.door));
  ASSERT_EQ(Call(0x04), 0x1954) << driver_->LineProblem();
  // The client's answers to the BBS's negotiation, and a request of its own.
  WriteTo(tcp.client, kClientAgrees + "\xFF\xFD\x18"s + "a\xFF\xFF" + "b!");
  EXPECT_EQ(ReceiveUntil('!'),
            "a\xFF"
            "b!");
  Send("\xFFq");
  Call(0x1A, 1);
  driver_->Pump();
  EXPECT_EQ(ReadFrom(tcp.client, 5), "\xFF\xFFq\xFF\xF3");
  EXPECT_FALSE(Readable(tcp.client));
}

// What the door asks of the host for the drop file's lines: which ports are named beside it,
// and whether a handle is a connected socket.
TEST_F(HostFossilTest, TheHostSaysWhichLinesAreNamedAndWhichHandlesAreSockets) {
  EXPECT_FALSE(driver_->LineNamed(0));
  EXPECT_FALSE(driver_->LineFromCommandLine());
  setenv("FOSSIL_COM2", "/dev/ttyS1", 1);
  EXPECT_FALSE(driver_->LineNamed(0));
  EXPECT_TRUE(driver_->LineNamed(1));
  unsetenv("FOSSIL_COM2");
  driver_ = MakeHostFossilDriver(HostLineOptions{"connect:unix:/run/bbs.sock"});
  EXPECT_TRUE(driver_->LineNamed(0));
  EXPECT_TRUE(driver_->LineFromCommandLine());

  TcpPair tcp = ConnectOnLoopback();
  Keep(tcp.door);
  Keep(tcp.client);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Keep(pair[0]);
  Keep(pair[1]);
  int listener = Keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int file = Keep(open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(driver_->ConnectedSocket(tcp.door));
  EXPECT_TRUE(driver_->ConnectedSocket(pair[0]));
  for (std::int64_t handle :
       std::vector<std::int64_t>{listener, file, 999, -1, std::int64_t{1} << 40}) {
    EXPECT_FALSE(driver_->ConnectedSocket(handle)) << handle;
  }
}

// connect:unix:PATH: the door connects to a Unix stream socket, bytes as they are, and the
// other side closing is carrier loss.
TEST_F(HostFossilTest, ConnectToAUnixSocketCarriesBytesAsTheyAre) {
  const std::string path = ::testing::TempDir() + "vorlap-fossil-" + std::to_string(getpid());
  unlink(path.c_str());
  int listener = Keep(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);

  ASSERT_TRUE(Open("connect:unix:" + path)) << driver_->LineProblem();
  int door_side = Keep(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(door_side, 0);
  Send("\xFF\r");
  EXPECT_EQ(ReadFrom(door_side, 2), "\xFF\r");
  WriteTo(door_side, "k\xFF");
  EXPECT_EQ(ReceiveUntil('\xFF'), "k\xFF");
  EXPECT_TRUE(Status() & 0x0080);
  shutdown(door_side, SHUT_RDWR);
  EXPECT_TRUE(CarrierLost());
  Call(0x05);
  unlink(path.c_str());

  // Nobody listening, or no path: 04h fails and says why.
  driver_ = MakeHostFossilDriver();
  EXPECT_FALSE(Open("connect:unix:" + path));
  EXPECT_EQ(driver_->LineProblem(),
            "COM1 (connect:unix:" + path + "): cannot connect: No such file or directory");
  EXPECT_FALSE(Open("connect:unix:"));
  EXPECT_EQ(driver_->LineProblem(), "COM1 (connect:unix:): no socket path to connect to");
}

// A listener whose queue is full refuses a non-blocking connect at once; the door tries
// again until there is room, and takes the socket only once it is connected.
TEST_F(HostFossilTest, ConnectToABusyUnixSocketWaitsForRoomInItsQueue) {
  const std::string path = ::testing::TempDir() + "vorlap-fossil-busy-" + std::to_string(getpid());
  unlink(path.c_str());
  int listener = Keep(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  int waiting = Keep(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  ASSERT_EQ(connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int probe = Keep(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  ASSERT_NE(connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(errno, EAGAIN);  // the queue is full

  // The listener takes the waiting connection a little later, making room for the door's.
  std::thread listener_catches_up([listener] {
    poll(nullptr, 0, 200);
    close(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  });
  const bool opened = Open("connect:unix:" + path);
  listener_catches_up.join();
  ASSERT_TRUE(opened) << driver_->LineProblem();
  pollfd incoming{listener, POLLIN, 0};
  ASSERT_EQ(poll(&incoming, 1, kPatienceMs), 1);
  int door_side = Keep(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(door_side, 0);
  EXPECT_TRUE(Status() & 0x0080);
  Send("hi");
  EXPECT_EQ(ReadFrom(door_side, 2), "hi");
  unlink(path.c_str());
}

TEST_F(HostFossilTest, TheCommandLinesLineWinsOverTheVariableAndTheDropFile) {
  int listener = Keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  setenv("FOSSIL_COM1", "/nonexistent/ttyS9", 1);
  driver_ = MakeHostFossilDriver(HostLineOptions{"connect:127.0.0.1:" + port});
  driver_->NameLine(0, "telnet:-1");
  ASSERT_EQ(Call(0x04), 0x1954) << driver_->LineProblem();
  int door_side = Keep(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(door_side, 0);
  Send("\xFF\r");
  EXPECT_EQ(ReadFrom(door_side, 2), "\xFF\r");  // bytes as they are, no telnet
  WriteTo(door_side, "k\xFF");
  EXPECT_EQ(ReceiveUntil('\xFF'), "k\xFF");
  // Kept across 05h, as an inherited connection is: the call goes on after a program.
  Call(0x05);
  ASSERT_EQ(Call(0x04), 0x1954);
  Send("on");
  EXPECT_EQ(ReadFrom(door_side, 2), "on");
  close(door_side);
  to_close_.pop_back();
  EXPECT_TRUE(CarrierLost());

  // Nobody listening: the reason is the host's.
  close(listener);
  to_close_.erase(std::find(to_close_.begin(), to_close_.end(), listener));
  driver_ = MakeHostFossilDriver(HostLineOptions{"connect:127.0.0.1:" + port});
  EXPECT_EQ(Call(0x04), kNotInitialised);
  EXPECT_EQ(driver_->LineProblem(),
            "COM1 (connect:127.0.0.1:" + port + "): cannot connect: Connection refused");
}

// The caller on standard input and output as two pipes: the driver reads one, writes the
// other.
TEST_F(HostFossilTest, StandardIoReadsOneDescriptorAndWritesTheOther) {
  int keys[2], screen[2];
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
  for (int fd : {keys[0], keys[1], screen[0], screen[1]}) Keep(fd);
  unsetenv("FOSSIL_COM1");
  HostLineOptions options{"stdio"};
  options.standard_input = keys[0];
  options.standard_output = screen[1];
  EXPECT_TRUE(CallerOnStandardIoRequested(options));
  driver_ = MakeHostFossilDriver(options);
  EXPECT_TRUE(driver_->CallerOnStandardIo());
  driver_->NameLine(0, "telnet:-1");  // the drop file's line yields to standard I/O
  ASSERT_EQ(Call(0x04), 0x1954) << driver_->LineProblem();
  EXPECT_EQ(Call(0x04, 0, 1), kNotInitialised);  // COM2 is not standard I/O

  for (char c : "screen"s) Call(0x01, static_cast<std::uint8_t>(c));
  bool wants_write = false;
  EXPECT_EQ(driver_->PollDescriptor(&wants_write), keys[0]);
  EXPECT_TRUE(wants_write);
  EXPECT_EQ(driver_->OutputDescriptor(), screen[1]);  // where the idle wait asks for room
  driver_->Pump();
  EXPECT_EQ(ReadFrom(screen[0], 6), "screen");
  WriteTo(keys[1], "\r\0z"s);
  EXPECT_EQ(ReceiveUntil('z'), "\r\0z"s);

  // The end of input is the end of the call.
  close(keys[1]);
  to_close_.erase(std::find(to_close_.begin(), to_close_.end(), keys[1]));
  EXPECT_TRUE(CarrierLost());
  EXPECT_EQ(driver_->OutputDescriptor(), -1);
}

TEST_F(HostFossilTest, StandardIoOnABrokenPipeIsCarrierLoss) {
  int keys[2], screen[2];
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
  for (int fd : {keys[0], keys[1], screen[1]}) Keep(fd);
  close(screen[0]);  // the BBS has stopped reading
  // As in the door, whose host platform ignores SIGPIPE.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  HostLineOptions options{"stdio"};
  options.standard_input = keys[0];
  options.standard_output = screen[1];
  driver_ = MakeHostFossilDriver(options);
  ASSERT_EQ(Call(0x04), 0x1954);
  Send("x");
  EXPECT_FALSE(Status() & 0x0080);
  sigaction(SIGPIPE, &previous, nullptr);
}

// The caller on standard input and output being a terminal, as a BBS that runs its doors on
// a pseudo-terminal of their own hands it over: in cooked mode with echo.
TEST_F(HostFossilTest, StandardIoOnATerminalIsRawUntilTheEndAndAHangUpEndsTheCall) {
  int master = Keep(posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = Keep(open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  HostLineOptions options{"stdio"};
  options.standard_input = options.standard_output = slave;
  driver_ = MakeHostFossilDriver(options);
  ASSERT_EQ(Call(0x04), 0x1954);
  termios during{};
  tcgetattr(slave, &during);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_EQ(driver_->OutputDescriptor(), -1);  // one descriptor both ways
  WriteTo(master, "1\r");
  EXPECT_EQ(ReceiveUntil('\r'), "1\r");
  EXPECT_FALSE(Readable(master));  // not echoed by the terminal

  // The BBS's hang-up (SIGHUP) while the terminal stays open.
  driver_->StandardIoHungUp();
  EXPECT_FALSE(Status() & 0x0080);
  Call(0x05);
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(Call(0x04), 0x1954);  // a later 04h does not revive the call
  EXPECT_FALSE(Status() & 0x0080);

  // A hang-up before the port is opened holds as well.
  driver_ = MakeHostFossilDriver(options);
  driver_->StandardIoHungUp();
  ASSERT_EQ(Call(0x04), 0x1954);
  EXPECT_FALSE(Status() & 0x0080);
}

TEST_F(HostFossilTest, Utf8CallerGetsGlyphsAndTypesCodePage437Keys) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  int line = Keep(pair[0]);
  int peer = Keep(pair[1]);
  HostLineOptions options;
  options.utf8 = true;
  // On the test's clock: the characters before the purge stay queued however slowly the
  // test runs (no exchange falls due 3 ms after the last).
  driver_ = MakeHostFossilDriver(options, [this] { return now_ms_; });
  ASSERT_TRUE(Open("raw:" + std::to_string(line)));
  Send("\x1B[1m\xC4\x81\xFF");
  EXPECT_EQ(ReadFrom(peer, 11), "\x1B[1m\xE2\x94\x80\xC3\xBC\xC2\xA0");
  WriteTo(peer, "\xC3\xBC\xE2\x82\xAC!");  // u umlaut, the euro (no key), then !
  EXPECT_EQ(ReceiveUntil('!'), "\x81!");

  // A purge takes whole characters: what is left is what went out before it.
  for (char c : std::string(3, '\xC4')) Call(0x01, static_cast<std::uint8_t>(c));
  Call(0x09);
  Send("|");
  EXPECT_EQ(ReadFrom(peer, 1), "|");
}

TEST_F(HostFossilTest, Utf8OverTelnetIsEscapedBelowTheCharacters) {
  TcpPair tcp = ConnectOnLoopback();
  ASSERT_GE(tcp.door, 0);
  Keep(tcp.door);
  Keep(tcp.client);
  HostLineOptions options;
  options.utf8 = true;
  driver_ = MakeHostFossilDriver(options);
  ASSERT_TRUE(Open("telnet:" + std::to_string(tcp.door)));
  EXPECT_EQ(ReadFrom(tcp.client, kOffers.size()), kOffers);
  Send("\xFF\xC4");  // no IAC: UTF-8 has no byte FFh
  EXPECT_EQ(ReadFrom(tcp.client, 5), "\xC2\xA0\xE2\x94\x80");
  WriteTo(tcp.client, "\xC3\xBC\r\0"s);
  EXPECT_EQ(ReceiveUntil('\r'), "\x81\r");
}

}  // namespace
}  // namespace platform
