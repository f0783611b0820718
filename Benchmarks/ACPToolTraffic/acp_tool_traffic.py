#!/usr/bin/env python3
"""Oversized and hostile model answers through the kivo-acp server: times and peak resident memory.

Each case runs in a fresh private home with a private Secret Service holding the key; a fake
chat-completions vendor on 127.0.0.1 answers the first request of the turn with the case's tool
calls and every later one with a short text. The client is a plain line reader on the server's
standard input and output. Cases:
- calls: one answer with N `ls` calls (default 10 000); reported are the times from the prompt and
  from the vendor's last byte to the `session/prompt` answer, the time a `session/new` written
  right after that byte took to be answered, and the results the next request carried: those of
  the calls that ran, and the one error that stands for the calls past the bound;
- arguments: one `write_file` call whose content is M MB (default 50);
- read: a `read_file` call answered by the editor's `fs/read_text_file` with M MB of text;
- sigterm: SIGTERM while the answer's first call, a `run_command` that never ends by itself, runs;
  the prompt's stop reason, the model requests made after the signal (0 expected), whether the
  answer's second call (a `write_file`) ran (it must not), the times to the answer and to the exit,
  and the exit status.
For every case the peak resident memory of the server (VmHWM) is reported.

Usage: acp_tool_traffic.py [path/to/kivo-acp] [--calls N] [--megabytes M] [--runs N] [--case NAME]
"""
import json
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from acp_bench_support import (argument_parser, event_stream_response, read_http_request,  # noqa: E402
                               start_with_vendor)

LOG = open(os.environ["KIVO_BENCH_LOG"], "ab") if os.environ.get("KIVO_BENCH_LOG") else None


ARGUMENT_PIECE = 65536


def event(delta, finish=None):
    body = {"id": "c", "object": "chat.completion.chunk", "model": "gpt-4o",
            "choices": [{"index": 0, "delta": delta, "finish_reason": finish}]}
    return "data: " + json.dumps(body, separators=(",", ":")) + "\n\n"


def tool_call_stream(calls):
    """One streamed answer with `calls` (pairs of name and argument text)."""
    parts = [event({"role": "assistant", "content": None})]
    for index, (name, arguments) in enumerate(calls):
        # Long arguments arrive in pieces, as vendors stream them.
        pieces = [arguments[at:at + ARGUMENT_PIECE] for at in range(0, len(arguments), ARGUMENT_PIECE)] or [""]
        parts.append(event({"tool_calls": [{"index": index, "id": f"call_{index}", "type": "function",
                                            "function": {"name": name, "arguments": pieces[0]}}]}))
        for piece in pieces[1:]:
            parts.append(event({"tool_calls": [{"index": index, "function": {"arguments": piece}}]}))
    parts.append(event({}, "tool_calls"))
    parts.append("data: [DONE]\n\n")
    return "".join(parts).encode()


def text_stream(text):
    return (event({"role": "assistant", "content": text}) + event({}, "stop") + "data: [DONE]\n\n").encode()


class FakeVendor:
    """Answers the first request with `first` and every later one with a short text; keeps what each
    request carried (its size and its tool messages) and when the first answer's last byte went out."""

    def __init__(self, first):
        self.first = first
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.requests = []
        self.first_sent = threading.Event()
        self.last_byte = None
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            connection, _ = self.listener.accept()
            threading.Thread(target=self.answer, args=(connection,), daemon=True).start()

    def answer(self, connection):
        with connection:
            _, body = read_http_request(connection)
            if body is None:
                return
            try:
                messages = json.loads(body).get("messages", [])
            except ValueError:
                messages = []
            tools = [m for m in messages if m.get("role") == "tool"]
            self.requests.append({"at": time.monotonic(), "bytes": len(body), "roles": [m.get("role") for m in messages],
                                  "tool_results": [str(m.get("content", ""))[:200] for m in tools]})
            answer = self.first if len(self.requests) == 1 else text_stream("done")
            try:
                connection.sendall(event_stream_response(answer))
            except OSError:
                return
            if len(self.requests) == 1:
                self.last_byte = time.monotonic()
                self.first_sent.set()


def server_pid(parent):
    """The kivo-acp process below the private Secret Service's session."""
    for _ in range(400):
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{entry}/comm") as comm:
                    name = comm.read().strip()
            except OSError:
                continue
            if name == "kivo-acp" and int(fields[1]) == parent:
                return int(entry)
        time.sleep(0.01)
    raise SystemExit("kivo-acp did not start")


