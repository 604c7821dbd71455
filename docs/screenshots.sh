#!/usr/bin/env bash
# Retakes the pictures in docs/screenshots: builds the screenshot tool in the given build
# folder (default build/debug) and runs it on a virtual X display (Xvfb) with the Noto CJK
# fonts, which scripts/install-deps.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/debug}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset debug -B "$build"
fi
cmake --build "$build" --target vireo_screenshots
mkdir -p docs/screenshots
# Leaks of the display libraries are no business of these pictures.
ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/vireo_screenshots" docs/screenshots
