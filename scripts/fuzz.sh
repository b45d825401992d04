#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target (default 5); TARGET names without the fuzz_ prefix
# (default: all). New inputs go to build-fuzz/corpus/<target>/, crashes to
# build-fuzz/artifacts/. Exits non-zero when a target reports a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-5}
shift || true

links_fuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local dir
  dir=$(mktemp -d)
  printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' >"$dir/t.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1
  local ok=$?
  rm -rf "$dir"
  return $ok
}
if ! links_fuzzer; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq clang libclang-rt-14-dev
fi

gen=()
command -v ninja >/dev/null 2>&1 && [ ! -f build-fuzz/Makefile ] && gen=(-G Ninja)
cmake -S fuzz -B build-fuzz "${gen[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in fuzz/fuzz_*.cpp; do
    n=$(basename "$f" .cpp)
    targets+=("${n#fuzz_}")
  done
fi

mkdir -p build-fuzz/artifacts
status=0
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus"
  echo "== fuzz_$t: ${seconds}s"
  if ! build-fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$PWD/build-fuzz/artifacts/$t-" \
      "$corpus" "fuzz/corpus/$t" >"build-fuzz/fuzz_$t.log" 2>&1; then
    echo "fuzz_$t: FINDING (see build-fuzz/fuzz_$t.log and build-fuzz/artifacts/)"
    grep -E 'ERROR|SUMMARY|fuzz check failed|deadly signal|Test unit written' "build-fuzz/fuzz_$t.log" | head -20 || true
    status=1
  else
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done' "build-fuzz/fuzz_$t.log" || true
  fi
done
exit $status
