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
terminate_handler="$(dirname "$script")/../src/program/terminate_handler.cpp"
cache_root=${QOR_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qor-mini/deps}
sources=(zlib libjsoncpp log4cplus openssl curl tinyxml2 7zip)
host=$arch-w64-mingw32
toolchain_packages=(gcc-mingw-w64-${arch/_/-}-posix g++-mingw-w64-${arch/_/-}-posix binutils-mingw-w64-${arch/_/-}
                    mingw-w64-${arch/_/-}-dev googletest cmake)
jobs=$(nproc)
ssl_dir='C:/Windows/QORMiniSSL'
# Every function and datum in a section of its own, so the program's link drops what nothing calls.
section_flags='-ffunction-sections -fdata-sections'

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
    sha256sum "$script" "$(dirname "$script")/lib.sh" "$terminate_handler" | cut -d' ' -f1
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

# Edits a source file with sed and stops when the edit changed nothing: a newer source whose text
# moved must not quietly build without the edit.
edit_source() { # file sed-script
  local file=$1 before
  before=$(sha256sum "$file")
  sed -i -E "$2" "$file"
  [ "$(sha256sum "$file")" != "$before" ] || qor_die "$file: the edit '$2' no longer applies"
}

build_zlib() {
  local src=$1
  (
    cd "$src"
    CHOST=$host CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib ./configure --static --prefix="$prefix"
    make -j "$jobs" libz.a
    make install
    cd contrib/minizip
    # LZMA items (method 14): opened raw only, for the installer's own decoder, where minizip
    # refused them outright (and had it opened them plainly, it would have inflated them with a
    # stream never set up).
    edit_source unzip.c '/^local int unz64local_CheckCurrentFileCoherencyHeader/,/^}/s/^( +)\(s->cur_file_info\.compression_method!=Z_DEFLATED\)\)$/\1(s->cur_file_info.compression_method!=Z_DEFLATED) \&\&\n\1(s->cur_file_info.compression_method!=14))/'
    edit_source unzip.c '/^ +if \(unz64local_CheckCurrentFileCoherencyHeader\(s,&iSizeVar,/{n;s/$/\n    if ((s->cur_file_info.compression_method==14) \&\& (!raw))\n        return UNZ_BADZIPFILE;/}'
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
    # On i686 the P-256 code in assembly carries a 150 KiB table of precomputed points; the
    # generic constant-time code serves a client's few handshakes as well. (x86_64, the test
    # build, keeps it: its tables are not shipped.)
    if [ "$arch" = i686 ]; then
      sed -i 's/^\( *\$ECASM_x86\)=.*/\1=/; s/^\( *\$ECDEF_x86\)=.*/\1=/' crypto/ec/build.info
    fi
    # The providers' tables name every algorithm they offer, so the link keeps each one named.
    # Out go those a TLS client and the program's digests never fetch: key encoders (keys are
    # only read), the file store, Microsoft key blobs, AES modes outside TLS (CTS, OFB, CFB, XTS,
    # key wrap), KMAC and GMAC, the KDFs of other protocols, the hash and HMAC DRBGs (the
    # default is CTR-DRBG), the test generator and RSA KEM.
    sed -i -E '/^#include "(encoders|stores)\.inc"/d' providers/defltprov.c providers/baseprov.c
    sed -i -E '/^DECODER\("RSA", (msblob|pvk),/d' providers/decoders.inc
    sed -i -E '/ossl_aes(128|192|256)(cbc_cts|ofb|cfb|cfb1|cfb8|xts|wrap|wrappad|wrapinv|wrappadinv)_functions/d
      /ossl_(gmac|kmac128|kmac256|test_rng|rsa_asym_kem|drbg_hash|drbg_ossl_hmac)_functions/d
      /ossl_kdf_(sskdf|pbkdf2|pkcs12|sshkdf|x963_kdf|kbkdf|x942_kdf|krb5kdf)_functions/d
      /ossl_kdf_(tls1_prf|hkdf)_keyexch_functions/d' providers/defltprov.c
    # The Edwards and Montgomery curves (X25519, X448, Ed25519, Ed448) go too: TLS 1.3 and 1.2
    # agree on P-256 with every server (RFC 8446 makes it the curve all must implement), and no
    # public CA signs a server's certificate with an Edwards key. Their code and tables of
    # precomputed points were 124 KiB of the program. Out of every table that names them, so
    # nothing links them: the provider's algorithms and decoders, the library's key methods and
    # the TLS groups.
    local curves='(X25519|X448|ED25519|ED448)'
    edit_source providers/defltprov.c "/PROV_NAMES_$curves, .*_functions,\$/{N;d}"
    edit_source providers/defltprov.c "/PROV_NAMES_$curves, .*_functions \},\$/d"
    edit_source providers/decoders.inc "/^DECODER_w_structure\(\"$curves\"/d"
    edit_source crypto/asn1/standard_methods.h '/&ossl_(ecx25519|ecx448|ed25519|ed448)_asn1_meth,/d'
    edit_source crypto/evp/pmeth_lib.c '/^ *ossl_(ecx25519|ecx448|ed25519|ed448)_pkey_method,$/d'
    edit_source providers/common/capabilities.c '/TLS_GROUP_ENTRY\("x(25519|448)"/d'
    # Only what a TLS 1.2/1.3 client and the MD5 of the device code need, built for size: the
    # library is most of the program. No unwind tables: no C++ exception passes through it.
    # Functions and data in sections of their own, so the program's link drops what nothing
    # calls. No finite-field DH (servers offer ECDHE) and no ChaCha20 (AES-GCM is every
    # server's suite).
    # no-autoload-config: otherwise openssl.cnf is read from the built-in folder, which on
    # Windows is a path any user could create and fill with settings of their own. The built-in
    # folders are Windows paths under the system folder; Configure would prefix them with the
    # build machine's install folder, so they are given to make instead.
    ./Configure $openssl_target no-shared no-module no-dso no-engine no-tests no-ui-console no-autoload-config \
      no-legacy no-comp no-ssl3 no-srp no-psk no-cms no-ts no-cmp no-ct no-ocsp no-srtp \
      no-nextprotoneg no-rfc3779 no-ec2m no-idea no-mdc2 no-rc2 no-rc4 no-rc5 no-seed no-whirlpool \
      no-camellia no-aria no-sm2 no-sm3 no-sm4 no-siphash no-gost no-bf no-cast no-dsa no-scrypt \
      no-blake2 no-ocb no-des no-md4 no-rmd160 no-dtls no-tls1 no-tls1_1 no-async no-multiblock no-siv \
      no-dh no-chacha no-poly1305 no-cmac no-dgram no-ssl-trace no-secure-memory no-deprecated \
      no-filenames --prefix="$prefix" --libdir=lib \
      --cross-compile-prefix=$host- -Os -fno-asynchronous-unwind-tables $section_flags
    make -j "$jobs" build_libs OPENSSLDIR="$ssl_dir" ENGINESDIR="$ssl_dir/engines" MODULESDIR="$ssl_dir/modules"
    make install_dev
  )
}

