#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with.
# Idempotent: does nothing when all packages are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang lld
  binutils
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev
  libboost-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libzip-dev zlib1g-dev
  xvfb xauth openbox xdotool
  fonts-dejavu-core
)
# Extra groups: "bench" adds the peer library the image benchmarks compare against.
for group in "$@"; do
  case "$group" in
    bench) packages+=(libopencv-dev) ;;
    *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
