#!/usr/bin/env bash
# The device code on a machine whose adapters we choose: a private network namespace with a veth
# pair of known addresses, seen by a Wine server of its own (adapter queries are answered by the
# Wine server's device process, so one started outside the namespace would see the host's
# adapters). Usage: device_code_netns.sh PROBE_EXE. Exit 77: cannot make a namespace here.
set -euo pipefail
probe=$1
[ -n "${WINEPREFIX:-}" ] && [ -n "${QOR_WINE64:-}" ] || { echo "run under the test command"; exit 1; }
unshare -n true 2>/dev/null || { echo "no network namespaces here"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qor-netns.XXXXXX")
trap 'WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
cp -a "$WINEPREFIX" "$work/prefix"
export WINEPREFIX="$work/prefix"
rm -f "$WINEPREFIX"/.update-timestamp.lock 2>/dev/null || true

winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
md5_upper() { printf '%s' "$1" | md5sum | cut -d' ' -f1 | tr a-f A-F; }
value() { sed -n "s/^$1=//p" "$2" | tr -d '\r'; }
failures=0
expect() {  # name actual expected
  if [ "$2" = "$3" ]; then echo "ok   $1: $2"; else echo "FAIL $1: got '$2', expected '$3'"; failures=$((failures + 1)); fi
}

# Inside the namespace: three machines in turn, one probe run each.
unshare -n bash -s "$probe" "$work" "$QOR_WINE64" <<'INNER'
set -eu
probe=$1 work=$2 wine=$3
# A Wine server of its own for each machine: its device process keeps what it learnt of the
# adapters (a renamed adapter keeps its old description).
run() {
  "$wine" "$probe" "Z:${work//\//\\}\\$1.txt" >/dev/null 2>&1
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
# No adapter at all (only the loopback, which the adapter list leaves out).
run none
ip link add qa0 type veth peer name qb0
ip link set qa0 address 02:11:22:33:44:55
ip link set qb0 address 02:66:77:88:99:aa
ip link set qa0 up && ip link set qb0 up
run physical
# Both adapters described as virtual: the first rule finds nothing, the last adapter counts.
ip link del qa0
ip link add virtuala type veth peer name virtualb
ip link set virtuala address 02:11:22:33:44:55
ip link set virtualb address 02:66:77:88:99:aa
ip link set virtuala up && ip link set virtualb up
run virtual
INNER

expect "no adapter: device code" "$(value device_code "$work/none.txt")" "$(md5_upper "")"

mac=$(value mac "$work/physical.txt")
case "$mac" in
  021122334455|0266778899AA) echo "ok   physical: first adapter $mac" ;;
  *) echo "FAIL physical: first adapter '$mac' is none of the chosen addresses"; failures=$((failures + 1)) ;;
esac
expect "physical: device code" "$(value device_code "$work/physical.txt")" "$(md5_upper "$mac")"

expect "virtual: first rule" "$(value mac "$work/virtual.txt")" ""
last=$(value last_mac "$work/virtual.txt")
case "$last" in
  021122334455|0266778899AA) echo "ok   virtual: last adapter $last" ;;
  *) echo "FAIL virtual: last adapter '$last'"; failures=$((failures + 1)) ;;
esac
expect "virtual: device code" "$(value device_code "$work/virtual.txt")" "$(md5_upper "$last")"
[ "$failures" -eq 0 ]
