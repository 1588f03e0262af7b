# Sourced (POSIX sh): the Secret Service on the session bus, by the owner of its name
# org.freedesktop.secrets. Asking the bus itself starts no service that could be activated.

# The process id of the name's owner, or nothing while it has none.
secret_service_owner() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk '{print $2}'
}

# wait_for_secret_service PID WHAT: returns once process PID (the service started) owns the name;
# fails, saying that WHAT did not start, when it has ended or after 10 s.
wait_for_secret_service() {
  secret_service_tries=0
  until [ "$(secret_service_owner)" = "$1" ]; do
    secret_service_tries=$((secret_service_tries + 1))
    if [ $secret_service_tries -gt 100 ] || ! kill -0 "$1" 2>/dev/null; then
      echo "$2 did not start" >&2
      return 1
    fi
    sleep 0.1
  done
}
