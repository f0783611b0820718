#!/usr/bin/env python3
"""Decode speed of the on-device runtime against real MLX on the CPU, per built family's shape, in one run.

For each shape (today: Ministral 3 3B's language model in mistral3's layout, Qwen 3.5 0.8B's text
model in qwen3_5's, a twelve-layer Qwen 3.5 mixture in qwen3_5_moe's, Gemma 4 E2B's text model
in gemma4's and a five-layer Gemma 4 26B-A4B mixture, an eight-layer GLM 4.7 Flash in
glm4_moe_lite's, a seven-layer 30B-A3B Nemotron 3 mixture in nemotron_h's and the same in its
Puzzle layout with mixtures of their own sizes and a bf16 head, 4-bit, and a
four-layer gpt-oss-20b in gpt_oss's, mxfp4 (which real MLX runs here as
its affine 4-bit: the oracle's binding has no mxfp4 product), generated weights) the runtime's KitLocalLMBenchmarks <Family>Decode/N (one token's forward pass with its
logits at a context of 64, with its fraction of the streaming read measured in the same run) and
real MLX's time for one token's forward pass of the same folder through the oracle's reference
model code (Tests/KitLocalLMTensorsTests/oracle/time.js, float32 activations on the CPU), interleaved
for --rounds rounds; the table gives medians.

  (cd Tests/KitLocalLMTensorsTests/oracle && npm ci) &&
  cmake --build --preset release --target KitLocalLMBenchmarks &&
  Benchmarks/KitLocalLMBenchmarks/decode_families.py --rounds 3
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

from decode_threads import benchmark_run

root = Path(__file__).resolve().parents[2]
oracle = root / "Tests/KitLocalLMTensorsTests/oracle"
shapes = {"ministral3-3b": ("Ministral3Decode", "KIVO_LOCAL_LM_BENCH_MINISTRAL3"),
          "qwen3.5-0.8b": ("Qwen35Decode", "KIVO_LOCAL_LM_BENCH_QWEN35"),
          "qwen3.5-moe-12-layers": ("Qwen35MoeDecode", "KIVO_LOCAL_LM_BENCH_QWEN35_MOE"),
          "gemma4-e2b": ("Gemma4Decode", "KIVO_LOCAL_LM_BENCH_GEMMA4"),
          "glm4.7-flash-8-layers": ("Glm4MoeLiteDecode", "KIVO_LOCAL_LM_BENCH_GLM4_MOE_LITE"),
          "nemotron-h-30b-a3b-7-layers": ("NemotronHDecode", "KIVO_LOCAL_LM_BENCH_NEMOTRON_H"),
          "nemotron-h-puzzle-7-layers": ("NemotronPuzzleDecode", "KIVO_LOCAL_LM_BENCH_NEMOTRON_PUZZLE"),
          "gpt-oss-20b-4-layers": ("GptOssDecode", "KIVO_LOCAL_LM_BENCH_GPT_OSS"),
          "gemma4-26b-a4b-5-layers": ("Gemma4MoeDecode", "KIVO_LOCAL_LM_BENCH_GEMMA4_MOE")}


def ours(binary, benchmark, variable, threads, model):
    run = benchmark_run(binary, benchmark, threads, variable, model)
    return run["real_time"], run["of_bandwidth"], run["stream_GBps"], run["weight_MB"]


def mlx(model, rounds):
    out = subprocess.run(["node", str(oracle / "time.js"), str(model), str(rounds)], cwd=oracle, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])["ms_per_token"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", default="1,4,8")
    parser.add_argument("--shapes", default=",".join(shapes), help="which shapes, comma separated")
    parser.add_argument("--binary", default=root / "build/release/Benchmarks/KitLocalLMBenchmarks/KitLocalLMBenchmarks")
    parser.add_argument("--work", default=Path(tempfile.gettempdir()) / "kivo-decode-families",
                        help="folder for the generated models, kept between runs")
    args = parser.parse_args()
    counts = [int(t) for t in args.threads.split(",")]
    rows = []
    for name in args.shapes.split(","):
        benchmark, variable = shapes[name]
        model = Path(args.work) / name
        model.parent.mkdir(parents=True, exist_ok=True)
        mine = {t: [] for t in counts}
        theirs = []
        for _ in range(args.rounds):
            for t in counts:
                mine[t].append(ours(args.binary, benchmark, variable, t, model))
            theirs.append(mlx(model, 5))
        m = statistics.median(theirs)
        for t in counts:
            ms = statistics.median(r[0] for r in mine[t])
            fraction = statistics.median(r[1] for r in mine[t])
            stream = statistics.median(r[2] for r in mine[t])
            weights = mine[t][0][3]
            rows.append(f"{name} | {weights:.0f} MB | {t} | {ms:.1f} | {1000 / ms:.1f} | {fraction:.2f} of "
                        f"{stream:.1f} GB/s | {m:.1f} | {1000 / m:.1f} | {m / ms:.2f}")
    print(f"machine load {os.getloadavg()[0]:.1f}; medians of {args.rounds} rounds")
    print("shape | weights | threads | runtime ms/token | tokens/s | of bandwidth | MLX CPU ms/token | tokens/s | "
          "runtime / MLX speed")
    for row in rows:
        print(row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
