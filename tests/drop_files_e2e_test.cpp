// The door as BBSes that are not RemoteAccess start it: with DOOR32.SYS and the caller on an
// inherited socket, DOOR.SYS and the caller on standard input and output, DORINFO1.DEF alone
// (each through telnet-bbs, callers on plain sockets); and as one BBS on Linux really does it:
// a lower-case door32.sys in another directory with the handle -1, the caller either on a
// connection the door makes itself or on a pseudo-terminal of the door's own in cooked mode,
// hung up by SIGHUP while the terminal stays open. The launch as other BBSes do it: DOOR32.SYS
// saying local with the caller on standard I/O or on a live socket (and seconds for minutes),
// a connection to a Unix socket, a remote call with no line (the door ends, no sysop key), one
// caller through three drop files, the BBS's telnet left un-negotiated, the BBS's descriptors
// kept from the programs the door starts. A UTF-8 caller's screen, rebuilt by an emulator, is
// the local one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "door/testing/door_fixture.h"
#include "tests/bbs_standin.h"
#include "tests/door_process.h"
#include "tests/pyte_screens.h"
#include "tests/screen_text.h"
#include "tests/telnet_bbs_run.h"

namespace {

using door_process::CallerLine;
using door_process::DoorOptions;
using door_process::DoorProcess;
using screen_text::Screen;
using telnet_bbs_run::RawCaller;
using telnet_bbs_run::TelnetBbs;

const std::vector<std::string> kQuestion = {"Wat drinkt u bij het bellen?"};

class DropFilesEndToEnd : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    bbs_standin::WriteHostFile(HostFile("BBS/POLL/VRAAG.DAT"),
                               bbs_standin::BuildPoll(kQuestion, {{3, "Koffie"}, {5, "Thee"}}));
  }

  std::string Poll(int coffee, int tea) const {
    return bbs_standin::BuildPoll(kQuestion, {{coffee, "Koffie"}, {tea, "Thee"}});
  }

  std::unique_ptr<TelnetBbs> StartBbs(const std::vector<std::string>& options,
                                      bool terminal = false) {
    auto bbs = std::make_unique<TelnetBbs>(std::string(VORLAP_BIN_DIR) + "/telnet-bbs",
                                           HostFile("BBS"), options, terminal);
    EXPECT_TRUE(bbs->started()) << bbs->log();
    return bbs;
  }

  // A whole call of the poll: the question (when on_question runs), answer 1, the results,
  // Enter.
  static void Vote(
      RawCaller& caller, const std::function<void()>& on_question = [] {}) {
    ASSERT_TRUE(caller.WaitFor("]: ")) << caller.text();
    on_question();
    const Screen question = Screen::OfCaller(caller.text());
    EXPECT_TRUE(question.HasRows({"  [ 0]  Koffie", "  [ 1]  Thee"})) << question.Dump();
    caller.Type("1");
    ASSERT_TRUE(caller.WaitFor("ENTER")) << caller.text();
    ASSERT_TRUE(caller.WaitFor(": ")) << caller.text();
    EXPECT_TRUE(Screen::OfCaller(caller.text()).HasRows({"     3x  Koffie", "     6x  Thee"}))
        << Screen::OfCaller(caller.text()).Dump();
    caller.Type("\r");
    EXPECT_TRUE(caller.WaitClosed());
  }

  // A call through telnet-bbs with the drop file of the kind: the vote is counted, the door's
  // own log has the start, and the node's directory holds only the drop file, as written.
  void CallWithDropFile(const std::string& kind, const std::string& drop_file) {
    auto bbs = StartBbs({"--dropfile", kind, "--nodes", "2"});
    ASSERT_TRUE(bbs->started());
    {
      RawCaller caller(bbs->port());
      ASSERT_TRUE(caller.connected());
      std::string written;
      Vote(caller, [&] { written = ReadFile("BBS/NODE1/" + drop_file); });
      EXPECT_FALSE(written.empty());
      ASSERT_TRUE(bbs->WaitForLog("node 1: Caller 1")) << bbs->log();
      EXPECT_NE(bbs->LogLines("node 1:")[0].find(", exit 0"), std::string::npos) << bbs->log();
      EXPECT_EQ(ReadFile("BBS/NODE1/" + drop_file), written);  // nothing written back
    }
    EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3, 6));
    const std::string log = ReadFile("BBS/POLL/VORLAP.LOG");
    EXPECT_NE(log.find(" RA01 STARTED: Vorlap 1.0\r\n"), std::string::npos) << log;
    std::vector<std::string> node_files;
    for (const auto& entry : std::filesystem::directory_iterator(HostFile("BBS/NODE1"))) {
      node_files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(node_files, std::vector<std::string>{drop_file});
    EXPECT_FALSE(FileThere("BBS/SYSTEM/RA.LOG"));  // the BBS's log is RemoteAccess's
    EXPECT_EQ(bbs->Stop(SIGTERM), 0);
  }

  // The door started as a BBS starts a native door: its start directory C:\BBS\NODE1, its
  // home C:\BBS\POLL, no RemoteAccess system directory.
  // environment: further settings; caller_keys: typed before the start; terminal: the
  // sysop's terminal; more_inherited: the BBS's other descriptors the door inherits.
  std::unique_ptr<DoorProcess> StartDoor(const std::vector<std::string>& arguments, CallerLine line,
                                         const std::vector<std::string>& environment = {},
                                         const std::string& caller_keys = "", bool terminal = false,
                                         const std::vector<int>& more_inherited = {}) {
    std::filesystem::create_directories(HostFile("BBS/NODE1"));
    DoorOptions options;
    options.program = std::string(VORLAP_BIN_DIR) + "/vorlap";
    options.directory = HostFile("BBS/NODE1");
    options.arguments = arguments;
    options.environment = {"DOS_DRIVE_C=" + temp_dir_, "VORLAP=C:\\BBS\\POLL", "TERM=dumb"};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.line = line;
    options.caller_keys = caller_keys;
    options.terminal = terminal;
    options.more_inherited = more_inherited;
    auto door = std::make_unique<DoorProcess>(options);
    EXPECT_TRUE(door->started());
    return door;
  }

  // A whole vote on a connection the door made itself, bytes as they are (no telnet).
  static void VoteOnConnection(int line) {
    std::string seen;
    auto wait_for = [&](const std::string& text) {
      while (seen.find(text) == std::string::npos) {
        pollfd p{line, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) return false;
        char buffer[4096];
        ssize_t got = read(line, buffer, sizeof buffer);
        if (got <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(got));
      }
      return true;
    };
    ASSERT_TRUE(wait_for("]: ")) << seen;
    EXPECT_EQ(seen.find('\xFF'), std::string::npos);  // no telnet: the bytes as they are
    ASSERT_EQ(write(line, "1", 1), 1);
    ASSERT_TRUE(wait_for("ENTER")) << seen;
    ASSERT_EQ(write(line, "\r", 1), 1);
  }

  // DOOR32.SYS as that BBS writes it: comm type 2 whatever the line, handle -1, in lower case
  // and in a directory of its own.
  // The caller's user record number as given (each caller votes once).
  std::string WriteEnigmaDoor32(std::uint16_t user = 7) {
    bbs_standin::BbsSettings caller;
    caller.name = "Modern Caller " + std::to_string(user);
    caller.handle = "modern";
    caller.speed = 0;
    caller.user_record_number = user;
    bbs_standin::WriteHostFile(HostFile("ENIGMA/drop/node1/door32.sys"),
                               bbs_standin::BuildDoor32Sys(caller, 2, -1));
    return HostFile("ENIGMA/drop/node1/door32.sys");
  }
};