# The 7z.dll the installer carries: the 7z, zip, tar, xz, lzma and zstd formats, which cover the
# archives a release ships, with every method those formats store data with, for extracting only
# (7-Zip's own bundle of all its formats and encoders is three times the size). The zip and tar
# handlers' classes also write archives; they are built with that side declared, and a file of
# ours refuses to write instead of linking every encoder.
write_7zip_bundle() { # bundle-folder
  local dir=$1
  mkdir -p "$dir"
  cp "$dir/../Format7zF/StdAfx.h" "$dir/../Format7zF/StdAfx.cpp" "$dir/"
  # The version resource alone: the formats' icons are for the file manager.
  printf '#include "../../MyVersionInfo.rc"\n\nMY_VERSION_INFO_DLL("7z Plugin" , "7z")\n' > "$dir/resource.rc"
  cat > "$dir/NoUpdate.cpp" <<'CPP'
// The zip and tar handlers of an extract-only 7z.dll: writing an archive is refused.

#include "StdAfx.h"

#include "../../Archive/Tar/TarHandler.h"
#include "../../Archive/Zip/ZipHandler.h"

namespace NArchive {
namespace NZip {

Z7_COM7F_IMF(CHandler::GetFileTimeType(UInt32 *timeType))
{
  *timeType = TimeOptions.Prec;
  return S_OK;
}

Z7_COM7F_IMF(CHandler::UpdateItems(ISequentialOutStream *, UInt32, IArchiveUpdateCallback *))
{
  return E_NOTIMPL;
}

// Extracting sets no properties; every property is one for writing.
Z7_COM7F_IMF(CHandler::SetProperties(const wchar_t * const *, const PROPVARIANT *, UInt32 numProps))
{
  return numProps == 0 ? S_OK : E_NOTIMPL;
}

}}

namespace NArchive {
namespace NTar {

Z7_COM7F_IMF(CHandler::GetFileTimeType(UInt32 *type))
{
  *type = NFileTimeType::kUnix;
  return S_OK;
}

Z7_COM7F_IMF(CHandler::UpdateItems(ISequentialOutStream *, UInt32, IArchiveUpdateCallback *))
{
  return E_NOTIMPL;
}

}}
CPP
  cat > "$dir/makefile.gcc" <<'MAKE'
PROG = 7z
DEF_FILE = ../../Archive/Archive2.def
LOCAL_FLAGS = -DZ7_EXTERNAL_CODECS -DZ7_EXTRACT_ONLY

C_OBJS = $O/7zCrc.o $O/7zCrcOpt.o $O/7zStream.o $O/Alloc.o $O/Bcj2.o $O/Bra.o $O/Bra86.o $O/BraIA64.o \
  $O/CpuArch.o $O/Delta.o $O/LzmaDec.o $O/Lzma2Dec.o $O/Lzma2DecMt.o $O/MtDec.o $O/Ppmd7.o $O/Ppmd7Dec.o \
  $O/Ppmd8.o $O/Ppmd8Dec.o $O/Sha1.o $O/Sha1Opt.o $O/Sha256.o $O/Sha256Opt.o $O/Aes.o $O/AesOpt.o $O/Xz.o \
  $O/XzDec.o $O/XzIn.o $O/XzCrc64.o $O/XzCrc64Opt.o $O/ZstdDec.o $O/Xxh64.o $O/Threads.o $O/SwapBytes.o \
  $O/Sort.o
COMMON_OBJS = $O/CRC.o $O/CrcReg.o $O/DynLimBuf.o $O/IntToString.o $O/MyString.o $O/MyVector.o \
  $O/NewHandler.o $O/Sha1Prepare.o $O/Sha256Prepare.o $O/StringConvert.o $O/StringToInt.o $O/UTFConvert.o \
  $O/Wildcard.o $O/XzCrc64Init.o
WIN_OBJS = $O/FileDir.o $O/FileFind.o $O/FileIO.o $O/FileName.o $O/PropVariant.o $O/PropVariantConv.o \
  $O/PropVariantUtils.o $O/Synchronization.o $O/System.o $O/TimeUtils.o
7ZIP_COMMON_OBJS = $O/CreateCoder.o $O/CWrappers.o $O/InBuffer.o $O/FilterCoder.o $O/LimitedStreams.o \
  $O/LockedStream.o $O/MethodId.o $O/MethodProps.o $O/OutBuffer.o $O/ProgressUtils.o $O/PropId.o \
  $O/StreamBinder.o $O/StreamObjects.o $O/StreamUtils.o $O/VirtThread.o $O/OffsetStream.o
AR_OBJS = $O/ArchiveExports.o $O/DllExports2.o $O/LzmaHandler.o $O/XzHandler.o $O/ZstdHandler.o \
  $O/SplitHandler.o
AR_COMMON_OBJS = $O/CoderMixer2.o $O/ItemNameUtils.o $O/MultiStream.o $O/OutStreamWithCRC.o \
  $O/ParseProperties.o $O/InStreamWithCRC.o $O/FindSignature.o $O/DummyOutStream.o
7Z_OBJS = $O/7zCompressionMode.o $O/7zDecode.o $O/7zExtract.o $O/7zHandler.o $O/7zHeader.o $O/7zIn.o \
  $O/7zProperties.o $O/7zRegister.o
COMPRESS_OBJS = $O/CodecExports.o $O/Bcj2Coder.o $O/Bcj2Register.o $O/BcjCoder.o $O/BcjRegister.o \
  $O/BitlDecoder.o $O/BranchMisc.o $O/BranchRegister.o $O/ByteSwap.o $O/BZip2Crc.o $O/BZip2Decoder.o \
  $O/BZip2Register.o $O/CopyCoder.o $O/CopyRegister.o $O/Deflate64Register.o $O/DeflateDecoder.o \
  $O/DeflateRegister.o $O/DeltaFilter.o $O/ImplodeDecoder.o $O/Lzma2Decoder.o $O/Lzma2Register.o \
  $O/LzmaDecoder.o $O/LzmaRegister.o $O/PpmdDecoder.o $O/PpmdRegister.o $O/ShrinkDecoder.o \
  $O/XzDecoder.o $O/ZstdDecoder.o $O/LzOutWindow.o $O/LzfseDecoder.o $O/ZlibDecoder.o
CRYPTO_OBJS = $O/7zAes.o $O/7zAesRegister.o $O/HmacSha1.o $O/MyAes.o $O/MyAesReg.o $O/Pbkdf2HmacSha1.o \
  $O/RandGen.o $O/WzAes.o $O/ZipCrypto.o $O/ZipStrong.o
# The zip and tar handlers, built with the writing side of their classes declared (PpmdZip holds
# the zip PPMd encoder beside its decoder).
READ_WRITE_OBJS = $O/ZipHandler.o $O/ZipIn.o $O/ZipItem.o $O/ZipRegister.o $O/TarHandler.o \
  $O/TarHeader.o $O/TarIn.o $O/TarRegister.o $O/HandlerOut.o $O/PpmdZip.o $O/NoUpdate.o

OBJS = $(C_OBJS) $(COMMON_OBJS) $(WIN_OBJS) $(7ZIP_COMMON_OBJS) $(AR_OBJS) $(AR_COMMON_OBJS) $(7Z_OBJS) \
  $(COMPRESS_OBJS) $(CRYPTO_OBJS) $(READ_WRITE_OBJS) $O/Ppmd8Enc.o $O/resource.o

$(READ_WRITE_OBJS): LOCAL_FLAGS = -DZ7_EXTERNAL_CODECS

include ../../7zip_gcc.mak

$O/NoUpdate.o: NoUpdate.cpp
	$(CXX) $(CXXFLAGS) $<
MAKE
}

