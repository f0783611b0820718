"""What the kivo-acp benchmark scripts share: the executable argument, a private home, and a server
that talks to a fake model vendor on 127.0.0.1 with its key in a private Secret Service."""
import argparse
import json
import os
import subprocess

BENCHMARKS = os.path.dirname(os.path.abspath(__file__))
RELEASE_BUILD = os.path.join(BENCHMARKS, "..", "build", "release")
RELEASE_EXECUTABLE = os.path.join(RELEASE_BUILD, "Sources", "Hosts", "kivo-acp", "kivo-acp")


def argument_parser(description, runs):
    """A parser with the executable (default: the release build) and --runs."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("executable", nargs="?", default=RELEASE_EXECUTABLE)
    parser.add_argument("--runs", type=int, default=runs)
    return parser


def private_home(root):
    """This process's environment with HOME and the XDG and temporary directories below `root`."""
    env = dict(os.environ)
    for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                      ("XDG_CONFIG_HOME", "config"), ("TMPDIR", "tmp")):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
        env[name] = os.path.join(root, sub)
    # The GoatPlan model list is refreshed at every start: to a closed loopback port, not beyond
    # this machine.
    hosts = os.path.join(root, "config", "com.vorlane.Kivo")
    os.makedirs(hosts, exist_ok=True)
    with open(os.path.join(hosts, "provider-hosts.json"), "w") as file:
        file.write('{"goatplan": "http://127.0.0.1:9"}')
    return env


PRIVATE_SECRET_SERVICE = os.path.join(BENCHMARKS, "..", "scripts", "private-secret-service")


def user_defaults_plist(entries):
    body = "".join(f"  <key>{key}</key>\n  <string>{value}</string>\n" for key, value in entries.items())
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
            + body + "</dict>\n</plist>\n")


def start_with_vendor(executable, root, vendor_port, stderr=subprocess.DEVNULL, environment=None):
    """Starts the server in a private home under `root`, with OpenAI's gpt-4o selected, its host moved
    to the vendor on 127.0.0.1:`vendor_port` and a key in a private Secret Service; `environment`
    adds variables."""
    env = private_home(root)
    config = os.path.join(env["XDG_CONFIG_HOME"], "com.vorlane.Kivo")
    with open(os.path.join(config, "provider-hosts.json"), "w") as hosts:
        json.dump({"goatplan": "http://127.0.0.1:9", "openai": f"http://127.0.0.1:{vendor_port}"}, hosts)
    with open(os.path.join(config, "com.vorlane.Kivo.plist"), "w") as defaults:
        defaults.write(user_defaults_plist({
            "com.vorlane.kivo.llmProviderManager.selectedProviderID": "openai",
            "com.vorlane.kivo.llmProviderManager.selectedModel": "gpt-4o"}))
    for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update({"XDG_RUNTIME_DIR": env["TMPDIR"], "KIVO_KEYRING_PASSWORD": "bench",
                "KIVO_API_KEY": "sk-bench", "KIVO_API_KEY_ACCOUNT": "Halverd_ApiKey_OpenAI"})
    env.update(environment or {})
    return subprocess.Popen([PRIVATE_SECRET_SERVICE, executable], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=stderr, env=env)


def read_http_request(connection):
    """The head and the whole body of one HTTP/1.1 request with a Content-Length (both None when the
    peer closes the connection first)."""
    request = b""
    while b"\r\n\r\n" not in request:
        data = connection.recv(65536)
        if not data:
            return None, None
        request += data
    head, _, body = request.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    while len(body) < length:
        data = connection.recv(1 << 20)
        if not data:
            return None, None
        body += data
    return head, body


def json_response(document):
    """A complete HTTP response carrying `document` as JSON."""
    body = json.dumps(document).encode()
    return ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode() + body


def event_stream_response(body):
    """A complete HTTP response carrying `body` as an event stream."""
    return ("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode() + body