TEST_F(DropFilesEndToEnd, Door32SysWithTheCallerOnTheInheritedSocket) {
  CallWithDropFile("door32", "DOOR32.SYS");
}

TEST_F(DropFilesEndToEnd, DoorSysWithTheCallerOnStandardInputAndOutput) {
  CallWithDropFile("doorsys", "DOOR.SYS");
}

TEST_F(DropFilesEndToEnd, DorInfo1DefAlone) {
  CallWithDropFile("dorinfo", "DorInfo1.Def");
}

TEST_F(DropFilesEndToEnd, ACallerOnStandardInputAndOutputWhoHangsUpIsCarrierLoss) {
  auto bbs = StartBbs({"--dropfile", "doorsys"});
  ASSERT_TRUE(bbs->started());
  {
    RawCaller caller(bbs->port());
    ASSERT_TRUE(caller.WaitFor("]: ")) << caller.text();
    caller.HangUp();
  }
  ASSERT_TRUE(bbs->WaitForLog("node 1: Caller 1")) << bbs->log();
  EXPECT_NE(bbs->LogLines("node 1:")[0].find(", exit 0"), std::string::npos) << bbs->log();
  EXPECT_NE(ReadFile("BBS/POLL/VORLAP.LOG").find(" RA01 Carrier lost.\r\n"), std::string::npos)
      << ReadFile("BBS/POLL/VORLAP.LOG");
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3, 5));
  EXPECT_EQ(bbs->Stop(SIGTERM), 0);
}

