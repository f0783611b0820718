#!/usr/bin/env python3
"""Start-up cost of the kivo-acp server, as an editor sees it.

For each run: the time from starting the process to reading the answer to `initialize`, and the
resident memory (VmRSS) of the process right after the answer to `session/new`. Prints the median
and the range over the runs.

Usage: acp_startup.py [path/to/kivo-acp] [--runs N]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from acp_bench_support import argument_parser, private_home  # noqa: E402


def one_run(executable):
    with tempfile.TemporaryDirectory(prefix="kivo-acp-bench-") as root:
        env = private_home(root)
        start = time.perf_counter()
        process = subprocess.Popen([executable], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=env)

        def ask(message):
            process.stdin.write((json.dumps(message) + "\n").encode())
            process.stdin.flush()
            while True:
                reply = json.loads(process.stdout.readline())
                if reply.get("id") == message["id"]:
                    return reply

        ask({"jsonrpc": "2.0", "id": 1, "method": "initialize",
             "params": {"protocolVersion": 1, "clientCapabilities": {}}})
        initialized = time.perf_counter() - start
        ask({"jsonrpc": "2.0", "id": 2, "method": "session/new", "params": {"cwd": root}})
        with open(f"/proc/{process.pid}/status") as status:
            rss_kib = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
        process.stdin.close()
        process.wait(timeout=30)
        return initialized * 1000.0, rss_kib / 1024.0


def main():
    args = argument_parser(__doc__.splitlines()[0], runs=15).parse_args()
    one_run(args.executable)  # warm the file cache
    times, memory = zip(*(one_run(args.executable) for _ in range(args.runs)))
    print(f"kivo-acp {os.path.realpath(args.executable)}, {args.runs} runs")
    print(f"start to initialize answer: median {statistics.median(times):.1f} ms "
          f"(min {min(times):.1f}, max {max(times):.1f})")
    print(f"resident memory after session/new: median {statistics.median(memory):.1f} MiB "
          f"(min {min(memory):.1f}, max {max(memory):.1f})")


if __name__ == "__main__":
    main()
