#!/usr/bin/env python3
"""Start-up cost of the kivo-acp server, as an editor sees it, against a floor and a peer server.

One interleaved run of N rounds; each round starts every program once (in an order that turns
round by round), each start in a fresh private home; where the machine allows it, all of them in a network namespace
of their own (no network but an unconfigured loopback). Per start:
- the time from starting the process to the first byte of its answer to `initialize`, and the
  processor time its threads had used by then (less disturbed by a busy machine than the time);
- the time from starting the process to its answer to the first `session/new`, and that request's
  own time (from writing it to its answer);
- the resident memory (VmRSS) of the process right after its answer to `session/new`;
- the time from the end of its input to its exit (a program still running 2 s later is killed).
Prints the medians and ranges and the ratios of kivo-acp to the others.

The programs:
- floor: acp-startup-floor (this folder), a plain C++ program that answers one request per line;
- kivo-acp: the executable given (default: the release build);
- codex-acp 0.16.0, the native binary of the npm package pinned in Benchmarks/peers (run
  `npm ci` there once); it is left out when it is not installed. It is asked to authenticate with
  a placeholder API key before `session/new`, which it refuses without one.

Usage: acp_startup.py [path/to/kivo-acp] [--runs N] [--floor PATH] [--peer PATH] [--no-peer]
                      [--baseline path/to/other/kivo-acp]
"""
import ctypes
import json
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from acp_bench_support import BENCHMARKS, RELEASE_BUILD, argument_parser, private_home  # noqa: E402

FLOOR = os.path.join(RELEASE_BUILD, "Benchmarks", "ACPStartup", "acp-startup-floor")
PEER = os.path.join(BENCHMARKS, "peers", "node_modules", "@zed-industries", "codex-acp-linux-x64", "bin",
                    "codex-acp")
ANSWER_TIMEOUT = 30.0
EXIT_GRACE = 2.0

CLONE_NEWUSER = 0x10000000
CLONE_NEWNET = 0x40000000


def leave_the_network():
    """Moves this process (and so every program it starts) into a network namespace of its own,
    with the same user and group ids; False when the machine does not allow it."""
    libc = ctypes.CDLL(None, use_errno=True)
    uid, gid = os.getuid(), os.getgid()
    if libc.unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0:
        return False
    try:
        for name, text in (("setgroups", "deny"), ("uid_map", f"{uid} {uid} 1"), ("gid_map", f"{gid} {gid} 1")):
            with open(f"/proc/self/{name}", "w") as file:
                file.write(text)
    except OSError:
        return False
    return True


class Program:
    def __init__(self, name, path, before_session=(), env=None):
        self.name, self.path = name, path
        self.before_session = list(before_session)  # requests answered before session/new
        self.env = env or {}
        self.first_byte_ms, self.cpu_ms, self.rss_mib, self.exit_ms = [], [], [], []
        self.session_ms, self.session_request_ms = [], []


class Exchange:
    """Reads the answers of one running program, line by line, with a deadline."""

    def __init__(self, process):
        self.process, self.buffer = process, b""

    def first_byte(self):
        ready, _, _ = select.select([self.process.stdout], [], [], ANSWER_TIMEOUT)
        if not ready:
            raise TimeoutError("no answer")
        chunk = os.read(self.process.stdout.fileno(), 65536)
        if not chunk:
            raise EOFError("output ended")
        self.buffer += chunk

    def answer(self, request_id):
        deadline = time.monotonic() + ANSWER_TIMEOUT
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                message = json.loads(line)
                if message.get("id") == request_id:
                    if "error" in message:
                        raise RuntimeError(f"request {request_id} failed: {message['error']}")
                    return message
            if time.monotonic() > deadline:
                raise TimeoutError(f"no answer to request {request_id}")
            self.first_byte()

    def send(self, message):
        self.process.stdin.write((json.dumps(message) + "\n").encode())
        self.process.stdin.flush()


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:")) / 1024.0


