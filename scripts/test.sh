#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the C++ unit tests (ctest, in build-test/), on a private headless desktop
#      so that the tests of the X11 and secret-service layers have the real thing;
#   2. the page's own tests (npm test in web/), when there are any;
#   3. the end-to-end tests (tests/e2e/), which drive the test build of the
#      program through WebKitWebDriver, each test file on a desktop of its own.
# Fails when any step fails. Works without a terminal (CI).
# Logs of each step: build-test/test-logs/.
#
# Environment: KESTRIO_TEST_JOBS  parallel unit tests (default: number of cores)
#              KESTRIO_E2E_JOBS   end-to-end test files run at once (default 2, 1 on a
#                                 machine with fewer than 4 cores: each file runs a whole
#                                 desktop, and the timed checks of the page suffer under load)
#              KESTRIO_TEST_BUDGET seconds the whole run may take (default 5400, CI's limit):
#                                 the end-to-end step gets what is left of it, less a
#                                 minute for the summary, and fails when it runs out
set -uo pipefail
start_time=$SECONDS
budget="${KESTRIO_TEST_BUDGET:-5400}"

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
jobs="${KESTRIO_TEST_JOBS:-$(nproc)}"
half=$(( $(nproc) / 2 ))
e2e_jobs="${KESTRIO_E2E_JOBS:-$(( half < 2 ? 1 : 2 ))}"

steps=()
passed=0 failed=0 skipped=0 any_failed=0

finish() {
  echo
  echo "==== test summary ===="
  local s
  for s in "${steps[@]}"; do echo "  $s"; done
  if [ "$any_failed" -eq 0 ]; then echo "all steps passed"; else echo "SOME STEPS FAILED"; fi
  echo "summary: $passed passed, $failed failed, $skipped skipped"
  exit "$any_failed"
}

record() {  # record STEP STATUS
  steps+=("$(printf '%-6s %s' "$1" "$2")")
  case "$2" in ok*|skipped*) ;; *) any_failed=1 ;; esac
}

count() {  # count LOGFILE REGEX: the number the first match of REGEX captures, or 0
  local n
  n="$(sed -nE "s/$2/\\1/p" "$1" | tail -n 1)"
  echo "${n:-0}"
}

# --- set-up and build --------------------------------------------------------------------------
if ! "$ROOT/scripts/setup.sh"; then
  record setup "FAILED"
  finish
fi
record setup "ok"
logs="$ROOT/build-test/test-logs"
rm -rf "$logs"
mkdir -p "$logs"

# --- 1. unit tests ------------------------------------------------------------------------------
echo "==== unit tests (ctest) ===="
timeout --kill-after=30 1800 "$ROOT/scripts/headless.sh" -- \
  ctest --test-dir "$ROOT/build-test" --output-on-failure --no-tests=error -j "$jobs" --timeout 300 \
  </dev/null 2>&1 | tee "$logs/unit.log"
code=${PIPESTATUS[0]}
# ctest: "100% tests passed, 0 tests failed out of 42"; skipped ones are listed as "(Skipped)".
total=$(count "$logs/unit.log" '^.*tests? failed out of ([0-9]+).*$')
nfail=$(count "$logs/unit.log" '^.*tests passed, ([0-9]+) tests? failed out of.*$')
nskip=$(grep -c '(Skipped)$' "$logs/unit.log" || true)
passed=$((passed + total - nfail - nskip)); failed=$((failed + nfail)); skipped=$((skipped + nskip))
if [ "$code" -eq 0 ]; then record unit "ok ($((total - nfail - nskip)) passed, $nskip skipped)"; else record unit "FAILED ($nfail of $total failed, exit $code)"; fi

# node's test runner ends with "ℹ pass N", "ℹ fail N" and "ℹ skipped N" lines
# ("# pass N"... with its tap reporter).
node_counts() {  # node_counts LOGFILE STEP EXITCODE
  local p f s
  # A test cancelled because its set-up failed counts as failed.
  p=$(count "$1" '^[^ ]+ pass ([0-9]+)$'); s=$(count "$1" '^[^ ]+ skipped ([0-9]+)$')
  f=$(( $(count "$1" '^[^ ]+ fail ([0-9]+)$') + $(count "$1" '^[^ ]+ cancelled ([0-9]+)$') ))
  passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + s))
  if [ "$3" -eq 0 ]; then record "$2" "ok ($p passed, $s skipped)"; else record "$2" "FAILED ($f failed, exit $3)"; fi
}

has_js_tests() {  # has_js_tests DIR NAME-PATTERN
  [ -d "$1" ] && [ -n "$(find "$1" -path '*/node_modules' -prune -o -type f -name "$2" -print -quit)" ]
}

# --- 2. the page's tests ------------------------------------------------------------------------
echo "==== page tests (web/) ===="
if has_js_tests "$ROOT/web/test" '*.*js' && grep -q '"test"' "$ROOT/web/package.json"; then
  (cd "$ROOT/web" && NODE_OPTIONS="${NODE_OPTIONS:+$NODE_OPTIONS }--test-reporter=spec" timeout --kill-after=30 900 npm test --silent) </dev/null 2>&1 | tee "$logs/page.log"
  node_counts "$logs/page.log" page "${PIPESTATUS[0]}"
else
  echo "no page tests yet"
  record page "skipped (no tests in web/test)"
fi

# --- 3. end-to-end tests ------------------------------------------------------------------------
echo "==== end-to-end tests (tests/e2e/) ===="
if has_js_tests "$ROOT/tests/e2e" '*.test.js'; then
  # The suite grows, and a machine with few cores runs its files one at a time:
  # the step may use what the run's budget leaves (at least a minute).
  e2e_limit=$(( budget - (SECONDS - start_time) - 60 ))
  [ "$e2e_limit" -lt 60 ] && e2e_limit=60
  echo "(limit of this step: ${e2e_limit} s, ${e2e_jobs} file(s) at once)"
  (cd "$ROOT/tests/e2e" && KESTRIO_BUILD_DIR="$ROOT/build-test" timeout --kill-after=30 "$e2e_limit" \
    node --test --test-reporter=spec --test-concurrency="$e2e_jobs" ./*.test.js) </dev/null 2>&1 | tee "$logs/e2e.log"
  code=${PIPESTATUS[0]}
  if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
    echo "end-to-end tests stopped at the step's limit of ${e2e_limit} s" | tee -a "$logs/e2e.log"
  fi
  node_counts "$logs/e2e.log" e2e "$code"
else
  echo "no end-to-end tests"
  record e2e "skipped (no tests in tests/e2e)"
fi

finish
