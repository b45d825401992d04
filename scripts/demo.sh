#!/usr/bin/env bash
# Builds both programs and runs them on every example model listed in
# examples/README.md (the model directories are those of the test data,
# tests/data/models/<name>): each model is copied into a temporary drive root
# without its expected.json, configured, analysed by Orvane and then handled
# by Telmark; the main results are shown.
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq "${need[@]}" || exit 1
fi

gen=()
command -v ninja >/dev/null 2>&1 && [ ! -f build-demo/Makefile ] && gen=(-G Ninja)
cmake -S . -B build-demo "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF >/dev/null || exit 1
if ! cmake --build build-demo -j "$(nproc 2>/dev/null || echo 2)" --target Orvane Telmark >build-demo/build.log 2>&1; then
  tail -n 30 build-demo/build.log
  echo "Build failed (see build-demo/build.log)."
  exit 1
fi
orvane="$repo/build-demo/Orvane"
telmark="$repo/build-demo/Telmark"

models=()
# The list items of examples/README.md: "- `NAME`: description".
while IFS= read -r model; do
  [ -f "tests/data/models/$model/InfTable.txt" ] && models+=("$model")
done < <(sed -n 's/^- `\([^`]*\)`:.*/\1/p' examples/README.md)
if [ ${#models[@]} -eq 0 ]; then
  echo "Built $orvane and $telmark; no example models listed in examples/README.md."
  exit 0
fi
echo "Example models: ${models[*]}"

status=0
for model in "${models[@]}"; do
  root=$(mktemp -d)
  mkdir -p "$root/Quenvaldrix/Config" "$root/Models" "$root/bin"
  cp -r "tests/data/models/$model" "$root/Models/$model"
  rm -f "$root/Models/$model/expected.json"
  printf "'C:\\\\Models\\\\'\r\n" >"$root/Quenvaldrix/Config/Molecules.ini"
  printf "'%s'\r\n" "$model" >"$root/Quenvaldrix/Config/ToCalculate.ini"
  # The viewer started on a failure: here it prints the file it is given.
  printf '#!/bin/sh\necho "--- $(pwd)/$1:"\ncat "$1"\n' >"$root/bin/Notepad.exe"
  chmod +x "$root/bin/Notepad.exe"
  dir="$root/Models/$model"

  echo
  echo "=== $model"
  for program in "$orvane" "$telmark"; do
    (cd "$root" && QUENVALDRIX_DRIVE="$root" PATH="$root/bin:$PATH" "$program")
    code=$?
    echo "$(basename "$program") exit status: $code"
    [ $code -eq 0 ] || { status=1; break; }
  done
  if [ -f "$dir/Symmetry.txt" ]; then
    grep -E 'Symmetry group' "$dir/Symmetry.txt" | tr -d '\r'
    grep -E 'Block size' "$dir/Symmetry.txt" | tr -d '\r'
  fi
  for out in Ts.txt Tp.txt; do
    if [ -f "$dir/$out" ]; then
      echo "$out (first lines):"
      head -n 6 "$dir/$out" | tr -d '\r'
    fi
  done
  rm -rf "$root"
done
exit $status
