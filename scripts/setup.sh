#!/usr/bin/env bash
# Prepares a Debian 12 machine for kestrio and builds it. Installs only the
# Debian packages of scripts/packages.txt that are missing, installs the npm
# packages of the page (and of the end-to-end tests) when they are missing or
# older than their lock file, then configures and builds with CMake + Ninja:
#   build/       the shipped program (no automation support)
#   build-test/  the test build (-DKESTRIO_AUTOMATION=ON), used by the tests
# Safe to run again: each step does only what is not done yet.
#
# Usage: scripts/setup.sh [--tree build|build-test|all] [--no-build]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree=all
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --tree) tree="${2:?--tree needs build, build-test or all}"; shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "setup: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$tree" in build|build-test|all) ;; *) echo "setup: --tree must be build, build-test or all" >&2; exit 2 ;; esac

say() { printf '[setup] %s\n' "$*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "setup: installing packages needs root (or sudo): $*" >&2
    exit 1
  fi
}

# --- Debian packages ---------------------------------------------------------------------
is_installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

missing=()
while read -r pkg unless_command _; do
  case "$pkg" in ''|'#'*) continue ;; esac
  if [ -n "${unless_command:-}" ] && [ "${unless_command:0:1}" != '#' ] && command -v "$unless_command" >/dev/null 2>&1; then
    continue
  fi
  is_installed "$pkg" || missing+=("$pkg")
done < "$ROOT/scripts/packages.txt"

if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${#missing[@]} missing package(s): ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
else
  say "Debian packages: all present"
fi

# Vite 7 needs Node.js 20.19+ or 22.12+.
node_ok() {
  local v major minor
  v="$(node --version 2>/dev/null)" || return 1
  v="${v#v}"; major="${v%%.*}"; v="${v#*.}"; minor="${v%%.*}"
  [ "$major" -gt 22 ] || { [ "$major" -eq 22 ] && [ "$minor" -ge 12 ]; } ||
    { [ "$major" -eq 20 ] && [ "$minor" -ge 19 ]; }
}
if ! node_ok; then
  echo "setup: Node.js $(node --version 2>/dev/null || echo '(none)') is too old for the page build;" \
       "it needs 20.19+ or 22.12+ (Debian 12's own nodejs is 18)." >&2
  exit 1
fi

# --- npm packages --------------------------------------------------------------------------
# npm writes node_modules/.package-lock.json on every install; a lock file newer
# than it means the installed packages are out of date.
npm_install() {
  local dir="$1"
  [ -f "$dir/package-lock.json" ] || return 0
  if [ -f "$dir/node_modules/.package-lock.json" ] && ! [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    say "npm packages in ${dir#"$ROOT"/}: up to date"
    return 0
  fi
  say "npm ci in ${dir#"$ROOT"/}"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error </dev/null)
}
npm_install "$ROOT/web"
npm_install "$ROOT/tests/e2e"

[ "$build" -eq 1 ] || exit 0

# --- build ---------------------------------------------------------------------------------
configure_and_build() {
  local dir="$1" automation="$2"; shift 2
  if ! [ -f "$ROOT/$dir/build.ninja" ] || ! grep -q "^KESTRIO_AUTOMATION:BOOL=$automation\$" "$ROOT/$dir/CMakeCache.txt" 2>/dev/null; then
    say "configuring $dir (KESTRIO_AUTOMATION=$automation)"
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DKESTRIO_AUTOMATION="$automation" >/dev/null
  fi
  say "building $dir${*:+ ($*)}"
  # Ninja re-runs CMake itself when a source folder changed.
  ninja -C "$ROOT/$dir" "$@"
}

if [ "$tree" = build ] || [ "$tree" = all ]; then
  configure_and_build build OFF kestrio
fi
if [ "$tree" = build-test ] || [ "$tree" = all ]; then
  configure_and_build build-test ON
fi
say "done"