build_7zip() {
  local src=$1
  (
    # Without 7-Zip's extra warnings (errors in its build): an extract-only build leaves some of
    # its macros unused.
    local make_args=(-f ../../cmpl_gcc.mak -j "$jobs" CROSS_COMPILE=$host- IS_MINGW=1 MSYSTEM=MINGW32
                     RC=$host-windres DISABLE_RAR=1 CFLAGS_WARN=)
    # The shipped (i686) tools are built for size, with unused functions dropped at the link and
    # the installer's own handler of std::terminate (it ends the program as the run-time's does,
    # without the demangled message to a standard error stream nobody reads), and their 7z.exe
    # extracts only (7-Zip's Z7_EXTRACT_ONLY, without the objects that write archives), as their
    # 7z.dll does: the installer only runs "x". The test build's stay at 7-Zip's own settings, as
    # the peer the unpacking bench measures against.
    if [ "$arch" = i686 ]; then
      $host-g++-posix -Os -c "$terminate_handler" -o "$src/terminate_handler.o"
      edit_source "$src/CPP/7zip/UI/Console/makefile.gcc" 's/^  -DZ7_EXTERNAL_CODECS \\$/&\n  -DZ7_EXTRACT_ONLY \\/'
      edit_source "$src/CPP/7zip/UI/Console/makefile.gcc" '/^ +\$O\/(Update|UpdateCallback|UpdatePair|UpdateProduce|TempFiles)\.o \\$/d'
      make_args+=("CFLAGS_BASE=-Os -c -DNDEBUG -D_REENTRANT -D_FILE_OFFSET_BITS=64 -D_LARGEFILE_SOURCE -Werror -Wall -Wextra"
                  "FLAGS_FLTO=-ffunction-sections -fdata-sections"
                  "LDFLAGS_STATIC_3=-Wl,--gc-sections $src/terminate_handler.o")
    fi
    write_7zip_bundle "$src/CPP/7zip/Bundles/FormatQor"
    cd "$src/CPP/7zip/Bundles/FormatQor" && make "${make_args[@]}"
    cd "$src/CPP/7zip/UI/Console" && make "${make_args[@]}"
    # 7-Zip's LZMA decoder, for the ZIP reader's LZMA items: built for size, without unwind tables
    # (C, and nothing it calls throws).
    (
      cd "$src/C"
      $host-gcc-posix -Os -fno-asynchronous-unwind-tables $section_flags -c LzmaDec.c -o "$src/LzmaDec.o"
      rm -f "$prefix/lib/liblzmadec.a"
      $host-ar rcs "$prefix/lib/liblzmadec.a" "$src/LzmaDec.o"
      mkdir -p "$prefix/include/lzma"
      cp LzmaDec.h 7zTypes.h "$prefix/include/lzma/"
    )
    mkdir -p "$prefix/bin"
    $host-strip -o "$prefix/bin/7z.dll" "$(find "$src/CPP/7zip/Bundles/FormatQor" -name 7z.dll | head -n 1)"
    $host-strip -o "$prefix/bin/7z.exe" "$(find "$src/CPP/7zip/UI/Console" -name 7z.exe | head -n 1)"
    pack_7zip_tools "$prefix/bin/7zTools.rbz" "$prefix/bin/7z.exe" "$prefix/bin/7z.dll"
  )
}

