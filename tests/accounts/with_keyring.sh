#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring holding the Secret
# Service, in a throw-away home; the session and the keyring end with the command.
set -eu
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "with_keyring: $tool is not installed" >&2; exit 1; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
unset DBUS_SESSION_BUS_ADDRESS
# Not exec: the shell stays to remove the throw-away home once the session has ended.
dbus-run-session -- sh -c 'printf "tavro-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' sh "$@"
