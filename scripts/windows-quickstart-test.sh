#!/usr/bin/env bash
# Follows the Windows quick start (QUICKSTART.txt of the zip) literally in a
# fresh Wine prefix: the zip is extracted into C:\Quenvaldrix as its first step
# says, then every cmd.exe command of its steps, in their order, runs in one
# batch file (a batch file writes %%m for the %m of the command line, as the
# page says). Checks that the example model and the model made from an XYZ
# file reach Ts.txt and that the batch over C:\Models ran without waiting.
# Usage: scripts/windows-quickstart-test.sh [ZIP]   (default: builds it)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

zip=${1:-}
if [ -z "$zip" ]; then
  zip=$(bash scripts/package-windows.sh | tail -n 1)
fi
command -v unzip >/dev/null 2>&1 || { apt-get update -qq; apt-get install -y -qq --no-install-recommends unzip; }

work=$(mktemp -d)
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
stop_wine() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"; }
trap stop_wine EXIT
wineboot -i >/dev/null 2>&1 </dev/null || true
wineserver -w >/dev/null 2>&1 </dev/null || true
# A failure would open Wine's Notepad and wait: none may happen, and a window
# must never stop the test.
rm -f "$WINEPREFIX/drive_c/windows/notepad.exe" "$WINEPREFIX/drive_c/windows/system32/notepad.exe"
c="$WINEPREFIX/drive_c"

# Step 1: "Extract All..." into C:\Quenvaldrix.
mkdir -p "$c/Quenvaldrix"
unzip -q "$zip" -d "$c/Quenvaldrix"
page="$c/Quenvaldrix/QUICKSTART.txt"
[ -f "$page" ] || { echo "QUICKSTART.txt is not at the top of the zip"; exit 1; }

# The documents: plain text with CR LF, no HTML comments, and every page they
# name is in the package.
failed=0
for f in "$c/Quenvaldrix"/*.txt "$c/Quenvaldrix"/docs/*.txt; do
  if grep -q '<!--' "$f"; then echo "HTML comment in ${f#$c/}"; failed=1; fi
  if grep -q $'[^\r]$' "$f" || grep -qx '' "$f"; then echo "a line without CR LF in ${f#$c/}"; failed=1; fi
done
for name in $(cat "$page" "$c/Quenvaldrix/README.txt" | grep -o 'docs\\[a-z-]*\.txt' | sort -u); do
  [ -f "$c/Quenvaldrix/${name//\\//}" ] || { echo "$name is named but not in the package"; failed=1; }
done
[ "$failed" -eq 0 ] || exit 1

# The cmd.exe commands: the lines indented by four blanks that begin with a
# command (PowerShell forms and file contents are left out).
{
  printf '@echo off\r\n'
  tr -d '\r' <"$page" |
    sed -n 's/^    \(\(dir\|mkdir\|echo\|cd\|type\|for\) .*\|C:\\Quenvaldrix\\[A-Za-z]*\.exe.*\)$/\1/p' |
    sed 's/%m/%%m/g; s/$/\r/'
} >"$c/quickstart.bat"
echo "Commands of the quick start:"
tr -d '\r' <"$c/quickstart.bat" | sed 's/^/  /'

wine cmd /c 'C:\quickstart.bat' </dev/null >"$work/console.txt" 2>&1 || true
failed=0
for ts in Quenvaldrix/examples/CH4/Ts.txt Models/C2H4/Ts.txt Models/C2H4/Report.html; do
  if [ -s "$c/$ts" ]; then
    echo "C:\\${ts//\//\\}: written"
  else
    echo "C:\\${ts//\//\\}: missing"
    failed=1
  fi
done
for errors in "$c/Quenvaldrix/examples/CH4/Errors.txt" "$c/Models/C2H4/Errors.txt" "$c/Errors.txt"; do
  if [ -s "$errors" ]; then echo "unexpected $errors:"; cat "$errors"; failed=1; fi
done
# Telmark ends with the stop line: the example, the own model and the batch.
stops=$(grep -c 'Stop - Program terminated.' "$work/console.txt" || true)
[ "$stops" -ge 3 ] || { echo "Telmark ran $stops times, not 3 (example, own model, batch)"; failed=1; }
if [ "$failed" -ne 0 ]; then
  echo "Console:"; cat "$work/console.txt"
  exit 1
fi
echo "Quick start followed from the zip to Ts.txt of the example and of a model made from an XYZ file"
