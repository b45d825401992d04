#!/usr/bin/env bash
# Builds Orvane.exe, Telmark.exe, MakeModel.exe, NormalModes.exe and ModelReport.exe for 64-bit Windows (mingw-w64 cross
# compiler, statically linked: they need only the DLLs of Windows itself) and
# packs them with the README and the user documentation into
#   out/Quenvaldrix-<version>-windows-x64.zip
# which a user unpacks beside their package (see docs/windows.md). The build
# type is the one the tests run (results must not depend on optimisation).
# Installs the cross compiler and zip from Debian when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-posix)
command -v zip >/dev/null 2>&1 || need+=(zip)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

bash scripts/web-setup.sh --no-browser  # the viewer ModelReport.exe embeds

jobs=$(nproc 2>/dev/null || echo 2)
gen=()
command -v ninja >/dev/null 2>&1 && [ ! -f build-package/Makefile ] && gen=(-G Ninja)
cmake -S . -B build-package "${gen[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build build-package -j "$jobs" --target Orvane Telmark MakeModel NormalModes ModelReport

version=$(sed -n 's/.*kVersion[^"]*"\([^"]*\)".*/\1/p' common/version.h | head -n 1)
name="Quenvaldrix-${version:-0}-windows-x64"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name"
programs=(Orvane.exe Telmark.exe MakeModel.exe NormalModes.exe ModelReport.exe)
for program in "${programs[@]}"; do
  cp "build-package/$program" "$stage/$name/"
  x86_64-w64-mingw32-strip "$stage/$name/$program"
done
# Text files with Windows line ends, so that Notepad shows them well.
sed 's/\r\{0,1\}$/\r/' README.md >"$stage/$name/README.txt"
if [ -d docs ]; then
  mkdir -p "$stage/$name/docs"
  for f in docs/*.md; do
    [ -f "$f" ] && sed 's/\r\{0,1\}$/\r/' "$f" >"$stage/$name/docs/$(basename "$f" .md).txt"
  done
fi
# The licence of the web viewer that ModelReport.exe embeds in every page.
mkdir -p "$stage/$name/licences"
cat web/node_modules/3dmol/LICENSE web/node_modules/3dmol/build/3Dmol-min.js.LICENSE.txt |
  sed 's/\r\{0,1\}$/\r/' >"$stage/$name/licences/3Dmol.js-LICENSE.txt"
mkdir -p out
rm -f "out/$name.zip"
(cd "$stage" && zip -q -r -X "$OLDPWD/out/$name.zip" "$name")
echo "out/$name.zip"
