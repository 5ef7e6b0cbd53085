#!/usr/bin/env bash
# Builds the 32-bit test VM's image from Debian's packages into a cache, once: a Debian 12 root
# file system with Wine's 64-bit and 32-bit halves, Xvfb, xdotool, nginx and Python; a first boot
# makes the Wine prefix inside it (minutes under emulation), so every later boot finds it ready.
#
# The cache folder is keyed by the package versions apt resolves and the hashes of this script and
# the guest's init, so a security update or a change here builds anew and anything else reuses.
# Prints the folder (vmlinuz, initrd.img, root.qcow2) on standard output.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
guest_init="$here/../tests/vm32/guest-init.sh"
cache_root=${QOR_VM32_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qor-mini/vm32}

# What the guest runs: the kernel, Wine with its 32-bit half (and the libraries Wine loads at run
# time, which its packages only recommend, in both architectures), the display and the input
# driver, the release server and the collector.
packages=(linux-image-amd64 initramfs-tools mount procps kmod iproute2
          wine wine64 wine32:i386 fonts-wine xvfb xauth xdotool nginx python3)
for lib in libx11-6 libxext6 libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 \
           libxfixes3 libxxf86vm1 libfreetype6 libfontconfig1 libgnutls30; do
  packages+=("$lib:amd64" "$lib:i386")
done

compute_key() {
  {
    local p
    for p in "${packages[@]}"; do
      echo "$p $(apt-cache policy "${p%%:*}" 2>/dev/null | awk '/Candidate:/ {print $2}')"
    done
    sha256sum "$here/vm32-image.sh" "$here/vm32-boot.sh" "$here/lib.sh" "$guest_init" | cut -d' ' -f1
  } | sha256sum | cut -c1-16
}

# The mirrors of the machine's own Debian entries (main, updates, security).
mirror_lines() {
  local debian security
  debian=$(grep -rhoE 'https?://[^ ]*/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null \
           | head -n 1 | tr -d ' ' || true)
  security=$(grep -rhoE 'https?://[^ ]*/debian-security/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null \
             | head -n 1 | tr -d ' ' || true)
  debian=${debian:-http://deb.debian.org/debian}
  security=${security:-http://deb.debian.org/debian-security}
  echo "deb $debian bookworm main"
  echo "deb $debian bookworm-updates main"
  echo "deb $security bookworm-security main"
}

# The first boot's work: the Wine prefix, made by a 64-bit first process (a 32-bit one leaves the
# prefix half made), then checked with a 32-bit one.
write_bake_script() {
  cat >"$1" <<'BAKE'
set -u
export HOME=/root WINEPREFIX=/root/.wine WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
Xvfb :1 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
sleep 3
export DISPLAY=:1
started=$(date +%s)
/usr/lib/wine/wine64 cmd.exe /c echo prefix made || exit 1
wineserver -w
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f || exit 1
cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
done
wine 'C:\windows\syswow64\cmd.exe' /c echo 32-bit ready || exit 1
wineserver -w
echo "prefix made in $(( $(date +%s) - started )) s"
echo ok > /work/baked
BAKE
}

build_image() {
  local dir=$1 work=$2
  command -v mmdebstrap >/dev/null && command -v qemu-system-x86_64 >/dev/null \
    || qor_die "mmdebstrap or qemu is missing; run scripts/packages.sh"
  local started=$SECONDS mirrors=()
  mapfile -t mirrors < <(mirror_lines)
  qor_say "vm32: building the root file system from Debian's packages (several minutes)"
  mmdebstrap --variant=apt --architectures=amd64,i386 --aptopt='APT::Install-Recommends "false"' \
    --dpkgopt=force-unsafe-io --dpkgopt='path-exclude=/usr/share/doc/*' \
    --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/info/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' \
    --include="$(IFS=,; echo "${packages[*]}")" \
    --customize-hook='echo "MODULES=list" > "$1/etc/initramfs-tools/conf.d/qor-modules"' \
    --customize-hook='printf "virtio_pci\nvirtio_blk\next4\n" >> "$1/etc/initramfs-tools/modules"' \
    --customize-hook='chroot "$1" update-initramfs -u -k all >/dev/null' \
    --customize-hook='printf "127.0.0.1 localhost\n127.0.1.1 qor-vm32\n" > "$1/etc/hosts"; echo qor-vm32 > "$1/etc/hostname"' \
    --customize-hook="cp '$guest_init' \"\$1/sbin/qor-init\"; chmod 755 \"\$1/sbin/qor-init\"" \
    --customize-hook='rm -rf "$1"/var/lib/apt/lists/* "$1"/var/cache/apt/*' \
    bookworm "$work/rootfs" "${mirrors[@]}" >"$work/mmdebstrap.log" 2>&1 \
    || { tail -n 30 "$work/mmdebstrap.log" >&2; qor_die "vm32: mmdebstrap failed"; }
  cp -L "$work/rootfs/vmlinuz" "$dir/vmlinuz" 2>/dev/null || cp "$(ls "$work"/rootfs/boot/vmlinuz-* | head -n 1)" "$dir/vmlinuz"
  cp -L "$work/rootfs/initrd.img" "$dir/initrd.img" 2>/dev/null || cp "$(ls "$work"/rootfs/boot/initrd.img-* | head -n 1)" "$dir/initrd.img"
  qor_say "vm32: root file system in $((SECONDS - started)) s"

  mkfs.ext4 -q -F -d "$work/rootfs" "$work/root.raw" 8G
  rm -rf "$work/rootfs"
  mkdir -p "$work/bake"
  write_bake_script "$work/bake/run.sh"
  mkfs.ext4 -q -F -d "$work/bake" "$work/bake.raw" 64M
  qor_say "vm32: first boot, making the Wine prefix (several minutes)"
  "$here/vm32-boot.sh" "$dir" "file=$work/root.raw,format=raw" "$work/bake.raw" 1800 "$work/bake.console" \
    || { tail -n 30 "$work/bake.console" >&2; exit 1; }
  debugfs -R "dump /baked $work/baked" "$work/bake.raw" >/dev/null 2>&1 || true
  [ -s "$work/baked" ] || { tail -n 30 "$work/bake.console" >&2; qor_die "vm32: the first boot did not make the prefix"; }
  qemu-img convert -c -O qcow2 -o compression_type=zstd "$work/root.raw" "$dir/root.qcow2"
  qor_say "vm32: image built in $((SECONDS - started)) s"
}

main() {
  local key dir work
  key=$(compute_key)
  dir="$cache_root/$key"
  if [ ! -f "$dir/.complete" ]; then
    work="$cache_root/work-$key"
    rm -rf "$cache_root"/work-* "$dir"
    mkdir -p "$work" "$dir"
    build_image "$dir" "$work"
    rm -rf "$work"
    touch "$dir/.complete"
  fi
  ln -sfn "$key" "$cache_root/current"
  echo "$dir"
}

main "$@"
