#!/usr/bin/env bash
# Makes and checks the Windows command line: cross-builds the core, the
# command line and the tests (no window: Debian has no Qt for mingw) with
# mingw-w64, then runs the tests under wine against the local stand-in site.
#
#   bash scripts/windows.sh [deps|build|test|all]    (default: all)
#
# Everything lands in build-win/: the dependencies, built once from Debian's
# source packages into build-win/deps (reused when present; delete that
# folder to rebuild them), the project in build-win/kx, wine's prefix in
# build-win/wine. Extra arguments after the step go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
STEP=${1:-all}
[ $# -gt 0 ] && shift
OUT=$ROOT/build-win
PREFIX=$OUT/deps
HOST=x86_64-w64-mingw32
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
JOBS=2

# --- Debian packages: the toolchain, wine, and the tools to unpack sources.
PKGS=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
      mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64
      cmake make perl pkg-config dpkg-dev
      nlohmann-json3-dev libcli11-dev googletest)
install_packages() {
  local missing=() p
  for p in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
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
APT=$OUT/apt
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
  mkdir -p "$OUT/src"
  dir=$(find "$OUT/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)
  if [ -z "$dir" ]; then
    # shellcheck disable=SC2046
    (cd "$OUT/src" && apt-get $(apt_opts) source -qq "$pkg" >/dev/null 2>&1) ||
      { echo "apt-get source $pkg failed" >&2; exit 1; }
    dir=$(find "$OUT/src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)
  fi
  echo "$dir"
}

cmake_dep() {
  local src=$1 name=$2
  shift 2
  cmake -S "$src" -B "$OUT/depbuild/$name" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DKX_WIN_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_PREFIX_PATH="$PREFIX" "$@" >"$OUT/depbuild/$name.log" 2>&1 ||
    { tail -n 40 "$OUT/depbuild/$name.log" >&2; exit 1; }
  cmake --build "$OUT/depbuild/$name" -j"$JOBS" >>"$OUT/depbuild/$name.log" 2>&1 &&
    cmake --install "$OUT/depbuild/$name" >>"$OUT/depbuild/$name.log" 2>&1 ||
    { tail -n 40 "$OUT/depbuild/$name.log" >&2; exit 1; }
}

ZLIB_A=/usr/$HOST/lib/libz.a
build_deps() {
  [ -f "$PREFIX/.complete" ] && { echo "Dependencies: reusing $PREFIX"; return 0; }
  local t0=$SECONDS src
  setup_sources
  mkdir -p "$PREFIX/include" "$PREFIX/lib/pkgconfig" "$PREFIX/share/cmake" "$OUT/depbuild"

  if [ ! -f "$PREFIX/lib/libcrypto.a" ]; then
    echo "Dependencies: OpenSSL"
    src=$(fetch_source openssl)
    (cd "$src" && ./Configure mingw64 no-shared no-tests no-module --cross-compile-prefix=$HOST- \
      --prefix="$PREFIX" --libdir=lib >"$OUT/depbuild/openssl.log" 2>&1 &&
      make -j"$JOBS" build_libs >>"$OUT/depbuild/openssl.log" 2>&1 &&
      make install_dev >>"$OUT/depbuild/openssl.log" 2>&1) ||
      { tail -n 40 "$OUT/depbuild/openssl.log" >&2; exit 1; }
  fi
  if [ ! -f "$PREFIX/lib/libcurl.a" ]; then
    echo "Dependencies: curl"
    src=$(fetch_source curl)
    cmake_dep "$src" curl -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$PREFIX" -DCURL_USE_SCHANNEL=OFF \
      -DCURL_WINDOWS_SSPI=OFF -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
      -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
      -DCURL_USE_LIBPSL=OFF -DZLIB_LIBRARY="$ZLIB_A" -DZLIB_INCLUDE_DIR=/usr/$HOST/include
  fi
  if [ ! -f "$PREFIX/lib/libzip.a" ]; then
    echo "Dependencies: libzip"
    src=$(fetch_source libzip)
    cmake_dep "$src" libzip -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
      -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
      -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
      -DZLIB_LIBRARY="$ZLIB_A" -DZLIB_INCLUDE_DIR=/usr/$HOST/include
    # A static libzip is marked as such for its users, and needs zlib after it.
    sed -i -e 's/^Cflags: \(.*\)$/Cflags: \1 -DZIP_STATIC/' -e "s|^Libs: \(.*\)$|Libs: \1 $ZLIB_A|" \
      "$PREFIX/lib/pkgconfig/libzip.pc"
  fi
  if [ ! -f "$PREFIX/lib/libpcre2-8.a" ]; then
    echo "Dependencies: PCRE2"
    src=$(fetch_source pcre2)
    cmake_dep "$src" pcre2 -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
      -DPCRE2_BUILD_TESTS=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
      -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF
    # Its .pc does not say the library is static; its users must.
    sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DPCRE2_STATIC/' "$PREFIX/lib/pkgconfig/libpcre2-8.pc"
  fi
  if [ ! -f "$PREFIX/lib/libgtest.a" ]; then
    echo "Dependencies: GoogleTest"
    cmake_dep /usr/src/googletest googletest -Dgtest_disable_pthreads=OFF
  fi
  if [ ! -f "$PREFIX/include/httplib.h" ]; then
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
  fi
  # Header-only libraries with their CMake files, so that the build machine's
  # include folder never reaches the Windows include path.
  cp -r /usr/include/nlohmann "$PREFIX/include/"
  cp -r /usr/include/CLI "$PREFIX/include/"
  cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$PREFIX/share/cmake/"
  touch "$PREFIX/.complete"
  echo "Dependencies: built in $((SECONDS - t0)) s"
}

BUILD=$OUT/kx
# zlib (static, from libz-mingw-w64-dev) ends every link line: the static
# libzip and curl need it after them.
build_project() {
  local t0=$SECONDS
  PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig PKG_CONFIG_PATH="" \
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DKX_WIN_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_WITH_GUI=OFF -DKX_WITH_BENCH=OFF \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$(wine_program)" \
    -DZLIB_LIBRARY="$ZLIB_A" -DZLIB_LIBRARY_RELEASE="$ZLIB_A" -DZLIB_INCLUDE_DIR=/usr/$HOST/include \
    -DCMAKE_CXX_STANDARD_LIBRARIES="$ZLIB_A" "$@" >/dev/null
  PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig cmake --build "$BUILD" -j"$JOBS"
  echo "Build: $((SECONDS - t0)) s"
}

# Debian 12's wine64 is not on the PATH: it sits in wine's library folder.
wine_program() {
  local w
  for w in "$(command -v wine64 2>/dev/null)" /usr/lib/wine/wine64 "$(command -v wine 2>/dev/null)"; do
    [ -n "$w" ] && [ -x "$w" ] && { echo "$w"; return 0; }
  done
  echo "wine not found" >&2
  return 1
}

run_tests() {
  local t0=$SECONDS
  export WINEPREFIX=$OUT/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -d "$WINEPREFIX" ]; then
    "$(wine_program)" wineboot --init >/dev/null 2>&1 || true
  fi
  (cd "$BUILD" && ctest --output-on-failure)
  echo "Tests under wine: $((SECONDS - t0)) s"
}

case "$STEP" in
  deps) install_packages; build_deps ;;
  build) install_packages; build_deps; build_project "$@" ;;
  test) run_tests ;;
  all) install_packages; build_deps; build_project "$@"; run_tests ;;
  *) echo "usage: $0 [deps|build|test|all] [cmake options]" >&2; exit 2 ;;
esac
