#!/usr/bin/env bash
# Installs what is missing, builds the release preset, installs the programs with the
# simulated devices into dist/, and starts the police program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release
# Only what the installed folder holds: the release preset also makes the tests and benchmarks.
cmake --build --preset release --target vireo_dist
rm -rf dist
cmake --install build/release --prefix dist
cmake --install build/release --prefix dist --component simulators

if [[ ! -x dist/IdReaderPolice ]]; then
  echo "The program is not built yet: nothing to start."
  exit 0
fi

cd dist
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "No display found: starting IdReaderPolice on Qt's offscreen platform."
  echo "It serves the police port all the same; stop it with Ctrl+C."
  export QT_QPA_PLATFORM=offscreen
fi
exec ./IdReaderPolice
