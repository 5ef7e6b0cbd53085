#!/usr/bin/env bash
# Cross-builds the static Windows libraries (and the 7-Zip tool) from Debian's source packages into a cache.
#
# The cache folder is keyed by the source versions apt resolves, the toolchain versions and this
# script's own hash, so a security update or a script change rebuilds and anything else reuses.
#
# Usage: deps.sh [i686|x86_64]   (default i686, the shipped program's architecture; the tests run
# as x86_64). Prints the prefix folder on standard output.
set -euo pipefail
shopt -s inherit_errexit
. "$(dirname "$0")/lib.sh"

arch=${1:-i686}
case "$arch" in i686) openssl_target=mingw ;; x86_64) openssl_target=mingw64 ;; *) qor_die "unknown architecture $arch" ;; esac
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cache_root=${QOR_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qor-mini/deps}
sources=(zlib libjsoncpp log4cplus openssl curl tinyxml2 7zip)
host=$arch-w64-mingw32
toolchain_packages=(gcc-mingw-w64-${arch/_/-}-posix g++-mingw-w64-${arch/_/-}-posix binutils-mingw-w64-${arch/_/-}
                    mingw-w64-${arch/_/-}-dev googletest cmake)
jobs=$(nproc)
ssl_dir='C:/Windows/QORMiniSSL'

# Writes a deb-src entry beside the machine's deb entries when apt knows no source package yet.
ensure_deb_src() {
  if [ -n "$(apt-cache showsrc zlib 2>/dev/null | head -n 1)" ]; then return; fi
  [ "$(id -u)" -eq 0 ] || qor_die "apt has no deb-src entry; run as root once to add it"
  local out=/etc/apt/sources.list.d/qor-mini-src.sources
  {
    # deb822 files: copy every stanza of Types deb as Types deb-src.
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] && [ "$f" != "$out" ] || continue
      awk '
        function flush() { if (isdeb && uris != "") printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n%s\n", uris, suites, comps, (signed != "" ? "Signed-By: " signed "\n" : "") ; isdeb=0; uris=suites=comps=signed="" }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^Types:/ { isdeb = ($0 ~ /(^Types:|[ \t])deb([ \t]|$)/) }
        /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris=$0 }
        /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites=$0 }
        /^Components:/ { sub(/^Components:[ \t]*/, ""); comps=$0 }
        /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); signed=$0 }
        END { flush() }' "$f"
    done
    # One-line sources.list entries: "deb [options] URI suite components...".
    if [ -f /etc/apt/sources.list ]; then
      awk '$1 == "deb" {
             opts=""; i=2
             if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts $i " "; i++ } opts = opts $i; i++ }
             signed=""; if (match(opts, /signed-by=[^] ]+/)) signed=substr(opts, RSTART+10, RLENGTH-10)
             comps=""; for (j=i+2; j<=NF; j++) comps = comps (comps == "" ? "" : " ") $j
             printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n%s\n", $i, $(i+1), comps, (signed != "" ? "Signed-By: " signed "\n" : "")
           }' /etc/apt/sources.list
    fi
  } > "$out.tmp"
  [ -s "$out.tmp" ] || { rm -f "$out.tmp"; qor_die "found no deb entry to derive a deb-src entry from"; }
  mv "$out.tmp" "$out"
  qor_say "added $out"
  qor_apt_update
}

