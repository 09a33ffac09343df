#!/usr/bin/env bash
# GUI smoke test: starts the real window under a virtual display, waits for the page's
# self-check (a command answered at document start, command round trip, unknown command, one event through the back end, inline script
# refused by the policy, the sign-in gate of a fresh profile, the page painted once its scripts
# have run), takes a screenshot and
# checks it is not blank, starts a sign-in and sizes the window to 1440x900 and 1280x720, where the
# sign-in's Cancel button must show its whole label, then closes the window through the exit path,
# and sees each other termination signal take that path too.
set -euo pipefail
BIN="$(realpath "${1:?usage: smoke.sh path/to/tavro}")"
WORK="$(mktemp -d)"
trap 'kill "${APP_PID:-}" "${XVFB_PID:-}" 2>/dev/null || true; rm -rf "$WORK"' EXIT

DISPLAY_NUM=$(( 90 + RANDOM % 100 ))
Xvfb ":$DISPLAY_NUM" -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] && break; sleep 0.1; done
export DISPLAY=":$DISPLAY_NUM"

# The profile's web browser only notes the addresses it is given (the sign-in opens one).
mkdir -p "$WORK/home/.config" "$WORK/home/data/applications"
cat >"$WORK/browser" <<SH
#!/bin/sh
echo "\$1" >>"$WORK/opened"
SH
chmod +x "$WORK/browser"
cat >"$WORK/home/data/applications/noting-browser.desktop" <<INI
[Desktop Entry]
Type=Application
Name=Browser
Exec=$WORK/browser %u
MimeType=x-scheme-handler/https;x-scheme-handler/http;
INI
cat >"$WORK/home/.config/mimeapps.list" <<INI
[Default Applications]
x-scheme-handler/https=noting-browser.desktop
x-scheme-handler/http=noting-browser.desktop
INI

HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" TAVRO_SMOKE_TEST=1 "$BIN" >"$WORK/app.log" 2>&1 &
APP_PID=$!

result=""
for _ in $(seq 1 300); do
  result="$(grep -o 'TAVRO_SMOKE_RESULT .*' "$WORK/app.log" | head -n 1 || true)"
  [ -n "$result" ] && break
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$result" ]; then
  echo "FAIL: the window produced no self-check result"; cat "$WORK/app.log"; exit 1
fi
json="${result#TAVRO_SMOKE_RESULT }"
echo "self-check: $json"

failures=0
check() { if python3 -c "import json,sys; d=json.loads(sys.argv[1]); sys.exit(0 if ($2) else 1)" "$json"; then echo "ok - $1"; else echo "not ok - $1"; failures=$((failures+1)); fi; }
check "command round trip" "d.get('packaged') is True"
if grep -q 'TAVRO_SMOKE_IPC_READY' "$WORK/app.log"; then echo "ok - command answered at document start"; else
  echo "not ok - command answered at document start"; grep 'TAVRO_SMOKE_IPC' "$WORK/app.log" || true; failures=$((failures+1)); fi
check "unknown command rejected" "d.get('unknown') == 'Command no_such_command not found'"
check "event through the back end" "d.get('event') == 'pong'"
check "inline script refused by the policy" "d.get('inlineBlocked') is True"
check "a fresh profile is held at the sign-in gate" "d.get('gate') == 'sign-in'"
# The window's pixels when the page's scripts end are all one colour; the page shows afterwards,
# and the view is never hidden on the way (a hidden view throttles the page's frames).
if grep -q 'TAVRO_SMOKE_UNSEEN_DURING_SCRIPTS yes' "$WORK/app.log" && python3 -c "import json,sys; sys.exit(0 if json.loads(sys.argv[1]).get('paintedAfterScripts') is True else 1)" "$json"; then
  echo "ok - the page is painted once its scripts have run, not before"
else
  echo "not ok - the page is painted once its scripts have run, not before"; grep 'TAVRO_SMOKE_UNSEEN' "$WORK/app.log" || true; failures=$((failures+1))
fi

