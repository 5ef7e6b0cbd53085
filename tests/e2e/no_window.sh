#!/usr/bin/env bash
# A run whose main window cannot be made ends at once with the run's code instead of waiting for
# ever with no window: the program started with no X display to reach (as a non-interactive
# desktop refuses windows). Wine takes a process's display from its Unix environment, so the
# program is started from here. Usage: no_window.sh PROGRAM_EXE
set -uo pipefail
program=$1
[ -n "${WINEPREFIX:-}" ] && [ -n "${QOR_WINE64:-}" ] || { echo "run under the test command"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qor-no-window.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/QORMiniSetup.exe"
windows_program="Z:${work//\//\\}\\QORMiniSetup.exe"
# The end takes about a second: a run that has not ended within quick seconds failed, and one
# that waits for ever is cut off at bound.
quick=30
bound=60
failures=0
# arguments | exit code (the shell sees it modulo 256)
while IFS='|' read -r arguments code; do
  rm -rf "$work/Logs"
  start=$(date +%s)
  # shellcheck disable=SC2086
  env -u DISPLAY timeout "$bound" "$QOR_WINE64" "$windows_program" $arguments >/dev/null 2>&1
  status=$?
  took=$(( $(date +%s) - start ))
  line=$(cat "$work"/Logs/*/QORMiniSetup.log 2>/dev/null | tr -d '\r' | grep -o "\[wWinMain\] no main window: .*" | head -n 1)
  expected_line="[wWinMain] no main window: the installer ends with exit code $code"
  if [ "$status" -eq $(( code % 256 )) ] && [ "$line" = "$expected_line" ] && [ "$took" -lt "$quick" ]; then
    echo "ok   '$arguments': exit $status after ${took} s, $line"
  else
    echo "FAIL '$arguments': exit $status after ${took} s (expected $(( code % 256 ))), log: '$line'"
    cat "$work"/Logs/*/QORMiniSetup.log 2>/dev/null | tail -n 20
    failures=$((failures + 1))
  fi
done <<TABLE
/S|1603
/passive|1603
|0
TABLE
[ "$failures" -eq 0 ]
