#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when they are all present.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

# The program ships as i686; the tests run an x86_64 build of the same code under Wine's 64-bit
# loader, because machines without 32-bit execution (some hypervisors) cannot start wine32.
packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  cmake ninja-build make perl dpkg-dev googletest osslsigncode
  wine wine64 fonts-wine
  xvfb xdotool imagemagick fonts-wqy-microhei nginx tinyproxy-bin python3 python3-pil openssl
  qemu-system-x86 qemu-utils mmdebstrap e2fsprogs
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

[ "$(id -u)" -eq 0 ] || qor_die "missing packages (${missing[*]}); run as root to install them"
qor_say "installing: ${missing[*]}"
qor_apt_update
DEBIAN_FRONTEND=noninteractive qor_retry apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