def processor_ms(pid):
    """The processor time of the process's running threads (from the scheduler, in nanoseconds)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                total += int(schedstat.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total / 1e6


def one_start(program):
    with tempfile.TemporaryDirectory(prefix="kivo-acp-startup-") as root:
        env = private_home(root)
        env.update(program.env)
        start = time.perf_counter()
        process = subprocess.Popen([program.path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=env, cwd=root)
        try:
            exchange = Exchange(process)
            exchange.send({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                           "params": {"protocolVersion": 1, "clientCapabilities": {}}})
            exchange.first_byte()
            first_byte = time.perf_counter() - start
            cpu = processor_ms(process.pid)
            exchange.answer(1)
            next_id = 2
            for method, params in program.before_session + [("session/new", {"cwd": root, "mcpServers": []})]:
                sent = time.perf_counter()
                exchange.send({"jsonrpc": "2.0", "id": next_id, "method": method, "params": params})
                exchange.answer(next_id)
                next_id += 1
            answered = time.perf_counter()
            rss = resident_mib(process.pid)
            process.stdin.close()
            closed = time.perf_counter()
            try:
                process.wait(timeout=EXIT_GRACE)
                exit_ms = (time.perf_counter() - closed) * 1000.0
            except subprocess.TimeoutExpired:
                exit_ms = None
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        program.first_byte_ms.append(first_byte * 1000.0)
        program.cpu_ms.append(cpu)
        program.session_ms.append((answered - start) * 1000.0)
        program.session_request_ms.append((answered - sent) * 1000.0)
        program.rss_mib.append(rss)
        program.exit_ms.append(exit_ms)


def summary(values, unit):
    return (f"median {statistics.median(values):7.1f} {unit} "
            f"(min {min(values):.1f}, max {max(values):.1f})")


def report(programs, runs, isolate):
    print(f"{runs} interleaved rounds, fresh home per start, "
          f"{'own network namespace (no network)' if isolate else 'the machine network'}")
    for program in programs:
        print(f"{program.name:9} {os.path.realpath(program.path)}")
    print()
    for title, figure, unit in (("first byte of the initialize answer", "first_byte_ms", "ms "),
                                ("processor time by then", "cpu_ms", "ms "),
                                ("start to the session/new answer", "session_ms", "ms "),
                                ("the session/new request alone", "session_request_ms", "ms "),
                                ("resident memory after session/new", "rss_mib", "MiB")):
        print(title)
        for program in programs:
            print(f"  {program.name:9} {summary(getattr(program, figure), unit)}")
    print("end of input to exit")
    for program in programs:
        exited = [value for value in program.exit_ms if value is not None]
        left = len(program.exit_ms) - len(exited)
        text = summary(exited, "ms ") if exited else "never"
        print(f"  {program.name:9} {text}" + (f", {left} of {runs} still running after {EXIT_GRACE:.0f} s"
                                               if exited and left else ""))
    kivo = next(program for program in programs if program.name == "kivo-acp")
    print("\nratios of the medians (kivo-acp / other)")
    for other in programs:
        if other is kivo:
            continue
        def ratio(values):
            return statistics.median(values(kivo)) / statistics.median(values(other))
        print(f"  {other.name:9} first byte {ratio(lambda p: p.first_byte_ms):5.2f}, "
              f"processor time {ratio(lambda p: p.cpu_ms):5.2f}, session/new answered "
              f"{ratio(lambda p: p.session_ms):5.2f} (the request {ratio(lambda p: p.session_request_ms):5.2f}), "
              f"memory {ratio(lambda p: p.rss_mib):5.2f}")


def main():
    parser = argument_parser(__doc__.splitlines()[0], runs=20)
    parser.add_argument("--floor", default=FLOOR)
    parser.add_argument("--peer", default=PEER)
    parser.add_argument("--no-peer", action="store_true")
    parser.add_argument("--baseline", help="another kivo-acp build to run alongside (before and after a change)")
    args = parser.parse_args()

    programs = [Program("floor", args.floor), Program("kivo-acp", args.executable)]
    if args.baseline:
        programs.append(Program("baseline", args.baseline))
    if not args.no_peer and os.access(args.peer, os.X_OK):
        programs.append(Program("codex-acp", args.peer,
                                before_session=[("authenticate", {"methodId": "openai-api-key"})],
                                env={"OPENAI_API_KEY": "sk-startup-benchmark-placeholder"}))
    elif not args.no_peer:
        print(f"codex-acp not found at {args.peer} (npm ci in Benchmarks/peers); floor only\n")
    isolate = leave_the_network()

    for program in programs:  # warms the file cache; not counted
        one_start(program)
    for program in programs:
        for values in (program.first_byte_ms, program.cpu_ms, program.rss_mib, program.exit_ms,
                       program.session_ms, program.session_request_ms):
            values.clear()
    for round_number in range(args.runs):
        shift = round_number % len(programs)
        for program in programs[shift:] + programs[:shift]:
            one_start(program)
    report(programs, args.runs, isolate)


if __name__ == "__main__":
    main()