TEST_F(DropFilesEndToEnd, ASecondCallByTheSameDoor32CallerIsRefused) {
  auto bbs = StartBbs({"--dropfile", "door32", "--nodes", "1", "--name", "Same Caller"});
  ASSERT_TRUE(bbs->started());
  {
    RawCaller caller(bbs->port());
    Vote(caller);
  }
  ASSERT_TRUE(bbs->WaitForLog("node 1: Same Caller", 1)) << bbs->log();
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3, 6));
  {
    // The same caller on the same node: the results with a word that they have voted, then
    // the Enter prompt; no answer is asked for.
    RawCaller caller(bbs->port());
    ASSERT_TRUE(caller.WaitFor("U heeft al gestemd.")) << caller.text();
    ASSERT_TRUE(caller.WaitFor(": ")) << caller.text();
    EXPECT_EQ(caller.text().find("]: "), std::string::npos) << caller.text();
    EXPECT_TRUE(Screen::OfCaller(caller.text()).HasRows({"     3x  Koffie", "     6x  Thee"}));
    caller.Type("1\r");
    EXPECT_TRUE(caller.WaitClosed());
  }
  ASSERT_TRUE(bbs->WaitForLog("node 1: Same Caller", 2)) << bbs->log();
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3, 6));
  EXPECT_EQ(bbs->Stop(SIGTERM), 0);
}

// Fifty callers with DOOR32.SYS, each on a node of their own, vote at the same moment: every
// vote and every voter is kept; when the same fifty call again, none is counted twice.
TEST_F(DropFilesEndToEnd, FiftyDoor32NodesVotingAtOnceLoseNothing) {
  constexpr int kNodes = 50;
  auto bbs = StartBbs({"--dropfile", "door32", "--nodes", std::to_string(kNodes)});
  ASSERT_TRUE(bbs->started());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "fifty callers vote" : "the same fifty call again");
    std::vector<std::unique_ptr<RawCaller>> callers;
    for (int n = 0; n < kNodes; ++n) {
      callers.push_back(std::make_unique<RawCaller>(bbs->port()));
      ASSERT_TRUE(callers.back()->connected());
    }
    // Every door has its question (or, the second time, its results) up before anyone votes.
    const std::string ready = round == 0 ? "]: " : "U heeft al gestemd.";
    for (auto& caller : callers) ASSERT_TRUE(caller->WaitFor(ready)) << caller->text();
    for (int n = 0; n < kNodes; ++n) callers[n]->Type(n % 2 == 0 ? "0" : "1");
    if (round == 0) {
      for (auto& caller : callers) ASSERT_TRUE(caller->WaitFor("ENTER")) << caller->text();
    }
    for (auto& caller : callers) caller->Type("\r");
    for (auto& caller : callers) EXPECT_TRUE(caller->WaitClosed());
    ASSERT_TRUE(bbs->WaitForLog(", exit 0", kNodes * (round + 1))) << bbs->log();
    EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3 + kNodes / 2, 5 + kNodes / 2));
    const std::string voters = ReadFile("BBS/POLL/VRAAG.VOT");
    int listed = 0;
    for (std::size_t at = voters.find("\n= "); at != std::string::npos;
         at = voters.find("\n= ", at + 1)) {
      ++listed;
    }
    EXPECT_EQ(listed, kNodes) << voters;
  }
  EXPECT_EQ(bbs->Stop(SIGTERM), 0);
}

