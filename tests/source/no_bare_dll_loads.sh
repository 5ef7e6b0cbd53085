#!/usr/bin/env bash
# Fails when the shipped sources load a DLL by bare name: an installer runs from the Downloads
# folder, where a planted DLL of that name would be found first. Every DLL the program does not
# import goes through LoadSystemLibrary, which is the only caller of LoadLibraryExW.
set -euo pipefail
src=$1
found=$(grep -rnE '\bLoadLibrary(A|W)?[[:space:]]*\(' "$src" || true)
found+=$(grep -rnE '\bLoadLibraryEx(A|W)?[[:space:]]*\(' "$src" | grep -v "^$src/util/system_info.cpp:" || true)
if [ -n "$found" ]; then
  echo "DLLs loaded outside LoadSystemLibrary:"
  echo "$found"
  exit 1
fi
grep -q 'LOAD_LIBRARY_SEARCH_SYSTEM32' "$src/util/system_info.cpp" || { echo "LoadSystemLibrary lost its search flag"; exit 1; }
echo "no DLL is loaded by bare name"
