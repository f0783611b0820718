#!/usr/bin/env python3
"""A prompt's preparation through the kivo-acp server over a long stored conversation.

For each size N, in a fresh private home with a private Secret Service holding the key: a fake
chat-completions vendor on 127.0.0.1 answers every request at once, a streamed request with a short
answer and one that asks for no stream (the context plugin's summary calls) with a complete chat
completion holding a short summary, as a vendor answers them. After `initialize` and `session/new`,
N messages of the session's conversation are written into messages.sqlite (alternating user and
assistant texts of about 180 bytes, one second apart, older than the prompts) before the server has
read any of them; then P prompts follow one after the other. Per prompt: the time from writing
`session/prompt` to the vendor holding the whole model request of that prompt (the first request
carrying the prompt's own text; the summary calls made meanwhile are counted, not timed), and how
many messages that request carried. The first prompt of a size is the first to read the stored
history. With gpt-4o (128 000 tokens) the budget keeps every message at 1 000; beyond, the history
is compacted from summary blocks, and while more messages wait to be folded than the budget keeps
beside the blocks, each prompt waits for one fold (one summary call); the vendor's own part of those
calls (from holding the call's body to its answer written) is also given subtracted.

With --pause S each prompt follows the answer to the one before after S seconds, as a user's next
prompt does; the fold made once a turn has ended is then done before the next prompt.

Usage: acp_prompt_preparation.py [path/to/kivo-acp] [--sizes 1000,5000,10000] [--prompts P] [--pause S]
"""
import glob
import json
import os
import socket
import sqlite3
import statistics
import sys
import tempfile
import threading
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from acp_bench_support import (argument_parser, event_stream_response, json_response,  # noqa: E402
                               read_http_request, start_with_vendor)

