#!/usr/bin/env bash
# Builds the programs and runs them on every example model listed in
# examples/README.md (the model directories are those of the test data,
# tests/data/models/<name>): each model is copied into a temporary drive root
# without its expected.json, configured, analysed by Orvane and then handled
# by Telmark; the main results are shown. Then one molecule goes from its XYZ
# file to Ts.txt: MakeModel, Orvane, Telmark, and its web page: ModelReport
# writes build-demo/propyne-report.html.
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
bash scripts/web-setup.sh --no-browser || exit 1  # ModelReport's viewer

gen=()
command -v ninja >/dev/null 2>&1 && [ ! -f build-demo/Makefile ] && gen=(-G Ninja)
cmake -S . -B build-demo "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF >/dev/null || exit 1
if ! cmake --build build-demo -j "$(nproc 2>/dev/null || echo 2)" --target Orvane Telmark MakeModel ModelReport >build-demo/build.log 2>&1; then
  tail -n 30 build-demo/build.log
  echo "Build failed (see build-demo/build.log)."
  exit 1
fi
orvane="$repo/build-demo/Orvane"
telmark="$repo/build-demo/Telmark"
makemodel="$repo/build-demo/MakeModel"

models=()
# The list items of examples/README.md: "- `NAME`: description".
while IFS= read -r model; do
  [ -f "tests/data/models/$model/InfTable.txt" ] && models+=("$model")
done < <(sed -n 's/^- `\([^`]*\)`:.*/\1/p' examples/README.md)
echo "Example models: ${models[*]:-none}"

# The drive root of one run: configuration for Models/<model> and a viewer
# that prints the file it is given.
make_root() {
  root=$(mktemp -d)
  mkdir -p "$root/Quenvaldrix/Config" "$root/Models" "$root/bin"
  printf "'C:\\\\Models\\\\'\r\n" >"$root/Quenvaldrix/Config/Molecules.ini"
  printf "'%s'\r\n" "$model" >"$root/Quenvaldrix/Config/ToCalculate.ini"
  # The viewer started on a failure: here it prints the file it is given.
  printf '#!/bin/sh\necho "--- $(pwd)/$1:"\ncat "$1"\n' >"$root/bin/Notepad.exe"
  chmod +x "$root/bin/Notepad.exe"
  dir="$root/Models/$model"
}

# Orvane and Telmark on the model of the current root; the main results.
run_model() {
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
}

status=0
for model in "${models[@]}"; do
  make_root
  cp -r "tests/data/models/$model" "$dir"
  rm -f "$dir/expected.json"
  echo
  echo "=== $model"
  run_model
  rm -rf "$root"
done

model=propyne
make_root
echo
echo "=== $model: from tests/data/xyz/$model.xyz to Ts.txt"
"$makemodel" "tests/data/xyz/$model.xyz" "$dir" || status=1
run_model
echo "ModelReport: the page of $model"
"$repo/build-demo/ModelReport" "$dir" --out "$repo/build-demo/$model-report.html" || status=1
rm -rf "$root"
exit $status