// On standard input and output that are no terminal (a socket here), only what the door sends
// the caller reaches them: the local console's copy of its text goes nowhere.
TEST_F(DropFilesEndToEnd, OnStandardIoOnlyTheDoorsOutputReachesTheCaller) {
  bbs_standin::BbsSettings caller;
  caller.name = "Piped Caller";
  caller.speed = 38400;
  caller.com_port = 1;
  std::filesystem::create_directories(HostFile("BBS/NODE1"));
  bbs_standin::WriteHostFile(HostFile("BBS/NODE1/DOOR.SYS"), bbs_standin::BuildDoorSys(caller));
  auto door = StartDoor({"A3", "--stdio"}, CallerLine::kStandardIoSocket);
  ASSERT_TRUE(door->WaitForCaller("]: ")) << door->to_caller();
  door->TypeRemote("0");
  ASSERT_TRUE(door->WaitForCaller("ENTER")) << door->to_caller();
  door->TypeRemote("\r");
  EXPECT_EQ(door->Finish(), 0);
  EXPECT_EQ(door->to_caller().find("a one-question poll door"), std::string::npos)
      << door->to_caller();
  EXPECT_EQ(door->screen(), "");  // and nothing on standard error
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(4, 5));
}

// Its "socket" way: the BBS listens on a port of 127.0.0.1 that it names only on the door's
// command line, and the door connects to it; the bytes go as they are.
TEST_F(DropFilesEndToEnd, TheDoorConnectsToTheBbsItself) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  auto door = StartDoor({"A3", "--dropfile", WriteEnigmaDoor32(), "--connect", "127.0.0.1:" + port},
                        CallerLine::kNoLineNamed);
  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(poll(&waiting, 1, 30000), 1) << "the door did not connect";
  const int line = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ASSERT_GE(line, 0);
  VoteOnConnection(line);
  EXPECT_EQ(door->Finish(), 0);
  close(line);
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3, 6));
  EXPECT_FALSE(FileThere("BBS/NODE1/EXITINFO.BBS"));
}

// The same to a Unix socket that the BBS names as unix:PATH.
TEST_F(DropFilesEndToEnd, TheDoorConnectsToTheBbssUnixSocket) {
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  const std::string path = HostFile("node1.sock");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);

  auto door = StartDoor({"A3", "--dropfile", WriteEnigmaDoor32(), "--connect", "unix:" + path},
                        CallerLine::kNoLineNamed);
  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(poll(&waiting, 1, 30000), 1) << "the door did not connect";
  const int line = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ASSERT_GE(line, 0);
  VoteOnConnection(line);
  EXPECT_EQ(door->Finish(), 0);
  close(line);
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3, 6));
}

// Its "stdio" way: descriptors 0 to 2 are a new pseudo-terminal in cooked mode with echo; the
// door makes it raw without echo for its run and gives its settings back.
TEST_F(DropFilesEndToEnd, OnItsOwnTerminalTheDoorIsRawAndRestoresItAndSighupIsAHangUp) {
  for (bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "hung up by SIGHUP" : "a whole call");
    const std::string drop_file = WriteEnigmaDoor32(hang_up ? 8 : 9);
    auto door =
        StartDoor({"A3", "--stdio", "--dropfile", drop_file}, CallerLine::kStandardIoTerminal);
    // The BBS's own hold on the terminal, which keeps it open after the door's end.
    const int terminal = open(ptsname(door->caller_descriptor()), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(terminal, &before), 0);
    ASSERT_TRUE(door->WaitForCaller("]: ")) << door->to_caller();
    termios during{};
    ASSERT_EQ(tcgetattr(terminal, &during), 0);
    EXPECT_TRUE(before.c_lflag & ECHO);
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(during.c_oflag & OPOST);
    if (hang_up) {
      // The terminal stays open: only the signal says the caller is gone.
      door->Signal(SIGHUP);
    } else {
      door->TypeRemote("1");
      ASSERT_TRUE(door->WaitForCaller("ENTER")) << door->to_caller();
      door->TypeRemote("\r");
    }
    EXPECT_EQ(door->Finish(), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    close(terminal);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
  }
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3, 6));
  const std::string log = ReadFile("BBS/POLL/VORLAP.LOG");
  EXPECT_NE(log.find(" RA01 Carrier lost.\r\n"), std::string::npos) << log;
  EXPECT_EQ(ReadFile("ENIGMA/drop/node1/door32.sys").substr(0, 7), "2\r\n-1\r\n");
}