# The tools' archive for the installer's resources: a ZIP archive with both files at its top level,
# its items LZMA-compressed (ZIP method 14; about 11 % smaller than zopfli's deflate; the installer's
# ZIP reader takes stored, deflated and LZMA items), each with a dictionary no larger than the file,
# which is all the decoder allocates. Fixed times and DOS attributes, so the same tools give the
# same bytes.
pack_7zip_tools() { # archive file...
  local archive=$1; shift
  python3 - "$archive" "$@" <<'PY'
import lzma, os, struct, sys, zlib

archive, files = sys.argv[1], sys.argv[2:]
dos_time, dos_date = 0, (2026 - 1980) << 9 | 1 << 5 | 1
archive_attribute = 0x20
method_lzma, version_lzma = 14, 63
end_marker_flag = 0x0002
local_headers, central = b"", b""
for path in files:
    data = open(path, "rb").read()
    dictionary = max(4096, 1 << (len(data) - 1).bit_length())
    lzma1 = {"id": lzma.FILTER_LZMA1, "preset": 9 | lzma.PRESET_EXTREME, "dict_size": dictionary}
    properties = lzma._encode_filter_properties(lzma1)
    stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[lzma1])
    # The encoder's version (any), the length of the properties, the properties, the stream.
    packed = struct.pack("<BBH", 9, 20, len(properties)) + properties + stream
    name = os.path.basename(path).encode()
    fields = struct.pack("<HHHHHIIIHH", version_lzma, end_marker_flag, method_lzma, dos_time, dos_date,
                         zlib.crc32(data), len(packed), len(data), len(name), 0)
    central += (struct.pack("<IH", 0x02014B50, version_lzma) + fields +
                struct.pack("<HHHII", 0, 0, 0, archive_attribute, len(local_headers)) + name)
    local_headers += struct.pack("<I", 0x04034B50) + fields + name + packed
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(files), len(files), len(central), len(local_headers), 0)
with open(archive + ".tmp", "wb") as out:
    out.write(local_headers + central + end)
