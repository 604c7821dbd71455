#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages that building and testing need; installs
# nothing that is already present, so it is cheap to run before every build.
#   scripts/install-deps.sh          everything: building, testing, showing the windows' Chinese
#                                    and retaking the screenshots
#   scripts/install-deps.sh --test   only what the test command (scripts/test.sh) needs
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  mold  # GCC's linker in the presets: links the sanitized test programs in a fraction of ld's time
  qt6-base-dev qt6-translations-l10n libssl-dev libpugixml-dev libasio-dev
  libsystemd-dev  # sd_notify: the services' readiness, status and watchdog
  libqt6sql6-sqlite libqt6sql6-psql postgresql
  libgtest-dev libgmock-dev
  libc-l10n  # the C library's messages in Chinese: a GUI test shows them in an error box
  tzdata  # the zones' rules: the tests of local time run under Asia/Shanghai and Europe/Berlin
  iproute2  # ip netns: a listener test puts a client on a public address of a namespace of its own
  clang libclang-rt-14-dev lld  # the tsan and fuzz presets: clang, its runtimes and its linker
  dpkg-dev file lintian systemd  # the packages: dpkg-shlibdeps, lintian, systemd-analyze verify
  systemd-container debootstrap  # the packages installed in a container booted with systemd
)
if [[ ${1:-} != --test ]]; then
  # The windows' Chinese on a desktop and on the virtual display of docs/screenshots.sh; the
  # tests run on Qt's offscreen platform and read the windows' texts, not their glyphs.
  packages+=(fonts-noto-cjk xvfb xauth)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "These packages are missing: ${missing[*]}" >&2
  echo "Run this script as root, or install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
