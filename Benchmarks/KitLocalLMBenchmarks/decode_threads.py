#!/usr/bin/env python3
"""Decode speed of the on-device runtime against llama.cpp from 1 to 8 threads, in one run.

Both decode the same model shape (a 0.5 B qwen2, 4.5 bits per weight: the runtime's generated MLX
4-bit model, llama.cpp's generated Q4_0 GGUF), interleaved thread count by thread count for
--rounds rounds; the table gives medians. The runtime's figure is one token's forward pass with its
logits at a context of 64 (KitLocalLMBenchmarks' Decode/N); llama.cpp's is a generated token at a
context of 64 to 112, greedy sampling included. With --before, another build of the benchmarks
(the build before a change) runs in the same rounds, just before this one at each thread count.

  (cd Benchmarks/KitLocalLMBenchmarks/llama-cpp && npm ci) &&
  cmake --build --preset release --target KitLocalLMBenchmarks &&
  Benchmarks/KitLocalLMBenchmarks/decode_threads.py --rounds 3
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

root = Path(__file__).resolve().parents[2]
peer = Path(__file__).resolve().parent / "llama-cpp"


def benchmark_run(binary, name, threads, variable, model):
    """The JSON record of KitLocalLMBenchmarks' <name>/<threads> with its model folder in `variable`."""
    out = subprocess.run(
        [str(binary), f"--benchmark_filter=^{name}/{threads}/", "--benchmark_format=json",
         "--benchmark_min_time=2"],
        env={**os.environ, variable: str(model)}, check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"][0]


def ours(binary, threads, model):
    run = benchmark_run(binary, "Decode", threads, "KIVO_LOCAL_LM_BENCH_MODEL", model)
    return run["real_time"], run.get("stream_GBps"), run.get("weight_MB")


def llama(gguf, threads, tokens):
    out = subprocess.run(["node", str(peer / "decode.mjs"), str(gguf), str(threads), str(tokens)], cwd=peer, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])["ms_per_token"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", default="1,2,3,4,5,6,7,8")
    parser.add_argument("--tokens", type=int, default=48, help="tokens llama.cpp generates per measurement")
    parser.add_argument("--binary", default=root / "build/release/Benchmarks/KitLocalLMBenchmarks/KitLocalLMBenchmarks")
    parser.add_argument("--before", help="another KitLocalLMBenchmarks binary to run in turn with --binary")
    parser.add_argument("--work", default=Path(tempfile.gettempdir()) / "kivo-decode-threads",
                        help="folder for the generated models, kept between runs")
    args = parser.parse_args()
    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    model = work / "mlx-0.5b"
    gguf = work / "qwen2-0.5b-q4_0.gguf"
    counts = [int(t) for t in args.threads.split(",")]
    mine = {t: [] for t in counts}
    theirs = {t: [] for t in counts}
    earlier = {t: [] for t in counts}
    stream = {}
    for _ in range(args.rounds):
        for t in counts:
            if args.before:
                earlier[t].append(ours(args.before, t, model)[0])
            ms, gbps, _ = ours(args.binary, t, model)
            mine[t].append(ms)
            stream.setdefault(t, []).append(gbps or 0)
            theirs[t].append(llama(gguf, t, args.tokens))
    load = os.getloadavg()[0]
    print(f"machine load {load:.1f}; medians of {args.rounds} rounds")
    print("threads | runtime ms/token | tokens/s | x 1 thread | llama.cpp ms/token | tokens/s | x 1 thread | runtime / llama.cpp speed"
          + (" | before ms/token | x before" if args.before else ""))
    base_mine = statistics.median(mine[counts[0]])
    base_theirs = statistics.median(theirs[counts[0]])
    for t in counts:
        m = statistics.median(mine[t])
        l = statistics.median(theirs[t])
        line = f"{t} | {m:.1f} | {1000 / m:.1f} | {base_mine / m:.2f} | {l:.1f} | {1000 / l:.1f} | {base_theirs / l:.2f} | {l / m:.2f}"
        if args.before:
            b = statistics.median(earlier[t])
            line += f" | {b:.1f} | {m / b:.2f}"
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
