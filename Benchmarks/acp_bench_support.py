"""What the kivo-acp benchmark scripts share: the executable argument and a private home."""
import argparse
import os

BENCHMARKS = os.path.dirname(os.path.abspath(__file__))
RELEASE_BUILD = os.path.join(BENCHMARKS, "..", "build", "release")
RELEASE_EXECUTABLE = os.path.join(RELEASE_BUILD, "Sources", "kivo-acp", "kivo-acp")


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
