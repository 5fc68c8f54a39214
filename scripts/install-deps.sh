#!/usr/bin/env bash
# Installs the Debian packages a build needs, if any are missing.
#   scripts/install-deps.sh [build|test|fuzz|ci]
# build: compiler, CMake, TBB, image libraries.  test: + GoogleTest, NumPy,
# Pillow.  fuzz: build + clang and libFuzzer.  ci: all of these, and what
# rebuilding TBB from source needs.
# As root it runs apt-get itself; otherwise it prints the command to run.
set -euo pipefail

level="${1:-test}"
packages=(cmake make g++ pkg-config libtbb-dev libpng-dev libjpeg62-turbo-dev python3 python3-numpy)
if [[ "$level" == test || "$level" == ci ]]; then
  packages+=(googletest libgtest-dev libgmock-dev libbenchmark-dev python3-pil)
fi
if [[ "$level" == fuzz || "$level" == ci ]]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
if [[ "$level" == ci ]]; then
  packages+=(dpkg-dev)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

if [[ "$(id -u)" -eq 0 ]]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "These Debian packages are missing. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
