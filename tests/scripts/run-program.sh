#!/usr/bin/env bash
# ctest starts every suite of a test program through here:
#   run-program.sh fast|slow PROGRAM ARGS...
# The quick set draws offscreen. A slow suite gets an X display, a sound
# server, a D-Bus session (with a keyring where it needs one) and XDG folders of its own, so slow
# suites run side by side without sharing a pointer, a keyboard focus or a
# default sink; they are stopped by PID when the suite ends. KIVO_GTEST_FILTER, when set, narrows the entry's cases
# to those it also picks (e.g. -R EditorSession with KIVO_GTEST_FILTER='*Autosave*').
set -uo pipefail
# KIVO_CPU_LOG=FILE appends "user system wall program filter" for each entry,
# the services it started included, to rank the suite's entries by CPU.
if [ -n "${KIVO_CPU_LOG:-}" ] && [ -z "${KIVO_CPU_TIMED:-}" ]; then
  exec env KIVO_CPU_TIMED=1 /usr/bin/time -a -o "$KIVO_CPU_LOG" -f "%U %S %e ${2##*/} ${3:-}" bash "$0" "$@"
fi
kind=$1
shift

# The cases of PROGRAM that FILTER picks, one "Suite.Case" a line.
listed_cases() {
  QT_QPA_PLATFORM=offscreen "$1" --gtest_list_tests --gtest_filter="$2" |
    awk '/^[^ ]/ { suite = $1 } /^  [^ ]/ { print suite $1 }' | sort
}

# A skipped case fails (tests/doubles/TestMain.cpp) unless the developer lets
# cases skip.
[ "${KIVO_ALLOW_SKIP:-0}" = 1 ] || export KIVO_SKIP_FAILS=1

args=()
for arg in "$@"; do
  if [ -n "${KIVO_GTEST_FILTER:-}" ] && [[ $arg == --gtest_filter=* ]]; then
    # Only the cases both filters pick: an entry that is a part of a suite
    # still runs only its own share.
    picked=$(comm -12 <(listed_cases "$1" "${arg#--gtest_filter=}") <(listed_cases "$1" "$KIVO_GTEST_FILTER") | paste -sd:)
    # An entry that runs no case would pass: it fails, naming the filter.
    if [ -z "$picked" ]; then
      echo "KIVO_GTEST_FILTER='$KIVO_GTEST_FILTER' picks none of this entry's cases (${arg#--gtest_filter=});" \
        "pick the entries that hold its cases with KIVO_CTEST_ARGS=\"-R ...\"" >&2
      exit 1
    fi
    arg=--gtest_filter=$picked
  fi
  args+=("$arg")
done

if [ "$kind" != slow ]; then
  export QT_QPA_PLATFORM=offscreen
  exec "${args[@]}"
fi

# A D-Bus session of its own: the suite's sound server registers a name on
# it that the runner's (or another suite's) server already holds on a shared
# one, and the keyring the suite writes is its own too.
if [ "${KIVO_SUITE_SESSION:-}" != "$PPID" ]; then
  exec env KIVO_SUITE_SESSION=$$ dbus-run-session -- bash "$0" "$kind" "${args[@]}"
fi
unset KIVO_SUITE_SESSION
source "$(dirname "$0")/services.sh"
# No OpenGL on the display unless the entry asks for it (KIVO_SUITE_GL=1,
# given to the suites that draw with it).
[ "${KIVO_SUITE_GL:-0}" = 1 ] || export KIVO_DISPLAY_GLX=0
kivo_private_folders kivo-slow
program=
# The program goes first, while its display and sound server still answer.
stop() {
  if [ -n "$program" ] && kivo_owns "$program"; then
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null
  fi
  kivo_stop_services
  rm -rf "$WORK"
}
trap stop EXIT
trap 'exit 143' TERM INT
# A keyring only for the programs whose suites reach the secret service (the
# whole app, its self-test groups, the account groups): starting one costs
# about as much as a display.
password=
case ${args[0]##*/} in
  test_app_slow | test_cloud_slow | test_selftest_slow) password=ci-pass ;;
esac
kivo_start_all "$password" || exit 1
unset QT_QPA_PLATFORM
"${args[@]}" &
program=$!
wait "$program"
status=$?
program=
exit $status
