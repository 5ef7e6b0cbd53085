#!/usr/bin/env bash
# Prepares the Wine prefix of a build folder for the tests, once; later calls return at once.
# Usage: wine-prefix.sh BUILD_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
[ $# -eq 1 ] || qor_die "usage: wine-prefix.sh BUILD_FOLDER"
mkdir -p "$1"
. "$here/wine-env.sh" "$1"

# A change of this script prepares the prefix anew.
stamp=$(sha256sum "$here/wine-prefix.sh" "$here/wine-env.sh" | sha256sum | cut -c1-16)
marker="$WINEPREFIX/.qor-ready-$stamp"
[ -f "$marker" ] && exit 0

started=$SECONDS
qor_say "preparing the Wine prefix $WINEPREFIX"
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
mkdir -p "$HOME" "$(dirname "$WINEPREFIX")/d-drive"

"$QOR_WINE64" wineboot -i >/dev/null 2>&1
wineserver -w
"$QOR_WINE64" winecfg /v win10 >/dev/null 2>&1

# Desktop, Documents and the other shell folders are links into $HOME: make them real folders,
# so what a test writes there stays inside the prefix.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
done

# A fixed second drive for install folders on D:, and a removable drive R: (a USB stick), which
# the disk list leaves out.
ln -sfn "$(dirname "$WINEPREFIX")/d-drive" "$WINEPREFIX/dosdevices/d:"
mkdir -p "$(dirname "$WINEPREFIX")/r-drive"
ln -sfn "$(dirname "$WINEPREFIX")/r-drive" "$WINEPREFIX/dosdevices/r:"
"$QOR_WINE64" reg add 'HKLM\Software\Wine\Drives' /v 'r:' /t REG_SZ /d floppy /f >/dev/null 2>&1 \
  || qor_die "could not make drive R: removable"
# The test command links S: to a small drive in memory for the full-disk tests: a RAM drive.
"$QOR_WINE64" reg add 'HKLM\Software\Wine\Drives' /v 's:' /t REG_SZ /d ramdisk /f >/dev/null 2>&1 \
  || qor_die "could not make drive S: a RAM drive"

# The skin's fonts: Tahoma from Wine, the Chinese faces of a Windows machine stood in for by
# WenQuanYi Micro Hei. A substitute serves CreateFont; GDI+ looks families up by name, which only
# a replacement (a family of that name with the other font's faces) answers.
cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
substitutes='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
replacements='HKCU\Software\Wine\Fonts\Replacements'
for face in "微软雅黑" "Microsoft YaHei" "宋体" "SimSun"; do
  for key in "$substitutes" "$replacements"; do
    LC_ALL=C.UTF-8 "$QOR_WINE64" reg add "$key" /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei" /f /reg:64 >/dev/null 2>&1 \
      || qor_die "could not write the font stand-in $face"
  done
done

wineserver -w
touch "$marker"
qor_say "Wine prefix ready in $((SECONDS - started)) s"