TEST_F(DropFilesEndToEnd, NoSocketHandedOverAndNoOtherLineEndsPromptlyWithItsReason) {
  const std::string drop_file = WriteEnigmaDoor32();
  std::filesystem::create_directories(HostFile("BBS/NODE1"));
  std::filesystem::copy_file(drop_file, HostFile("BBS/NODE1/DOOR32.SYS"));
  const auto start = std::chrono::steady_clock::now();
  auto door = StartDoor({"A3"}, CallerLine::kNoLineNamed);
  EXPECT_EQ(door->Finish(std::chrono::seconds(10)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // On standard error (which the test reads with the local output), and in the log.
  const std::string reason =
      "DOOR32.SYS says the caller is on a telnet socket, and hands over none (line 2): start the "
      "door with --stdio, --connect or FOSSIL_COM1 (FOSSIL_COM1=/dev/ttyS0 for a serial port)";
  EXPECT_NE(door->screen().find("vorlap: " + reason + "\n"), std::string::npos) << door->screen();
  EXPECT_NE(ReadFile("BBS/POLL/VORLAP.LOG").find(" RA01 " + reason + "\r\n"), std::string::npos)
      << ReadFile("BBS/POLL/VORLAP.LOG");
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3, 5));
}

// Synchronet's Standard I/O entry writes DOOR32.SYS with comm type 0 (local) and handle -1;
// the door runs with --stdio, which makes the call a remote one on standard input and output.
TEST_F(DropFilesEndToEnd, Door32SysSayingLocalWithTheCallerOnStandardIo) {
  CallWithDropFile("door32-local", "DOOR32.SYS");
}

// A remote caller the drop file names no line for (an entry without --stdio): the door ends
// at once and no key from standard input, the caller's terminal here, ever reaches the
// sysop's keys (Alt-J would run COMSPEC). Standard error is that terminal too, so the reason
// goes to the log and the system log, never to the caller.
TEST_F(DropFilesEndToEnd, ADoorSysRemoteCallWithoutALineEndsAtOnceAndReadsNoSysopKey) {
  WriteFile("SHELL.SH", "#!/bin/sh\ntouch \"$DOS_DRIVE_C/SHELL.RAN\"\n");
  std::filesystem::permissions(HostFile("SHELL.SH"), std::filesystem::perms::owner_all);
  bbs_standin::BbsSettings caller;
  caller.name = "Piped Caller";
  caller.speed = 38400;
  caller.com_port = 1;
  std::filesystem::create_directories(HostFile("BBS/NODE1"));
  bbs_standin::WriteHostFile(HostFile("BBS/NODE1/DOOR.SYS"), bbs_standin::BuildDoorSys(caller));
  const auto start = std::chrono::steady_clock::now();
  auto door = StartDoor({"A3"}, CallerLine::kStandardIoTerminal, {"COMSPEC=C:\\SHELL.SH"},
                        "\x1bj\x1bj\x1bq");  // Alt-J, Alt-J, Alt-Q
  EXPECT_EQ(door->Finish(std::chrono::seconds(10)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const std::string reason =
      "DOOR.SYS says the caller is on COM1, and no line is named for it: start the door with "
      "--stdio, --connect or FOSSIL_COM1 (FOSSIL_COM1=/dev/ttyS0 for a serial port)";
  EXPECT_NE(ReadFile("BBS/POLL/VORLAP.LOG").find(" RA01 " + reason + "\r\n"), std::string::npos)
      << ReadFile("BBS/POLL/VORLAP.LOG");
  EXPECT_FALSE(FileThere("SHELL.RAN"));
  // Neither the reason nor a copy of the local screen's lines.
  EXPECT_EQ(door->to_caller().find("DOOR.SYS says"), std::string::npos) << door->to_caller();
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3, 5));
}

