#!/bin/sh
# Runs a command in a D-Bus session of its own whose Secret Service is the stand-in
# (secret_service_standin.py), listing one item per word of ANSWERS:
# with_secret_standin.sh "ANSWERS" CMD...
set -u
answers=$1
shift
unset DBUS_SESSION_BUS_ADDRESS
exec dbus-run-session -- sh -c '
  . "$1"
  standin=$2
  answers=$3
  shift 3
  /usr/bin/python3 "$standin" $answers &
  pid=$!
  trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null" EXIT
  wait_for_secret_service $pid "the stand-in Secret Service" || exit 1
  "$@"
' sh "$(dirname "$0")/../../scripts/secret-service.sh" "$(dirname "$0")/secret_service_standin.py" "$answers" "$@"
