#!/usr/bin/env bash
# Installs what is missing, builds, and runs kestrio.
# With a display (DISPLAY set) kestrio runs on it. Without one it runs on a
# private Xvfb screen (1280x800) with openbox, a D-Bus session and a keyring;
# a few seconds after the start a screenshot of the screen is saved.
#
# Usage: scripts/run.sh [--time-limit SEC] [--screenshot FILE] [--screenshot-after SEC]
#   --time-limit SEC        stop kestrio after SEC seconds (default: run until it ends)
#   --screenshot FILE       where the headless screenshot goes
#                           (default: build/kestrio-screenshot.png)
#   --screenshot-after SEC  when it is taken (default 5)
# Without a display, HOME and the XDG folders of the run live in build/headless-home,
# so the examination lock and the page's storage survive from one run to the next.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
time_limit=0
screenshot="$ROOT/build/kestrio-screenshot.png"
screenshot_after=5
while [ $# -gt 0 ]; do
  case "$1" in
    --time-limit) time_limit="${2:?}"; shift 2 ;;
    --screenshot) screenshot="${2:?}"; shift 2 ;;
    --screenshot-after) screenshot_after="${2:?}"; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "run: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$time_limit$screenshot_after" in *[!0-9]*) echo "run: times are whole seconds" >&2; exit 2 ;; esac

"$ROOT/scripts/setup.sh" --tree build

program="$ROOT/build/kestrio"
if [ -n "${DISPLAY:-}" ]; then
  echo "[run] starting kestrio on $DISPLAY"
  if [ "$time_limit" -gt 0 ]; then
    set +e
    timeout "$time_limit" "$program"
    code=$?
    set -e
    [ "$code" -ne 124 ] || { echo "[run] time limit of ${time_limit}s reached"; code=0; }
    exit "$code"
  fi
  exec "$program"
fi

echo "[run] no display: starting kestrio on a private Xvfb screen"
exec "$ROOT/scripts/headless.sh" --home "$ROOT/build/headless-home" \
  --screenshot "$screenshot" --screenshot-after "$screenshot_after" \
  --time-limit "$time_limit" -- "$program"
