#!/usr/bin/env bash
# The task file plan on the sample release and on broken task files: what it prints and how it ends.
# Usage: task_plan_check.sh TASK_PLAN_EXE RELEASE_FOLDER
set -euo pipefail
plan=$1 release=$2
[ -n "${QOR_WINE64:-}" ] || { echo "run under the test command"; exit 1; }
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
failures=0
expect() {  # description pattern text
  if grep -qE -- "$2" <<<"$3"; then echo "ok   $1"; else echo "FAIL $1: no line matching '$2'"; failures=$((failures + 1)); fi
}
refuse() {  # description pattern text
  if grep -qE -- "$2" <<<"$3"; then echo "FAIL $1: a line matches '$2'"; failures=$((failures + 1)); else echo "ok   $1"; fi
}

out=$("$QOR_WINE64" "$plan" "$(winpath "$release/RPA_Setup_Mini_Data_en.task")" --components studio,assist --x64 | tr -d '\r')
echo "$out"
expect "three lists" '^end_task:' "$out"
expect "the install's plan" '^install plan \(a fresh install\):$' "$out"
expect "the unpacking's undo" '^     undo: the files it wrote are removed and the ones they replaced moved back$' "$out"
expect "the last step" '^  [0-9]+\. remove the backup: the install is done$' "$out"
upgrade=$("$QOR_WINE64" "$plan" "$(winpath "$release/RPA_Setup_Mini_Data_en.task")" --earlier 'D:\QOR' | tr -d '\r')
expect "an upgrade uninstalls the earlier release" 'run the program.s uninstall list against D:\\QOR, then empty that folder' "$upgrade"
expect "the downloaded package unpacks into the install folder" 'unpack the data package \| <downloaded data package> \| C:\\Program Files \(x86\)\\QOR$' "$out"
expect "a failing unpack would stop the list" 'the list stops here if this fails' "$out"
expect "no loop progress once the package is met" '^  progress: none$' "$out"
expect "the disabled entry is named" 'ET_RUNEXE- QORStudio: skipped, disabled or unknown type' "$out"
expect "a component not chosen" 'ET_INSTSERVICE QORUnattendService: skipped, component not chosen' "$out"
expect "the application robot's service never" 'ET_INSTSERVICE QORAppService: skipped, component not chosen' "$out"
expect "the 64-bit driver" 'create and start driver \| WINIO \| C:\\Program Files \(x86\)\\QOR\\Plugin\\Com\.Velmora\.Driver\.WinIO\\WinIo64\.sys' "$out"
expect "the version written" 'set registry value \| HKEY_LOCAL_MACHINE\\SOFTWARE\\VUD2020 \| RPAVersion \| 2026\.1\.0$' "$out"
expect "the program split from its arguments" 'run \| C:\\Program Files \(x86\)\\QOR\\Tools\\QORPrereq\.exe \|  /install /quiet /norestart' "$out"
expect "complete lists" '^  result: \{"index":30,"ret":1\}' "$out"
# The digest the installer checks is the package's, as a release author computes it.
digest=$("$QOR_WINE64" "$plan" --digest "$(winpath "$release/RPASetupData_x64.rbz")" | tr -d '\r')
expect "--digest gives the package's SHA-256" "^$(sha256sum "$release/RPASetupData_x64.rbz" | cut -c1-64)\$" "$digest"
expect "the 64-bit package's digest is checked" "^data package SHA-256 $digest \(checked while it downloads\)\$" "$out"

expect "no mirror list in the sample release" '^data package addresses: no mirror list, the single address is used$' "$out"
# A mirror list beside the digest, and one without it.
mirrors=$(mktemp -d)
python3 - "$release/RPA_Setup_Mini_Data_en.task" "$mirrors" <<'PY'
import json, sys
root = json.load(open(sys.argv[1], encoding="utf-8"))
root["package_mirrors"] = {"x64": ["https://cdn1.example/p.rbz", "https://cdn2.example/p.rbz"]}
json.dump(root, open(sys.argv[2] + "/listed.task", "w", encoding="utf-8"))
del root["package_sha256"]
json.dump(root, open(sys.argv[2] + "/undigested.task", "w", encoding="utf-8"))
PY
listed=$("$QOR_WINE64" "$plan" "$(winpath "$mirrors/listed.task")" --x64 | tr -d '\r')
expect "the mirror list in order" '^  2\. https://cdn2\.example/p\.rbz$' "$listed"
expect "the mirror list is used" '^data package addresses \(the mirror list' "$listed"
undigested=$("$QOR_WINE64" "$plan" "$(winpath "$mirrors/undigested.task")" --x64 | tr -d '\r')
expect "no mirror list without the digest" 'package_mirrors.x64 is not used without package_sha256.x64; ignored' "$undigested"
rm -rf "$mirrors"

