#!/usr/bin/env bash
# Runs the shipped 32-bit program where it can run: in the 32-bit test VM (scripts/vm32-image.sh
# builds it once). Puts the work on a disk image of its own (the release build's QORMiniSetup.exe,
# the sample release, a certificate for the product's download host from the test CA, the guest's
# script and the 32-bit test programs), boots the VM, and copies the results out to OUT_FOLDER:
# results.txt with a "PASS name" or "FAIL name" line per check (each 32-bit test case included),
# the GoogleTest XML files, the wizard's screenshots (shots/), the program's log and the console.
# Fails when the VM hangs or brings no results; the checks themselves are judged by
# tests/vm32/result.py.
#
# Usage: vm32.sh X64_BUILD X86_TEST_BUILD RELEASE_PROGRAM OUT_FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
[ $# -eq 4 ] || qor_die "usage: vm32.sh X64_BUILD X86_TEST_BUILD RELEASE_PROGRAM OUT_FOLDER"
x64=$(cd "$1" && pwd) x86=$(cd "$2" && pwd) program=$3 out=$4
vm_seconds=${QOR_VM32_SECONDS:-2400}
[ -f "$program" ] || qor_die "no release program at $program"

# The image's folder: the test command's, else built or found here (the last line of the output).
images=${QOR_VM32_IMAGES:-$("$root/scripts/vm32-image.sh" | tail -n 1)}
[ -f "$images/root.qcow2" ] || qor_die "no VM image in '$images'"
rm -rf "$out" && mkdir -p "$out"
stage="$out/work"
mkdir -p "$stage/www/setup" "$stage/tls" "$stage/x86"

cp "$program" "$stage/QORMiniSetup.exe"
cp "$root/tests/vm32/run.sh" "$root/tests/vm32/xwd_crop.py" "$root/tests/servers/http_test_server.py" \
  "$root/scripts/wizard-xdotool.sh" "$stage/"
cp "$x64/www/release/"*.task "$x64/www/release/RPASetupData.rbz" "$x64/www/release/RPASetupData_x64.rbz" "$stage/www/setup/"
cp "$x64/bin/import_root_ca.exe" "$stage/"

# The product's download host, with a certificate from the test CA the guest's prefix trusts.
cp "$x64/tls/ca.cer" "$stage/tls/"
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=download.qor.example" \
  -keyout "$stage/tls/server.key" -out "$stage/tls/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:download.qor.example\nextendedKeyUsage=serverAuth\n' >"$stage/tls/server.ext"
openssl x509 -req -in "$stage/tls/server.csr" -CA "$x64/tls/ca.pem" -CAkey "$x64/tls/ca.key" -CAcreateserial \
  -CAserial "$stage/tls/ca.srl" -days 7 -sha256 -extfile "$stage/tls/server.ext" -out "$stage/tls/server.pem" 2>/dev/null
cat >"$stage/nginx.conf" <<'CONF'
user root;
worker_processes 1;
pid /tmp/nginx/nginx.pid;
error_log /tmp/nginx/error.log;
events { worker_connections 64; }
http {
  access_log /tmp/nginx/access.log;
  client_body_temp_path /tmp/nginx/body;
  proxy_temp_path /tmp/nginx/proxy;
  fastcgi_temp_path /tmp/nginx/fastcgi;
  uwsgi_temp_path /tmp/nginx/uwsgi;
  scgi_temp_path /tmp/nginx/scgi;
  types { application/octet-stream rbz task; }
  server {
    listen 127.0.0.1:443 ssl;
    server_name download.qor.example;
    ssl_certificate /work/tls/server.pem;
    ssl_certificate_key /work/tls/server.key;
    root /work/www;
  }
}
CONF

# The 32-bit test programs and the fixture programs beside them, without their debug sections.
while read -r name _; do
  [ -n "$name" ] && [ -f "$x86/bin/$name.exe" ] || qor_die "the 32-bit test build has no $name.exe"
done <"$root/tests/vm32/programs.txt"
find "$x86/bin" -maxdepth 1 -type f \( -name '*.exe' -o -name '*.dll' -o -name '*.zip' \) -exec cp {} "$stage/x86/" \;
cp -r "$x86/bin/archives" "$stage/x86/"
find "$stage/x86" \( -name '*.exe' -o -name '*.dll' \) -exec i686-w64-mingw32-strip --strip-debug {} +
cp "$root/tests/vm32/programs.txt" "$stage/"
# The collector port the test build (and so the 32-bit test programs) reports install events to.
echo "${QOR_TEST_COLLECTOR_PORT:-47090}" >"$stage/test-collector.port"

work_image="$out/work.raw"
size_mb=$(( $(du -sm "$stage" | cut -f1) * 2 + 256 ))
mkfs.ext4 -q -F -d "$stage" "$work_image" "${size_mb}M" >/dev/null
qor_say "vm32: booting the 32-bit test VM (a few minutes; at most $vm_seconds s)"
started=$SECONDS
status=0
"$root/scripts/vm32-boot.sh" "$images" "file=$images/root.qcow2,format=qcow2,snapshot=on" "$work_image" \
  "$vm_seconds" "$out/console.log" || status=$?
debugfs -R "rdump /results $out" "$work_image" >/dev/null 2>&1 || true
rm -f "$work_image"
qor_say "vm32: the VM ran for $((SECONDS - started)) s"
[ "$status" -eq 0 ] || { tail -n 40 "$out/console.log" >&2; exit "$status"; }
[ -s "$out/results/results.txt" ] || { tail -n 40 "$out/console.log" >&2; qor_die "the VM brought no results"; }
python3 "$root/tests/vm32/result.py" summary "$out/results" "$root/tests/vm32/programs.txt"
