#!/usr/bin/env bash
# Installs what is missing, builds the release preset, installs the programs with the
# simulated devices into dist/, and starts one of them:
#   bash scripts/run.sh            the police program (IdReaderPolice, port 8885)
#   bash scripts/run.sh doorlock   the door-lock program (DoorlockInterface, port 8886)
#   bash scripts/run.sh member     the member-card program (MemberInterface, port 8883)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-police}
case $mode in
  police) program=IdReaderPolice ;;
  doorlock) program=DoorlockInterface ;;
  member) program=MemberInterface ;;
  *)
    echo "Unknown mode '$mode': use police, doorlock or member." >&2
    exit 2
    ;;
esac

scripts/install-deps.sh
cmake --preset release
# Only what the installed folder holds: the release preset also makes the tests and benchmarks.
cmake --build --preset release --target vireo_dist
rm -rf dist
cmake --install build/release --prefix dist
cmake --install build/release --prefix dist --component simulators

if [[ ! -x dist/$program ]]; then
  echo "The program is not built yet: nothing to start."
  exit 0
fi

cd dist
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "No display found: starting $program without its window."
  echo "It serves its port all the same; stop it with Ctrl+C."
  exec "./$program" --no-window
fi
exec "./$program"
