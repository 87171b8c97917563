#!/usr/bin/env bash
# Runs the whole suite headless: starts an Xvfb display, a PulseAudio daemon
# with null sinks, and a D-Bus session with an unlocked keyring, all under a
# private folder, runs ctest, and stops what it started by PID. Each ctest
# entry is one gtest suite of a program ("test_model.Timeline"); every slow
# suite brings up a display and sound server of its own (run-program.sh).
# KIVO_TEST_LABEL=fast runs only the quick set; KIVO_CTEST_ARGS="-R Timeline"
# picks suites, and KIVO_GTEST_FILTER='Timeline.Split*' narrows their cases
# (an entry it leaves without a case fails). A skipped case fails too, and a
# service that does not start fails the entries, unless KIVO_ALLOW_SKIP=1.
set -uo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "$ROOT" && cd "$BUILD" && pwd)

if [ -z "${KIVO_IN_SESSION:-}" ]; then
  # Re-enter inside a private D-Bus session (the keyring lives on it).
  export KIVO_IN_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi

source "$ROOT/tests/scripts/services.sh"
kivo_private_folders kivo-suite
trap 'kivo_stop_services; rm -rf "$WORK"' EXIT

kivo_start_all ci-pass || exit 1

# A sanitized build (make test SANITIZE=1) stops at its first finding, with
# the stack. Memory still unreachable when a program ends fails it too, less
# what the libraries keep by design (lsan.supp says what and why).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A build with ThreadSanitizer (make test SANITIZE=thread) reports every race
# it sees and then fails the program (exit code 66) as it ends; a deadlock
# report shows both stacks. The libraries below (Qt, FFmpeg, PulseAudio) are
# not built with it: it sees none of their own reads and writes, nor their
# locks, so the copies and frees they make (through the calls it intercepts)
# are left out too, instead of being reported against each other.
# tsan.supp holds what remains wholly inside a library, each with its reason;
# where a hand-off of ours passes through one, platform/ThreadHandOff.h tells it.
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$ROOT/tests/scripts/tsan.supp}

# --- Tests ---------------------------------------------------------------------
cd "$BUILD"
# A run that selects no entry fails instead of passing.
ARGS=(--output-on-failure --no-tests=error -j "${KIVO_TEST_JOBS:-$(nproc)}")
[ -n "${KIVO_TEST_LABEL:-}" ] && ARGS+=(-L "$KIVO_TEST_LABEL")
# Extra ctest arguments, e.g. KIVO_CTEST_ARGS="-R Capture --repeat until-fail:5".
# Split as the shell would (quotes group, nothing is run): -R 'A|B' works.
[ -n "${KIVO_CTEST_ARGS:-}" ] && mapfile -t extra < <(xargs printf '%s\n' <<<"$KIVO_CTEST_ARGS") && ARGS+=("${extra[@]}")
ctest "${ARGS[@]}"
status=$?
exit $status
