#!/usr/bin/env bash
# Builds Orvane.exe, Telmark.exe and the test suite for Windows with Debian's
# mingw-w64 cross compiler in build-windows/, runs the suite under Wine, and
# compares every output of the Windows programs with the Linux ones (built in
# build/ when missing) on every model of tests/data/models and examples/.
# Installs the cross compiler, Wine and the GoogleTest sources when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null 2>&1 || need+=(wine)
command -v zip >/dev/null 2>&1 || need+=(zip)
command -v unzip >/dev/null 2>&1 || need+=(unzip)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2
bash scripts/web-setup.sh --no-browser  # the viewer ModelReport.exe embeds

# Wine: a prefix of our own inside the build folder, no debug output, and one
# wineserver for the whole run, stopped on every way out (a wineserver left
# running keeps the caller's output open).
export WINEPREFIX="$repo/build-windows/wineprefix"
export WINEDEBUG=-all
mkdir -p build-windows
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
trap 'exit 130' INT TERM
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 </dev/null || true
  wineserver -w >/dev/null 2>&1 </dev/null || true
fi
# Wine's own notepad.exe would open on every failure test.
rm -f "$WINEPREFIX/drive_c/windows/notepad.exe" "$WINEPREFIX/drive_c/windows/system32/notepad.exe"
wineserver -p >/dev/null 2>&1 </dev/null
# One detached program first: the first start in a fresh prefix is slow and
# could otherwise hang a test discovery.
(wine cmd /c exit >/dev/null 2>&1 </dev/null &)
wine cmd /c exit >/dev/null 2>&1 </dev/null || true

gen=()
command -v ninja >/dev/null 2>&1 && [ ! -f build-windows/Makefile ] && gen=(-G Ninja)
cmake -S . -B build-windows "${gen[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-windows -j "$jobs"
ctest --test-dir build-windows --output-on-failure -j "$jobs"

# The same files, byte for byte, from the Linux and the Windows programs.
if [ ! -x build/Orvane ] || [ ! -x build/Telmark ] || [ ! -x build/ModelReport ] || [ ! -x build/MakeModel ] ||
   [ ! -x build/NormalModes ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$jobs" --target Orvane Telmark ModelReport MakeModel NormalModes
fi
out=$(mktemp -d)
bash scripts/model-outputs.sh "$repo/build/Orvane" "$repo/build/Telmark" "$out/linux"
bash scripts/model-outputs.sh "$repo/build-windows/Orvane.exe" "$repo/build-windows/Telmark.exe" "$out/windows" wine
if diff -r "$out/linux" "$out/windows"; then
  echo "Windows and Linux outputs identical on $(ls "$out/linux" | wc -l) models"
  rm -rf "$out"
else
  echo "Windows and Linux outputs differ (kept in $out)"
  exit 1
fi

# ModelReport: the same page from both programs, for models after Telmark and one before Orvane.
pages=$(mktemp -d)
for model in H2O CH4 C6H6 ferrocene_ecl NH3-model-only; do
  cp -r "tests/data/models/${model%-model-only}" "$pages/$model"
  if [ "$model" = "${model%-model-only}" ]; then
    PATH=/usr/bin:/bin "$repo/build/Orvane" "$pages/$model" >/dev/null 2>&1 || true
    PATH=/usr/bin:/bin "$repo/build/Telmark" "$pages/$model" >/dev/null 2>&1 || true
  fi
  "$repo/build/ModelReport" "$pages/$model" --out "$pages/$model-linux.html" >/dev/null
  (cd "$pages" && wine "$repo/build-windows/ModelReport.exe" "$model" --out "$model-windows.html" >/dev/null </dev/null)
  if ! cmp "$pages/$model-linux.html" "$pages/$model-windows.html"; then
    echo "ModelReport pages of $model differ (kept in $pages)"
    exit 1
  fi
done
# And a page with normal modes: water from its xtb Hessian.
PATH=/usr/bin:/bin "$repo/build/MakeModel" tests/data/normalmodes/H2O/xtbopt.xyz "$pages/water-modes" >/dev/null
PATH=/usr/bin:/bin "$repo/build/Orvane" "$pages/water-modes" >/dev/null 2>&1
"$repo/build/NormalModes" "$pages/water-modes" --hessian tests/data/normalmodes/H2O/hessian \
  --geometry tests/data/normalmodes/H2O/xtbopt.xyz >/dev/null
"$repo/build/ModelReport" "$pages/water-modes" --out "$pages/water-modes-linux.html" >/dev/null
(cd "$pages" && wine "$repo/build-windows/ModelReport.exe" water-modes --out water-modes-windows.html >/dev/null </dev/null)
if ! cmp "$pages/water-modes-linux.html" "$pages/water-modes-windows.html"; then
  echo "ModelReport pages of water-modes differ (kept in $pages)"
  exit 1
fi
echo "ModelReport pages identical from Windows and Linux"
rm -rf "$pages"

# The package's own quick start, followed literally in a fresh Wine prefix.
stop_wine
zip=$(QV_PACKAGE_BUILD=build-windows bash scripts/package-windows.sh | tail -n 1)
bash scripts/windows-quickstart-test.sh "$zip"
