#!/bin/sh
# Runs a command with a loopback release service (release_server.py) whose address is in
# PINDLE_TEST_RELEASE_SERVER; the service ends with the command.
set -eu
here=$(dirname "$0")
out=$(mktemp)
python3 "$here/release_server.py" >"$out" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$out"' EXIT
i=0
while [ ! -s "$out" ]; do
  i=$((i + 1))
  if [ $i -gt 100 ] || ! kill -0 $server 2>/dev/null; then echo "release server did not start" >&2; exit 1; fi
  sleep 0.1
done
PINDLE_TEST_RELEASE_SERVER=$(head -n 1 "$out")
export PINDLE_TEST_RELEASE_SERVER
"$@"
