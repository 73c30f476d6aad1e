#!/usr/bin/env python3
"""A scripted caller for the package and install tests: starts the door given on the command
line with the caller on its standard input and output (FOSSIL_COM1=stdio), answers the
question with one digit, presses Enter on the results and ends with the door's exit status.

    vote.py DIGIT COMMAND [ARG...]
"""
import os
import select
import subprocess
import sys
import time

digit, command = sys.argv[1].encode(), sys.argv[2:]
door = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL)
seen = b""


def wait_for(text):
    global seen
    deadline = time.monotonic() + 30
    while text not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([door.stdout], [], [], left)[0]:
            sys.exit("the door never showed %r: %r" % (text, seen[-400:]))
        chunk = os.read(door.stdout.fileno(), 4096)
        if not chunk:
            sys.exit("the door ended before %r: %r" % (text, seen[-400:]))
        seen += chunk


def type_keys(keys):
    door.stdin.write(keys)
    door.stdin.flush()


wait_for(b"]: ")
type_keys(digit)
wait_for(b"ENTER")
type_keys(b"\r")
sys.exit(door.wait(timeout=30))
