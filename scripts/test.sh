#!/usr/bin/env bash
# Sets up, builds and runs every test: native tests against real services (X server, Secret
# Service, pulse, loopback HTTP), the Windows build under wine, the front end's unit tests and
# the end-to-end tests of the real program.
set -euo pipefail
cd "$(dirname "$0")/.."

# What this script leaves behind, however it ends (a failure, a signal): the native tests'
# process group with their X server, bus and keyring; the wine server of the tests' own prefix
# (never one of a prefix it was given).
group=
wine_prefix=
cleanup() {
  if [ -n "$group" ]; then kill -TERM -- "-$group" 2>/dev/null || true; fi
  if [ -n "$wine_prefix" ]; then
    WINEPREFIX="$wine_prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$wine_prefix" wineserver -w 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
scripts/install-deps.sh --tests
(cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error)
scripts/build.sh build-test -DPINDLE_RELEASE_HOST=127.0.0.1:18431 -DPINDLE_RELEASE_PLAIN_HTTP=ON \
  -DPINDLE_WERROR=ON

echo "== front end unit tests"
(cd web && npx vitest run)

echo "== native tests"
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
# In a process group of its own, waited for in the background so that a signal ends it at once.
setsid dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" scripts/with-keyring.sh pindle-test \
  ctest --test-dir build-test --output-on-failure -j "$(nproc)" &
group=$!
wait "$group"
group=

echo "== core tests under ThreadSanitizer (the toggle and the tray slot run across threads)"
cmake -S . -B build-tsan -G Ninja -DPINDLE_BUILD_SHELL=OFF -DPINDLE_SANITIZE=thread -DPINDLE_WERROR=ON
cmake --build build-tsan --target core_tests
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/core/core_tests --gtest_brief=1

echo "== Windows build under wine (with real keys inside a Xephyr, pulse and a loopback release service)"
export WINEDEBUG=-all
# A new prefix asks for nothing: no Mono or Gecko installer.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A prefix of the tests' own, whose wineserver (which lingers after its last program) and
# devices are ended when this script ends.
wine_prefix="$PWD/build-win/wine-prefix"
export WINEPREFIX="$wine_prefix"
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DPINDLE_BUILD_SHELL=OFF \
  -DPINDLE_WERROR=ON
cmake --build build-win
ctest --test-dir build-win --output-on-failure
