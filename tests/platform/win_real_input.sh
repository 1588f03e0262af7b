#!/usr/bin/env bash
# Runs win_real_input_tests under wine as a person would use the program: its window inside a
# Xephyr on a private Xvfb, keys typed into the Xephyr window (so that wine gets them as
# hardware input) when the test asks for them, and a private pulse server whose default source
# is a null source; then once more without any pulse server.
# Usage: win_real_input.sh WINE TEST_EXE WINE_PREFIX
set -euo pipefail
wine=$1 exe=$2
export WINEPREFIX=$3 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d /tmp/pindle-wine-input-XXXXXX)
pids=()
# Ends what this script started, on every way out: the servers (each waited for), the test's
# wine processes with their wineserver, the files.
cleanup() {
  set +e
  [ -n "${TEST_PID:-}" ] && kill "$TEST_PID" 2>/dev/null
  wineserver -k 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  wineserver -w 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# A signal ends the script (and so runs the clean-up) at once, also while it waits for the test.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local end=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || { echo "timed out waiting for: $*" >&2; exit 1; }
    sleep 0.1
  done
}

# start_x VAR SERVER ARGS...: an X server on a free display, named in VAR. It runs in this
# shell, not in a command substitution's subshell, so that its id reaches the clean-up.
start_x() {
  local var=$1; shift
  local file=$work/$1.display
  "$@" -displayfd 3 -nolisten tcp 3>"$file" >/dev/null 2>&1 &
  pids+=($!)
  wait_for 30 test -s "$file"
  printf -v "$var" ':%s' "$(head -n 1 "$file")"
}
start_x outer Xvfb -screen 0 1024x768x24
DISPLAY=$outer start_x inner Xephyr -screen 800x600
xephyr=$(DISPLAY=$outer xdotool search --sync --name Xephyr | head -n 1)

# Off any session bus: a second server on one bus finds the bus name taken and quits.
pulse=unix:$work/pulse
env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY HOME="$work" PULSE_RUNTIME_PATH="$work" \
  XDG_RUNTIME_DIR="$work" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
  --use-pid-file=no --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse" \
  --load=module-null-sink >/dev/null 2>&1 &
pids+=($!)
wait_for 30 pactl -s "$pulse" info
pactl -s "$pulse" load-module module-null-source source_name=mic >/dev/null
pactl -s "$pulse" set-default-source mic

# A prefix of the test's own, made once: its wineserver sees no other test's injected keys.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  DISPLAY= "$wine" wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi

# Keys from the outer server's keyboard into the focused Xephyr window, which Xephyr takes as
# its own keyboard's. Right Alt goes by its keycode, 108: xdotool sends the keysym Alt_R with a
# left Alt around it, and events sent to a window carry a state that makes Xephyr add one too.
DISPLAY=$outer xdotool windowfocus --sync "$xephyr"
real() { DISPLAY=$outer xdotool "$@"; }
type_keys() {
  case $1 in
    focus)
      local id
      id=$(DISPLAY=$inner xdotool search --sync --onlyvisible --name '^pindle-key-target$' | head -n 1)
      DISPLAY=$inner xdotool windowfocus "$id"
      sleep 0.5 ;;
    right-alt) real key 108 ;;
    right-alt-with-a) real keydown 108; real key a; real keyup 108 ;;
    ctrl-shift-k) real key ctrl+shift+k ;;
    ctrl-shift-k-held) real keydown ctrl+shift+k; sleep 1.5; real keyup ctrl+shift+k ;;
    *) echo "unknown keys: $1" >&2 ;;
  esac
  real key F9  # the end of every sequence, which the test waits for
}

# Runs the test, typing what it asks for; its other output goes on.
run() {
  coproc TEST { env "$@" "$wine" "$exe" "${gtest_args[@]}" 2>&1; }
  local pid=$TEST_PID
  local line
  while IFS= read -r line <&"${TEST[0]}"; do
    line=${line%$'\r'}
    case $line in
      "@@keys "*) type_keys "${line#@@keys }"; echo done >&"${TEST[1]}" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done
  wait "$pid"
}

gtest_args=()
status=0
run DISPLAY="$inner" PULSE_SERVER="$pulse" PINDLE_TEST_PULSE=null-source || status=1
gtest_args=(--gtest_filter='RealMicrophone.*')
run -u DISPLAY PULSE_SERVER="unix:$work/no-pulse" PINDLE_TEST_PULSE=none || status=1
exit $status
