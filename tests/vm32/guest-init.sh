#!/bin/sh
# The guest's first process (init= on the kernel line): mounts what the work needs, runs the work
# disk's run.sh with its output on the serial console, and powers the machine off.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mountpoint -q /dev/pts || mount -t devpts devpts /dev/pts
mountpoint -q /dev/shm || mount -t tmpfs shm /dev/shm
mountpoint -q /run || mount -t tmpfs run /run
mountpoint -q /tmp || mount -t tmpfs tmp /tmp
mount -o remount,rw / 2>/dev/null
hostname qor-vm32
ip link set lo up 2>/dev/null || ifconfig lo up 2>/dev/null
mkdir -p /work
if mount -t ext4 /dev/vdb /work; then
  if [ -f /work/run.sh ]; then
    (cd /work && sh /work/run.sh) >/dev/console 2>&1
  else
    echo "qor-vm32: the work disk has no run.sh" >/dev/console
  fi
  sync
  umount /work
else
  echo "qor-vm32: no work disk" >/dev/console
fi
sync
echo o > /proc/sysrq-trigger
sleep 60
