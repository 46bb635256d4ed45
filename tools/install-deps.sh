#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building, testing and training need. With --hosts, also
# the digital audio workstation that the test suite exports sessions with (Ardour 7: ardour7-export and
# ardour7-lua, about 90 MB installed), which CI installs (.ci/run) and the first command of the README does not.
set -euo pipefail
hosts=0
for argument in "$@"; do
  case $argument in
    --hosts) hosts=1 ;;
    *) echo "usage: $0 [--hosts]" >&2; exit 2 ;;
  esac
done
packages=(
  build-essential cmake pkg-config git
  juce-modules-source libeigen3-dev libgtest-dev libgmock-dev googletest
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libsndfile1-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libgl-dev
  xvfb xauth lilv-utils fonts-roboto-unhinted x11-apps xdotool imagemagick
  # The editor's window tests in real hosts: jalv.gtk3 with a JACK server on its dummy driver, and xwininfo.
  jalv jackd2 x11-utils
  ladspa-sdk
  # The LV2 core bundles of lv2-dev (/usr/lib/lv2, 0.1 MB), which most machines with LV2 hosts have: JUCE's
  # LV2 host loads every installed bundle, so the hosting tests meet them on CI too (the leak check included).
  lv2-dev
  python3 python3-numpy python3-scipy python3-soundfile python3-torch python3-matplotlib
  libopenblas0-openmp
)
if [ "$hosts" = 1 ]; then
  packages+=(ardour)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
