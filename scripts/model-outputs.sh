#!/usr/bin/env bash
# Runs Orvane, then Telmark, on every model of tests/data/models and examples/
# and collects their output files, one directory per model:
#   scripts/model-outputs.sh ORVANE TELMARK OUTDIR [LAUNCHER...]
# LAUNCHER (for example wine) starts the programs; the drive root handed to
# them is then given in Windows form (Z:\...). Each model runs in a fresh
# temporary drive root; no viewer is on PATH, so a failure only leaves its
# Errors.txt. The collected files are Symmetry.txt, Cmatrix.txt,
# InfTable.txt, Tp.txt, Ts.txt, Errors.txt, Species.txt and the console output of each
# program (stdout.<program>, exit.<program>).
set -uo pipefail
[ $# -ge 3 ] || { echo "usage: $0 ORVANE TELMARK OUTDIR [LAUNCHER...]" >&2; exit 2; }
orvane=$1 telmark=$2 out=$3
shift 3
launcher=("$@")
# Resolved now: the programs run with a PATH of an empty directory.
[ ${#launcher[@]} -gt 0 ] && launcher[0]=$(command -v "${launcher[0]}")
repo=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"

windows_path() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\\\')"; }

for dir in "$repo"/tests/data/models/*/ "$repo"/examples/*/; do
  [ -f "$dir/InfTable.txt" ] || continue
  name=$(basename "$(dirname "$dir")")-$(basename "$dir")
  root=$(mktemp -d)
  mkdir -p "$root/Quenvaldrix/Config" "$root/Models/M" "$root/empty"
  cp "$dir"/*.txt "$root/Models/M/"
  printf "'C:\\\\Models\\\\'\r\n" >"$root/Quenvaldrix/Config/Molecules.ini"
  printf "'M'\r\n" >"$root/Quenvaldrix/Config/ToCalculate.ini"
  drive=$root
  [ ${#launcher[@]} -gt 0 ] && drive=$(windows_path "$root")
  mkdir -p "$out/$name"
  for program in "$orvane" "$telmark"; do
    tag=$(basename "$program" .exe)
    (cd "$root" && QUENVALDRIX_DRIVE="$drive" PATH="$root/empty" "${launcher[@]}" "$program" \
        >"$out/$name/stdout.$tag" 2>/dev/null </dev/null)
    echo $? >"$out/$name/exit.$tag"
  done
  for f in Symmetry.txt Cmatrix.txt InfTable.txt Tp.txt Ts.txt Errors.txt Species.txt; do
    [ -f "$root/Models/M/$f" ] && cp "$root/Models/M/$f" "$out/$name/$f"
  done
  rm -rf "$root"
done
