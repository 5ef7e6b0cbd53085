# Sourced with the build folder as $1: the Wine environment of that build's tests. Everything
# Wine writes (prefix, home, caches) stays inside the build folder.

qor_build=$(cd "$1" && pwd)
export HOME="$qor_build/wine/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state"
export WINEPREFIX="$qor_build/wine/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
# Wine's 64-bit loader, called directly: the "wine" wrapper prefers wine32 when it is installed.
QOR_WINE64=/usr/lib/wine/wine64
[ -x "$QOR_WINE64" ] || QOR_WINE64=$(command -v wine64 || echo wine64)
export QOR_WINE64
unset qor_build

# The Windows name Wine gives a Linux path (drive Z: is the Linux root).
winepath_of() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