empty=$("$QOR_WINE64" "$plan" "$(winpath "$release/RPA_Setup_Mini_Data_cn.task")" --install-path "" | tr -d '\r')
expect "no install folder: deletions below it skipped" 'ET_PATHDEL Robot: skipped, no install folder' "$empty"
refuse "no install folder: nothing deleted at a root" 'delete folder \| \\' "$empty"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '{"version":"1","init_task":{"type":"ET_KILLEXE"}}' >"$work/object.task"
printf '{"version":"1","init_task":[]}"ins_task":[]}' >"$work/spliced.task"
printf '{"version":"1","package_sha256":{"x86":"abc"}}' >"$work/digest.task"
malformed=$("$QOR_WINE64" "$plan" "$(winpath "$work/digest.task")" --x86 | tr -d '\r')
expect "a malformed digest is shown as ignored" '^data package SHA-256: package_sha256.x86 is not 64 hexadecimal digits; ignored' "$malformed"
printf '{"version":"1","init_task":[]}' >"$work/plain.task"
nodigest=$("$QOR_WINE64" "$plan" "$(winpath "$work/plain.task")" | tr -d '\r')
expect "no digest named" '^data package SHA-256: none named' "$nodigest"
set +e
"$QOR_WINE64" "$plan" "$(winpath "$work/object.task")" >/dev/null 2>&1; object=$?
"$QOR_WINE64" "$plan" "$(winpath "$work/spliced.task")" >/dev/null 2>&1; spliced=$?
"$QOR_WINE64" "$plan" "$(winpath "$work/missing.task")" >/dev/null 2>&1; missing=$?
"$QOR_WINE64" "$plan" --digest "$(winpath "$work/missing.rbz")" >/dev/null 2>&1; nopackage=$?
set -e
[ "$object" -eq 1 ] && echo "ok   a list that is no array ends with 1" || { echo "FAIL object list: exit $object"; failures=$((failures + 1)); }
[ "$spliced" -eq 2 ] && echo "ok   a spliced file ends with 2" || { echo "FAIL spliced: exit $spliced"; failures=$((failures + 1)); }
[ "$missing" -eq 2 ] && echo "ok   a missing file ends with 2" || { echo "FAIL missing: exit $missing"; failures=$((failures + 1)); }
[ "$nopackage" -eq 2 ] && echo "ok   a missing package ends with 2" || { echo "FAIL missing package: exit $nopackage"; failures=$((failures + 1)); }

# Signed releases: a key made by the tool, sealing, signing and the installer's verdict, cross-checked
# with the host's openssl both ways; the test build's keys (made by the host's openssl) beside it.
keys=$release/../test-keys
run() { "$QOR_WINE64" "$plan" "$@" 2>&1 | tr -d '\r'; }
status() { set +e; "$QOR_WINE64" "$plan" "$@" >/dev/null 2>&1; local s=$?; set -e; echo "$s"; }
made=$(run --make-key "$(winpath "$work/made.pem")")
echo "$made"
public=$(sed -n 's/^public key (for QOR_RELEASE_KEYS): //p' <<<"$made")
if [ -n "$public" ] && [ "$(openssl pkey -in "$work/made.pem" -pubout -outform DER 2>&1 | base64 -w0)" = "$public" ]; then
  echo "ok   --make-key's private key is one the host's openssl reads"
else
  echo "FAIL --make-key's private key does not give its public key to the host's openssl"; failures=$((failures + 1))
fi
expect "--make-key's key id is the public key's SHA-256 start" \
  "^key id: $(openssl pkey -in "$work/made.pem" -pubout -outform DER | sha256sum | cut -c1-16)\$" "$made"
[ "$(status --make-key "$(winpath "$work/made.pem")")" -eq 2 ] && echo "ok   --make-key never overwrites a key" ||
  { echo "FAIL --make-key overwrote a key"; failures=$((failures + 1)); }
head -c 3000 /dev/urandom >"$work/x86.rbz"
head -c 5000 /dev/urandom >"$work/x64.rbz"
printf '{\r\n\t"version": "1",\r\n\t"info": {"mini_size": "1"},\r\n\t"init_task": []\r\n}\r\n' >"$work/release.task"
cp "$work/release.task" "$work/unsealed.task"
expires=$(date -u -d '+1 year' +%Y-%m-%dT%H:%M:%SZ)
run --seal "$(winpath "$work/release.task")" --x86 "$(winpath "$work/x86.rbz")" --x64 "$(winpath "$work/x64.rbz")" \
  --serial 11 --expires "$expires"
expect "--seal writes the members beside info, the others kept in order" \
  "^version,info,package_sha256,package_size,release_serial,release_expires,init_task 11 $expires $(sha256sum "$work/x86.rbz" | cut -c1-64) 5000\$" \
  "$(python3 -c 'import json,sys; t=json.load(open(sys.argv[1])); print(",".join(t), t["release_serial"], t["release_expires"], t["package_sha256"]["x86"], t["package_size"]["x64"])' "$work/release.task")"
