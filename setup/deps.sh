#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need. Idempotent: prints
# nothing and touches nothing when all of them are present.
set -euo pipefail

PACKAGES=(
    cmake ninja-build g++ pkg-config ccache make clang-format lld
    xvfb xauth mesa-utils
    libgtest-dev libgmock-dev
    libx11-dev libxdamage-dev libsdl2-dev libglew-dev libglu1-mesa-dev libegl-dev libgl1-mesa-dri
    liblua5.1-0-dev lua-lpeg lua-lpeg-dev
    libxml2-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libopenexr-dev libimath-dev libsndfile1-dev
    zlib1g-dev libminizip-dev libraw-dev
    libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
    libcurl4-openssl-dev libssl-dev
    libgtk-3-dev xdotool xdg-utils xclip
    libfreetype-dev fonts-dejavu-core
    acl
    libpython3.11-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
