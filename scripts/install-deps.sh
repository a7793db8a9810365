#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Quick when everything is already there: it only calls apt-get for missing packages.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-svg-dev libqt6svg6
  libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libheif-dev libheif-examples libraw-dev libgif-dev libimagequant-dev libtiff-dev
  libpixman-1-dev libcurl4-openssl-dev nlohmann-json3-dev libexiv2-dev exiv2
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fontconfig xvfb xauth imagemagick python3-pyftpdlib openssl python3-pil
  dpkg-dev desktop-file-utils appstream librsvg2-bin lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