# A sealed file sealed again: the members' values change in place, the rest stays as it was.
cp "$release/RPA_Setup_Mini_Data_en.task" "$work/resealed.task"
run --seal "$(winpath "$work/resealed.task")" --x86 "$(winpath "$work/x86.rbz")" --x64 "$(winpath "$work/x64.rbz")" \
  --serial 12 --expires "$expires"
expect "--seal again replaces the members in place" '^same order, same lists, serial 12 x86 size 3000$' \
  "$(python3 -c 'import json,sys
a, b = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
same = list(a) == list(b) and all(a[k] == b[k] for k in a if not k.startswith(("release_", "package_")))
print("same order, same lists," if same else "changed:", "serial", b["release_serial"], "x86 size", b["package_size"]["x86"])' \
  "$release/RPA_Setup_Mini_Data_en.task" "$work/resealed.task")"
[ "$(status --seal "$(winpath "$work/resealed.task")" --x86 "$(winpath "$work/x86.rbz")" --x64 "$(winpath "$work/x64.rbz")" \
  --serial 11 --expires "$expires")" -eq 2 ] && echo "ok   --seal refuses to lower the file's serial" ||
  { echo "FAIL --seal lowered the serial"; failures=$((failures + 1)); }
[ "$(status --sign "$(winpath "$work/unsealed.task")" --key "$(winpath "$work/made.pem")")" -eq 2 ] &&
  echo "ok   an unsealed file is not signed" || { echo "FAIL an unsealed file was signed"; failures=$((failures + 1)); }
run --sign "$(winpath "$work/release.task")" --key "$(winpath "$work/made.pem")"
verified=$(run --verify "$(winpath "$work/release.task")" --public-key "$public")
echo "$verified"
expect "a sealed and signed file verifies with its key" "^Release signature verified: key [0-9a-f]{16}, serial 11, expires $expires\$" "$verified"
expect "--verify shows the package the installer checks" "^x64 package SHA-256 $(sha256sum "$work/x64.rbz" | cut -c1-64), 5000 bytes\$" "$verified"
[ "$(status --verify "$(winpath "$work/release.task")" --public-key "$public")" -eq 0 ] && echo "ok   a verified file ends with 0" ||
  { echo "FAIL a verified file's exit code"; failures=$((failures + 1)); }
openssl pkey -in "$work/made.pem" -pubout -out "$work/made.pub.pem"
python3 -c 'import base64,json,sys; sys.stdout.buffer.write(base64.b64decode(json.load(open(sys.argv[1]))["signature"]))' \
  "$work/release.task.sig" >"$work/release.der"
expect "the host's openssl verifies the tool's signature" "^Verified OK\$" \
  "$(openssl dgst -sha256 -verify "$work/made.pub.pem" -signature "$work/release.der" "$work/release.task" 2>&1)"
cp "$work/release.task.sig" "$work/changed.task.sig"
sed 's/"version": "1"/"version": "2"/' "$work/release.task" >"$work/changed.task"
expect "one byte changed does not verify" "^Release signature refused: wrong signature" \
  "$(run --verify "$(winpath "$work/changed.task")" --public-key "$public")"
[ "$(status --verify "$(winpath "$work/changed.task")" --public-key "$public")" -eq 1 ] && echo "ok   a refused file ends with 1" ||
  { echo "FAIL a refused file's exit code"; failures=$((failures + 1)); }
expect "a lower serial than one verified is refused" "^Release signature refused: lower serial 11 than 12" \
  "$(run --verify "$(winpath "$work/release.task")" --public-key "$public" --highest-serial 12)"
expect "a key the build does not trust" "^Release signature refused: unknown key" \
  "$(run --verify "$(winpath "$work/release.task")")"
expect "the sample release verifies with the build's keys" "^Release signature verified: key [0-9a-f]{16}, serial [0-9]+" \
  "$(run --verify "$(winpath "$release/RPA_Setup_Mini_Data_en.task")")"
cp "$release/RPA_Setup_Mini_Data_en.task" "$work/second.task"
run --sign "$(winpath "$work/second.task")" --key "$(winpath "$keys/release_key_2.pem")"
expect "the build's second key verifies (a rotation)" \
  "^Release signature verified: key $(base64 -d "$keys/release_key_2.pub" | sha256sum | cut -c1-16)," \
  "$(run --verify "$(winpath "$work/second.task")")"
cp "$release/RPA_Setup_Mini_Data_en.task" "$work/nosig.task"
expect "no signature file" "^Release signature refused: missing signature" "$(run --verify "$(winpath "$work/nosig.task")")"
[ "$failures" -eq 0 ]
