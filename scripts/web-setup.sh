#!/usr/bin/env bash
# Installs what ModelReport's build and its browser test need: Debian's
# nodejs, npm and chromium when missing, then the pinned npm packages of web/
# (the 3dmol viewer, embedded at build time, and puppeteer-core, which drives
# Debian's chromium; no browser is downloaded). Skips npm when web/node_modules
# already matches web/package-lock.json.
#   bash scripts/web-setup.sh [--no-browser]   (--no-browser: the build only)
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v node >/dev/null 2>&1 || need+=(nodejs)
command -v npm >/dev/null 2>&1 || need+=(npm)
[ "${1:-}" = "--no-browser" ] || command -v chromium >/dev/null 2>&1 || need+=(chromium)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# A copy of the lock file in node_modules marks an install that matches it.
stamp=web/node_modules/.installed-package-lock.json
if [ ! -f web/node_modules/3dmol/build/3Dmol-min.js ] || ! cmp -s web/package-lock.json "$stamp"; then
  (cd web && npm ci --ignore-scripts --no-audit --no-fund)
  cp web/package-lock.json "$stamp"
fi