os.replace(archive + ".tmp", archive)
PY
}

# log4cplus as the program uses it: appenders and layouts made in code, never from a configuration
# file, and its own diagnostics kept quiet.
# - The factory registry (the names a configuration file can give) stays empty: each factory links
#   its appender, so the file, socket, syslog, event-log and console appenders and their file and
#   socket code went into the program only to be nameable.
# - The library's own diagnostics stream writes nowhere. It was the standard error stream, which a
#   Windows GUI program does not have; naming it linked the eight standard streams and their
#   file buffers.
# - Properties are never read from a file: the constructor that opens one is gone (a caller would
#   not link), and an "include" line in a properties text is refused as a file that cannot be
#   opened. The file streams they used were 70 KB of the program.
patch_log4cplus() {
  local src=$1
  edit_source "$src/src/factory.cxx" '/^ *LOG4CPLUS_REG_(APPENDER|LAYOUT|FILTER|LOCALE) *\(/d'
  edit_source "$src/src/property.cxx" '/^Properties::Properties\(const tstring& inputFile, unsigned f\)$/,/^}$/d'
  edit_source "$src/src/property.cxx" '/^ {12}tifstream file;$/,/^ {12}init \(file\);$/c\
            helpers::getLogLog ().error (\
                LOG4CPLUS_TEXT ("could not open file ") + included);'
  edit_source "$src/src/global-init.cxx" 's/^#include <iostream>$/#include <ostream>/'
  edit_source "$src/src/global-init.cxx" \
    's/^(LOG4CPLUS_EXPORT tostream & tcout = )std::cout;$/static tostream diagnostics_sink (nullptr);\n\1diagnostics_sink;/'
  edit_source "$src/src/global-init.cxx" 's/^(LOG4CPLUS_EXPORT tostream & tcerr = )std::cerr;$/\1diagnostics_sink;/'
}

