#!/usr/bin/env python3
"""Pipelined session/new through the kivo-acp server, and what is on disk afterwards.

For each run, in a fresh private home: after `initialize`, N `session/new` requests are written at
once; the rate is N divided by the time from writing the first to reading the last answer. Then
the server ends in one of two ways and the conversation rows in conversations.sqlite are counted:
- kill: SIGKILL right after the last answer (every answered session must already be on disk);
- eof: N more requests, then the end of input; the time to the exit is reported (every session
  answered or not must be on disk after the exit status 0, and state.json must select the last).
Besides the rows, each run counts how often "state.json" was written (an inotify watch on the
store's folder counts the files renamed onto that name, from the first session/new to the end) and
the floor of the same run: acp-sessions-floor (SessionsFloor.c in this folder, a C program on
libsqlite3) inserting the same N rows into an empty copy of the table in one process, one
transaction each through a prepared statement, in WAL mode with synchronous=NORMAL (the store's own
level), timed from its first BEGIN to its last COMMIT. The ratio is the server's rate over the
floor's, run by run.

Usage: acp_sessions.py [path/to/kivo-acp] [--sessions N] [--runs N] [--floor PATH]
"""
import ctypes
import glob
import json
import os
import shutil
import signal
import sqlite3
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from acp_bench_support import RELEASE_BUILD, argument_parser, private_home  # noqa: E402

FLOOR = os.path.join(RELEASE_BUILD, "Benchmarks", "ACPSessions", "acp-sessions-floor")


def store_folder(root):
    folders = glob.glob(os.path.join(root, "data", "*", "db_production_v*", "com.vorlane.kivo.plugin.conversation-store"))
    return folders[0] if folders else None


def stored_conversations(root):
    folder = store_folder(root)
    if not folder or not os.path.exists(os.path.join(folder, "conversations.sqlite")):
        return 0
    with sqlite3.connect(os.path.join(folder, "conversations.sqlite")) as db:
        return db.execute("SELECT count(*) FROM ZCONVERSATIONMODEL").fetchone()[0]


class StateWrites:
    """Counts the replacements of state.json while a run goes on: an inotify watch on the store's
    folder sees every file renamed onto that name (each atomic write is one)."""

    IN_MOVED_TO, IN_CLOSE_WRITE, IN_NONBLOCK = 0x80, 0x08, 0o4000

    def __init__(self, root):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(self.IN_NONBLOCK)
        folder = store_folder(root)
        if self.fd < 0 or not folder or self.libc.inotify_add_watch(
                self.fd, folder.encode(), self.IN_MOVED_TO | self.IN_CLOSE_WRITE) < 0:
            raise SystemExit("cannot watch the conversation store's folder")
        self.count = 0

    def drain(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
                if name == b"state.json":
                    self.count += 1
                offset += 16 + length

    def stop(self):
        self.drain()
        os.close(self.fd)
        return self.count


def state_names_last_conversation(root):
    """Whether state.json selects the conversation stored last (the last session/new's)."""
    folder = store_folder(root)
    try:
        with open(os.path.join(folder, "state.json")) as file:
            selected = json.load(file).get("selectedConversationID", "")
    except (OSError, ValueError):
        return False
    with sqlite3.connect(os.path.join(folder, "conversations.sqlite")) as db:
        last = db.execute("SELECT ZID FROM ZCONVERSATIONMODEL ORDER BY Z_PK DESC LIMIT 1").fetchone()
    return bool(last) and str(last[0]).upper() == selected.upper()


def sqlite_floor(floor, root, sessions):
    """Seconds the floor program takes for `sessions` inserts of the server's rows into an empty table
    of the same schema, one transaction each, WAL with synchronous=NORMAL."""
    source = os.path.join(store_folder(root), "conversations.sqlite")
    folder = os.path.join(root, "floor")
    os.makedirs(folder, exist_ok=True)
    result = subprocess.run([floor, source, "ZCONVERSATIONMODEL", os.path.join(folder, "floor.sqlite"), str(sessions)],
                            check=True, capture_output=True, text=True)
    shutil.rmtree(folder)
    return float(result.stdout)


def requests(first, count, cwd):
    return "".join(json.dumps({"jsonrpc": "2.0", "id": first + n, "method": "session/new",
                               "params": {"cwd": cwd}}) + "\n" for n in range(count)).encode()


def one_run(executable, floor, sessions, ending):
    with tempfile.TemporaryDirectory(prefix="kivo-acp-sessions-") as root:
        process = subprocess.Popen([executable], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=private_home(root))
        process.stdin.write((json.dumps({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                                         "params": {"protocolVersion": 1, "clientCapabilities": {}}}) + "\n").encode())
        process.stdin.flush()
        process.stdout.readline()

        batch = requests(1, sessions, root)
        # The answer may come before the kernel has booted: the store's folder is watched once it is there.
        deadline = time.monotonic() + 30
        while not store_folder(root) and time.monotonic() < deadline:
            time.sleep(0.005)
        writes = StateWrites(root)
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
            state_writes = writes.stop()
        else:
            process.stdin.write(requests(1 + sessions, sessions, root))
            process.stdin.close()
            closed = time.perf_counter()
            process.stdout.read()
            process.wait(timeout=120)
            exit_seconds = time.perf_counter() - closed
            expected = 2 * sessions if process.returncode == 0 else -1
            state_writes = writes.stop()
        last_selected = state_names_last_conversation(root) if ending == "eof" else None
        floor_rate = sessions / sqlite_floor(floor, root, sessions)
        return (sessions / elapsed, stored_conversations(root), expected, exit_seconds, state_writes, floor_rate,
                last_selected)


def main():
    parser = argument_parser(__doc__.splitlines()[0], runs=5)
    parser.add_argument("--sessions", type=int, default=1000)
    parser.add_argument("--floor", default=FLOOR)
    args = parser.parse_args()
    print(f"kivo-acp {os.path.realpath(args.executable)}, {args.sessions} pipelined session/new, {args.runs} runs each")
    for ending in ("kill", "eof"):
        runs = [one_run(args.executable, args.floor, args.sessions, ending) for _ in range(args.runs)]
        rates = [run[0] for run in runs]
        missing = [run[2] - run[1] for run in runs]
        floors = [run[5] for run in runs]
        ratios = [run[0] / run[5] for run in runs]
        line = (f"{ending:>4}: answers per second median {statistics.median(rates):.0f} "
                f"(min {min(rates):.0f}, max {max(rates):.0f}); SQLite floor median {statistics.median(floors):.0f}/s; "
                f"ratio median {statistics.median(ratios):.2f} (min {min(ratios):.2f}); "
                f"conversations missing on disk: {missing}; state.json written {[run[4] for run in runs]} times")
        if ending == "eof":
            exits = [run[3] for run in runs]
            line += (f"; end of input to exit median {statistics.median(exits) * 1000:.0f} ms; "
                     f"state.json selects the last session: {[run[6] for run in runs]}")
        print(line)


if __name__ == "__main__":
    main()
