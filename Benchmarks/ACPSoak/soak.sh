#!/bin/sh
# The long run of kivo-acp (soak.mjs) on the Node.js the end-to-end tests use: the one scripts/setup
# put in .cache/node when the system's is unfit, else the system's. Needs Tests/e2e/node_modules
# (scripts/setup), dbus-run-session, gnome-keyring-daemon, secret-tool and sqlite3.
#   Benchmarks/ACPSoak/soak.sh [path/to/kivo-acp] [--minutes 30] [--sessions 8] [--turns 12]
#                              [--pause-ms 150] [--keep]
# The executable defaults to the release build's. A short run (--minutes 2) checks the script.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top="$here/../.."
if [ -x "$top/.cache/node/bin/node" ]; then PATH="$top/.cache/node/bin:$PATH"; export PATH; fi
if [ ! -d "$top/Tests/e2e/node_modules/@agentclientprotocol/sdk" ]; then
  echo "soak: Tests/e2e/node_modules is missing (run scripts/setup)" >&2
  exit 69
fi
executable="$top/build/release/Sources/Hosts/kivo-acp/kivo-acp"
case "${1:-}" in
  ""|--*) ;;
  *) executable=$1; shift ;;
esac
exec node "$here/soak.mjs" "$executable" "$@"
