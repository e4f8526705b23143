#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (skips what is already there).
set -euo pipefail

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

install_missing cmake ninja-build g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev \
                qt6-base-dev libgl-dev xvfb xauth clang

# The fuzz targets link libFuzzer and the sanitizer runtimes of clang's own version
# (14 on Debian 12).
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
install_missing "libfuzzer-$clang_major-dev" "libclang-rt-$clang_major-dev"
