#!/usr/bin/env python3
"""A streamed model answer through the kivo-acp server, from the vendor's bytes to the editor's lines.

For each run, in a fresh private home with a private Secret Service holding the key: a fake
chat-completions vendor on 127.0.0.1 answers the prompt with one stream of N text events (one token
each), written as fast as the socket takes them. The client stamps every line the server writes
(CLOCK_MONOTONIC, the same clock in both processes) and reports
- per token: from the vendor's first byte to the last `agent_message_chunk` line, divided by N;
- tail: from the vendor's last byte to the `session/prompt` answer (which waits until the answer is
  stored);
- the number of chunk lines the N tokens arrived in.

Usage: acp_model_stream.py [path/to/kivo-acp] [--tokens N] [--runs N]
"""
import json
import os
import socket
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from acp_bench_support import (argument_parser, event_stream_response, read_http_request,  # noqa: E402
                               start_with_vendor)

TOKEN = "tok "


def stream_body(tokens):
    event = json.dumps({"id": "c", "object": "chat.completion.chunk", "model": "gpt-4o",
                        "choices": [{"index": 0, "delta": {"content": TOKEN}}]}, separators=(",", ":"))
    last = json.dumps({"id": "c", "object": "chat.completion.chunk", "model": "gpt-4o",
                       "choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}]}, separators=(",", ":"))
    return ("data: " + event + "\n\n") * tokens + "data: " + last + "\n\ndata: [DONE]\n\n"


class FakeVendor:
    """Answers every request on 127.0.0.1 with the same event stream and notes when it was written."""

    def __init__(self, tokens):
        self.body = stream_body(tokens).encode()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.first_byte = None
        self.last_byte = None
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            connection, _ = self.listener.accept()
            with connection:
                read_http_request(connection)
                self.first_byte = time.monotonic_ns()
                connection.sendall(event_stream_response(self.body))
                self.last_byte = time.monotonic_ns()


def one_run(executable, tokens):
    vendor = FakeVendor(tokens)
    with tempfile.TemporaryDirectory(prefix="kivo-acp-model-stream-") as root:
        process = start_with_vendor(executable, root, vendor.port)

        def send(message):
            process.stdin.write((json.dumps(dict(jsonrpc="2.0", **message)) + "\n").encode())
            process.stdin.flush()

        def answer_to(request_id):
            while True:
                line = json.loads(process.stdout.readline())
                if line.get("id") == request_id:
                    return line

        send({"id": 0, "method": "initialize", "params": {"protocolVersion": 1, "clientCapabilities": {}}})
        answer_to(0)
        send({"id": 1, "method": "session/new", "params": {"cwd": root, "mcpServers": []}})
        session = answer_to(1)["result"]["sessionId"]
        send({"id": 2, "method": "session/prompt",
              "params": {"sessionId": session, "prompt": [{"type": "text", "text": "stream"}]}})
        # Read in bulk and stamp each read, so that the client's own parsing is not measured; the
        # lines are parsed once the answer has arrived.
        stamped, rest, answered_at = [], b"", None
        while answered_at is None:
            data = os.read(process.stdout.fileno(), 1 << 20)
            stamp = time.monotonic_ns()
            if not data:
                raise SystemExit("the server ended before answering the prompt")
            *complete, rest = (rest + data).split(b"\n")
            for raw in complete:
                stamped.append((stamp, raw))
                if b'"id":2' in raw and b'"result"' in raw:
                    answered_at = stamp
        text, chunks, last_chunk, stop = [], 0, None, None
        for stamp, raw in stamped:
            line = json.loads(raw)
            update = line.get("params", {}).get("update", {})
            if update.get("sessionUpdate") == "agent_message_chunk":
                text.append(update["content"]["text"])
                chunks += 1
                last_chunk = stamp
            if line.get("id") == 2:
                stop = line.get("result", {}).get("stopReason")
        answered = answered_at
        process.stdin.close()
        process.wait(timeout=30)
        received = "".join(text)
        if stop != "end_turn" or received != TOKEN * tokens:
            raise SystemExit(f"unexpected answer: stop {stop}, {len(received)} of {len(TOKEN) * tokens} bytes")
        return {"per_token_us": (last_chunk - vendor.first_byte) / tokens / 1000,
                "tail_ms": (answered - vendor.last_byte) / 1e6, "chunks": chunks}


def main():
    parser = argument_parser(__doc__.splitlines()[0], runs=5)
    parser.add_argument("--tokens", type=int, default=10000)
    args = parser.parse_args()
    results = [one_run(args.executable, args.tokens) for _ in range(args.runs)]
    for key, unit in (("per_token_us", "µs per token, vendor byte to ACP line"),
                      ("tail_ms", "ms from the vendor's last byte to the session/prompt answer"),
                      ("chunks", "agent_message_chunk lines")):
        values = [r[key] for r in results]
        print(f"{statistics.median(values):10.3f} {unit} (min {min(values):.3f}, max {max(values):.3f})")


if __name__ == "__main__":
    main()
