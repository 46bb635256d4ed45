#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that Quellar2 needs, by use:
#   --build     configuring and building the renderer, the plug-ins and the Standalone (tools/quellar2.sh)
#   --tests     the above and what the test suite runs on top (tools/run-tests.sh)
#   --training  the above and training's Python packages (training/README.md); also what the test suite's
#               training checks need, which skip without them
#   --hosts     the digital audio workstation that the test suite exports sessions with (Ardour 7:
#               ardour7-export and ardour7-lua); alone, Ardour only. CI installs it (.ci/run)
# Without a set, every set but --hosts; sets add up (CI gives --training --hosts). --list prints the given
# sets' packages, installed or not, and stops.
set -euo pipefail
build=0 tests=0 training=0 hosts=0 list=0
for argument in "$@"; do
  case $argument in
    --build) build=1 ;;
    --tests) tests=1 ;;
    --training) training=1 ;;
    --hosts) hosts=1 ;;
    --list) list=1 ;;
    *) echo "usage: $0 [--build|--tests|--training] [--hosts] [--list]" >&2; exit 2 ;;
  esac
done
if [ $((build + tests + training + hosts)) = 0 ]; then tests=1 training=1; fi

packages=()
if [ $((build + tests + training)) -gt 0 ]; then
  packages+=(
    build-essential cmake pkg-config
    juce-modules-source libeigen3-dev libsndfile1-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libgl-dev
  )
fi
if [ "$tests" = 1 ] || [ "$training" = 1 ]; then
  packages+=(
    libgtest-dev libgmock-dev googletest python3
    xvfb xauth lilv-utils fonts-roboto-unhinted x11-apps xdotool imagemagick
    # The renderer's tests have sox read its .wav outputs, as users' tools read them.
    sox
    # The editor's window tests in real hosts: jalv.gtk3 with a JACK server on its dummy driver, and xwininfo.
    jalv jackd2 x11-utils
    ladspa-sdk
    # The LV2 core bundles of lv2-dev (/usr/lib/lv2, 0.1 MB), which most machines with LV2 hosts have: JUCE's
    # LV2 host loads every installed bundle, so the hosting tests meet them on CI too (the leak check included).
    lv2-dev
  )
fi
if [ "$training" = 1 ]; then
  packages+=(python3-numpy python3-scipy python3-soundfile python3-torch python3-matplotlib libopenblas0-openmp)
fi
if [ "$hosts" = 1 ]; then
  packages+=(ardour)
fi

if [ "$list" = 1 ]; then
  echo "${packages[*]}"
  exit 0
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; else SUDO=; fi
  echo "installing with apt-get: ${missing[*]}" >&2
  $SUDO apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
