#!/bin/sh
# Runs a command in a D-Bus session of its own whose Secret Service is the stand-in
# (secret_service_standin.py), listing one item per word of ANSWERS:
# with_secret_standin.sh "ANSWERS" CMD...
set -u
answers=$1
shift
unset DBUS_SESSION_BUS_ADDRESS
exec dbus-run-session -- sh -c '
  standin=$1
  answers=$2
  shift 2
  /usr/bin/python3 "$standin" $answers &
  pid=$!
  trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null" EXIT
  i=0
  until dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 $pid 2>/dev/null; then
      echo "the stand-in Secret Service did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  "$@"
' sh "$(dirname "$0")/secret_service_standin.py" "$answers" "$@"
