#!/usr/bin/env bash
# Makes and checks the Windows build: cross-builds Qt (qtbase), the core, the
# command line, the window and every test with mingw-w64, gathers what a
# Windows machine needs into build-win/dist, runs the tests under wine and
# takes pictures of the real window under wine.
#
#   bash scripts/windows.sh [deps|build|deploy|test|shots|all]  (default: all)
#
# deps    OpenSSL, curl, libzip, PCRE2, GoogleTest and Qt from Debian's source
#         packages, into a per-user cache outside the work tree
#         ($KX_WIN_DEPS, default ~/.cache/korvane/win-deps), built once and
#         reused by every clone (one marker per dependency; delete the cache
#         folder to rebuild)
# build   the project in build-win/kx (with the window when Qt is there)
# deploy  build-win/dist: the programs, the window module, Qt, the compiler's
#         runtime DLLs, icons and licence notices; checks that no path of
#         this machine is in a shipped binary
# test    every test program under wine (wine's prefix: build-win/wine)
# shots   build-win/shots: each page of the real window at 100 % and 150 %
# installer       build-win/release: Korvane-Setup-<version>.exe (NSIS), its
#                 SHA-256 and the manifest's client block (client.json)
# installer-test  the installer under wine: silent install with the update's
#                 arguments, update over it, uninstall, odd folders, wizard shots
# update-loop     an older installed client updates itself through the
#                 stand-in site to this version; a changed installer is refused
# ci              build, deploy, test, installer and installer-test, when the
#                 dependencies are in the cache (a line says so otherwise)
# update-faults   the silent update killed at many points: a whole version
#                 always starts and the next update finishes; a release that
#                 cannot start is rolled back and not offered again
# Extra arguments after the step go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
STEP=${1:-all}
[ $# -gt 0 ] && shift
OUT=$ROOT/build-win
# The dependencies live outside the work tree, in a per-user cache shared by
# every clone: Qt alone is more than an hour of building.
CACHE=${KX_WIN_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/korvane/win-deps}
PREFIX=$CACHE/prefix
HOST=x86_64-w64-mingw32
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
JOBS=2

# --- Debian packages: the toolchain, wine, and the tools to unpack sources.
PKGS=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
      mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64
      cmake make ninja-build perl pkg-config dpkg-dev qt6-base-dev qt6-base-dev-tools fonts-dejavu-core
      xvfb xdotool x11-apps nsis
      nlohmann-json3-dev libcli11-dev googletest)
