# shellcheck shell=bash
# Shared by scripts/test and scripts/demo: source it, do not run it.
#
# trackr_require_packages PACKAGE=CHECK ...
#   CHECK is a command name (looked up on PATH) or an absolute file path
#   (a header the package installs). Packages whose check fails are
#   installed with trackr_install_packages.
#
# trackr_install_packages PACKAGE ...
#   Installs the packages with apt-get when we are root or have
#   passwordless sudo; otherwise prints the command to run and exits 1.

trackr_missing_packages() {
  local pair package check
  for pair in "$@"; do
    package=${pair%%=*}
    check=${pair#*=}
    if [[ $check == /* ]]; then
      [[ -e $check ]] || printf '%s\n' "$package"
    else
      command -v "$check" >/dev/null 2>&1 || printf '%s\n' "$package"
    fi
  done
}

trackr_require_packages() {
  local -a missing
  mapfile -t missing < <(trackr_missing_packages "$@")
  if ((${#missing[@]} == 0)); then
    return 0
  fi

  echo "Missing packages: ${missing[*]}"
  trackr_install_packages "${missing[@]}"

  mapfile -t missing < <(trackr_missing_packages "$@")
  if ((${#missing[@]} != 0)); then
    echo "Still missing after installing: ${missing[*]}" >&2
    exit 1
  fi
}

trackr_install_packages() {
  local -a as_root=()
  local can_install=no
  if command -v apt-get >/dev/null 2>&1; then
    if [[ $(id -u) -eq 0 ]]; then
      can_install=yes
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      as_root=(sudo)
      can_install=yes
    fi
  fi
  if [[ $can_install != yes ]]; then
    echo "Install them first, then run this script again:" >&2
    echo "  sudo apt-get install $*" >&2
    exit 1
  fi

  echo "Installing: $*"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "$@"
}

# The presets need CMake 3.25 or newer.
trackr_require_cmake_version() {
  local version major minor
  version=$(cmake --version | sed -n '1s/^cmake version \([0-9][0-9.]*\).*/\1/p')
  major=${version%%.*}
  minor=${version#*.}
  minor=${minor%%.*}
  if [[ -z $version ]] || ((major < 3 || (major == 3 && minor < 25))); then
    echo "CMake ${version:-of unknown version} is too old: 3.25 or newer is needed." >&2
    exit 1
  fi
}

# What every build needs: the compiler, CMake, Ninja, SQLite, and Graphviz's
# library with pkg-config to find it (trackr-paths lays its graph out with it);
# the presets with tests (dev, asan, clang) need GoogleTest and GoogleMock
# besides.
# shellcheck disable=SC2034  # used by the scripts that source this file
TRACKR_BUILD_PACKAGES=(
  "cmake=cmake"
  "ninja-build=ninja"
  "g++=g++"
  "libsqlite3-dev=/usr/include/sqlite3.h"
  "pkgconf=pkg-config"
  "libgraphviz-dev=/usr/include/graphviz/gvc.h"
)
# shellcheck disable=SC2034
TRACKR_TEST_PACKAGES=(
  "libgtest-dev=/usr/include/gtest/gtest.h"
  "libgmock-dev=/usr/include/gmock/gmock.h"
)
