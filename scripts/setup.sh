#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
# Idempotent: runs apt-get update only when something has to be installed.
set -euo pipefail
PKGS=(build-essential cmake pkg-config
      libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libpcre2-dev libzip-dev
      libcli11-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
      qt6-base-dev xvfb xauth trayer zip unzip openssl
      clang libclang-rt-dev clang-format clang-tidy
      dpkg-dev file appstream
      hyperfine ccache
      zsh fish)
missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
