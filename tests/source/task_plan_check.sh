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
[ "$failures" -eq 0 ]
