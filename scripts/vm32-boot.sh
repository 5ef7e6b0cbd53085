#!/usr/bin/env bash
# Boots the 32-bit test VM once: qemu's full-system emulation (no KVM on these machines), the
# guest's kernel and initrd given directly, the root image and the work image as virtio disks, no
# network. The guest runs the work image's run.sh and powers off; this script ends when it does,
# or kills it after SECONDS and fails.
#
# Usage: vm32-boot.sh IMAGE_FOLDER ROOT_DRIVE_OPTIONS WORK_IMAGE SECONDS CONSOLE_LOG
#   ROOT_DRIVE_OPTIONS: qemu -drive options of the root image, for example
#   "file=root.qcow2,format=qcow2,snapshot=on".
set -euo pipefail
. "$(dirname "$0")/lib.sh"
[ $# -eq 5 ] || qor_die "usage: vm32-boot.sh IMAGE_FOLDER ROOT_DRIVE_OPTIONS WORK_IMAGE SECONDS CONSOLE_LOG"
images=$1 root_drive=$2 work=$3 seconds=$4 console=$5

# -smap: with SMAP shown to the guest, its kernel oopses on Wine's return to user mode and every
# Wine process dies.
status=0
timeout --kill-after=10 "$seconds" qemu-system-x86_64 -machine q35 -accel tcg -cpu max,-smap -smp 2 -m 4G \
  -nographic -nic none -no-reboot \
  -kernel "$images/vmlinuz" -initrd "$images/initrd.img" \
  -append "console=ttyS0 root=/dev/vda rootfstype=ext4 rw quiet loglevel=3 init=/sbin/qor-init" \
  -drive "$root_drive,if=virtio" -drive "file=$work,format=raw,if=virtio" \
  </dev/null >"$console" 2>&1 || status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  qor_die "the VM did not power off within $seconds s (console: $console)"
fi
[ "$status" -eq 0 ] || qor_die "qemu failed with status $status (console: $console)"
