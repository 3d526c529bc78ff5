#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages the build, the tests and the window need, and any packages
# named as arguments; only the ones that are missing, so a prepared machine is not slowed down.
set -euo pipefail

packages=(
  "$@"
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  qt6-translations-l10n qt6-base-private-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-crosextra-carlito
  appstream desktop-file-utils
  xvfb xauth imagemagick xdotool
  python3 groff-base zsh fish libreoffice-calc-nogui
  chromium chromium-driver python3-selenium firefox-esr python3-trio-websocket
  emscripten nodejs libfast-float-dev
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
