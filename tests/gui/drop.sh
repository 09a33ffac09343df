#!/usr/bin/env bash
# File drop test: starts the real window under a virtual display on a profile that opens on the
# main screens (signed in, runtime set up), drags a video file from another X client onto the
# window with a real pointer (XDND: press, move, release through the X test extension), and checks
# that the Add Task page shows the dropped file as its input with its facts, and that its picker
# promises the drop.
# The window runs in a private D-Bus session with an unlocked keyring, where the page moves the
# session token.
set -euo pipefail
BIN="$(realpath "${1:?usage: drop.sh path/to/tavro}")"
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d)"
APP_PID="" SESSION_PID="" XVFB_PID="" SOURCE_PID=""
# The window ends first (its session and keyring follow it), then the drag source and the display.
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  for _ in $(seq 1 150); do [ -n "$SESSION_PID" ] && kill -0 "$SESSION_PID" 2>/dev/null || break; sleep 0.1; done
  [ -n "$APP_PID" ] && kill -KILL "$APP_PID" 2>/dev/null || true
  for pid in "$SESSION_PID" "$SOURCE_PID" "$XVFB_PID"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
  for pid in "$SESSION_PID" "$SOURCE_PID" "$XVFB_PID"; do [ -n "$pid" ] && wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

DISPLAY_NUM=$(( 200 + RANDOM % 300 ))
while [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ]; do DISPLAY_NUM=$(( 200 + RANDOM % 300 )); done
Xvfb ":$DISPLAY_NUM" -screen 0 1800x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] && break; sleep 0.1; done
export DISPLAY=":$DISPLAY_NUM"

# No accessibility bus for either X client.
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_RUNTIME_DIR="$WORK/run" NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
/usr/bin/python3 "$HERE/signed_in_profile.py" "$BIN" "$XDG_DATA_HOME"

CLIP="$WORK/dropped clip.mp4"
ffmpeg -v error -f lavfi -i testsrc=size=64x36:rate=25:duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$CLIP"

# Free loopback ports for the preview and integration servers, so that runs side by side never meet.
read -r PREVIEW_PORT INTEGRATION_PORT < <(python3 -c 'import socket
s=[socket.socket() for _ in range(2)]
[x.bind(("127.0.0.1",0)) for x in s]
print(*[x.getsockname()[1] for x in s])')

# The window in a private D-Bus session beside a keyring of its own (in the foreground, so that it
# ends with the session); the window's process id goes to app.pid.
cat >"$WORK/session.sh" <<'SH'
printf "gui-keyring" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q true && break
  sleep 0.1
done
"$@" &
echo $! >"$WORK/app.pid"
wait $!
rc=$?
kill $keyring 2>/dev/null
wait $keyring 2>/dev/null
exit $rc
SH
WORK="$WORK" TAVRO_SMOKE_TEST=1 TAVRO_PREVIEW_PORT="$PREVIEW_PORT" TAVRO_INTEGRATION_PORT="$INTEGRATION_PORT" \
  dbus-run-session -- sh "$WORK/session.sh" "$BIN" >"$WORK/app.log" 2>&1 &
SESSION_PID=$!
for _ in $(seq 1 100); do [ -s "$WORK/app.pid" ] && break; sleep 0.1; done
APP_PID="$(cat "$WORK/app.pid")"

failures=0
fail() { echo "not ok - $1"; failures=$((failures + 1)); }
# Waits up to SECONDS for the window's last Add Task report ({"input", "picker", "facts"}) to meet a
# condition on it (a Python expression of d, with ARG as its argument); prints that report.
wait_for() {  # wait_for SECONDS CONDITION [ARG]
  /usr/bin/python3 - "$WORK/app.log" "$APP_PID" "$@" <<'PY'
import json, os, sys, time
log, pid, seconds, condition = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
arg = sys.argv[5] if len(sys.argv) > 5 else None
deadline, shown = time.monotonic() + seconds, None
while True:
    with open(log, errors="replace") as f:
        reports = [line.split("TAVRO_SMOKE_ADD_TASK ", 1)[1] for line in f if "TAVRO_SMOKE_ADD_TASK " in line]
    if reports:
        shown = reports[-1].strip()
        if eval(condition, {"d": json.loads(shown), "arg": arg}):
            print(shown)
            sys.exit(0)
    alive = os.path.exists(f"/proc/{pid}")
    if time.monotonic() > deadline or not alive:
        print(shown)
        sys.exit(1)
    time.sleep(0.2)
PY
}

if wait_for 60 "d['input'] == ''" >/dev/null; then echo "ok - the window opens on the Add Task page"; else
  fail "the window opens on the Add Task page"; grep -v DiscordRPC "$WORK/app.log"; exit 1; fi
if shown="$(wait_for 5 "d['picker'].startswith('Click or drag & drop to select input video')")"; then echo "ok - the picker promises a drop"; else
  fail "the picker promises a drop (shown: $shown)"; fi

# The window's place on the screen; the drag source goes to its right.
WINDOW=""
for _ in $(seq 1 50); do WINDOW="$(xdotool search --onlyvisible --name '^tavro$' 2>/dev/null | head -n 1 || true)"; [ -n "$WINDOW" ] && break; sleep 0.1; done
[ -n "$WINDOW" ] || { fail "the window is on the display"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
SX=$(( WX + WW + 40 )) SY=60
/usr/bin/python3 "$HERE/drag_source.py" "$CLIP" "$SX" "$SY" >"$WORK/source.log" 2>&1 &
SOURCE_PID=$!
for _ in $(seq 1 50); do grep -q DRAG_SOURCE_READY "$WORK/source.log" && break; sleep 0.1; done

# Press on the source, move in steps past the drag threshold and over the window, release there.
xdotool mousemove $(( SX + 60 )) $(( SY + 60 )) mousedown 1
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove $(( SX + 60 - step * (SX + 60 - WX - WW / 2) / 8 )) $(( SY + 60 + step * (WY + WH / 2 - SY - 60) / 8 ))
  sleep 0.1
done
sleep 0.5
xdotool mouseup 1

# The page reads the dropped file's facts through the back end, which the drop let it read.
if shown="$(wait_for 30 "d['input'] == arg and 'MP4' in d['facts']" "$CLIP")"; then echo "ok - the dropped file is the Add Task input, with its facts"; else
  fail "the dropped file is the Add Task input (shown: $shown)"
  echo "--- drag source"; cat "$WORK/source.log"; echo "--- window"; grep -v DiscordRPC "$WORK/app.log"
fi

echo "gui drop: $(( 3 - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