def peak_resident_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:")) / 1024.0
    except OSError:
        return None


class Server:
    """kivo-acp in a private home, with a line client that answers the editor's requests."""

    def __init__(self, executable, root, vendor, read_text=None):
        self.process = start_with_vendor(executable, root, vendor.port, stderr=LOG or subprocess.DEVNULL,
                                         environment={"KIVO_ACP_TURN_TIMEOUT": "120"})
        self.pid = server_pid(self.process.pid)
        self.read_text = read_text
        self.lock = threading.Lock()
        self.answers = {}
        self.arrived = threading.Condition(self.lock)
        self.updates = 0
        threading.Thread(target=self.read, daemon=True).start()

    def send(self, message):
        with self.lock:
            self.process.stdin.write((json.dumps(dict(jsonrpc="2.0", **message)) + "\n").encode())
            self.process.stdin.flush()

    def read(self):
        for raw in self.process.stdout:
            line = json.loads(raw)
            stamp = time.monotonic()
            if "method" in line and "id" in line:
                self.answer_client(line)
                continue
            with self.lock:
                if line.get("method") == "session/update":
                    self.updates += 1
                elif "id" in line:
                    self.answers[line["id"]] = (stamp, line)
                    self.arrived.notify_all()
        with self.lock:
            self.answers["eof"] = (time.monotonic(), None)
            self.arrived.notify_all()

    def answer_client(self, request):
        if request["method"] == "fs/read_text_file" and self.read_text is not None:
            result = {"content": self.read_text}
        elif request["method"] == "session/request_permission":
            allow = next(o for o in request["params"]["options"] if o["kind"] == "allow_once")
            result = {"outcome": {"outcome": "selected", "optionId": allow["optionId"]}}
        else:
            result = {}
        self.send({"id": request["id"], "result": result})

    def wait(self, request_id, timeout=600):
        with self.lock:
            if not self.arrived.wait_for(lambda: request_id in self.answers or "eof" in self.answers, timeout):
                raise SystemExit(f"no answer to request {request_id} within {timeout} s")
            if request_id not in self.answers:
                raise SystemExit(f"the server ended before answering request {request_id}")
            return self.answers[request_id]

    def open_session(self, cwd, fs=False):
        self.send({"id": 0, "method": "initialize", "params": {
            "protocolVersion": 1, "clientCapabilities": {"fs": {"readTextFile": fs, "writeTextFile": fs}}}})
        self.wait(0)
        self.send({"id": 1, "method": "session/new", "params": {"cwd": cwd, "mcpServers": []}})
        return self.wait(1)[1]["result"]["sessionId"]

    def prompt(self, request_id, session, text):
        self.send({"id": request_id, "method": "session/prompt",
                   "params": {"sessionId": session, "prompt": [{"type": "text", "text": text}]}})

    def end(self):
        self.process.stdin.close()
        self.process.wait(timeout=120)
        return self.process.returncode


def project_in(root):
    project = os.path.join(root, "project")
    os.makedirs(project, exist_ok=True)
    with open(os.path.join(project, "notes.txt"), "w") as notes:
        notes.write("notes\n")
    return project


def calls_case(executable, count):
    with tempfile.TemporaryDirectory(prefix="kivo-acp-tool-traffic-") as root:
        project = project_in(root)
        vendor = FakeVendor(tool_call_stream([("ls", json.dumps({"path": project}))] * count))
        server = Server(executable, root, vendor)
        session = server.open_session(project)
        prompted = time.monotonic()
        server.prompt(2, session, "list it")
        vendor.first_sent.wait(600)
        sent = time.monotonic()
        server.send({"id": 3, "method": "session/new", "params": {"cwd": root, "mcpServers": []}})
        new_at, _ = server.wait(3)
        prompt_at, answer = server.wait(2)
        peak = peak_resident_mib(server.pid)
        status = server.end()
    results = vendor.requests[1]["tool_results"] if len(vendor.requests) > 1 else []
    refused = sum(1 for r in results if r.startswith("Tool call not run: this answer holds"))
    return {"prompt_s": prompt_at - prompted, "answer_s": prompt_at - vendor.last_byte,
            "session_new_ms": (new_at - sent) * 1000,
            "new_before_answer": new_at < prompt_at, "stop": answer.get("result", {}).get("stopReason"),
            "ran": len(results) - refused, "refused": refused, "peak_mib": peak, "status": status}


