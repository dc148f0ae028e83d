#!/usr/bin/env bash
# Installs the Debian packages Tavrin builds and tests with, skipping those already present.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  libsqlite3-dev libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev
  libpcre2-dev libicu-dev libfmt-dev libspdlog-dev libical-dev
  libpoppler-cpp-dev libzip-dev libpugixml-dev libsodium-dev portaudio19-dev libespeak-ng-dev
  qt6-base-dev libcli11-dev libedit-dev libgmime-3.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxcb1-dev
  libcurl4    # libcurl.so.4, opened by the HTTP client on its first request
  sqlite3     # the bench_ask baseline: sqlite3 on the same database
  xvfb xauth fonts-dejavu-core
  faketime    # the command-line time-phrase test runs `tavrin ask` at a fixed local time
  dbus-daemon # the toast test runs a notification service of its own on a private bus
  lld         # links the programs with their start-up code laid out together
  poppler-utils unzip  # the documents benchmark's floor: pdftotext and unzip -p
  libssl-dev  # the fake servers' certificates for the https tests and benchmark
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
