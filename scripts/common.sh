# Shared set-up for ./run and ./test: Debian packages, configure, build.
# Sourced, not run.

VIREO_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libpng-dev zlib1g-dev libjpeg62-turbo-dev
  qt6-base-dev fonts-wqy-microhei fonts-dejavu-core
)

# Only the fuzz step of ./test needs these: clang and its libFuzzer runtime.
VIREO_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

vireo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs whatever of the given packages (default: VIREO_PACKAGES) is
# missing (apt-get update first).
vireo_ensure_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${VIREO_PACKAGES[@]}")
  local missing=()
  local p
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo -n)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# vireo_build <tree> <build type> [extra cmake args...]
vireo_build() {
  local tree=$1 type=$2
  shift 2
  cmake -S "$vireo_root" -B "$vireo_root/build/$tree" -G Ninja \
    -DCMAKE_BUILD_TYPE="$type" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" >/dev/null
  cmake --build "$vireo_root/build/$tree" -j "$(nproc)"
}
