#!/usr/bin/env bash
# Makes a delay-load import library for one system DLL from the toolchain's import library: the
# same names, resolved on their first call (through LoadLibrary, so by the process's DLL search
# order at that time) instead of by the loader at start. Members of the import library that are no
# import stubs (gdiplus carries GUIDs and cached objects) are copied in as they are.
# Usage: make_delay_lib.sh NM AR DLLTOOL OBJCOPY MACHINE IMPORT_LIBRARY DLL_NAME OUTPUT
#   MACHINE: i386 or i386:x86-64
set -euo pipefail
nm=$1 ar=$2 dlltool=$3 objcopy=$4 machine=$5 implib=$6 dll=$7 out=$8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo "LIBRARY $dll"
  echo "EXPORTS"
  # Import symbols are "__imp_<name>"; 32-bit ones carry the leading underscore and the stdcall
  # argument size ("__imp__Name@8"), which the definition keeps and the import name drops.
  "$nm" -g --defined-only "$implib" | awk -v m="$machine" '$2 == "I" && $3 ~ /^__imp_/ {
      name = substr($3, 7); if (m == "i386") sub(/^_/, "", name); print name }' | sort -u
} >"$work/exports.def"
flags=(-m "$machine" --input-def "$work/exports.def" --dllname "$dll" --output-delaylib "$out.tmp")
[ "$machine" = i386 ] && flags+=(--kill-at)
rm -f "$out.tmp"
"$dlltool" "${flags[@]}"
mkdir "$work/members"
(cd "$work/members" && "$ar" x "$implib")
extras=()
for member in "$work"/members/*; do
  # Import stubs define an import symbol, the library's head or its name.
  "$nm" "$member" 2>/dev/null | grep -qE ' [Ii] |_head_|_iname' || extras+=("$member")
done
# 32-bit only: GNU ld drops the code section of an import library member whose function symbol
# nothing calls by name (code that imports with __declspec(dllimport) uses only the __imp_ slot).
# In a delay-load member that section also holds the stub the slot starts out pointing at, so the
# slot would be linked as 0 and the first call would jump to address 0. The stubs move to a section
# of their own, which ld neither recognises as such a stub nor drops; it still lands in .text.
if [ "$machine" = i386 ]; then
  "$objcopy" --rename-section '.text=.text$delaystub,contents,alloc,load,readonly,data' "$out.tmp"
fi
[ ${#extras[@]} -eq 0 ] || "$ar" q "$out.tmp" "${extras[@]}"
"$ar" s "$out.tmp"
mv "$out.tmp" "$out"
