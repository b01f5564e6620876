#!/usr/bin/env bash
# Runs one command on a private headless desktop: an Xvfb screen on a free
# display number with openbox as its window manager, a private D-Bus session
# and an unlocked gnome-keyring (the secret service). HOME and the XDG folders
# point into a folder of its own, so nothing of the machine's user is touched.
# Everything it started is stopped when the command ends; the exit code is the
# command's.
#
# Usage: scripts/headless.sh [options] -- COMMAND [ARGS...]
#   --home DIR              keep HOME and the XDG folders in DIR (kept afterwards);
#                           default: a temporary folder, removed afterwards
#   --size WxH              screen size (default 1280x800)
#   --screenshot FILE       save a screenshot of the whole screen to FILE ...
#   --screenshot-after SEC  ... this many seconds after the command started (default 5)
#   --time-limit SEC        stop the command after SEC seconds (default: none); the
#                           run then counts as successful
set -euo pipefail

home=""
size=1280x800
screenshot=""
screenshot_after=5
time_limit=0
while [ $# -gt 0 ]; do
  case "$1" in
    --home) home="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --screenshot) screenshot="$2"; shift 2 ;;
    --screenshot-after) screenshot_after="$2"; shift 2 ;;
    --time-limit) time_limit="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "headless: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "headless: no command given" >&2; exit 2; }
case "$time_limit$screenshot_after" in *[!0-9]*) echo "headless: times are whole seconds" >&2; exit 2 ;; esac

work="$(mktemp -d "${TMPDIR:-/tmp}/kestrio-desktop-XXXXXX")"
if [ -z "$home" ]; then
  home="$work/home"
  remove_home=1
else
  mkdir -p "$home"
  home="$(cd "$home" && pwd)"
  remove_home=0
fi

pids=()
cleanup() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[$i]}"
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
  [ "$remove_home" -eq 0 ] || rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

wait_for() {  # wait_for SECONDS COMMAND...: polls until COMMAND succeeds
  local limit=$(( $1 * 10 )); shift
  for ((n = 0; n < limit; n++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# --- X server ---------------------------------------------------------------------------------
# -displayfd lets Xvfb pick a free display number and tells it once it accepts clients.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
display_ready() { [ -s "$work/display" ]; }
wait_for 20 display_ready || { echo "headless: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -dc 0-9 <"$work/display")"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE XAUTHORITY

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for 20 wm_ready || { echo "headless: openbox did not start" >&2; cat "$work/openbox.log" >&2; exit 1; }

# --- user folders, D-Bus session and secret service ------------------------------------------
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$home/Downloads" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
[ -f "$XDG_CONFIG_HOME/user-dirs.dirs" ] || printf 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"

bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
pids+=("$(sed -n 2p <<<"$bus")")
unset DBUS_SESSION_BUS_PID

# A keyring of this desktop only; its password guards nothing outside it.
(printf 'kestrio-desktop' | exec gnome-keyring-daemon --foreground --unlock --components=secrets) >"$work/keyring.log" 2>&1 &
pids+=($!)
secrets_ready() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'
}
wait_for 20 secrets_ready || { echo "headless: the secret service did not start" >&2; cat "$work/keyring.log" >&2; exit 1; }

# --- the command ------------------------------------------------------------------------------
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
echo "[headless] DISPLAY=$DISPLAY HOME=$HOME" >&2
"$@" &
cmd=$!
pids+=("$cmd")

started=$SECONDS
shot_done=0
[ -n "$screenshot" ] || shot_done=1
while kill -0 "$cmd" 2>/dev/null; do
  elapsed=$((SECONDS - started))
  if [ "$shot_done" -eq 0 ] && [ "$elapsed" -ge "$screenshot_after" ]; then
    mkdir -p "$(dirname "$screenshot")"
    if import -window root "$screenshot" 2>"$work/import.log"; then
      echo "[headless] screenshot saved to $screenshot" >&2
    else
      echo "headless: screenshot failed: $(cat "$work/import.log")" >&2
    fi
    shot_done=1
  fi
  if [ "$time_limit" -gt 0 ] && [ "$elapsed" -ge "$time_limit" ]; then
    echo "[headless] time limit of ${time_limit}s reached, stopping the command" >&2
    kill "$cmd" 2>/dev/null || true
    wait "$cmd" 2>/dev/null || true
    exit 0
  fi
  sleep 0.2
done
set +e
wait "$cmd"
code=$?
set -e
[ "$shot_done" -eq 1 ] || echo "headless: the command ended before the screenshot was due" >&2
exit "$code"
