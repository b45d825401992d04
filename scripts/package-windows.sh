#!/usr/bin/env bash
# Builds the Windows programs for 64-bit Windows (mingw-w64 cross compiler,
# statically linked: they need only the DLLs of Windows itself) and packs them
# with the quick start, the README, the user documentation (plain text with
# CR LF, converted from the Markdown) and the example models with their XYZ
# files into
#   out/Quenvaldrix-<version>-windows-x64.zip
# The zip has no top folder: unzipped into C:\Quenvaldrix it gives
# C:\Quenvaldrix\Orvane.exe, as docs/windows-quickstart.md says. The build
# type is the one the tests run (results must not depend on optimisation).
# Installs the cross compiler, zip and python3 from Debian when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# The programs of the package; a new program is one more name here.
programs=(Orvane Telmark MakeModel NormalModes ModelReport)

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-posix)
command -v zip >/dev/null 2>&1 || need+=(zip)
command -v python3 >/dev/null 2>&1 || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

bash scripts/web-setup.sh --no-browser  # the viewer ModelReport.exe embeds

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2
# QV_PACKAGE_BUILD names an existing Windows build folder to take the
# programs from (scripts/windows-test.sh passes build-windows).
build=${QV_PACKAGE_BUILD:-build-package}
if [ ! -f "$build/CMakeCache.txt" ]; then
  gen=()
  command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
  cmake -S . -B "$build" "${gen[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$jobs" --target "${programs[@]}" >/dev/null

version=$(sed -n 's/.*kVersion[^"]*"\([^"]*\)".*/\1/p' common/version.h | head -n 1)
name="Quenvaldrix-${version:-0}-windows-x64"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
for program in "${programs[@]}"; do
  cp "$build/$program.exe" "$stage/"
  x86_64-w64-mingw32-strip "$stage/$program.exe"
done

# Documents as plain text with Windows line ends; the quick start first.
text() { python3 scripts/markdown-to-text.py "$1" >"$2"; }
text docs/windows-quickstart.md "$stage/QUICKSTART.txt"
text README.md "$stage/README.txt"
mkdir -p "$stage/docs"
for f in docs/*.md; do
  text "$f" "$stage/docs/$(basename "$f" .md).txt"
done

# The example models (listed in examples/README.md, kept in the test data)
# and their XYZ files.
mkdir -p "$stage/examples/xyz"
{
  printf 'Example models, ready for Orvane and then Telmark, and their XYZ files (xyz\\):\r\n\r\n'
  while IFS= read -r model; do
    mkdir -p "$stage/examples/$model"
    for f in tests/data/models/"$model"/*.txt; do cp "$f" "$stage/examples/$model/"; done
    [ -f "tests/data/xyz/$model.xyz" ] && cp "tests/data/xyz/$model.xyz" "$stage/examples/xyz/"
    sed -n "s/^- \`$model\`: \(.*\)$/- $model: \1\r/p" examples/README.md
  done < <(sed -n 's/^- `\([^`]*\)`:.*/\1/p' examples/README.md)
  printf '\r\nQUICKSTART.txt, one folder up, runs CH4 and makes a model from xyz\\C2H4.xyz.\r\n'
} >"$stage/examples/README.txt"

# The licence of the web viewer that ModelReport.exe embeds in every page.
mkdir -p "$stage/licences"
cat web/node_modules/3dmol/LICENSE web/node_modules/3dmol/build/3Dmol-min.js.LICENSE.txt |
  sed 's/\r\{0,1\}$/\r/' >"$stage/licences/3Dmol.js-LICENSE.txt"

mkdir -p out
rm -f "out/$name.zip"
(cd "$stage" && zip -q -r -X "$OLDPWD/out/$name.zip" QUICKSTART.txt README.txt \
  $(printf '%s.exe ' "${programs[@]}") docs examples licences)
echo "out/$name.zip"
