#!/bin/sh
# Runs a command with gnome-keyring's Secret Service on the session bus, unlocked with the
# given password, and ends the keyring when the command ends: with-keyring.sh PASSWORD CMD...
# The keyring stays this shell's child (--foreground), so nothing of it outlives the command,
# not even for the moment a daemonised keyring takes to notice that its bus has gone.
# Its keyring files live in a data directory of its own, removed at the end: a keyring that
# other sessions' daemons also load and write would change under the tests. The command gets
# the same directory, so that a keyring it starts itself (a replacement) reads the same files.
set -u
password=$1
shift
. "$(dirname "$0")/secret-service.sh"
# Only on a bus without a Secret Service: the one that is there belongs to someone else (a
# desktop's keyring), and this script ends the Secret Service it finds at the end.
if [ -n "$(secret_service_owner)" ]; then
  echo "with-keyring.sh: a Secret Service already runs on this D-Bus session; run it in a session of its own (dbus-run-session)" >&2
  exit 1
fi
data=$(mktemp -d)
export XDG_DATA_HOME="$data"
printf %s "$password" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
# Ours, then one that a test started to replace it (which would leave only with the bus).
end_keyring() {
  kill $keyring 2>/dev/null
  wait $keyring 2>/dev/null
  other=$(secret_service_owner)
  if [ -n "$other" ]; then
    kill "$other" 2>/dev/null
    n=0
    while kill -0 "$other" 2>/dev/null && [ $n -lt 50 ]; do
      sleep 0.1
      n=$((n + 1))
    done
  fi
  rm -rf "$data"
}
trap end_keyring EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
wait_for_secret_service $keyring gnome-keyring-daemon || exit 1
# The command runs in the background so that a signal reaches this shell at once; it is passed
# on, and the command is waited for before the keyring ends.
"$@" &
command=$!
trap 'kill -TERM $command 2>/dev/null' HUP INT TERM
status=0
wait $command || status=$?
while kill -0 $command 2>/dev/null; do
  status=0
  wait $command || status=$?
done
exit $status