# What a window that ignored its signal was doing: pending signals and each thread's state and wait.
describe_stuck() {
  echo "# still running 15 s after the signal:"
  grep -E '^(SigPnd|ShdPnd|SigBlk|SigIgn)' "/proc/$1/status" | sed 's/^/#   /'
  for t in /proc/"$1"/task/*; do
    echo "#   $(cat "$t/comm" 2>/dev/null) state=$(awk '{print $3}' "$t/stat" 2>/dev/null) wchan=$(cat "$t/wchan" 2>/dev/null) $(grep SigBlk "$t/status" 2>/dev/null)"
  done
}

# A sign-in under way at two common window sizes: the Cancel button beside its note shows its
# whole label (the page reports the window's size, the label and what cuts it, if anything).
WINDOW=""
for _ in $(seq 1 50); do WINDOW="$(xdotool search --onlyvisible --name '^tavro$' 2>/dev/null | head -n 1 || true)"; [ -n "$WINDOW" ] && break; sleep 0.1; done
for size in 1440x900 1280x720; do
  [ -n "$WINDOW" ] && xdotool windowsize "$WINDOW" "${size%x*}" "${size#*x}"
  if shown="$(/usr/bin/python3 - "$WORK/app.log" "$size" <<'PY'
import json, sys, time
log, size = sys.argv[1], sys.argv[2]
deadline, shown = time.monotonic() + 30, None
while time.monotonic() < deadline:
    with open(log, errors="replace") as f:
        reports = [line.split("TAVRO_SMOKE_SIGN_IN_CANCEL ", 1)[1].strip() for line in f if "TAVRO_SMOKE_SIGN_IN_CANCEL " in line]
    if reports:
        shown = reports[-1]
        d = json.loads(shown)
        if d["size"] == size and d["label"]:
            break
    time.sleep(0.1)
print(shown)
d = json.loads(shown) if shown else {}
sys.exit(0 if d.get("size") == size and d.get("label") == "Cancel" and d.get("cut") == [] else 1)
PY
)"; then
    echo "ok - the sign-in's Cancel button shows its whole label at $size"
  else
    echo "not ok - the sign-in's Cancel button shows its whole label at $size (shown: $shown)"; failures=$((failures+1))
  fi
done

SHOT="${TAVRO_SMOKE_SCREENSHOT:-$WORK/screenshot.png}"
import -window root "$SHOT"
deviation="$(convert "$SHOT" -format '%[fx:standard_deviation]' info:)"
if python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0.02 else 1)" "$deviation"; then
  echo "ok - screenshot is not blank (deviation $deviation)"
else
  echo "not ok - screenshot is blank (deviation $deviation)"; failures=$((failures+1))
fi

kill -TERM "$APP_PID"
# The window has 15 s to close; one still open then is killed and the check fails.
for _ in $(seq 1 150); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$APP_PID" 2>/dev/null; then
  describe_stuck "$APP_PID"
  kill -KILL "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  echo "not ok - window still open 15 s after SIGTERM (killed)"; failures=$((failures+1))
elif wait "$APP_PID"; then echo "ok - window closed through the exit path"; else echo "not ok - exit status $?"; failures=$((failures+1)); fi
APP_PID=""
grep -q "Exit requested" "$WORK/app.log" || { echo "not ok - exit path did not run"; failures=$((failures+1)); }

# The other termination signals take the same exit path.
for sig in INT HUP QUIT; do
  HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" TAVRO_SMOKE_TEST=1 "$BIN" >"$WORK/app-$sig.log" 2>&1 &
  APP_PID=$!
  for _ in $(seq 1 300); do
    grep -q 'TAVRO_SMOKE_RESULT' "$WORK/app-$sig.log" && break
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill "-$sig" "$APP_PID"
  for _ in $(seq 1 150); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$APP_PID" 2>/dev/null && describe_stuck "$APP_PID"
  kill -KILL "$APP_PID" 2>/dev/null || true
  if wait "$APP_PID" && grep -q "Exit requested" "$WORK/app-$sig.log"; then echo "ok - SIG$sig takes the exit path"; else
    echo "not ok - SIG$sig: exit status $?"; cat "$WORK/app-$sig.log"; failures=$((failures+1)); fi
  APP_PID=""
done

passed=$(( 14 - failures ))
echo "gui: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