# jsoncpp's reader and values include <iostream> for the standard streams of a build without
# exceptions; this build has exceptions, and the include alone would link the standard streams.
patch_jsoncpp() {
  local src=$1 f
  for f in json_reader.cpp json_value.cpp; do
    edit_source "$src/src/lib_json/$f" 's/^#include <iostream>$/#include <istream>\n#include <ostream>/'
  done
}

build_all() {
  write_cmake_toolchain
  mkdir -p "$work/log"
  local src
  src=$(fetch_source zlib); logged zlib build_zlib "$src"
  src=$(fetch_source openssl --skip-patches); logged openssl build_openssl "$src"
  # The libraries of the program are built for size; zlib (the unpacking) stays built for speed.
  src=$(fetch_source libjsoncpp); patch_jsoncpp "$src"; logged jsoncpp cmake_build "$src" jsoncpp -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_CXX_FLAGS="$section_flags" \
    -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF \
    -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DJSONCPP_WITH_EXAMPLE=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF
  src=$(fetch_source log4cplus); patch_log4cplus "$src"; logged log4cplus cmake_build "$src" log4cplus -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_CXX_FLAGS="$section_flags" \
    -DLOG4CPLUS_BUILD_TESTING=OFF -DLOG4CPLUS_BUILD_LOGGINGSERVER=OFF -DWITH_UNIT_TESTS=OFF \
    -DUNICODE=OFF -DLOG4CPLUS_ENABLE_DECORATED_LIBRARY_NAME=OFF -DWITH_ICONV=OFF \
    -DLOG4CPLUS_ENABLE_THREAD_POOL=OFF
  # libcurl: HTTP and HTTPS through direct, HTTP (CONNECT) and SOCKS proxies, and nothing the
  # installer does not ask for (cookies, content decoding, digest authentication, HSTS, alt-svc,
  # DoH, MIME, .netrc, date parsing, the progress meter). C only, called by code that lets no
  # exception into its callbacks: no unwind tables.
  src=$(fetch_source curl); logged curl cmake_build "$src" curl -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_C_FLAGS="$section_flags -fno-asynchronous-unwind-tables" \
    -DHTTP_ONLY=ON -DCURL_DISABLE_NTLM=ON -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DCURL_WINDOWS_SSPI=OFF \
    -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_ZLIB=OFF -DENABLE_THREADED_RESOLVER=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_ARES=OFF -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_CRYPTO_AUTH=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_ALTSVC=ON \
    -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_PARSEDATE=ON \
    -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_DISABLE_GETOPTIONS=ON -DCURL_DISABLE_SHUFFLE_DNS=ON
  src=$(fetch_source tinyxml2); logged tinyxml2 cmake_build "$src" tinyxml2 -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_CXX_FLAGS="$section_flags" \
    -Dtinyxml2_BUILD_TESTING=OFF
  logged googletest cmake_build /usr/src/googletest googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  src=$(fetch_source 7zip); logged 7zip build_7zip "$src"
}

main() {
  [ -n "$(command -v $host-g++-posix)" ] || qor_die "the mingw toolchain is missing; run scripts/packages.sh"
  ensure_deb_src
  local key; key=$(compute_key)
  prefix="$cache_root/$arch/$key"
  # One build of an architecture's libraries at a time: a second run (the test command's beside a
  # bench's) waits for the first, then finds them built, instead of removing its work folder.
  mkdir -p "$cache_root/$arch"
  exec 9>"$cache_root/$arch/.lock"
  flock 9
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