# Versions of a source package that apt knows, newest first.
source_versions() {
  local versions=() v i j
  mapfile -t versions < <(apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u)
  for ((i = 1; i < ${#versions[@]}; i++)); do
    for ((j = i; j > 0; j--)); do
      dpkg --compare-versions "${versions[j]}" gt "${versions[j-1]}" || break
      v=${versions[j]}; versions[j]=${versions[j-1]}; versions[j-1]=$v
    done
  done
  [ ${#versions[@]} -gt 0 ] || qor_die "apt knows no source package $1"
  printf '%s\n' "${versions[@]}"
}

compute_key() {
  local s
  {
    echo "$arch"
    for s in "${sources[@]}"; do echo "$s $(source_versions "$s" | tr '\n' ' ')"; done
    dpkg-query -W -f='${Package} ${Version}\n' "${toolchain_packages[@]}"
    sha256sum "$script" "$(dirname "$script")/lib.sh" | cut -d' ' -f1
  } | sha256sum | cut -c1-16
}

# Unpacks the newest version of a source package whose files the mirror serves (a security
# update's .dsc can be listed before its tarballs are) and prints the unpacked folder.
fetch_source() { # name [dpkg-source option]
  local name=$1 skip=${2:-} v dir=""
  for v in $(source_versions "$name"); do
    dir="$cache_root/sources/$name/$v"
    [ -f "$dir/.ok" ] && break
    rm -rf "$dir" && mkdir -p "$dir"
    if (cd "$dir" && apt-get source --download-only --only-source "$name=$v" >/dev/null 2>&1); then
      touch "$dir/.ok"
      break
    fi
    rm -rf "$dir"
    qor_say "$name $v: the mirror does not serve its files; trying an older version"
  done
  [ -f "$dir/.ok" ] || qor_die "could not download any version of $name"
  rm -rf "$work/src/$name"
  mkdir -p "$work/src"
  dpkg-source $skip --no-check -x "$(ls "$dir"/*.dsc | head -n 1)" "$work/src/$name" >/dev/null
  echo "$work/src/$name"
}

# Runs a build step with its output in the log folder; on failure shows the log's end and stops.
# The step runs as a background job so that errexit stays in force inside it.
logged() { # name command...
  local name=$1; shift
  "$@" >"$work/log/$name" 2>&1 &
  wait $! || { tail -n 40 "$work/log/$name" >&2; qor_die "$name: build failed (log: $work/log/$name)"; }
}

write_cmake_toolchain() {
  cat > "$work/toolchain.cmake" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH "$prefix" /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
TC
}

cmake_build() { # source-folder build-name extra-args...
  local src=$1 name=$2; shift 2
  cmake -S "$src" -B "$work/build/$name" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$work/build/$name" -j "$jobs"
  cmake --install "$work/build/$name"
}

build_zlib() {
  local src=$1
  (
    cd "$src"
    CHOST=$host CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib ./configure --static --prefix="$prefix"
    make -j "$jobs" libz.a
    make install
    cd contrib/minizip
    local o=()
    for f in ioapi unzip zip iowin32 mztools; do
      $host-gcc-posix -O2 -I"$prefix/include" -c "$f.c" -o "$f.o"
      o+=("$f.o")
    done
    rm -f "$prefix/lib/libminizip.a"
    $host-ar rcs "$prefix/lib/libminizip.a" "${o[@]}"
    mkdir -p "$prefix/include/minizip"
    cp ioapi.h unzip.h zip.h iowin32.h mztools.h crypt.h "$prefix/include/minizip/"
  )
}

build_openssl() {
  local src=$1
  (
    cd "$src"
    # Only what a TLS 1.2/1.3 client and the MD5 of the device code need, built for size: the
    # library is most of the program. No unwind tables: no C++ exception passes through it.
    # no-autoload-config: otherwise openssl.cnf is read from the built-in folder, which on
    # Windows is a path any user could create and fill with settings of their own. The built-in
    # folders are Windows paths under the system folder; Configure would prefix them with the
    # build machine's install folder, so they are given to make instead.
    ./Configure $openssl_target no-shared no-module no-dso no-engine no-tests no-ui-console no-autoload-config \
      no-legacy no-comp no-ssl3 no-srp no-psk no-cms no-ts no-cmp no-ct no-ocsp no-srtp \
      no-nextprotoneg no-rfc3779 no-ec2m no-idea no-mdc2 no-rc2 no-rc4 no-rc5 no-seed no-whirlpool \
      no-camellia no-aria no-sm2 no-sm3 no-sm4 no-siphash no-gost no-bf no-cast no-dsa no-scrypt \
      no-blake2 no-ocb no-des no-md4 no-rmd160 no-dtls no-tls1 no-tls1_1 no-async no-multiblock no-siv \
      no-filenames --prefix="$prefix" --libdir=lib \
      --cross-compile-prefix=$host- -Os -fno-asynchronous-unwind-tables
    make -j "$jobs" build_libs OPENSSLDIR="$ssl_dir" ENGINESDIR="$ssl_dir/engines" MODULESDIR="$ssl_dir/modules"
    make install_dev
  )
}

build_7zip() {
  local src=$1
  (
    local make_args=(-f ../../cmpl_gcc.mak -j "$jobs" CROSS_COMPILE=$host- IS_MINGW=1 MSYSTEM=MINGW32
                     RC=$host-windres DISABLE_RAR=1)
    cd "$src/CPP/7zip/Bundles/Format7zF" && make "${make_args[@]}"
    cd "$src/CPP/7zip/UI/Console" && make "${make_args[@]}"
    mkdir -p "$prefix/bin"
    $host-strip -o "$prefix/bin/7z.dll" "$(find "$src/CPP/7zip/Bundles/Format7zF" -name 7z.dll | head -n 1)"
    $host-strip -o "$prefix/bin/7z.exe" "$(find "$src/CPP/7zip/UI/Console" -name 7z.exe | head -n 1)"
  )
}

build_all() {
  write_cmake_toolchain
  mkdir -p "$work/log"
  local src
  src=$(fetch_source zlib); logged zlib build_zlib "$src"
  src=$(fetch_source openssl --skip-patches); logged openssl build_openssl "$src"
  # The libraries of the program are built for size; zlib (the unpacking) stays built for speed.
  src=$(fetch_source libjsoncpp); logged jsoncpp cmake_build "$src" jsoncpp -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF \
    -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DJSONCPP_WITH_EXAMPLE=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF
  src=$(fetch_source log4cplus); logged log4cplus cmake_build "$src" log4cplus -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DLOG4CPLUS_BUILD_TESTING=OFF -DLOG4CPLUS_BUILD_LOGGINGSERVER=OFF -DWITH_UNIT_TESTS=OFF \
    -DUNICODE=OFF -DLOG4CPLUS_ENABLE_DECORATED_LIBRARY_NAME=OFF -DWITH_ICONV=OFF
  src=$(fetch_source curl); logged curl cmake_build "$src" curl -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DHTTP_ONLY=ON -DCURL_DISABLE_NTLM=ON -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DCURL_WINDOWS_SSPI=OFF \
    -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_ZLIB=ON -DENABLE_THREADED_RESOLVER=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_ARES=OFF -DENABLE_UNIX_SOCKETS=OFF
  src=$(fetch_source tinyxml2); logged tinyxml2 cmake_build "$src" tinyxml2 -DCMAKE_BUILD_TYPE=MinSizeRel \
    -Dtinyxml2_BUILD_TESTING=OFF
  logged googletest cmake_build /usr/src/googletest googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  src=$(fetch_source 7zip); logged 7zip build_7zip "$src"
}

main() {
  [ -n "$(command -v $host-g++-posix)" ] || qor_die "the mingw toolchain is missing; run scripts/packages.sh"
  ensure_deb_src
  local key; key=$(compute_key)
  prefix="$cache_root/$arch/$key"
  if [ ! -f "$prefix/.complete" ]; then
    qor_say "building dependencies into $prefix (several minutes)"
    work="$cache_root/$arch/work-$key"
    rm -rf "$cache_root/$arch"/work-* "$prefix"
    mkdir -p "$work" "$prefix"
    local started=$SECONDS
    build_all
    rm -rf "$work"
    touch "$prefix/.complete"
    qor_say "dependencies built in $((SECONDS - started)) s"
  fi
  ln -sfn "$key" "$cache_root/$arch/current"
  echo "$prefix"
}

main "$@"