// One caller through a BBS's three entries, each naming them differently: DOOR32.SYS with the
// record number and real name, DOOR.SYS with the number and the alias, DORINFO1.DEF with the
// alias alone. The first call votes; the others find the vote.
TEST_F(DropFilesEndToEnd, OneCallerThroughThreeDropFilesVotesOnce) {
  bbs_standin::BbsSettings caller;
  caller.speed = 38400;
  caller.com_port = 1;
  caller.user_record_number = 2;
  caller.name = "Jan de Vries";
  caller.handle = "Jantje";
  bbs_standin::WriteHostFile(HostFile("SBBS/door32.sys"),
                             bbs_standin::BuildDoor32Sys(caller, 2, 3));
  caller.name = "Jantje";
  bbs_standin::WriteHostFile(HostFile("SBBS/DOOR.SYS"), bbs_standin::BuildDoorSys(caller));
  bbs_standin::WriteHostFile(HostFile("SBBS/DORINFO1.DEF"), bbs_standin::BuildDorInfo(caller));
  bool first = true;
  for (const char* drop_file : {"door32.sys", "DOOR.SYS", "DORINFO1.DEF"}) {
    SCOPED_TRACE(drop_file);
    auto door = StartDoor({"A3", "--dropfile", HostFile(std::string("SBBS/") + drop_file)},
                          CallerLine::kSocket);
    if (first) {
      ASSERT_TRUE(door->WaitForCaller("]: ")) << door->to_caller();
      door->TypeRemote("1");
      ASSERT_TRUE(door->WaitForCaller("ENTER")) << door->to_caller();
    } else {
      ASSERT_TRUE(door->WaitForCaller("U heeft al gestemd.")) << door->to_caller();
    }
    door->TypeRemote("\r");
    EXPECT_EQ(door->Finish(), 0);
    first = false;
  }
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3, 6));
}

// A DOOR32.SYS socket, telnet or saying local over a live socket (a BBS that writes comm type
// 0 for every call): the call is on that socket, and the door sends no option negotiation of
// its own on the BBS's telnet; a 0xFF of its text still goes out doubled.
TEST_F(DropFilesEndToEnd, TheInheritedDoor32SocketVotesWithoutNegotiation) {
  for (int comm_type : {2, 0}) {
    SCOPED_TRACE(comm_type);
    std::filesystem::remove(HostFile("BBS/POLL/VORLAP.LOG"));
    bbs_standin::BbsSettings caller;
    caller.name = "Socket Caller " + std::to_string(comm_type);
    caller.speed = 0;
    caller.user_record_number = static_cast<std::uint16_t>(10 + comm_type);
    std::filesystem::create_directories(HostFile("BBS/NODE1"));
    bbs_standin::WriteHostFile(HostFile("BBS/NODE1/DOOR32.SYS"),
                               bbs_standin::BuildDoor32Sys(caller, comm_type, 3));
    auto door = StartDoor({"A3"}, CallerLine::kInheritedSocket);
    ASSERT_TRUE(door->WaitForCaller("]: ")) << door->to_caller() << door->screen();
    door->TypeRemote(
        "\xFF\xFD\x01"
        "1");  // the client's DO ECHO, answered by nobody here
    ASSERT_TRUE(door->WaitForCaller("ENTER")) << door->to_caller();
    door->TypeRemote("\r");
    EXPECT_EQ(door->Finish(), 0);
    for (const char* negotiation : {"\xFF\xFB", "\xFF\xFC", "\xFF\xFD", "\xFF\xFE"}) {
      EXPECT_EQ(door->to_caller().find(negotiation), std::string::npos) << door->to_caller();
    }
    const bool noted =
        ReadFile("BBS/POLL/VORLAP.LOG")
            .find(
                " RA01 DOOR32.SYS says comm type 0 (local), but its handle 3 is a connected "
                "socket: a remote call on that socket\r\n") != std::string::npos;
    EXPECT_EQ(noted, comm_type == 0) << ReadFile("BBS/POLL/VORLAP.LOG");
  }
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3, 7));
}

