#!/usr/bin/env bash
# Builds the Debian packages: the package preset (a release build of what they hold, without
# tests or benchmarks, in build/package), then CPack. Leaves
#   build/package/vireo-card-interface_<version>_amd64.deb
#   build/package/vireo-card-interface-simulators_<version>_amd64.deb
# Installing one: apt install ./build/package/vireo-card-interface_*.deb (docs/install.md).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset package
cmake --build --preset package
rm -f build/package/vireo-card-interface*.deb
(cd build/package && cpack -G DEB)
ls -l build/package/vireo-card-interface*.deb
