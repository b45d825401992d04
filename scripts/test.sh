#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the normal build, a brief
# run of every fuzz target, the sanitizer build, then the Windows build and
# its suite under Wine with the comparison of the Windows and Linux outputs.
# Installs the Debian packages the build needs when they are missing.
# Prints the time of each step.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi

# ModelReport's viewer (npm, pinned) and the browser of its test (Debian's chromium).
bash scripts/web-setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
gen=()
command -v ninja >/dev/null 2>&1 && [ ! -f build/Makefile ] && gen=(-G Ninja)
step() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  echo "== $name: $((SECONDS - start)) s"
}
linux() {
  cmake -S . -B build "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$jobs"
  ctest --test-dir build --output-on-failure -j "$jobs"
}
step "Linux suite" linux
# Every fuzz target briefly (seconds each, bounded), then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer.
step "fuzzing" bash scripts/fuzz.sh "${QV_FUZZ_SECONDS:-5}"
step "sanitizers" bash scripts/sanitize.sh
step "Windows suite under Wine" bash scripts/windows-test.sh
