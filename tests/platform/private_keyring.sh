#!/bin/sh
# Runs a command in its own D-Bus session with its own unlocked gnome-keyring, kept in a fresh
# temporary home: for tests that change the state of the keyring itself.
set -e
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
unset XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
# The login collection is only created when the unlock password is not empty.
dbus-run-session -- "$(dirname "$0")/../../scripts/with-keyring.sh" test "$@"
