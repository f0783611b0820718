#!/usr/bin/env python3
"""Many first prompts at once through the kivo-acp server.

In a fresh private home with a private Secret Service holding the key, a fake chat-completions
vendor on 127.0.0.1 answers every request at once with a short streamed answer and keeps its
connections open, as vendors do (with --closing it closes each after its answer, as Python's
http.server does). Its listen queue holds --backlog connections not yet taken (5 is the default of
Python's http.server and of cpp-httplib, the server of llama.cpp; 128 Python's socket default). After `initialize`, W waves: each opens S sessions (their `session/new` written
back to back) and, once all are answered, writes one `session/prompt` in each at the same moment.
The first wave's prompts are the process's first (the key is not read yet); the later waves' find
it cached and the vendor's connections open. Per prompt: the time from writing the burst to the
vendor holding that prompt's model request, and to its answer; per wave, how many connections the
vendor has taken so far.

Usage: acp_first_prompts.py [path/to/kivo-acp] [--sessions S] [--waves W] [--backlog B] [--closing] [--fs]
                            [--runs R]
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
from acp_bench_support import argument_parser, read_http_request, start_with_vendor  # noqa: E402

ANSWER = ("data: " + json.dumps({"id": "c", "object": "chat.completion.chunk", "model": "gpt-4o",
                                  "choices": [{"index": 0, "delta": {"content": "ok"}}]}) + "\n\n"
          "data: " + json.dumps({"id": "c", "object": "chat.completion.chunk", "model": "gpt-4o",
                                  "choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}]}) + "\n\n"
          "data: [DONE]\n\n").encode()


def response(closing):
    """The whole answer; the connection is kept open for the next request unless `closing`."""
    return ("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
            f"Content-Length: {len(ANSWER)}\r\n{'Connection: close' + chr(13) + chr(10) if closing else ''}"
            "\r\n").encode() + ANSWER


class Vendor:
    """Answers every request at once; notes when the request of each prompt text was read."""

    def __init__(self, backlog, closing):
        self.closing = closing
        self.listener = socket.create_server(("127.0.0.1", 0), backlog=backlog)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.arrivals = {}
        self.connections = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            connection, _ = self.listener.accept()
            with self.lock:
                self.connections += 1
            threading.Thread(target=self.answer, args=(connection,), daemon=True).start()

    def answer(self, connection):
        with connection:
            while True:
                _, body = read_http_request(connection)
                stamp = time.monotonic_ns()
                if body is None:
                    return
                for message in json.loads(body).get("messages", []):
                    content = message.get("content")
                    if message.get("role") == "user" and isinstance(content, str) and content.startswith("burst "):
                        with self.lock:
                            self.arrivals.setdefault(content, stamp)
                connection.sendall(response(self.closing))
                if self.closing:
                    return


class Client:
    """The editor's side: writes requests to the server and collects its answers by id."""

    def __init__(self, process):
        self.process = process
        self.answers = {}
        self.answered = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            message = json.loads(line)
            if "id" in message and ("result" in message or "error" in message):
                with self.answered:
                    self.answers[message["id"]] = (time.monotonic_ns(), message)
                    self.answered.notify_all()

    def send(self, messages):
        self.process.stdin.write(b"".join((json.dumps(dict(jsonrpc="2.0", **m)) + "\n").encode() for m in messages))
        self.process.stdin.flush()

    def wait_for(self, ids, limit=120):
        deadline = time.monotonic() + limit
        with self.answered:
            while not all(i in self.answers for i in ids):
                if not self.answered.wait(max(0.0, deadline - time.monotonic())):
                    raise SystemExit("no answer in time to " + str([i for i in ids if i not in self.answers]))
        return [self.answers[i][1] for i in ids]


def one_run(executable, sessions, waves, backlog, closing, fs):
    """Per wave: the times to the vendor's requests, the times to the answers, the connections taken."""
    vendor = Vendor(backlog, closing)
    capabilities = {"fs": {"readTextFile": True, "writeTextFile": True}} if fs else {}
    with tempfile.TemporaryDirectory(prefix="kivo-acp-first-prompts-") as root:
        process = start_with_vendor(executable, root, vendor.port)
        client = Client(process)
        client.send([{"id": 0, "method": "initialize",
                      "params": {"protocolVersion": 1, "clientCapabilities": capabilities}}])
        client.wait_for([0])
        results = []
        next_id = 1
        for wave in range(waves):
            ids = list(range(next_id, next_id + sessions))
            client.send([{"id": i, "method": "session/new", "params": {"cwd": root, "mcpServers": []}} for i in ids])
            opened = [m["result"]["sessionId"] for m in client.wait_for(ids)]
            prompts = list(range(next_id + sessions, next_id + 2 * sessions))
            next_id += 2 * sessions
            texts = [f"burst {wave} {n}" for n in range(sessions)]
            started = time.monotonic_ns()
            client.send([{"id": p, "method": "session/prompt",
                          "params": {"sessionId": s, "prompt": [{"type": "text", "text": t}]}}
                         for p, s, t in zip(prompts, opened, texts)])
            for message in client.wait_for(prompts):
                if message.get("result", {}).get("stopReason") != "end_turn":
                    raise SystemExit(f"a prompt of wave {wave + 1} ended with {message}")
            with vendor.lock:
                to_vendor = [(vendor.arrivals[t] - started) / 1e6 for t in texts]
                connections = vendor.connections
            to_answer = [(client.answers[p][0] - started) / 1e6 for p in prompts]
            results.append((to_vendor, to_answer, connections))
        process.stdin.close()
        process.wait(timeout=60)
        return results


def spread(values):
    ordered = sorted(values)
    return (f"min {ordered[0]:7.1f}  median {statistics.median(ordered):7.1f}  max {ordered[-1]:7.1f} ms, "
            f"{sum(1 for v in ordered if v >= 500)} of {len(ordered)} at 0.5 s or more")


def main():
    parser = argument_parser(__doc__.splitlines()[0], runs=3)
    parser.add_argument("--sessions", type=int, default=24)
    parser.add_argument("--waves", type=int, default=2)
    parser.add_argument("--backlog", type=int, default=5)
    parser.add_argument("--closing", action="store_true", help="the vendor closes each connection after its answer")
    parser.add_argument("--fs", action="store_true", help="the client declares the editor's fs")
    args = parser.parse_args()
    print(f"kivo-acp {os.path.realpath(args.executable)}, {args.sessions} prompts at once, {args.waves} waves, "
          f"vendor listen queue {args.backlog}{', closing its connections' if args.closing else ''}, {args.runs} run(s)")
    for run in range(args.runs):
        results = one_run(args.executable, args.sessions, args.waves, args.backlog, args.closing, args.fs)
        for wave, (to_vendor, to_answer, connections) in enumerate(results):
            label = "the process's first prompts" if wave == 0 else "key cached"
            print(f"run {run + 1}, wave {wave + 1} ({label}; {connections} connections taken so far):")
            print(f"  to the vendor's request: {spread(to_vendor)}")
            print(f"  to the answer:           {spread(to_answer)}")


if __name__ == "__main__":
    main()
