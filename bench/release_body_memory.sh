#!/bin/sh
# Peak memory of one update check whose service answers a 300 MB body (a record padded with
# spaces), against the loopback release service of the tests:
#   bench/release_body_memory.sh <build dir> [body bytes]
set -eu
here=$(dirname "$0")
probe="$1/bench/release_check_probe"
size="${2:-314572800}"
json=$(printf 'application/json' | od -An -tx1 | tr -d ' \n')
record=$(printf '{"ok":true,"version":"1","platform":"windows","downloadUrl":"","sha256":"","releaseNotes":"","forceUpdate":false,"minimumSupportedVersion":"","publishedAt":""}' | od -An -tx1 | tr -d ' \n')
"$here/../tests/platform/with_release_server.sh" sh -c '
  /usr/bin/time -f "peak memory: %M kB, elapsed: %e s" "$1" "$PINDLE_TEST_RELEASE_SERVER/padded-$2/200/$3/$4"
' probe "$probe" "$size" "$json" "$record"
