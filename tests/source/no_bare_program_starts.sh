#!/usr/bin/env bash
# Fails when the shipped sources hand the shell a program by bare name: the installer runs elevated
# from the Downloads folder, its current folder, where a planted program of that name could be
# found first. (Wine resolves such names from its system folder, so no test under Wine shows it.)
# Addresses and documents are opened as they are; programs are started by their full path.
set -euo pipefail
src=$1
found=$(grep -rnE '\bShellExecute(Ex)?(A|W)?[[:space:]]*\([^;]*L?"[^"\\/]*\.(exe|com|bat|cmd)"' "$src" || true)
if [ -n "$found" ]; then
  echo "programs handed to the shell by bare name:"
  echo "$found"
  exit 1
fi
echo "no program is started by bare name through the shell"