ANSWER = ("data: " + json.dumps({"id": "c", "object": "chat.completion.chunk", "model": "gpt-4o",
                                  "choices": [{"index": 0, "delta": {"content": "ok"}}]}) + "\n\n"
          "data: " + json.dumps({"id": "c", "object": "chat.completion.chunk", "model": "gpt-4o",
                                  "choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}]}) + "\n\n"
          "data: [DONE]\n\n").encode()
SUMMARY = {"id": "s", "object": "chat.completion", "model": "gpt-4o",
           "choices": [{"index": 0, "finish_reason": "stop",
                        "message": {"role": "assistant", "content": "The user and the assistant discussed how the "
                                    "stream parser keeps its buffers and how the accumulator folds deltas."}}],
           "usage": {"prompt_tokens": 20000, "completion_tokens": 30, "total_tokens": 20030}}
FILLER = ("The parser keeps its buffers between events, so a read allocates nothing once they have grown; "
          "the accumulator folds each delta into the message. ")


class Vendor:
    """Answers every request with ANSWER; notes when a request holding the awaited text was read."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.awaited = None
        self.arrived = threading.Event()
        self.arrival = None
        self.messages = None
        self.summaries = 0
        self.summary_ns = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def expect(self, text):
        with self.lock:
            self.awaited, self.arrival, self.messages, self.summaries = text.encode(), None, None, 0
            self.summary_ns = 0
            self.arrived.clear()

    def serve(self):
        while True:
            connection, _ = self.listener.accept()
            threading.Thread(target=self.answer, args=(connection,), daemon=True).start()

    def answer(self, connection):
        with connection:
            _, body = read_http_request(connection)
            stamp = time.monotonic_ns()
            if body is None:
                return
            request = json.loads(body)
            fold = False
            with self.lock:
                if self.awaited and self.arrival is None and self.awaited in body:
                    self.arrival = stamp
                    self.messages = len(request.get("messages", []))
                    self.arrived.set()
                elif self.awaited and self.arrival is None and not request.get("stream"):
                    self.summaries += 1
                    fold = True
            connection.sendall(event_stream_response(ANSWER) if request.get("stream") else json_response(SUMMARY))
            if fold:
                # The vendor's own part of a summary call the prompt waits for: reading its body
                # as text and writing the answer.
                with self.lock:
                    self.summary_ns += time.monotonic_ns() - stamp


def store_history(root, count):
    """Writes `count` messages into the only conversation of the server's stores; its id."""
    data = os.path.join(root, "data")
    conversations = glob.glob(os.path.join(data, "*", "db_production_v*", "com.vorlane.kivo.plugin.conversation-store",
                                           "conversations.sqlite"))[0]
    with sqlite3.connect(conversations, timeout=10) as db:
        conversation = db.execute("SELECT ZID FROM ZCONVERSATIONMODEL").fetchone()[0]
    messages = glob.glob(os.path.join(data, "*", "db_production_v*", "com.vorlane.kivo.plugin.message-store",
                                      "messages.sqlite"))[0]
    start = time.time() - 3600 - count
    rows = []
    for n in range(count):
        role = "user" if n % 2 == 0 else "assistant"
        rows.append((str(uuid.uuid4()).upper(), conversation, role, f"{n}: {FILLER}", start + n))
    with sqlite3.connect(messages, timeout=10) as db:
        db.executemany("INSERT INTO ZMESSAGEMODEL (Z_ENT, Z_OPT, ZID, ZCONVERSATIONID, ZROLE, ZCONTENT, ZCREATEDAT, "
                       "ZISERROR, ZMETADATAJSON, ZTOOLCALLSJSON) VALUES (1, 1, ?, ?, ?, ?, ?, 0, '{}', 'null')", rows)
    return conversation


def one_size(executable, count, prompts, pause):
    vendor = Vendor()
    with tempfile.TemporaryDirectory(prefix="kivo-acp-prompt-") as root:
        process = start_with_vendor(executable, root, vendor.port)

        def send(message):
            process.stdin.write((json.dumps(dict(jsonrpc="2.0", **message)) + "\n").encode())
            process.stdin.flush()

        def answer_to(request_id):
            while True:
                line = process.stdout.readline()
                if not line:
                    raise SystemExit("the server ended early")
                message = json.loads(line)
                if message.get("id") == request_id:
                    return message

        send({"id": 0, "method": "initialize", "params": {"protocolVersion": 1, "clientCapabilities": {}}})
        answer_to(0)
        send({"id": 1, "method": "session/new", "params": {"cwd": root, "mcpServers": []}})
        session = answer_to(1)["result"]["sessionId"]
        store_history(root, count)
        results = []
        for n in range(prompts):
            if n and pause:
                time.sleep(pause)
            text = f"prompt {n} {uuid.uuid4()}"
            vendor.expect(text)
            started = time.monotonic_ns()
            send({"id": 10 + n, "method": "session/prompt",
                  "params": {"sessionId": session, "prompt": [{"type": "text", "text": text}]}})
            if not vendor.arrived.wait(60):
                raise SystemExit(f"no model request for prompt {n} at {count} messages")
            with vendor.lock:
                results.append(((vendor.arrival - started) / 1e6, vendor.messages, vendor.summaries,
                                vendor.summary_ns / 1e6))
            stop = answer_to(10 + n).get("result", {}).get("stopReason")
            if stop != "end_turn":
                raise SystemExit(f"prompt {n} at {count} messages ended with {stop}")
        process.stdin.close()
        process.wait(timeout=60)
        return results


def main():
    parser = argument_parser(__doc__.splitlines()[0], runs=1)
    parser.add_argument("--sizes", default="1000,5000,10000")
    parser.add_argument("--prompts", type=int, default=8)
    parser.add_argument("--pause", type=float, default=0.0)
    args = parser.parse_args()
    print(f"kivo-acp {os.path.realpath(args.executable)}, {args.prompts} prompts per size, {args.runs} run(s)")
    for count in (int(size) for size in args.sizes.split(",")):
        first, rest, sent, waited, own = [], [], [], [], []
        for _ in range(args.runs):
            results = one_size(args.executable, count, args.prompts, args.pause)
            first.append(results[0][0])
            rest.extend(ms for ms, _, _, _ in results[1:])
            own.extend(ms - vendor_ms for ms, _, _, vendor_ms in results[1:])
            sent.extend(messages for _, messages, _, _ in results)
            waited.extend(summaries for _, _, summaries, _ in results)
        line = f"{count:>6} stored messages: first prompt {statistics.median(first):7.1f} ms"
        if rest:
            line += (f", later prompts median {statistics.median(rest):6.1f} ms "
                     f"(min {min(rest):.1f}, max {max(rest):.1f}), "
                     f"less the vendor's part of the summary calls {statistics.median(own):6.1f} ms")
        line += (f"; messages sent {min(sent)}–{max(sent)}; "
                 f"summary calls before a prompt's request {min(waited)}–{max(waited)}")
        print(line)


if __name__ == "__main__":
    main()