// WWIV's chain: DOOR32.SYS says local with the caller's socket as the handle and seconds as
// the minutes left, and wwivd's listening socket and node lock file are open too. The caller
// gets a day, not 41, and a program the door starts (the sysop's shell) gets the caller's line
// but none of the BBS's other descriptors.
TEST_F(DropFilesEndToEnd, TheBbssDescriptorsReachNoProgramAndSecondsLeftAreADay) {
  WriteFile("SHELL.SH",
            "#!/bin/sh\nls /proc/$$/fd > \"$DOS_DRIVE_C/FDS.TMP\"\n"
            "mv \"$DOS_DRIVE_C/FDS.TMP\" \"$DOS_DRIVE_C/FDS.OUT\"\n");
  std::filesystem::permissions(HostFile("SHELL.SH"), std::filesystem::perms::owner_all);
  bbs_standin::BbsSettings caller;
  caller.name = "Chain Caller";
  caller.speed = 0;
  caller.time_limit = 3600;
  std::filesystem::create_directories(HostFile("BBS/NODE1"));
  bbs_standin::WriteHostFile(HostFile("BBS/NODE1/DOOR32.SYS"),
                             bbs_standin::BuildDoor32Sys(caller, 0, 3));
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(listen(listener, 1), 0);
  WriteFile("NODE1.LCK", "");
  const int lock = open(HostFile("NODE1.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  auto door = StartDoor({"A3"}, CallerLine::kInheritedSocket, {"COMSPEC=C:\\SHELL.SH"}, "",
                        /*terminal=*/true, {listener, lock});
  close(listener);
  close(lock);
  ASSERT_TRUE(door->WaitForCaller("]: ")) << door->to_caller();
  door_process::FileEvent listed(temp_dir_, "FDS.OUT", IN_MOVED_TO);
  ASSERT_TRUE(listed.watching());
  door->TypeLocal("\x1bj");  // Alt-J
  ASSERT_TRUE(listed.Wait(*door)) << door->screen();
  std::vector<std::string> descriptors;
  std::istringstream listing(ReadFile("FDS.OUT"));
  for (std::string fd; listing >> fd;) descriptors.push_back(fd);
  EXPECT_NE(std::find(descriptors.begin(), descriptors.end(), "3"), descriptors.end())
      << ReadFile("FDS.OUT");
  for (const char* leaked : {"4", "5"}) {
    EXPECT_EQ(std::find(descriptors.begin(), descriptors.end(), leaked), descriptors.end())
        << ReadFile("FDS.OUT");
  }
  door->TypeRemote("1");
  ASSERT_TRUE(door->WaitForCaller("ENTER")) << door->to_caller();
  door->TypeRemote("\r");
  EXPECT_EQ(door->Finish(), 0);
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3, 6));
  EXPECT_NE(
      ReadFile("BBS/POLL/VORLAP.LOG")
          .find(" RA01 DOOR32.SYS gives 3600 minutes left, more than a day: taken as 1440\r\n"),
      std::string::npos)
      << ReadFile("BBS/POLL/VORLAP.LOG");
}

// A UTF-8 caller's bytes, rebuilt by an independent emulator, show the local screen: every
// line character and colour in place.
TEST_F(DropFilesEndToEnd, AUtf8CallersScreenIsTheLocalScreen) {
  if (!pyte_screens::Available()) GTEST_SKIP() << "python3-pyte is not installed";
  auto bbs = StartBbs({"--utf8", "--nodes", "1"}, true);
  ASSERT_TRUE(bbs->started());
  RawCaller caller(bbs->port());
  ASSERT_TRUE(caller.WaitFor("]: ")) << caller.text();
  EXPECT_NE(caller.text().find("\xE2\x94\x80"), std::string::npos);  // the line, in UTF-8
  const std::string capture = HostFile("caller.utf8");
  bbs_standin::WriteHostFile(capture, caller.text());
  // The local screen is drawn when the door goes idle: it may lag behind for a moment.
  pyte_screens::Comparison same;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    bbs->Pump(200);
    bbs_standin::WriteHostFile(HostFile("local.bin"), bbs->screen());
    same = pyte_screens::WithTerminal(capture, "ansi-utf8", HostFile("local.bin"), 23);
  } while (same.exit_code == 1 && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(same.exit_code, 0) << same.report;
  caller.Type(
      "\xC3\xBC"
      "1");  // a u with diaeresis (no answer), then an answer
  ASSERT_TRUE(caller.WaitFor("ENTER")) << caller.text();
  caller.Type("\r");
  EXPECT_TRUE(caller.WaitClosed());
  EXPECT_EQ(bbs->Stop(SIGTERM), 0);
  EXPECT_EQ(ReadFile("BBS/POLL/VRAAG.DAT"), Poll(3, 6));
}

}  // namespace
