#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config git python3
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # every thread's stack in the report of a test program that crashes or hangs
  gdb
  # sample scene files read by the scene importer tests, and the photographs of
  # surfaces among their textures (cracked and brown ground, a concrete wall,
  # weathered planks, dark wood) that the photograph material tests import
  assimp-testmodels
  # Qt 5
  qtbase5-dev qtbase5-private-dev qtdeclarative5-dev qtdeclarative5-dev-tools qt3d5-dev
  libqt5svg5-dev libqt5opengl5-dev qtquickcontrols2-5-dev qttools5-dev qttools5-dev-tools
  qt5-image-formats-plugins
  qml-module-qtqml qml-module-qtquick2 qml-module-qtquick-controls2 qml-module-qtquick-templates2
  qml-module-qtquick-layouts qml-module-qtquick-window2 qml-module-qtqml-models2
  qml-module-qtquick-dialogs qml-module-qtquick-privatewidgets qml-module-qtgraphicaleffects qml-module-qtquick-shapes
  qml-module-qt3d qt3d-defaultgeometryloader-plugin qml-module-qtquick-scene3d qml-module-qt-labs-platform qml-module-qt-labs-settings
  qml-module-qttest
  # libraries
  libtbb-dev libopencv-dev libfreeimage-dev libopencolorio-dev libopenexr-dev
  libboost-dev libboost-iostreams-dev
  nlohmann-json3-dev libjsoncpp-dev libtinyxml-dev liblcms2-dev libjpeg62-turbo-dev
  liblzma-dev libeigen3-dev libstb-dev libfftw3-dev libassimp-dev zlib1g-dev
  # WebP animations composed on their canvas (libwebpdemux)
  libwebp-dev
  # the render cache's channel files
  libtiff-dev
  # the folder judgement of outputs reads folders' access lists; setfacl for its tests
  libacl1-dev acl
  # CPU convolutions of the de-lighting inference
  libdnnl-dev
  # OpenGL through Mesa (llvmpipe when there is no GPU)
  libepoxy-dev libegl-dev libgl-dev libglu1-mesa-dev libegl-mesa0 libgl1-mesa-dri mesa-utils
  # headless display, fonts, locales, archive tools used by tests
  xvfb xauth fonts-dejavu-core locales xz-utils 7zip
  # window lookup of the program's start-up tests (xwininfo)
  x11-utils
  # X input events and screenshots of the end-to-end tests
  xdotool python3-pil
  # peak memory of one run, for the archive benchmark
  time
  # independent reader of the layered PSD files in the tests
  python3-psd-tools
  # independent reference of the de-lighting network in the tests
  python3-numpy
  # the fuzz build (scripts/fuzz.sh): clang with libFuzzer and the sanitizers' runtimes
  clang libclang-rt-14-dev
  # the image fuzz targets' seed files (scripts/make_fuzz_seeds.sh) and the
  # independent readers the image tests check files against
  imagemagick libtiff-tools openexr webp libjpeg-turbo-progs openimageio-tools python3-openimageio
  # the plain PBM of the reader tests (tests/data/image/formats/make_formats.py)
  netpbm
  # the other tools the read-check's files were made with (tests/data/readcheck/make_corpus.sh)
  libopenjp2-tools graphicsmagick gifsicle icoutils libnvtt-bin
  # real photographs (brick, grass, gravel, coffee, astronaut) for the filter package
  # and photograph material tests
  python3-skimage
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi

# Number formatting is tested under a comma-decimal locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
