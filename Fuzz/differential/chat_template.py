#!/usr/bin/env python3
"""The chat-template engine against Jinja2 over the chat-template harness's corpus.

Every input is a whole template (as the harness reads it), rendered over the harness's context with
its limits and clock by our engine (fuzz-chat_template-render, built by the fuzz preset) and by
Jinja2 set up as the model hub's library sets it up (Tests/KitLocalLMTemplateTests/oracle/render.py).
Both rendering the same text, or both failing, is agreement; anything else is a difference, unless
it is one of the intentional ones below.

    cmake --build build/fuzz --target fuzz-chat_template-render
    Fuzz/differential/chat_template.py [--keep DIR] [CORPUS_DIR_OR_FILE ...]

With no arguments it reads Fuzz/corpus/chat_template/ and, when a campaign has grown one,
build/fuzz/campaign/chat_template/. Needs python3 with jinja2 (3.1). Prints each difference and a
summary; exits 1 when there is a difference that is not allowed.
"""

import argparse
import json
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
from datetime import datetime
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "Tests" / "KitLocalLMTemplateTests" / "oracle"))
from render import make_environment  # noqa: E402

RENDERER = ROOT / "build" / "fuzz" / "Fuzz" / "fuzz-chat_template-render"
# The harness's limits: our engine stops there, where Jinja2 goes on.
MAX_OUTPUT_BYTES = 64 * 1024
MAX_RANGE_LENGTH = 1000
REFERENCE_SECONDS = 5

# Intentional differences, each a test of one result pair: (name, test(ours, reference, input bytes)).
ALLOWED = [
    # Our sandbox limits (output size, loop turns, range length, nesting, built text) are far below
    # what Jinja2 allows or it has none; the harness sets them small on purpose.
    ("our sandbox limit", lambda ours, ref, raw: not ours["ok"] and "limit" in (ours.get("error") or "")),
    # Our integers are 64-bit; Python's grow without bound.
    ("integer overflow", lambda ours, ref, raw: not ours["ok"] and ours.get("error") == "integer overflow"),
    # Jinja2 takes longer than the harness lets a run take (our limits end such a render early).
    ("reference too slow", lambda ours, ref, raw: ref.get("timeout", False)),
    # Jinja2 prints a function or bound method by its Python name and address in memory, which no
    # other run repeats; ours prints `<built-in function NAME>` / `<built-in method NAME of TYPE object>`.
    ("function printed",
     lambda ours, ref, raw: ours["ok"] and ref["ok"]
     and without_functions(reference_bytes(ref)) == without_functions(output_bytes(ours))),
    # `map`, `select` and their kin give Jinja2 a generator, which prints as its address and fails
    # only once read; ours are lists and check their arguments at once.
    ("reference used a generator",
     lambda ours, ref, raw: "generator" in (ref["output"] if ref["ok"] else ref["error"])),
    # An input that is not UTF-8 has no reference: the hub reads templates from JSON, which holds
    # text only. Jinja2 gets each stray byte as a lone surrogate (one per byte), where our string
    # operations read each maximal ill-formed piece as U+FFFD; so only success and failure are
    # compared, and the text where it agrees once both sides' stray bytes read as U+FFFD.
    ("input not UTF-8, same text read with U+FFFD",
     lambda ours, ref, raw: not utf8(raw) and ours["ok"] and ref["ok"]
     and readable(output_bytes(ours)) == readable(reference_bytes(ref))),
    ("input not UTF-8, both render",
     lambda ours, ref, raw: not utf8(raw) and ours["ok"] and ref["ok"]),
    ("input not UTF-8, the reference cannot encode its surrogates",
     lambda ours, ref, raw: not utf8(raw) and not ref["ok"] and ref.get("kind") == "UnicodeEncodeError"),
    # Python before 3.12 cannot hash a slice, which Jinja2 then fails on where a slice of a mapping
    # is looped over (ours loops over nothing).
    ("reference cannot hash a slice",
     lambda ours, ref, raw: not ref["ok"] and "unhashable type: 'slice'" in ref["error"]),
    # A negative number to a fractional power is complex in Python; we have no complex numbers.
    ("reference computed a complex number",
     lambda ours, ref, raw: not ours["ok"] and "complex" in (ours.get("error") or "")),
    # Python's own recursion limit or memory, past which Jinja2 cannot render at all.
    ("reference out of stack or memory",
     lambda ours, ref, raw: not ref["ok"] and ref.get("kind") in ("RecursionError", "MemoryError")),
]


class ReferenceTimeout(Exception):
    pass


def on_alarm(signum, frame):
    raise ReferenceTimeout()


def without_functions(data):
    return re.sub(rb"<(built-in )?(function|method) [^<>]*>", b"<function>", data)


