#!/usr/bin/env python3
"""A stand-in for make's jobserver, and the count of jobs that overlapped.

  jobserver.py serve TOKENS MODE -- COMMAND...
      Runs COMMAND with CARGO_MAKEFLAGS (and MAKEFLAGS, which cargo reads)
      naming a jobserver that holds TOKENS free tokens, MODE being:
        pipe     --jobserver-auth=R,W, two inherited pipe descriptors
        fds      the same as the older --jobserver-fds=R,W
        fifo     --jobserver-auth=fifo:PATH
        closed   descriptors that are not open in COMMAND
        notpipe  open descriptors that are not a pipe (/dev/null)
      Prints "tokens_back=K", the tokens free once COMMAND has ended, and
      exits with COMMAND's status.

  jobserver.py peak LOG
      LOG holds lines "start ID NS" and "end ID NS"; prints the most IDs
      that were between their start and end at one time.
"""

import os
import subprocess
import sys
import tempfile


def serve(tokens, mode, command):
    env = dict(os.environ)
    pass_fds = ()
    fifo_dir = None
    if mode in ("pipe", "fds", "notpipe"):
        if mode == "notpipe":
            r = os.open(os.devnull, os.O_RDONLY)
            w = os.open(os.devnull, os.O_WRONLY)
        else:
            r, w = os.pipe()
            os.write(w, b"+" * tokens)
        pass_fds = (r, w)
        flag = "--jobserver-fds" if mode == "fds" else "--jobserver-auth"
        auth = "%s=%d,%d" % (flag, r, w)
    elif mode == "fifo":
        fifo_dir = tempfile.mkdtemp()
        path = os.path.join(fifo_dir, "jobserver")
        os.mkfifo(path)
        r = os.open(path, os.O_RDWR | os.O_NONBLOCK)
        os.write(r, b"+" * tokens)
        auth = "--jobserver-auth=fifo:" + path
    elif mode == "closed":
        r = None
        auth = "--jobserver-auth=97,98"
    else:
        sys.exit("jobserver.py: unknown mode " + mode)
    env["CARGO_MAKEFLAGS"] = env["MAKEFLAGS"] = "-j " + auth
    status = subprocess.run(command, env=env, pass_fds=pass_fds).returncode
    back = 0
    if mode in ("pipe", "fds", "fifo"):
        os.set_blocking(r, False)
        try:
            back = len(os.read(r, 4096))
        except BlockingIOError:
            back = 0
    print("tokens_back=%d" % back, flush=True)
    return status


def peak(log):
    events = []
    with open(log) as f:
        for line in f:
            kind, _, ns = line.split()
            # At one instant an end comes before a start.
            events.append((int(ns), 0 if kind == "end" else 1))
    level = most = 0
    for _, kind in sorted(events):
        level += 1 if kind else -1
        most = max(most, level)
    print(most)


def main():
    if len(sys.argv) >= 5 and sys.argv[1] == "serve" and sys.argv[4] == "--":
        sys.exit(serve(int(sys.argv[2]), sys.argv[3], sys.argv[5:]))
    if len(sys.argv) == 3 and sys.argv[1] == "peak":
        peak(sys.argv[2])
        return
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
