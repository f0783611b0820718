#!/usr/bin/env python3
"""Pipelined session/new through the kivo-acp server, and what is on disk afterwards.

For each run, in a fresh private home: after `initialize`, N `session/new` requests are written at
once; the rate is N divided by the time from writing the first to reading the last answer. Then
the server ends in one of two ways and the conversation rows in conversations.sqlite are counted:
- kill: SIGKILL right after the last answer (every answered session must already be on disk);
- eof: N more requests, then the end of input; the time to the exit is reported (every session
  answered or not must be on disk after the exit status 0).

Usage: acp_sessions.py [path/to/kivo-acp] [--sessions N] [--runs N]
"""
import glob
import json
import os
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from acp_bench_support import argument_parser, private_home  # noqa: E402


def stored_conversations(root):
    files = glob.glob(os.path.join(root, "data", "*", "db_production_v*",
                                   "com.vorlane.kivo.plugin.conversation-store", "conversations.sqlite"))
    if not files:
        return 0
    with sqlite3.connect(files[0]) as db:
        return db.execute("SELECT count(*) FROM ZCONVERSATIONMODEL").fetchone()[0]


def requests(first, count, cwd):
    return "".join(json.dumps({"jsonrpc": "2.0", "id": first + n, "method": "session/new",
                               "params": {"cwd": cwd}}) + "\n" for n in range(count)).encode()


def one_run(executable, sessions, ending):
    with tempfile.TemporaryDirectory(prefix="kivo-acp-sessions-") as root:
        process = subprocess.Popen([executable], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=private_home(root))
        process.stdin.write((json.dumps({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                                         "params": {"protocolVersion": 1, "clientCapabilities": {}}}) + "\n").encode())
        process.stdin.flush()
        process.stdout.readline()

        batch = requests(1, sessions, root)
        start = time.perf_counter()
        writer = threading.Thread(target=lambda: (process.stdin.write(batch), process.stdin.flush()))
        writer.start()
        answered = 0
        while answered < sessions:
            if "sessionId" in json.loads(process.stdout.readline()).get("result", {}):
                answered += 1
        elapsed = time.perf_counter() - start
        writer.join()

        if ending == "kill":
            process.send_signal(signal.SIGKILL)
            process.wait()
            expected, exit_seconds = sessions, None
        else:
            process.stdin.write(requests(1 + sessions, sessions, root))
            process.stdin.close()
            closed = time.perf_counter()
            process.stdout.read()
            process.wait(timeout=120)
            exit_seconds = time.perf_counter() - closed
            expected = 2 * sessions if process.returncode == 0 else -1
        return sessions / elapsed, stored_conversations(root), expected, exit_seconds


def main():
    parser = argument_parser(__doc__.splitlines()[0], runs=5)
    parser.add_argument("--sessions", type=int, default=1000)
    args = parser.parse_args()
    print(f"kivo-acp {os.path.realpath(args.executable)}, {args.sessions} pipelined session/new, {args.runs} runs each")
    for ending in ("kill", "eof"):
        runs = [one_run(args.executable, args.sessions, ending) for _ in range(args.runs)]
        rates = [rate for rate, _, _, _ in runs]
        missing = [expected - stored for _, stored, expected, _ in runs]
        line = (f"{ending:>4}: answers per second median {statistics.median(rates):.0f} "
                f"(min {min(rates):.0f}, max {max(rates):.0f}); conversations missing on disk: {missing}")
        if ending == "eof":
            exits = [seconds for _, _, _, seconds in runs]
            line += f"; end of input to exit median {statistics.median(exits) * 1000:.0f} ms"
        print(line)


if __name__ == "__main__":
    main()
