#!/usr/bin/env python3
"""N voters at once on one host of the multi-host test (scripts/multi-host.sh).

Each voter is the vorlap program as a BBS starts it (FOSSIL_COM1=stdio), in a node
directory of its own on this host's local disk, with the poll's directory (VORLAP) on the
shared mount. Each types answer 1 and Enter. Every wait is bounded: a door that has not
ended DEADLINE seconds after its start is killed (SIGKILL) and counted as hung.

    multi_host_voters.py BIN_DIR POLL_DIR WORK_DIR HOST N [--deadline S] [--start-file F]

With --start-file the voters start once that file exists (so that two hosts start at
the same moment), waiting at most 60 seconds for it. Prints one line of JSON: the counts
(sent, marked, told, unmarked_untold, hung) and the store times (from the answer key to
the results prompt) in milliseconds.
"""
import argparse
import json
import os
import select
import signal
import subprocess
import sys
import time

FLAGS_OFFSET = 677  # EXITINFO.BBS: user flag set A
A3 = 0x04


def make_node(bin_dir, node_dir, node):
    os.makedirs(node_dir, exist_ok=True)
    env = dict(os.environ, DOS_DRIVE_C=node_dir)
    subprocess.run([os.path.join(bin_dir, "make-bbs"), node_dir, "--speed", "38400",
                    "--node", str(node), "--name", "Voter %d" % node],
                   env=env, check=True, stdout=subprocess.DEVNULL, timeout=30)


class Voter:
    def __init__(self, bin_dir, poll_dir, node_dir, deadline):
        env = dict(os.environ, DOS_DRIVE_C=node_dir, DOS_DRIVE_P=poll_dir, RA="C:\\",
                   VORLAP="P:\\", FOSSIL_COM1="stdio", TERM="dumb")
        self.node_dir = node_dir
        self.start = time.monotonic()
        self.deadline = self.start + deadline
        self.door = subprocess.Popen([os.path.join(bin_dir, "vorlap"), "A3"], cwd=node_dir,
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        os.set_blocking(self.door.stdout.fileno(), False)
        self.seen = b""
        self.state = "question"  # question -> results -> ending -> done
        self.sent_at = None
        self.store_ms = None
        self.sent = False
        self.hung = False

    def key(self, data):
        try:
            self.door.stdin.write(data)
            self.door.stdin.flush()
        except (BrokenPipeError, OSError):
            pass

    def on_output(self):
        try:
            chunk = os.read(self.door.stdout.fileno(), 65536)
        except BlockingIOError:
            return
        except OSError:
            chunk = b""
        if not chunk:
            self.state = "ending"
            return
        self.seen += chunk
        if self.state == "question" and b"]: " in self.seen:
            self.key(b"1")
            self.sent = True
            self.sent_at = time.monotonic()
            self.state = "results"
            self.seen = b""
        elif self.state == "results" and b"ENTER" in self.seen:
            self.store_ms = (time.monotonic() - self.sent_at) * 1000
            self.key(b"\r")
            self.state = "ending"

    def finish(self):
        if self.door.poll() is None and time.monotonic() >= self.deadline:
            self.hung = True
            self.door.kill()
        if self.door.poll() is not None:
            self.state = "done"

    def marked(self):
        try:
            with open(os.path.join(self.node_dir, "EXITINFO.BBS"), "rb") as f:
                f.seek(FLAGS_OFFSET)
                return (f.read(1)[0] & A3) != 0
        except OSError:
            return False

    def told(self):
        try:
            with open(os.path.join(self.node_dir, "RA.LOG"), "rb") as f:
                log = f.read()
        except OSError:
            return False
        return any(text in log for text in
                   (b"Cannot write VRAAG.DAT", b"Vote lost", b"Cannot read VRAAG.DAT"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("poll_dir")
    parser.add_argument("work_dir")
    parser.add_argument("host")
    parser.add_argument("n", type=int)
    parser.add_argument("--deadline", type=float, default=120)
    parser.add_argument("--start-file")
    args = parser.parse_args()
    args.bin_dir = os.path.abspath(args.bin_dir)
    args.poll_dir = os.path.abspath(args.poll_dir)

    nodes = []
    for i in range(args.n):
        node_dir = os.path.join(args.work_dir, "%s-node%d" % (args.host, i + 1))
        make_node(args.bin_dir, node_dir, i + 1)
        nodes.append(node_dir)
    if args.start_file:
        until = time.monotonic() + 60
        while not os.path.exists(args.start_file) and time.monotonic() < until:
            time.sleep(0.01)
    began = time.monotonic()
    voters = [Voter(args.bin_dir, args.poll_dir, d, args.deadline) for d in nodes]
    while any(v.state != "done" for v in voters):
        live = [v for v in voters if v.state in ("question", "results", "ending")
                and v.door.poll() is None]
        fds = [v.door.stdout.fileno() for v in live if not v.door.stdout.closed]
        if fds:
            ready, _, _ = select.select(fds, [], [], 0.2)
        else:
            ready = []
            time.sleep(0.05)
        for v in live:
            if v.door.stdout.fileno() in ready:
                v.on_output()
        for v in voters:
            if v.state != "done":
                v.finish()
    elapsed = time.monotonic() - began
    # A killed door in the kernel's grip (a wedged mount) is reaped once the watchdog has
    # aborted the connection; wait for that, bounded.
    for v in voters:
        try:
            v.door.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pass
    counts = {"host": args.host, "n": args.n, "sent": 0, "marked": 0, "told": 0,
              "unmarked_untold": 0, "hung": 0, "seconds": round(elapsed, 2)}
    times = []
    for v in voters:
        counts["sent"] += v.sent
        counts["hung"] += v.hung
        marked, told = v.marked(), v.told()
        counts["marked"] += marked
        counts["told"] += told and not marked
        counts["unmarked_untold"] += v.sent and not marked and not told
        if marked and v.store_ms is not None:
            times.append(v.store_ms)
    times.sort()
    if times:
        counts["store_ms_median"] = round(times[len(times) // 2], 1)
        counts["store_ms_p99"] = round(times[min(len(times) - 1, int(len(times) * 0.99))], 1)
    print(json.dumps(counts))
    sys.stdout.flush()


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    main()
