// Where a running door can be attached: a Unix-domain socket for each node,
//   <home>/run/node<N>.sock
// in the door's home directory (the host directory the door program names). The run
// directory is made with mode 0700 and the socket gets 0600, so the file system already keeps
// other Unix users out; on top of that the door asks every peer for its credentials
// (PeerMayAttach): only the door's own user and root may attach.
//
// The socket is bound and connected through the run directory (the process changes into it
// for the call and straight back), never through the whole path: a home directory too long
// for a socket address (108 bytes) still works.
//
// At start-up a socket file left by a door that was killed (nothing answers it, or its queue
// stays full for a second) is replaced;
// one that answers belongs to a door that runs on the same node, and is left alone. The door
// removes its socket on every way out (Close, or RemoveFromSignal in a fatal signal's last
// act); it removes only the socket it made, never one another door put there since.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace attach {

// "<home>/run" and "node<N>.sock".
std::string RunDirectory(const std::string& home);
std::string SocketName(int node);

// The door's listening socket.
class ListeningSocket {
 public:
  ListeningSocket() = default;
  ~ListeningSocket() { Close(); }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

  // Makes the run directory when it is missing, replaces a stale socket, binds node's socket
  // and listens (non-blocking, close-on-exec). False, with the reason for the sysop, when the
  // directory cannot be had or is not the user's own, a door runs on the node already, or
  // the host refuses.
  bool Open(const std::string& home, int node, std::string* reason);
  bool listening() const { return listener_ >= 0; }
  int descriptor() const { return listener_; }
  // The socket file's path, for messages.
  const std::string& path() const { return path_; }

  // Stops listening and removes the socket file (when it is still the one made here).
  void Close();
  // Async-signal-safe: removes the socket file (when it is still the one made here).
  void RemoveFromSignal() const;

 private:
  int listener_ = -1;
  int directory_ = -1;
  char name_[32] = {};
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string path_;
};

// Whether the peer of a connected Unix socket may attach: it runs as the door's own user or
// as root. peer_uid gets the peer's user (when the host names it).
bool PeerMayAttach(int connection, uid_t* peer_uid);

// The view's side: a connected socket to node's door (non-blocking, close-on-exec), or -1
// with a message for the sysop: no door runs there, the node belongs to another user, or
// its socket takes no connection. Never waits for more than about a second: a socket whose
// queue stays full counts as one that does not answer (so does it at a door's start-up,
// where it is then replaced).
int ConnectToNode(const std::string& home, int node, std::string* reason);

// The home directories whose run directory a running process of this Unix user holds open
// with node sockets in it (every user's, for root): where the running doors are, whatever
// home each was given. A door keeps its run directory open for as long as it listens.
std::vector<std::string> RunningDoorHomes();

// The nodes that have a socket in the run directory, in order (a socket may be stale); none
// when there is no run directory. False, with the reason, when it cannot be read.
bool NodesWithSockets(const std::string& home, std::vector<int>* nodes, std::string* reason);

}  // namespace attach
