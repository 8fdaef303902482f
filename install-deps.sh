#!/usr/bin/env bash
# Installs the Debian 12 packages Dravik builds, runs and is tested with.
# Does nothing (and needs no network) when they are all present already.
# With --tests it also installs what only the tests use: Debian's yt-dlp, which
# the live download test runs (the program itself fetches a current yt-dlp),
# and openbox, the window manager the window tests put the program's window
# under.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  juce-modules-source
  libfreetype-dev libfontconfig1-dev libasound2-dev libjack-jackd2-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libcurl4-openssl-dev librubberband-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libtag1-dev libsodium-dev libmpg123-dev
  libgtk-3-dev libwebkit2gtk-4.0-dev
  fonts-dejavu-core fonts-symbola
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  jackd2 xvfb xauth xdotool ffmpeg curl
  osslsigncode openssl ca-certificates
  clang libclang-rt-14-dev
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(yt-dlp openbox)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
