# The Windows build (mingw-w64) and its run under Wine, for ./test and by
# hand. Sourced after common.sh, not run.

VIREO_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64)
vireo_wine=/usr/lib/wine/wine64
vireo_wineserver=/usr/lib/wine/wineserver64

# Builds build/windows: Vireo.ax, Vireo.ds, the driver qx71v.sys and the
# checking clients vireo-wincapture.exe and vireo-wintwain.exe (with its
# twain_32.dll).
vireo_build_windows() {
  local saved=("${VIREO_PACKAGES[@]}")
  VIREO_PACKAGES=("${VIREO_WINDOWS_PACKAGES[@]}")
  vireo_ensure_packages
  VIREO_PACKAGES=("${saved[@]}")
  cmake -S "$vireo_root/windows" -B "$vireo_root/build/windows" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$vireo_root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIREO_WERROR=ON "$@" >/dev/null
  cmake --build "$vireo_root/build/windows" -j "$(nproc)"
}

# Runs a command under Wine in the build tree's own prefix. A client that
# has not ended after 3 minutes is stuck: it is ended and counts as failed.
vireo_wine_run() {
  WINEPREFIX="$vireo_root/build/windows/wineprefix" WINEDEBUG=-all timeout 180 "$vireo_wine" "$@"
}

# A fresh prefix with the driver installed as a kernel-driver service and
# started, and Vireo.ax registered. A wineserver is kept alive until
# vireo_wine_stop, so the driver host lives across the commands.
vireo_wine_setup() {
  local prefix="$vireo_root/build/windows/wineprefix" bin="$vireo_root/build/windows/bin"
  rm -rf "$prefix"
  export WINEPREFIX="$prefix" WINEDEBUG=-all
  "$vireo_wine" wineboot -i >/dev/null 2>&1
  # The new prefix's first session has to end before services are added:
  # its service manager would not take them yet.
  "$vireo_wineserver" -w
  "$vireo_wineserver" -p
  cp "$bin/qx71v.sys" "$prefix/drive_c/windows/system32/drivers/qx71v.sys"
  "$vireo_wine" sc create qx71v type= kernel start= demand \
    binPath= 'C:\windows\system32\drivers\qx71v.sys' >/dev/null
  "$vireo_wine" net start qx71v
  "$vireo_wine" regsvr32 "Z:${bin//\//\\}\\Vireo.ax"
}

# A new session of the prefix with Wine's null graphics driver, and the
# driver service started again. There is no display here: without that
# driver Wine makes no windows (the TWAIN source's hidden dialog). Wine reads
# the setting when a session starts. The DirectShow client runs before, in
# the default session, as it did before the TWAIN source was added.
vireo_wine_null_display() {
  export WINEPREFIX="$vireo_root/build/windows/wineprefix" WINEDEBUG=-all
  "$vireo_wineserver" -k 2>/dev/null || true
  "$vireo_wineserver" -w
  "$vireo_wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  "$vireo_wineserver" -w
  "$vireo_wineserver" -p
  "$vireo_wine" net start qx71v
}

vireo_wine_stop() {
  WINEPREFIX="$vireo_root/build/windows/wineprefix" "$vireo_wineserver" -k 2>/dev/null || true
}