install_packages() {
  local missing=() p
  for p in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null || missing+=("$p")
  done
  if ((${#missing[@]})); then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# --- Source packages through a private source list for the archive this
# machine already uses (the system's own lists stay untouched).
APT=$CACHE/apt
apt_opts() {
  echo -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$APT/sources.list.d" \
    -o Dir::State::Lists="$APT/lists" -o Dir::Cache="$APT/cache"
}
setup_sources() {
  [ -f "$APT/.ready" ] && return 0
  mkdir -p "$APT/sources.list.d" "$APT/lists/partial" "$APT/cache/archives/partial"
  local uri suite
  uri=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -n1 || true)
  [ -n "$uri" ] || uri=$(awk '$1=="deb" && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  [ -n "$uri" ] || { echo "No Debian archive found in the apt sources." >&2; exit 1; }
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  cat >"$APT/sources.list.d/kx-src.sources" <<EOF
Types: deb-src
URIs: $uri
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  # shellcheck disable=SC2046
  apt-get $(apt_opts) update -qq
  touch "$APT/.ready"
}
# Unpacks source package $1 (Debian's patches applied) into $OUT/src and
# prints its folder.
fetch_source() {
  local pkg=$1 dir
  mkdir -p "$CACHE/src"
  dir=$(find "$CACHE/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)
  if [ -z "$dir" ]; then
    # shellcheck disable=SC2046
    (cd "$CACHE/src" && apt-get $(apt_opts) source -qq "$pkg" >/dev/null 2>&1) ||
      { echo "apt-get source $pkg failed" >&2; exit 1; }
    dir=$(find "$CACHE/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)
  fi
  echo "$dir"
}

cmake_dep() {
  local src=$1 name=$2
  shift 2
  # A dependency is built only when its marker is missing: from scratch, so
  # no cache of an earlier recipe or another clone's toolchain path remains.
  rm -rf "$CACHE/depbuild/$name"
  cmake -S "$src" -B "$CACHE/depbuild/$name" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DKX_WIN_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DCMAKE_C_FLAGS="-ffile-prefix-map=$CACHE/=" -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$CACHE/=" "$@" >"$CACHE/depbuild/$name.log" 2>&1 ||
    { tail -n 40 "$CACHE/depbuild/$name.log" >&2; exit 1; }
  cmake --build "$CACHE/depbuild/$name" -j"$JOBS" >>"$CACHE/depbuild/$name.log" 2>&1 &&
    cmake --install "$CACHE/depbuild/$name" >>"$CACHE/depbuild/$name.log" 2>&1 ||
    { tail -n 40 "$CACHE/depbuild/$name.log" >&2; exit 1; }
}

ZLIB_A=/usr/$HOST/lib/libz.a
# One marker per dependency: an interrupted run resumes with the next one.
built() { [ -f "$PREFIX/.built-$1" ]; }
mark_built() { touch "$PREFIX/.built-$1"; }
# Two work trees building at once share the cache: the second one waits.
lock_cache() {
  mkdir -p "$CACHE"
  exec 9>"$CACHE/.lock-$1"
  flock 9
}
build_deps() {
  lock_cache deps
  # The marker of the whole set carries a number: raising it when a recipe
  # changes makes every cache look at each dependency's own marker again.
  [ -f "$PREFIX/.complete-2" ] && { echo "Dependencies: reusing $PREFIX"; return 0; }
  local t0=$SECONDS src
  setup_sources
  mkdir -p "$PREFIX/include" "$PREFIX/lib/pkgconfig" "$PREFIX/share/cmake" "$CACHE/depbuild"

  if ! built openssl; then
    echo "Dependencies: OpenSSL"
    src=$(fetch_source openssl)
    # Its folders are compiled in: OpenSSL's own Windows defaults (writable
    # by administrators only, so no one plants an openssl.cnf there), never
    # this machine's prefix.
    local dirs=(OPENSSLDIR="C:/Program Files/Common Files/SSL"
      ENGINESDIR="C:/Program Files/OpenSSL/lib/engines-3" MODULESDIR="C:/Program Files/OpenSSL/lib/ossl-modules")
    (cd "$src" && ./Configure mingw64 no-shared no-tests no-module --cross-compile-prefix=$HOST- \
      --prefix="$PREFIX" --libdir=lib --openssldir="C:/Program Files/Common Files/SSL" \
      >"$CACHE/depbuild/openssl.log" 2>&1 &&
      make -j"$JOBS" "${dirs[@]}" build_libs >>"$CACHE/depbuild/openssl.log" 2>&1 &&
      make "${dirs[@]}" install_dev >>"$CACHE/depbuild/openssl.log" 2>&1) ||
      { tail -n 40 "$CACHE/depbuild/openssl.log" >&2; exit 1; }
    mark_built openssl
  fi
  # No CA bundle or folder of this machine built in: Windows reads the
  # system's certificate store.
  if ! built curl-noca; then
    echo "Dependencies: curl"
    src=$(fetch_source curl)
    cmake_dep "$src" curl -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$PREFIX" -DCURL_USE_SCHANNEL=OFF \
      -DCURL_WINDOWS_SSPI=OFF -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
      -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
      -DCURL_USE_LIBPSL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
      -DZLIB_LIBRARY="$ZLIB_A" -DZLIB_INCLUDE_DIR=/usr/$HOST/include
    mark_built curl-noca
  fi
  if ! built libzip; then
    echo "Dependencies: libzip"
    src=$(fetch_source libzip)
    cmake_dep "$src" libzip -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
      -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
      -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
      -DZLIB_LIBRARY="$ZLIB_A" -DZLIB_INCLUDE_DIR=/usr/$HOST/include
    # A static libzip is marked as such for its users, and needs zlib after it.
    sed -i -e 's/^Cflags: \(.*\)$/Cflags: \1 -DZIP_STATIC/' -e "s|^Libs: \(.*\)$|Libs: \1 $ZLIB_A|" \
      "$PREFIX/lib/pkgconfig/libzip.pc"
    mark_built libzip
  fi
  if ! built pcre2; then
    echo "Dependencies: PCRE2"
    src=$(fetch_source pcre2)
    cmake_dep "$src" pcre2 -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
      -DPCRE2_BUILD_TESTS=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
      -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF
    # Its .pc does not say the library is static; its users must.
    sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DPCRE2_STATIC/' "$PREFIX/lib/pkgconfig/libpcre2-8.pc"
    mark_built pcre2
  fi
  if ! built googletest; then
    echo "Dependencies: GoogleTest"
    cmake_dep /usr/src/googletest googletest -Dgtest_disable_pthreads=OFF
    mark_built googletest
  fi
  if ! built httplib; then
    echo "Dependencies: cpp-httplib (header)"
    src=$(fetch_source cpp-httplib)
    cp "$src/httplib.h" "$PREFIX/include/httplib.h"
    cat >"$PREFIX/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$PREFIX
Name: cpp-httplib
Description: single-header HTTP library
Version: 0
Cflags: -I\${prefix}/include
Libs: -lws2_32 -lcrypt32
EOF
    mark_built httplib
  fi
  # Header-only libraries with their CMake files, so that the build machine's
  # include folder never reaches the Windows include path.
  cp -r /usr/include/nlohmann "$PREFIX/include/"
  cp -r /usr/include/CLI "$PREFIX/include/"
  cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$PREFIX/share/cmake/"
  touch "$PREFIX/.complete-2"
  echo "Dependencies: built in $((SECONDS - t0)) s"
}

# --- Qt for mingw (qtbase only), from Debian's source package of the same
# version as the host's Qt, whose moc/rcc/uic it uses (QT_HOST_PATH). Shared
# libraries; only what the window and its tests use. Long: about 100 minutes
# at -j2 on a loaded machine, so it is built once into the cache.
QTDIR=$CACHE/qt
QT_HOST_CMAKE=/usr/lib/x86_64-linux-gnu/cmake
build_qt() {
  # KX_WIN_QT_BUILD=0: the command line and its tests only, with no Qt built
  # (a window build then needs Qt already in the cache).
  if [ "${KX_WIN_QT_BUILD:-1}" = 0 ]; then
    have_qt || echo "Qt: not built (KX_WIN_QT_BUILD=0): the command line only"
    return 0
  fi
  lock_cache qt
  [ -f "$QTDIR/.complete" ] && { echo "Qt: reusing $QTDIR"; return 0; }
  local t0=$SECONDS src log=$CACHE/depbuild/qtbase.log
  setup_sources
  mkdir -p "$CACHE/depbuild"
  echo "Qt: qtbase (long; log in $log)"
  src=$(fetch_source qt6-base)
  # Debian's tarball lacks the wintab headers (tablet events), and its cross
  # patch would build androiddeployqt. direct2d stays on: Gui compiles the
  # DirectWrite font database only with it, and the platform plugin needs it.
  # FreeType (Qt's own copy) is what the offscreen platform of the tests
  # draws text with on Windows.
  # -ffile-prefix-map keeps the cache's path out of the binaries.
  # The build refers to its toolchain file, so it gets a copy of its own:
  # a resumed build must not depend on the clone that started it.
  # Qt builds its TLS backend plugins (certificate-only, Schannel) even
  # without SSL, and they do not compile then; the window makes no TLS
  # connection through Qt.
  if ! grep -F 'if(QT_FEATURE_ssl)' "$src/src/plugins/CMakeLists.txt" >/dev/null; then
    sed -i 's/^\( *\)add_subdirectory(tls)$/\1if(QT_FEATURE_ssl)\n\1    add_subdirectory(tls)\n\1endif()/' \
      "$src/src/plugins/CMakeLists.txt"
  fi
  mkdir -p "$CACHE/toolchain"
  [ -f "$CACHE/toolchain/mingw-w64.cmake" ] || cp "$TOOLCHAIN" "$CACHE/toolchain/mingw-w64.cmake"
  if [ ! -f "$CACHE/depbuild/qtbase/build.ninja" ]; then
    cmake -G Ninja -S "$src" -B "$CACHE/depbuild/qtbase" -DCMAKE_TOOLCHAIN_FILE="$CACHE/toolchain/mingw-w64.cmake" \
      -DKX_WIN_PREFIX="$PREFIX" -DCMAKE_INSTALL_PREFIX="$QTDIR" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_SHARED_LIBS=ON -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$QT_HOST_CMAKE" \
      -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
      -DCMAKE_C_FLAGS="-ffile-prefix-map=$CACHE/=" -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$CACHE/=" \
      -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF \
      -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
      -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
      -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF \
      -DFEATURE_zstd=OFF -DFEATURE_ssl=OFF -DFEATURE_openssl=OFF -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
      -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF \
      -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF \
      -DFEATURE_png=ON -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF \
      -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF -DFEATURE_pkg_config=OFF \
      >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
  fi
  cmake --build "$CACHE/depbuild/qtbase" -j"$JOBS" >>"$log" 2>&1 &&
    cmake --install "$CACHE/depbuild/qtbase" >>"$log" 2>&1 ||
    { tail -n 40 "$log" >&2; exit 1; }
  touch "$QTDIR/.complete"
  echo "Qt: built in $((SECONDS - t0)) s"
}

BUILD=$OUT/kx
DIST_BUILD=$OUT/kx-dist
# A version's files (what goes into app-<version> of an installation), and
# the stable launcher pair beside the version folders.
DIST=$OUT/dist
LAUNCHER_DIR=$OUT/launcher
# The compiler's runtime DLLs, shipped beside the programs.
RUNTIME_DIRS=(/usr/lib/gcc/$HOST/12-posix /usr/$HOST/lib)
have_qt() { [ -f "$QTDIR/.complete" ]; }

# zlib (static, from libz-mingw-w64-dev) ends every link line: the static
# libzip and curl need it after them. With Qt for mingw in the cache the
# window, its module and its tests are built too; its moc, rcc and uic are
# the host's.
build_project() {
  local t0=$SECONDS
  configure_build "$BUILD" "$@"
  PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig cmake --build "$BUILD" -j"$JOBS"
  # What ships is the installed build (its data in %APPDATA%, the
  # self-update on): the same sources with KX_FROZEN, so only the file that
  # reads it is compiled again.
  configure_build "$DIST_BUILD" -DKX_FROZEN=ON "$@"
  PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig cmake --build "$DIST_BUILD" -j"$JOBS" --target "${SHIPPED_TARGETS[@]}"
  echo "Build: $((SECONDS - t0)) s"
}
SHIPPED_TARGETS=(korvane korvane_gui korvane_launcher_console korvane_launcher_gui)
# configure_build <folder> [cmake options]: the project for Windows.
configure_build() {
  local dir=$1 gui=(-DKX_WITH_GUI=OFF) launcher=()
  shift
  if have_qt; then
    gui=(-DKX_WITH_GUI=ON -DKX_WIN_QT="$QTDIR" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$QT_HOST_CMAKE")
  else
    echo "Build: no Qt for mingw in $QTDIR (run the deps step): command line only"
  fi
  have_qt && SHIPPED_TARGETS=(korvane korvane_gui korvane_window korvane_launcher_console korvane_launcher_gui)
  . "$ROOT/scripts/ccache.sh"
  launcher=("${ccache_launcher[@]}")
  PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig PKG_CONFIG_PATH="" \
    cmake -S "$ROOT" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DKX_WIN_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${gui[@]}" -DKX_WITH_BENCH=OFF "${launcher[@]}" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$(wine_program)" \
    -DZLIB_LIBRARY="$ZLIB_A" -DZLIB_LIBRARY_RELEASE="$ZLIB_A" -DZLIB_INCLUDE_DIR=/usr/$HOST/include \
    -DCMAKE_CXX_STANDARD_LIBRARIES="$ZLIB_A" "$@" >/dev/null
}

# Debian 12's wine64 is not on the PATH: it sits in wine's library folder.
# /usr/bin/wine fails where a 32-bit wine is installed too.
wine_program() {
  local w
  for w in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)" "$(command -v wine 2>/dev/null)"; do
    [ -n "$w" ] && [ -x "$w" ] && { echo "$w"; return 0; }
  done
  echo "wine not found" >&2
  return 1
}
# wine with its own prefix $1 (created on first use), quiet.
wine_env() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    DISPLAY= "$(wine_program)" wineboot --init >/dev/null 2>&1 || true
    "$(dirname "$(wine_program)")/wineserver" -w 2>/dev/null || true
  fi
}
# A Windows path for a folder of this machine (wine's Z: drive).
win_path() { echo "Z:${1//\//\\}"; }
# A Windows path inside a JSON string (its back slashes escaped).
json_path() { echo "${1//\\/\\\\}"; }

# --- dist: exactly what a Windows machine needs beside korvane.exe.
# Every DLL a shipped binary imports is either shipped (found in Qt's, the
# dependencies' or the compiler's folders) or one of the system's (present in
# wine's system32); anything else is an error.
copy_imports() {
  local sys=$1 f dll found d changed=1
  while ((changed)); do
    changed=0
    while IFS= read -r f; do
      while IFS= read -r dll; do
        [ -n "$dll" ] || continue
        [ -e "$DIST/$dll" ] && continue
        # API sets (api-ms-win-*, ext-ms-*) are names the system's loader
        # resolves, never files to ship.
        case ${dll,,} in api-ms-win-* | ext-ms-*) continue ;; esac
        # No pipe into `grep -q` here: under pipefail its early exit can fail
        # the listing (SIGPIPE) and make a system DLL look missing.
        [ -n "$(find "$sys" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
        found=""
        for d in "$QTDIR/bin" "$PREFIX/bin" "${RUNTIME_DIRS[@]}"; do
          [ -f "$d/$dll" ] && { found=$d/$dll; break; }
        done
        [ -n "$found" ] || { echo "deploy: $(basename "$f") needs $dll, which is neither shipped nor part of Windows" >&2; exit 1; }
        cp "$found" "$DIST/$dll"
        changed=1
      done < <($HOST-objdump -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p')
    done < <(find "$DIST" -iname '*.exe' -o -iname '*.com' -o -iname '*.dll')
  done
}

# Licence notices of everything shipped, from the sources it was built from.
copy_licences() {
  local lic=$DIST/licences src
  mkdir -p "$lic"
  cp "$ROOT/packaging/copyright" "$lic/korvane.txt"
  src=$(find "$CACHE/src" -maxdepth 1 -type d -name 'openssl-[0-9]*' | head -n1)
  cp "$src/LICENSE.txt" "$lic/openssl.txt"
  src=$(find "$CACHE/src" -maxdepth 1 -type d -name 'curl-[0-9]*' | head -n1)
  cp "$src/COPYING" "$lic/curl.txt"
  src=$(find "$CACHE/src" -maxdepth 1 -type d -name 'libzip-[0-9]*' | head -n1)
  cp "$src/LICENSE" "$lic/libzip.txt"
  src=$(find "$CACHE/src" -maxdepth 1 -type d -name 'pcre2-[0-9]*' | head -n1)
  cp "$src/LICENCE" "$lic/pcre2.txt"
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$lic/zlib.txt"
  cp /usr/share/doc/nlohmann-json3-dev/copyright "$lic/nlohmann-json.txt"
  cp /usr/share/doc/libcli11-dev/copyright "$lic/cli11.txt"
  # libstdc++, libgcc (GPL with the GCC runtime library exception) and
  # winpthreads.
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$lic/gcc-runtime.txt"
  cp /usr/share/doc/mingw-w64-common/copyright "$lic/mingw-w64.txt"
  if have_qt; then
    # Qt (LGPL-3.0, which builds on the GPL-3.0) and the libraries inside
    # it (zlib, libpng, FreeType, HarfBuzz, PCRE2, double-conversion, md4c).
    src=$(find "$CACHE/src" -maxdepth 1 -type d -name 'qt6-base-[0-9]*' | head -n1)
    cp "$src/LICENSES/LGPL-3.0-only.txt" "$lic/qt-LGPL-3.0.txt"
    cp "$src/LICENSES/GPL-3.0-only.txt" "$lic/qt-GPL-3.0.txt"
    cp "$src/debian/copyright" "$lic/qt-copyright.txt"
  fi
}

deploy() {
  local t0=$SECONDS sys
  wine_env "$OUT/wine"
  sys=$WINEPREFIX/drive_c/windows/system32
  rm -rf "$DIST"
  mkdir -p "$DIST"
  cp "$DIST_BUILD/src/main/korvane.com" "$DIST/"
  if [ -f "$DIST_BUILD/src/main/korvane-window.dll" ]; then
    cp "$DIST_BUILD/src/main/korvane.exe" "$DIST_BUILD/src/main/korvane-window.dll" "$DIST/"
    # Qt's usual layout: plugins in folders of their kind beside the program.
    mkdir -p "$DIST/platforms" "$DIST/styles"
    cp "$QTDIR/plugins/platforms/qwindows.dll" "$DIST/platforms/"
    cp "$QTDIR"/plugins/styles/*.dll "$DIST/styles/"
    cp -r "$ROOT/media" "$DIST/"
  fi
  copy_imports "$sys"
  copy_licences
  find "$DIST" \( -iname '*.exe' -o -iname '*.com' -o -iname '*.dll' \) -exec $HOST-strip --strip-unneeded {} +
  deploy_launcher "$sys"
  check_strings
  echo "Deploy: $DIST, $(du -sh "$DIST" | cut -f1), $((SECONDS - t0)) s"
}

# The launcher pair starts with nothing beside it: it may import only the
# system's DLLs.
deploy_launcher() {
  local sys=$1 f dll
  rm -rf "$LAUNCHER_DIR" && mkdir -p "$LAUNCHER_DIR"
  cp "$DIST_BUILD/src/main/launcher/korvane.exe" "$DIST_BUILD/src/main/launcher/korvane.com" "$LAUNCHER_DIR/"
  $HOST-strip --strip-unneeded "$LAUNCHER_DIR/korvane.exe" "$LAUNCHER_DIR/korvane.com"
  for f in "$LAUNCHER_DIR"/*; do
    while IFS= read -r dll; do
      case ${dll,,} in api-ms-win-* | ext-ms-*) continue ;; esac
      [ -n "$(find "$sys" -maxdepth 1 -iname "$dll" -print -quit)" ] ||
        { echo "deploy: the launcher $(basename "$f") needs $dll, which is not part of Windows" >&2; exit 1; }
    done < <($HOST-objdump -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p')
  done
  echo "Launcher: $(du -ch "$LAUNCHER_DIR"/* | tail -n1 | cut -f1), system DLLs only"
}

# No path of the build machine in a shipped binary: the work tree, the cache,
# the home folder, the toolchain's folders and the system's certificate
# folders (a CA bundle found at build time).
check_strings() {
  local f bad=0 pat
  local pats=("$ROOT" "$CACHE" "/usr/$HOST" "/usr/lib/gcc" "/usr/include" "/usr/lib/x86_64-linux-gnu"
    "/usr/share/ca-certificates" "/etc/ssl" "/etc/pki")
  [ "$HOME" != / ] && pats+=("$HOME/")
  while IFS= read -r f; do
    for pat in "${pats[@]}"; do
      if strings -a "$f" | grep -F "$pat" >/dev/null; then
        echo "strings: ${f#"$DIST"/} contains $pat:" >&2
        strings -a "$f" | grep -F "$pat" | head -n3 | sed 's/^/    /' >&2
        bad=1
      fi
    done
  done < <(find "$DIST" "$LAUNCHER_DIR" \( -iname '*.exe' -o -iname '*.com' -o -iname '*.dll' \))
  ((bad == 0)) || { echo "strings: paths of this machine in shipped binaries" >&2; exit 1; }
  echo "strings: no path of this machine in $(find "$DIST" "$LAUNCHER_DIR" \( -iname '*.exe' -o -iname '*.com' -o -iname '*.dll' \) | wc -l) shipped binaries"
}

# The test programs find Qt, its plugins and the compiler's runtime through
# WINEPATH. The offscreen platform draws with FreeType from one folder of
# font files: this machine's DejaVu faces, which the Linux window tests use.
# Wine passes QT_* variables only under a WINE prefix (WINEQT_QPA_FONTDIR
# reaches the program as QT_QPA_FONTDIR).
TEST_FONTS=/usr/share/fonts/truetype/dejavu
run_tests() {
  local t0=$SECONDS log=$OUT/test.log rc=0 d wp=""
  wine_env "$OUT/wine"
  for d in "$QTDIR/bin" "${RUNTIME_DIRS[@]}"; do wp+="$(win_path "$d");"; done
  export WINEPATH=$wp WINEQT_QPA_FONTDIR=$(win_path "$TEST_FONTS")
  (cd "$BUILD" && ctest -V) >"$log" 2>&1 || rc=$?
  local summary skipped
  summary=$(grep -E 'tests passed' "$log" | tail -n1)
  skipped=$(grep -cE '\[  SKIPPED \] .* \([0-9]+ ms\)' "$log" || true)
  if ((rc == 0)); then
    echo "Tests under wine: ${summary:-no tests} ($skipped test cases skipped, reasons in the log); $((SECONDS - t0)) s (log: $log)"
  else
    sed -n '/The following tests FAILED/,$p' "$log"
    echo "Tests under wine: FAILED: ${summary:-see $log}; $((SECONDS - t0)) s (log: $log)"
    return 1
  fi
}

# --- shots: the real program from dist under wine, on a private X server
# with the Windows platform plugin, each page at 100 % and 150 % (wine's
# LogPixels at 96 and 144), against the stand-in site. Pages are reached by
# clicking the sidebar; the window test programs' own pictures (the sync page
# mid-run among them) are taken on the same platform beside them.
SHOTS=$OUT/shots
XVFB_PID=""
shots_stop() {
  local p
  for p in "$OUT"/wine-shots-*; do
    [ -d "$p" ] && WINEPREFIX=$p "$(dirname "$(wine_program)")/wineserver" -k 2>/dev/null || true
  done
  kx_site_stop 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
}
shot() {
  local win=$1 name=$2
  xwd -silent -id "$win" -out "$SHOTS/.tmp.xwd"
  python3 "$ROOT/scripts/xwd_to_png.py" "$SHOTS/.tmp.xwd" "$SHOTS/$name.png"
  rm -f "$SHOTS/.tmp.xwd"
  echo "  $name.png"
}
# Where the page buttons after the selected one are, found in a dump of the
# window ("x y" a line: the addon page's, then the settings page's).
nav_positions() {
  local win=$1 scale=$2
  xwd -silent -id "$win" -out "$SHOTS/.nav.xwd"
  python3 "$ROOT/scripts/xwd_to_png.py" --nav "$SHOTS/.nav.xwd" "$scale"
  rm -f "$SHOTS/.nav.xwd"
}
korvane_window() {
  local pid=$1 win="" i
  for i in $(seq 1 120); do
    win=$(xdotool search --onlyvisible --name '^Korvane' 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && { echo "$win"; return 0; }
    [ "$pid" = - ] || kill -0 "$pid" 2>/dev/null || return 1
    sleep 1
  done
  return 1
}
# Starts korvane.exe (or $4) from dist in the shot prefix at $1 % against
# the site at $2 and the game folder $3; its process id in KORVANE_PID.
start_korvane() {
  local scale=$1 url=$2 game=$3 program=${4:-korvane.exe} appdata
  wine_env "$OUT/wine-shots-$scale"
  "$(wine_program)" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $((96 * scale / 100)) /f >/dev/null 2>&1
  "$(wine_program)" reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d $((96 * scale / 100)) /f >/dev/null 2>&1
  "$(dirname "$(wine_program)")/wineserver" -k 2>/dev/null || true
  appdata=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Korvane/Client
  mkdir -p "$appdata"
  cat >"$appdata/config.json" <<JSON
{
  "base_url": "$url",
  "ui_language": "en",
  "email": "$(kx_demo_value EMAIL)",
  "api_token": "$(kx_demo_value SESSION_TOKEN)",
  "payload_key": "$(kx_demo_value PAYLOAD_KEY)",
  "guild_id": 7,
  "is_officer": true,
  "bnet_linked": true,
  "wow_path": "$(json_path "$(win_path "$game")")",
  "expected_guild": "Alpha",
  "expected_realm": "Silvermoon"
}
JSON
  (cd "$DIST" && exec "$(wine_program)" "$program" >"$SHOTS/korvane-$scale.log" 2>&1) &
  KORVANE_PID=$!
}
take_shots() {
  local t0=$SECONDS display site=$OUT/shots-site scale win nav
  [ -f "$DIST/korvane.exe" ] || { echo "shots: no $DIST/korvane.exe (build and deploy with Qt first)" >&2; return 1; }
  command -v xdotool >/dev/null && command -v xwd >/dev/null && command -v Xvfb >/dev/null ||
    { echo "shots: needs xvfb, xdotool and x11-apps (xwd)" >&2; return 1; }
  rm -rf "$SHOTS" "$site"
  mkdir -p "$SHOTS" "$site"
  trap shots_stop EXIT
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$site/display" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 1 50); do [ -s "$site/display" ] && break; sleep 0.1; done
  display=$(cat "$site/display")
  export DISPLAY=:$display
  . "$ROOT/scripts/stand_in_site.sh"
  # The stand-in site and the demo game folder are this machine's programs.
  local devsite=$ROOT/build/tools/devsite make_game=$ROOT/build/tools/make_demo_game
  if [ ! -x "$devsite" ] || [ ! -x "$make_game" ]; then
    cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$ROOT/build" -j"$JOBS" --target devsite make_demo_game >/dev/null
  fi
  "$make_game" "$site/World of Warcraft/_retail_" >/dev/null
  for scale in 100 150; do
    echo "shots at $scale %:"
    kx_site_start "$devsite" "$site" || { cat "$site/devsite.err" >&2; return 1; }
    start_korvane "$scale" "$KX_SITE_URL" "$site/World of Warcraft/_retail_"
    win=$(korvane_window "$KORVANE_PID") || { echo "shots: the window did not open (log: $SHOTS/korvane-$scale.log)" >&2; return 1; }
    sleep 8
    shot "$win" "page_sync_$scale"
    mapfile -t nav < <(nav_positions "$win" "$scale")
    ((${#nav[@]} == 2)) || { echo "shots: the page buttons were not found in the sidebar" >&2; return 1; }
    xdotool mousemove --window "$win" ${nav[0]} click 1
    sleep 3
    shot "$win" "page_addon_$scale"
    xdotool mousemove --window "$win" ${nav[1]} click 1
    sleep 3
    shot "$win" "page_settings_$scale"
    "$(dirname "$(wine_program)")/wineserver" -k 2>/dev/null || true
    kx_site_stop
    # A newer client published: the update gate covers the window. This
    # time the console program starts the window and returns, and a second
    # korvane.exe hands over to the running window and ends.
    kx_site_start "$devsite" "$site" --switch client_version=99.0.0 || return 1
    start_korvane "$scale" "$KX_SITE_URL" "$site/World of Warcraft/_retail_" korvane.com
    wait "$KORVANE_PID" || { echo "shots: korvane.com did not return 0 (log: $SHOTS/korvane-$scale.log)" >&2; return 1; }
    win=$(korvane_window -) || { echo "shots: korvane.com opened no window" >&2; return 1; }
    sleep 8
    shot "$win" "update_gate_$scale"
    (cd "$DIST" && timeout 60 "$(wine_program)" korvane.exe) ||
      { echo "shots: a second korvane.exe did not end with 0" >&2; return 1; }
    [ "$(xdotool search --onlyvisible --name '^Korvane' | wc -l)" -eq 1 ] ||
      { echo "shots: a second korvane.exe opened a second window" >&2; return 1; }
    echo "  korvane.com started the window and returned; a second korvane.exe handed over"
    "$(dirname "$(wine_program)")/wineserver" -k 2>/dev/null || true
    kx_site_stop
  done
  # The window tests' own pictures (the sync page mid-run, the addon page in
  # mixed states, the update gate, every language's sidebar), taken on the
  # Windows platform instead of the offscreen one.
  local test_gui=$BUILD/tests/test_gui.exe d wp=""
  if [ -f "$test_gui" ]; then
    for d in "$QTDIR/bin" "${RUNTIME_DIRS[@]}"; do wp+="$(win_path "$d");"; done
    for scale in 100 150; do
      wine_env "$OUT/wine-shots-$scale"
      rm -rf "$BUILD/gui-shots"
      (cd "$BUILD/tests" && WINEPATH=$wp WINEQT_QPA_PLATFORM=windows timeout 900 "$(wine_program)" test_gui.exe \
        --gtest_filter='Screens.*:*Shot*:NewerClient.GateBlocksActionsAndTheUpdateStartsOnce:AppIcon.*' \
        >"$SHOTS/test_gui-$scale.log" 2>&1) || echo "shots: test_gui at $scale % failed (log: $SHOTS/test_gui-$scale.log)"
      "$(dirname "$(wine_program)")/wineserver" -k 2>/dev/null || true
      mkdir -p "$SHOTS/tests-$scale"
      cp "$BUILD"/gui-shots/*.png "$SHOTS/tests-$scale/" 2>/dev/null || true
      echo "  tests-$scale/: $(find "$SHOTS/tests-$scale" -name '*.png' | wc -l) pictures from the window tests"
    done
  fi
  shots_stop
  trap - EXIT
  echo "Shots: $SHOTS, $((SECONDS - t0)) s"
}
# --- installer: build-win/release/Korvane-Setup-<version>.exe from dist
# (NSIS, 64-bit: Inno Setup's compiler and installers are 32-bit programs,
# which these machines cannot run), its SHA-256 and the manifest's `client`
# block a guild publishes (client.json; the stand-in site serves both with
# client_release=<folder>).
RELEASE=$OUT/release
project_version() { sed -n 's/^project(korvane VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt"; }
host_tool() {
  local tool=$1
  if [ ! -x "$ROOT/build/tools/$tool" ]; then
    cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$ROOT/build" -j"$JOBS" --target "$tool" >/dev/null
  fi
  echo "$ROOT/build/tools/$tool"
}
# make_installer <dist> <version> <release folder>
make_installer() {
  local dist=$1 version=$2 rel=$3 work=$OUT/installer f d setup sha
  command -v makensis >/dev/null || { echo "installer: makensis missing (Debian's nsis)" >&2; return 1; }
  rm -rf "$work" && mkdir -p "$work" "$rel"
  "$(host_tool nsis_strings)" >"$work/strings.nsh"
  # Every file of the version is flushed to the disk before it is made current.
  (cd "$dist" && find . -type f | sort) | while IFS= read -r f; do
    f=${f#./}
    echo "!insertmacro FLUSH_FILE \"\$INSTDIR\\\$AppDir.partial\\${f//\//\\}\""
  done >"$work/flush.nsh"
  # A single-folder install of an older release held the same files in the
  # install folder itself: they go (its korvane.exe and korvane.com are
  # replaced by the launchers).
  (cd "$dist" && find . -type f | sort -r) | while IFS= read -r f; do
    f=${f#./}
    case $f in korvane.exe | korvane.com) continue ;; esac
    echo "Delete \"\$INSTDIR\\${f//\//\\}\""
  done >"$work/legacy.nsh"
  (cd "$dist" && find . -mindepth 1 -type d | sort -r) | while IFS= read -r d; do
    d=${d#./}
    echo "RMDir \"\$INSTDIR\\${d//\//\\}\""
  done >>"$work/legacy.nsh"
  setup=$rel/Korvane-Setup-$version.exe
  makensis -V2 -DVERSION="$version" -DDIST="$dist" -DLAUNCHER="$LAUNCHER_DIR" -DOUTFILE="$setup" \
    -DSTRINGS="$work/strings.nsh" -DFLUSH="$work/flush.nsh" -DLEGACY="$work/legacy.nsh" \
    "$ROOT/packaging/windows/korvane.nsi" >"$work/makensis.log" 2>&1 ||
    { cat "$work/makensis.log" >&2; return 1; }
  sha=$(sha256sum "$setup" | cut -d' ' -f1)
  echo "$sha  $(basename "$setup")" >"$setup.sha256"
  cat >"$rel/client.json" <<JSON
{
  "name": "Korvane",
  "version": "$version",
  "setup": "/downloads/$(basename "$setup")",
  "setup_sha256": "$sha"
}
JSON
  echo "Installer: $setup ($(du -h "$setup" | cut -f1)), sha256 $sha"
}
installer() {
  local t0=$SECONDS
  [ -f "$DIST/korvane.exe" ] || { echo "installer: no $DIST/korvane.exe (build and deploy with Qt first)" >&2; return 1; }
  rm -rf "$RELEASE"
  make_installer "$DIST" "$(project_version)" "$RELEASE"
  echo "Installer: $((SECONDS - t0)) s"
}

# --- installer-test: the installer under wine, in a private prefix.
INSTALL_ARGS=(/VERYSILENT /NORESTART /SUPPRESSMSGBOXES /NOCLOSEAPPLICATIONS /CURRENTUSER)
fail_test() { echo "installer-test: $*" >&2; exit 1; }
# The uninstaller copies itself aside and returns at once: wait for its work.
wait_gone() {
  local i
  for i in $(seq 1 60); do [ -e "$1" ] || return 0; sleep 1; done
  return 1
}
# The version folder the install folder's current marker names.
current_of() { tr -d '\r\n ' <"$1/current" 2>/dev/null || true; }
# Ends what the installer started after a silent run (the client).
end_clients() { "$(wine_program)" taskkill /F /IM korvane.exe >/dev/null 2>&1 || true; sleep 1; }
start_xvfb() {
  local f=$OUT/.xvfb-display
  rm -f "$f"
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$f" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 1 50); do [ -s "$f" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$f")
}
installer_test() {
  local t0=$SECONDS setup dir user unix odd
  setup=$RELEASE/Korvane-Setup-$(project_version).exe
  [ -f "$setup" ] || { echo "installer-test: no $setup (run the installer step)" >&2; return 1; }
  rm -rf "$OUT/wine-installer"
  wine_env "$OUT/wine-installer"
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
  trap shots_stop EXIT
  start_xvfb
  user=$WINEPREFIX/drive_c/users/$(id -un)
  unix=$user/AppData/Local/Korvane/Client
  dir='C:\users\'"$(id -un)"'\AppData\Local\Korvane\Client'
  # Exactly the update's arguments.
  "$(wine_program)" "$setup" "${INSTALL_ARGS[@]}" "/DIR=$dir" || fail_test "the silent install failed"
  end_clients
  local cur cur2
  cur=$(current_of "$unix")
  [ "$cur" = "app-$(project_version)" ] || fail_test "the current version folder is '$cur'"
  (cd "$DIST" && find . -type f) | while IFS= read -r f; do
    cmp -s "$DIST/$f" "$unix/$cur/$f" || fail_test "$f was not installed"
  done
  for f in korvane.exe korvane.com; do
    cmp -s "$LAUNCHER_DIR/$f" "$unix/$f" || fail_test "the launcher's $f was not installed"
  done
  [ -z "$(find "$unix" -maxdepth 1 \( -name '*.partial' -o -name '*.new' \))" ] || fail_test "staging left behind"
  [ -f "$unix/unins000.exe" ] || fail_test "no unins000.exe beside the program"
  [ -f "$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Korvane.lnk" ] || fail_test "no Start menu entry"
  "$(wine_program)" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane' /v DisplayVersion |
    tr -d '\r' | grep -F "$(project_version)" >/dev/null || fail_test "no uninstall entry with the version"
  [ "$("$(wine_program)" "$unix/korvane.com" --version | tr -d '\r')" = "korvane $(project_version)" ] ||
    fail_test "korvane.com --version from the installed folder"
  # The update: a second install over the first keeps the user's files, and
  # writes a version folder of its own beside the running one.
  echo '{"base_url": "https://kept.example"}' >"$unix/config.json"
  echo "changed" >"$unix/$cur/korvane-window.dll"
  "$(wine_program)" "$setup" "${INSTALL_ARGS[@]}" "/DIR=$dir" || fail_test "the second install failed"
  end_clients
  cur2=$(current_of "$unix")
  [ "$cur2" != "$cur" ] && [ -d "$unix/$cur2" ] || fail_test "the second install did not switch to a new folder ($cur2)"
  cmp -s "$DIST/korvane-window.dll" "$unix/$cur2/korvane-window.dll" || fail_test "the second install did not write the files"
  grep -F kept.example "$unix/config.json" >/dev/null || fail_test "the second install lost config.json"
  # Uninstall: the program goes, the user's data stays, and all of it is
  # done when unins000.exe returns.
  mkdir -p "$user/AppData/Roaming/Korvane/Client"
  echo '{}' >"$user/AppData/Roaming/Korvane/Client/config.json"
  "$(wine_program)" "$unix/unins000.exe" /VERYSILENT || fail_test "the silent uninstall failed"
  local left
  left=$(cd "$unix" && find . -mindepth 1 -maxdepth 1 ! -name config.json | sort | tr '\n' ' ')
  [ -z "$left" ] || fail_test "unins000.exe returned before the uninstall ended: $left left"
  [ -f "$unix/config.json" ] || fail_test "the uninstall removed a config.json beside the program"
  [ -f "$user/AppData/Roaming/Korvane/Client/config.json" ] || fail_test "the uninstall removed the user's data"
  [ ! -e "$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Korvane.lnk" ] || fail_test "the Start menu entry stayed"
  # A folder with blanks and letters beyond ASCII, as the client quotes it.
  odd='C:\Jeux et outils\Korvané Client'
  "$(wine_program)" "$setup" "${INSTALL_ARGS[@]}" "/DIR=$odd" || fail_test "the install into '$odd' failed"
  end_clients
  [ -f "$WINEPREFIX/drive_c/Jeux et outils/Korvané Client/korvane.exe" ] || fail_test "nothing in '$odd'"
  "$(wine_program)" "$WINEPREFIX/drive_c/Jeux et outils/Korvané Client/unins000.exe" /S || true
  wait_gone "$WINEPREFIX/drive_c/Jeux et outils/Korvané Client/korvane.exe" || fail_test "/S did not uninstall"
  # The wizard, seen: its first two pages.
  mkdir -p "$SHOTS"
  "$(wine_program)" "$setup" >/dev/null 2>&1 &
  local win="" i
  for i in $(seq 1 60); do
    win=$(xdotool search --onlyvisible --name 'Korvane' 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && break
    sleep 1
  done
  [ -n "$win" ] || fail_test "the installer's wizard did not open"
  sleep 2
  shot "$win" installer_welcome
  xdotool key --window "$win" Return
  sleep 2
  shot "$win" installer_folder
  "$(dirname "$(wine_program)")/wineserver" -k 2>/dev/null || true
  shots_stop
  trap - EXIT
  echo "Installer tests under wine: silent install with the update's arguments, --version from the installed folder, update over it keeping config.json, silent uninstall keeping the user's data, a folder with blanks and accents, wizard shots; $((SECONDS - t0)) s"
}

# --- update-loop: an installed client of an older version meets the site
# publishing this version's installer: the gate, the download, the digest,
# the installer, the new client. Then the same with a changed installer.
OLD_VERSION=0.9.0
# The first visible window whose title matches $1, waited for up to 90 s.
window_titled() {
  local i win
  for i in $(seq 1 90); do
    win=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && { echo "$win"; return 0; }
    sleep 1
  done
  return 1
}
OLD_DIST=$OUT/dist-old
OLD_REL=$OUT/release-old
# The older client's release: the shipped programs built again as
# $OLD_VERSION, beside this version's other files.
old_release() {
  local old=$OUT/kx-old f
  configure_build "$old" -DKX_FROZEN=ON -DKX_VERSION=$OLD_VERSION
  PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig cmake --build "$old" -j"$JOBS" --target "${SHIPPED_TARGETS[@]}" >/dev/null
  rm -rf "$OLD_DIST" && cp -r "$DIST" "$OLD_DIST"
  for f in korvane.com korvane.exe korvane-window.dll; do
    cp "$old/src/main/$f" "$OLD_DIST/$f"
    $HOST-strip --strip-unneeded "$OLD_DIST/$f"
  done
  rm -rf "$OLD_REL"
  make_installer "$OLD_DIST" "$OLD_VERSION" "$OLD_REL" >/dev/null
}
update_loop() {
  local t0=$SECONDS olddist=$OLD_DIST oldrel=$OLD_REL site=$OUT/update-site
  local version unix user
  version=$(project_version)
  [ -f "$RELEASE/client.json" ] || { echo "update-loop: no release (run the installer step)" >&2; return 1; }
  old_release
  . "$ROOT/scripts/stand_in_site.sh"
  local devsite
  devsite=$(host_tool devsite)
  trap 'shots_stop; kx_site_stop' EXIT
  start_xvfb
  mkdir -p "$SHOTS"
  local mode
  for mode in genuine tampered; do
    rm -rf "$site" "$OUT/wine-update-$mode" && mkdir -p "$site"
    wine_env "$OUT/wine-update-$mode"
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
    local switches=(--switch "client_release=$RELEASE")
    [ $mode = tampered ] && switches+=(--switch client_tampered=1)
    kx_site_start "$devsite" "$site" "${switches[@]}" || { cat "$site/devsite.err" >&2; return 1; }
    user=$WINEPREFIX/drive_c/users/$(id -un)
    unix=$user/AppData/Local/Korvane/Client
    mkdir -p "$user/AppData/Roaming/Korvane/Client"
    cat >"$user/AppData/Roaming/Korvane/Client/config.json" <<JSON
{"base_url": "$KX_SITE_URL", "ui_language": "en"}
JSON
    # Installed silently as the update installs, which starts the client.
    "$(wine_program)" "$oldrel/Korvane-Setup-$OLD_VERSION.exe" "${INSTALL_ARGS[@]}" ||
      { echo "update-loop: the older client did not install" >&2; return 1; }
    local now="" i
    if [ $mode = genuine ]; then
      # Check, download, verify, install and restart: about a minute on an
      # idle machine, over four under a parallel sanitizer build.
      for i in $(seq 1 600); do
        now=$("$(wine_program)" "$unix/korvane.com" --version 2>/dev/null | tr -d '\r' || true)
        [ "$now" = "korvane $version" ] && break
        sleep 1
      done
      [ "$now" = "korvane $version" ] || { echo "update-loop: the installed client still says '$now'" >&2; return 1; }
      # The installer started the new client: its window, with no gate.
      local win=""
      win=$(window_titled "^Korvane sync $version") || true
      [ -n "$win" ] || { echo "update-loop: the new client's window did not open" >&2; return 1; }
      sleep 5
      shot "$win" update_loop_after
      grep -F '"ui_language": "en"' "$user/AppData/Roaming/Korvane/Client/config.json" >/dev/null ||
        { echo "update-loop: the user's configuration changed" >&2; return 1; }
    else
      local win=""
      win=$(window_titled "^Korvane sync $OLD_VERSION") || true
      [ -n "$win" ] || { echo "update-loop: the older client's window did not open" >&2; return 1; }
      sleep 30
      now=$("$(wine_program)" "$unix/korvane.com" --version 2>/dev/null | tr -d '\r' || true)
      [ "$now" = "korvane $OLD_VERSION" ] || { echo "update-loop: a changed installer replaced the client ($now)" >&2; return 1; }
      xdotool search --onlyvisible --name "^Korvane sync $OLD_VERSION" >/dev/null ||
        { echo "update-loop: the older client's window went away" >&2; return 1; }
      shot "$win" update_loop_refused
    fi
    "$(dirname "$(wine_program)")/wineserver" -k 2>/dev/null || true
    kx_site_stop
  done
  shots_stop
  trap - EXIT
  echo "Update loop under wine: $OLD_VERSION installed, updated by itself to $version through the installer; a changed installer refused with nothing replaced; $((SECONDS - t0)) s"
}

# --- update-faults: the silent update killed at points spread over its whole
# run (wineserver -k: every process of the prefix at once, as a machine
# that goes down), then the client must start a complete version (its
# korvane.com and its window agree, every file of that version intact) and
# the next update must finish. Then a release whose window cannot start is
# installed by the client's own update: the client goes back to this
# version, says so, and is not offered that release again.
BROKEN_VERSION=99.0.0
FAULT_POINTS=12
faults_fail() { echo "update-faults: $*" >&2; exit 1; }
prefix_down() { "$(dirname "$(wine_program)")/wineserver" -k 2>/dev/null || true; sleep 1; }
# The installed client's version as korvane.com says it and as its window's
# title says it ("- " when the window did not open).
client_versions() {
  local unix=$1 cli win title
  cli=$("$(wine_program)" "$unix/korvane.com" --version 2>/dev/null | tr -d '\r' | sed 's/^korvane //' || true)
  ("$(wine_program)" "$unix/korvane.exe" >/dev/null 2>&1 &)
  if win=$(window_titled '^Korvane sync '); then
    title=$(xdotool getwindowname "$win" | sed 's/^Korvane sync //')
  else
    title=-
  fi
  prefix_down
  echo "${cli:--} $title"
}
# Every file of the version's release intact in the current version folder.
check_complete() {
  local unix=$1 dist=$2 cur f
  cur=$(current_of "$unix")
  [ -n "$cur" ] && [ -d "$unix/$cur" ] || return 1
  while IFS= read -r f; do
    cmp -s "$dist/$f" "$unix/$cur/$f" || { echo "update-faults: $cur/$f differs from the release" >&2; return 1; }
  done < <(cd "$dist" && find . -type f)
}
update_faults() {
  local t0=$SECONDS version setup oldsetup user unix dir len i point killed_at big
  version=$(project_version)
  setup=$RELEASE/Korvane-Setup-$version.exe
  [ -f "$setup" ] || { echo "update-faults: no $setup (run the installer step)" >&2; return 1; }
  old_release
  oldsetup=$OLD_REL/Korvane-Setup-$OLD_VERSION.exe
  rm -rf "$OUT/wine-faults"
  wine_env "$OUT/wine-faults"
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
  . "$ROOT/scripts/stand_in_site.sh"
  trap 'shots_stop; kx_site_stop' EXIT
  start_xvfb
  mkdir -p "$SHOTS"
  user=$WINEPREFIX/drive_c/users/$(id -un)
  unix=$user/AppData/Local/Korvane/Client
  dir='C:\users\'"$(id -un)"'\AppData\Local\Korvane\Client'
  mkdir -p "$user/AppData/Roaming/Korvane/Client"
  # No site: the window starts without an update check to wait for.
  echo '{"base_url": "http://127.0.0.1:9", "ui_language": "en"}' >"$user/AppData/Roaming/Korvane/Client/config.json"
  silent_install() { "$(wine_program)" "$1" "${INSTALL_ARGS[@]}" "/DIR=$dir" >/dev/null 2>&1 || true; }

  # The update's length, measured once.
  silent_install "$oldsetup"
  prefix_down
  local t1 t2
  t1=$(date +%s%N)
  silent_install "$setup"
  t2=$(date +%s%N)
  prefix_down
  len=$(((t2 - t1) / 1000000))
  echo "update-faults: the silent update takes $len ms; killing it at $FAULT_POINTS points over it and twice inside a large file"
  big=$(cd "$DIST" && find . -type f -printf '%s %P\n' | sort -n | tail -n2 | cut -d' ' -f2)
  local points=()
  for i in $(seq 1 "$FAULT_POINTS"); do points+=("$((len * i / (FAULT_POINTS + 1)))"); done
  for f in $big; do points+=("file:$f"); done
  for point in "${points[@]}"; do
    silent_install "$oldsetup"
    prefix_down
    check_complete "$unix" "$OLD_DIST" || faults_fail "the older version did not install"
    "$(wine_program)" "$setup" "${INSTALL_ARGS[@]}" "/DIR=$dir" >/dev/null 2>&1 &
    local update_pid=$!
    if [[ $point == file:* ]]; then
      # Down while this file of the new version is half written.
      local f=${point#file:} full size="" n
      full=$(stat -c %s "$DIST/$f")
      for n in $(seq 1 6000); do
        size=$(stat -c %s "$unix"/app-*.partial/"$f" 2>/dev/null | head -n1 || true)
        [ -n "$size" ] && [ "$size" -gt 0 ] && [ "$size" -lt "$full" ] && break
        size=""
        sleep 0.01
      done
      killed_at="inside $f (${size:-missed}/$full bytes)"
    else
      sleep "$(printf '%d.%03d' $((point / 1000)) $((point % 1000)))"
      killed_at="at $point ms"
    fi
    prefix_down
    # That update only: a bare wait would also wait for the X server.
    wait "$update_pid" || true
    local got cli title
    got=$(client_versions "$unix")
    cli=${got% *}
    title=${got#* }
    [ "$cli" = "$title" ] || faults_fail "killed $killed_at: korvane.com says $cli, the window $title"
    case $cli in
      "$version") check_complete "$unix" "$DIST" || faults_fail "killed $killed_at: $version is current but torn" ;;
      "$OLD_VERSION") check_complete "$unix" "$OLD_DIST" || faults_fail "killed $killed_at: $OLD_VERSION is current but torn" ;;
      *) faults_fail "killed $killed_at: the client starts no version ($cli)" ;;
    esac
    silent_install "$setup"
    prefix_down
    [ "$("$(wine_program)" "$unix/korvane.com" --version 2>/dev/null | tr -d '\r')" = "korvane $version" ] ||
      faults_fail "killed $killed_at: the next update did not finish"
    check_complete "$unix" "$DIST" || faults_fail "killed $killed_at: the next update left $version torn"
    echo "  killed $killed_at: $cli started whole; the next update finished"
  done

  # A release whose window cannot start (its window module is not a DLL),
  # published as newer: the client updates to it, goes back, and says so.
  local broken=$OUT/dist-broken site=$OUT/faults-site win
  rm -rf "$broken" && cp -r "$DIST" "$broken"
  head -c 200000 /dev/urandom >"$broken/korvane-window.dll"
  rm -rf "$OUT/release-broken"
  make_installer "$broken" "$BROKEN_VERSION" "$OUT/release-broken" >/dev/null
  silent_install "$setup"
  prefix_down
  rm -rf "$site" && mkdir -p "$site"
  kx_site_start "$(host_tool devsite)" "$site" --switch "client_release=$OUT/release-broken" ||
    { cat "$site/devsite.err" >&2; return 1; }
  echo "{\"base_url\": \"$KX_SITE_URL\", \"ui_language\": \"en\"}" >"$user/AppData/Roaming/Korvane/Client/config.json"
  ("$(wine_program)" "$unix/korvane.exe" >/dev/null 2>&1 &)
  for i in $(seq 1 600); do
    grep -qx "$BROKEN_VERSION" "$unix/bad-versions" 2>/dev/null && break
    sleep 1
  done
  grep -qx "$BROKEN_VERSION" "$unix/bad-versions" 2>/dev/null || faults_fail "$BROKEN_VERSION was never marked bad"
  win=$(window_titled "^Korvane sync $version") || faults_fail "the client did not come back on $version"
  # Time for the notice, and for a gate that would offer the release again.
  sleep 30
  shot "$win" update_faults_went_back
  [ ! -e "$unix/went-back" ] || faults_fail "the window did not take the notice"
  [ "$("$(wine_program)" "$unix/korvane.com" --version 2>/dev/null | tr -d '\r')" = "korvane $version" ] ||
    faults_fail "the client did not stay on $version"
  [ -z "$(find "$unix" -maxdepth 1 -name "app-$BROKEN_VERSION*")" ] || faults_fail "the release was installed again"
  xdotool search --onlyvisible --name "^Korvane sync $version" >/dev/null || faults_fail "the window went away"
  prefix_down
  kx_site_stop
  shots_stop
  trap - EXIT
  echo "Update faults under wine: ${#points[@]} kill points, each left a whole version that started and the next update finished; $BROKEN_VERSION (window cannot start) went back to $version with the notice and was not offered again; $((SECONDS - t0)) s"
}

# Parsed whole before it runs, so an edit to this file during a long build
# cannot change what the running build does next.
main() {
  case "$STEP" in
    deps) install_packages; build_deps; build_qt ;;
    build) install_packages; build_deps; build_qt; build_project "$@" ;;
    deploy) deploy ;;
    test) run_tests ;;
    shots) take_shots ;;
    installer) install_packages; installer ;;
    installer-test) installer_test ;;
    update-loop) update_loop ;;
    update-faults) update_faults ;;
    ci)
      # Every landing builds and tests the Windows product, when the
      # dependencies are in the cache (building them is over half an hour).
      if [ ! -f "$PREFIX/.complete-2" ] || ! have_qt; then
        echo "Windows: no dependencies in $CACHE (scripts/windows.sh deps makes them): Windows build and tests skipped"
        return 0
      fi
      install_packages
      build_project "$@"
      deploy
      run_tests
      installer
      installer_test
      ;;
    all)
      install_packages
      build_deps
      build_qt
      build_project "$@"
      deploy
      run_tests
      if have_qt; then
        take_shots
        installer
        installer_test
        update_loop
        update_faults
      fi
      ;;
    *) echo "usage: $0 [deps|build|deploy|test|shots|installer|installer-test|update-loop|update-faults|ci|all] [cmake options]" >&2; exit 2 ;;
  esac
}
main "$@"; exit $?
