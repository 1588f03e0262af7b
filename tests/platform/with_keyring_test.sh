#!/bin/sh
# scripts/with-keyring.sh on a bus where a Secret Service runs already: it refuses with a clear
# message, runs nothing and leaves that service running.
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/with_secret_standin.sh" "" sh -c '
  . "$1/../../scripts/secret-service.sh"
  before=$(secret_service_owner)
  message=$("$1/../../scripts/with-keyring.sh" pw sh -c "echo ran" 2>&1)
  code=$?
  after=$(secret_service_owner)
  status=0
  [ "$code" -ne 0 ] || { echo "with-keyring.sh ended with 0"; status=1; }
  case "$message" in
    *"ran"*) echo "the command ran: $message"; status=1 ;;
    *"a Secret Service already runs"*) ;;
    *) echo "no clear message: $message"; status=1 ;;
  esac
  [ -n "$before" ] && [ "$before" = "$after" ] && kill -0 "$before" 2>/dev/null ||
    { echo "the running Secret Service ($before) was ended or replaced ($after)"; status=1; }
  exit $status
' sh "$here"