def utf8(raw):
    try:
        raw.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def readable(data):
    """The text with every run of undecodable bytes, and Python's escapes of them in reprs, as one U+FFFD."""
    text = re.sub(r"\\udc[89a-f][0-9a-f]", "\ufffd", data.decode("utf-8", "replace"))
    return re.sub("\ufffd+", "\ufffd", text)


def output_bytes(ours):
    return ours["output"].encode() if ours.get("output") is not None else bytes.fromhex(ours["outputHex"])


def reference_bytes(ref):
    try:
        return ref["output"].encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:  # a surrogate the template wrote itself ('\\udcff')
        return ref["output"].encode("utf-8", "surrogatepass")


def render_reference(source, context, now):
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(REFERENCE_SECONDS)
    try:
        output = make_environment(now).from_string(source).render(**context)
        return {"ok": True, "output": output}
    except ReferenceTimeout:
        return {"ok": False, "error": "timed out", "timeout": True}
    except BaseException as error:  # every failure is a result to compare
        return {"ok": False, "error": f"{type(error).__name__}: {error}", "kind": type(error).__name__}
    finally:
        signal.alarm(0)


def corpus_files(arguments):
    if not arguments:
        arguments = [ROOT / "Fuzz" / "corpus" / "chat_template"]
        campaign = ROOT / "build" / "fuzz" / "campaign" / "chat_template"
        if campaign.is_dir():
            arguments.append(campaign)
    files = []
    for argument in map(Path, arguments):
        files.extend(sorted(p for p in argument.iterdir() if p.is_file()) if argument.is_dir() else [argument])
    return files


def snapshot(files, folder):
    """Copies the inputs, since a running campaign adds and removes files of its corpus."""
    kept = []
    for index, path in enumerate(files):
        try:
            data = path.read_bytes()
        except OSError:
            continue
        copy = Path(folder) / str(index)
        copy.write_bytes(data)
        kept.append((path, copy, data))
    return kept


def render_ours(files):
    results = []
    for start in range(0, len(files), 200):
        batch = files[start:start + 200]
        run = subprocess.run([str(RENDERER), *map(str, batch)], capture_output=True, text=True,
                             env={**os.environ, "TZ": "UTC"}, check=True)
        results.extend(json.loads(line) for line in run.stdout.splitlines())
    return results


def main():
    if not RENDERER.exists():
        sys.exit(f"build {RENDERER.name} first (see this script's header)")
    os.environ["TZ"] = "UTC"
    context = json.loads(subprocess.run([str(RENDERER), "--context"], capture_output=True, text=True,
                                        check=True).stdout)
    now = datetime.fromtimestamp(1_780_000_000)
    folder = tempfile.TemporaryDirectory()
    parser = argparse.ArgumentParser(description="The chat-template engine against Jinja2.")
    parser.add_argument("--keep", type=Path, help="copy each input that differs into this folder")
    parser.add_argument("inputs", nargs="*", help="corpus folders or files")
    arguments = parser.parse_args()
    inputs = snapshot(corpus_files(arguments.inputs), folder.name)
    ours_all = render_ours([copy for _, copy, _ in inputs])
    # A runaway reference render must not take the machine's memory (set after our sanitized
    # renderer ran: its shadow memory needs far more address space).
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
    if arguments.keep:
        arguments.keep.mkdir(parents=True, exist_ok=True)
    counts = {"same": 0, "both fail": 0, "differ": 0}
    for name, _ in ALLOWED:
        counts[name] = 0
    for (path, _, raw), ours in zip(inputs, ours_all):
        # Bytes that are not UTF-8 reach Jinja2 as lone surrogates and come back as the same bytes.
        source = raw.decode("utf-8", "surrogateescape")
        ref = render_reference(source, context, now)
        if ours["ok"] and ref["ok"] and output_bytes(ours) == reference_bytes(ref):
            counts["same"] += 1
            continue
        if not ours["ok"] and not ref["ok"]:
            counts["both fail"] += 1
            continue
        allowed = next((name for name, test in ALLOWED if test(ours, ref, raw)), None)
        if allowed:
            counts[allowed] += 1
            continue
        counts["differ"] += 1
        if arguments.keep:
            (arguments.keep / path.name).write_bytes(raw)
        print(f"--- {path.relative_to(ROOT) if path.is_relative_to(ROOT) else path}")
        print(f"template:  {source[:400]!r}")
        print(f"ours:      {json.dumps(ours, ensure_ascii=False)[:600]}")
        print(f"reference: {json.dumps(ref, ensure_ascii=False)[:600]}")
    print(", ".join(f"{name}: {count}" for name, count in counts.items()))
    sys.exit(1 if counts["differ"] else 0)


if __name__ == "__main__":
    main()
