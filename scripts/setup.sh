# Shared by scripts/run and scripts/test: installs the Debian packages that
# are missing, then configures and builds in build/.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${VEX_BUILD_DIR:-$ROOT/build}

vex_install_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing Debian packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

vex_build() {
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@"
    cmake --build "$BUILD_DIR" -j"$(nproc)"
}

VEX_BUILD_PACKAGES=(build-essential cmake pkg-config qtbase5-dev qtbase5-dev-tools libqt5dbus5 fonts-liberation2 help2man libhdf5-dev libdeflate-dev libsigrok-dev libfftw3-dev libhwy-dev pybind11-dev python3-dev)
# The keep-awake tests run a private message bus; the install check runs the
# freedesktop validators; the Python module's tests run under Debian's Python
# with its numpy, Dask and xarray; the HDF5 export benchmark compares with h5py.
VEX_TEST_PACKAGES=(dbus-daemon desktop-file-utils appstream shared-mime-info
    python3-pytest python3-numpy python3-dask python3-distributed python3-xarray python3-h5py)
