#!/usr/bin/env bash
# The test command: installs what is missing, builds the dependencies when the cache misses,
# builds the 32-bit program's libraries and the 64-bit test build, prepares the Wine prefix and
# runs every test through CTest. Extra arguments go to ctest (for example -R util).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
cd "$root"

"$root/scripts/packages.sh"
deps_x64=$("$root/scripts/deps.sh" x86_64)
deps_x86=$("$root/scripts/deps.sh" i686)

# The shipped architecture: everything must build for i686 without warnings.
cmake --preset release -DQOR_DEPS_PREFIX="$deps_x86" -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset release

# The tests: an x86_64 build of the same code, run under Wine's 64-bit loader.
cmake --preset x64-debug -DQOR_DEPS_PREFIX="$deps_x64" >/dev/null
cmake --build --preset x64-debug

build="$root/build/x64-debug"
"$root/scripts/wine-prefix.sh" "$build"
. "$root/scripts/wine-env.sh" "$build"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# Start the prefix's services with one process first: when the first two processes of a fresh
# server start at the same moment, Wine can leave one of them waiting for minutes.
"$QOR_WINE64" cmd.exe /c ver >/dev/null
ctest --preset x64-debug "$@"