def arguments_case(executable, megabytes):
    content = "x" * (megabytes * 1000 * 1000)
    with tempfile.TemporaryDirectory(prefix="kivo-acp-tool-traffic-") as root:
        project = project_in(root)
        arguments = json.dumps({"path": os.path.join(project, "big.txt"), "content": content})
        vendor = FakeVendor(tool_call_stream([("write_file", arguments)]))
        server = Server(executable, root, vendor)
        session = server.open_session(project)
        started = time.monotonic()
        server.prompt(2, session, "write it")
        prompt_at, answer = server.wait(2)
        peak = peak_resident_mib(server.pid)
        status = server.end()
        written = os.path.exists(os.path.join(project, "big.txt"))
    return {"answer_s": prompt_at - started, "stop": answer.get("result", {}).get("stopReason"),
            "requests": len(vendor.requests), "history": vendor.requests[-1]["roles"],
            "result": (vendor.requests[-1]["tool_results"] or [""])[0][:120], "written": written,
            "peak_mib": peak, "status": status}


def read_case(executable, megabytes):
    with tempfile.TemporaryDirectory(prefix="kivo-acp-tool-traffic-") as root:
        project = project_in(root)
        vendor = FakeVendor(tool_call_stream([("read_file", json.dumps({"path": os.path.join(project, "notes.txt")}))]))
        server = Server(executable, root, vendor, read_text="y" * (megabytes * 1000 * 1000))
        session = server.open_session(project, fs=True)
        started = time.monotonic()
        server.prompt(2, session, "read it")
        prompt_at, answer = server.wait(2)
        server.prompt(4, session, "and again")
        again_at, again = server.wait(4)
        peak = peak_resident_mib(server.pid)
        status = server.end()
    return {"answer_s": prompt_at - started, "stop": answer.get("result", {}).get("stopReason"),
            "second": again.get("result", {}).get("stopReason", again.get("error")),
            "requests": len(vendor.requests), "result": (vendor.requests[1]["tool_results"] or [""])[0][:120]
            if len(vendor.requests) > 1 else None, "peak_mib": peak, "status": status}


def sigterm_case(executable):
    with tempfile.TemporaryDirectory(prefix="kivo-acp-tool-traffic-") as root:
        project = project_in(root)
        calls = [("run_command", json.dumps({"command": "tail -f /dev/null"})),
                 ("write_file", json.dumps({"path": os.path.join(project, "after-signal"), "content": "ran"}))]
        vendor = FakeVendor(tool_call_stream(calls))
        server = Server(executable, root, vendor)
        session = server.open_session(project)
        server.prompt(2, session, "sleep")
        vendor.first_sent.wait(60)
        time.sleep(1.0)
        peak = peak_resident_mib(server.pid)
        signalled = time.monotonic()
        os.kill(server.pid, signal.SIGTERM)
        prompt_at, answer = server.wait(2)
        server.process.wait(timeout=120)
        exited = time.monotonic()
        status = server.process.returncode
        touched = os.path.exists(os.path.join(project, "after-signal"))
    after = sum(1 for r in vendor.requests if r["at"] > signalled)
    return {"stop": answer.get("result", {}).get("stopReason"), "answer_ms": (prompt_at - signalled) * 1000,
            "exit_ms": (exited - signalled) * 1000, "requests_after_signal": after, "later_call_ran": touched, "peak_mib": peak,
            "status": status}


def main():
    parser = argument_parser(__doc__.splitlines()[0], runs=3)
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--megabytes", type=int, default=50)
    parser.add_argument("--case", choices=["calls", "arguments", "read", "sigterm"], action="append")
    args = parser.parse_args()
    cases = {"calls": lambda: calls_case(args.executable, args.calls),
             "arguments": lambda: arguments_case(args.executable, args.megabytes),
             "read": lambda: read_case(args.executable, args.megabytes),
             "sigterm": lambda: sigterm_case(args.executable)}
    for name in args.case or list(cases):
        runs = [cases[name]() for _ in range(args.runs)]
        for run in runs:
            print(name, json.dumps(run), flush=True)
        for key in ("prompt_s", "answer_s", "session_new_ms", "answer_ms", "exit_ms", "peak_mib"):
            values = [r[key] for r in runs if r.get(key) is not None]
            if values:
                print(f"{name}: {key} median {statistics.median(values):.3f} (min {min(values):.3f}, "
                      f"max {max(values):.3f})", flush=True)


if __name__ == "__main__":
    main()
