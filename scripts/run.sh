#!/usr/bin/env bash
# Sets up, builds and starts Pindle Voice. With neither an X nor a Wayland display it starts
# the program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only the program: the tests and the benchmarks are built by scripts/test.sh.
scripts/build.sh build -DPINDLE_BUILD_TESTS=OFF -DPINDLE_BUILD_BENCHMARKS=OFF
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-}"
[ "$(id -u)" -eq 0 ] && QTWEBENGINE_CHROMIUM_FLAGS="$QTWEBENGINE_CHROMIUM_FLAGS --no-sandbox"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Pindle Voice under Xvfb (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/src/pindle-voice
fi
exec build/src/pindle-voice
