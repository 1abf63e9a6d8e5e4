#!/usr/bin/env bash
# Installs every Debian package Rendavo needs to build, run and test. Safe to run again.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config git \
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev \
  libxvidcore-dev ffmpeg \
  xvfb xauth imagemagick fonts-dejavu-core \
  fonts-dejavu-extra \
  clang libclang-rt-14-dev \
  time bc \
  libqt6svg6 x11-utils lintian desktop-file-utils appstream dpkg-dev file
