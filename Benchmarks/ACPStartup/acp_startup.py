#!/usr/bin/env python3
"""Start-up cost of the kivo-acp server, as an editor sees it.

For each run: the time from starting the process to reading the answer to `initialize`, and the
resident memory (VmRSS) of the process right after the answer to `session/new`. Prints the median
and the range over the runs.

Usage: acp_startup.py [path/to/kivo-acp] [--runs N]
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time


def one_run(executable):
    with tempfile.TemporaryDirectory(prefix="kivo-acp-bench-") as root:
        env = dict(os.environ)
        for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                          ("XDG_CONFIG_HOME", "config"), ("TMPDIR", "tmp")):
            os.makedirs(os.path.join(root, sub))
            env[name] = os.path.join(root, sub)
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
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "build", "release", "Sources", "kivo-acp", "kivo-acp")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("executable", nargs="?", default=default)
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    one_run(args.executable)  # warm the file cache
    times, memory = zip(*(one_run(args.executable) for _ in range(args.runs)))
    print(f"kivo-acp {os.path.realpath(args.executable)}, {args.runs} runs")
    print(f"start to initialize answer: median {statistics.median(times):.1f} ms "
          f"(min {min(times):.1f}, max {max(times):.1f})")
    print(f"resident memory after session/new: median {statistics.median(memory):.1f} MiB "
          f"(min {min(memory):.1f}, max {max(memory):.1f})")


if __name__ == "__main__":
    main()
