#!/usr/bin/env bash
# Installs the sample release with the installer, as a user would: builds the program, serves the
# release over HTTPS from nginx on loopback (test CA trusted by a demo Wine prefix of its own),
# starts the install event collector, puts the override file beside the installer and runs
# QORMiniSetup.exe under Wine. With a display ($DISPLAY set) the wizard is yours to click through;
# without one it runs on a private Xvfb and the script walks through a quick install, saving a
# screenshot of every page. Ends with what happened: the result, the install folder, services,
# registry entries, the events the collector received, the log file and the screenshots.
#
# Usage: scripts/demo.sh [--lang cn|en]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
cd "$root"

lang=en
while [ $# -gt 0 ]; do
  case "$1" in
    --lang) lang=${2:-}; shift 2 ;;
    *) qor_die "usage: scripts/demo.sh [--lang cn|en]" ;;
  esac
done
case "$lang" in cn) locale=zh_CN.UTF-8 ;; en) locale=en_US.UTF-8 ;; *) qor_die "--lang takes cn or en" ;; esac

"$root/scripts/packages.sh"
deps=$("$root/scripts/deps.sh" x86_64)
# The program and the sample release, from the test build (an x86_64 build of the same code: this
# machine type runs no 32-bit Linux code, which Debian's Wine needs for a 32-bit program).
export QOR_TEST_COLLECTOR_PORT=47090
cmake --preset x64-debug -DQOR_DEPS_PREFIX="$deps" \
  -DQOR_LOG_SERVER_URL="http://127.0.0.1:$QOR_TEST_COLLECTOR_PORT/collector" >/dev/null
cmake --build --preset x64-debug --target QORMiniSetup qor_fixtures import_root_ca >/dev/null
build="$root/build/x64-debug"
demo="$root/build/demo"
mkdir -p "$demo"
"$root/scripts/test-tls.sh" "$build"
"$root/scripts/wine-prefix.sh" "$demo"
. "$root/scripts/wine-env.sh" "$demo"

pids=()
cleanup() { wineserver -k 2>/dev/null || true; kill "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT
interactive=1
if [ -z "${DISPLAY:-}" ]; then
  interactive=0
  rm -f "$demo/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$demo/xvfb.display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$demo/xvfb.display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$demo/xvfb.display")"
fi

# The release server and the event collector.
ports="$demo/ports" && rm -rf "$ports" && mkdir -p "$ports"
"$root/scripts/release-server.sh" "$build" "$ports/https.port" &
pids+=($!)
python3 "$root/tests/servers/http_test_server.py" "$ports" &
pids+=($!)
for _ in $(seq 100); do [ -s "$ports/https.port" ] && [ -s "$ports/http.port" ] && break; sleep 0.1; done
[ -s "$ports/https.port" ] && [ -s "$ports/http.port" ] || qor_die "the release server or the collector did not start"
release="https://localhost:$(cat "$ports/https.port")/release"

wineserver -p
"$QOR_WINE64" cmd.exe /c ver >/dev/null
ca_marker="$WINEPREFIX/.qor-ca-$(sha256sum "$build/tls/ca.cer" | cut -c1-16)"
if [ ! -f "$ca_marker" ]; then
  "$QOR_WINE64" "$build/bin/import_root_ca.exe" "$(winepath_of "$build/tls/ca.cer")" || qor_die "could not trust the test CA"
  touch "$ca_marker"
fi

# The installer in a download folder of its own, with the override file naming the release server.
setup="$demo/Downloads"
rm -rf "$setup" && mkdir -p "$setup"
cp "$build/src/program/QORMiniSetup.exe" "$setup/"
printf '[InstallINFO]\r\nTaskUrl=%s/RPA_Setup_Mini_Data_%s.task\r\nDwUrl=%s/RPASetupData.rbz\r\nDwUrl_x64=%s/RPASetupData_x64.rbz\r\n' \
  "$release" "$lang" "$release" "$release" >"$setup/RPAInstallConfig.ini"
shots="$demo/screenshots-$lang"
rm -rf "$shots" && mkdir -p "$shots"
temp_task=$("$QOR_WINE64" winepath -u 'C:\users\root\Temp' 2>/dev/null)/RPA_Setup_Mini_Data_$lang.task
rm -f "$temp_task"
log_file() { ls -t "$setup"/Logs/*/QORMiniSetup.log 2>/dev/null | head -n 1; }

qor_say "starting QORMiniSetup.exe on display $DISPLAY"
LC_ALL=$locale "$QOR_WINE64" "$setup/QORMiniSetup.exe" >"$demo/program.out" 2>&1 &
program=$!

# Waits up to $2 seconds for the command $1 to succeed.
wait_for() { local i; for ((i = 0; i < $2 * 10; i++)); do eval "$1" && return 0; sleep 0.1; done; return 1; }
window=
if [ "$interactive" -eq 0 ]; then
  . "$root/scripts/wizard-xdotool.sh"
  for _ in $(seq 600); do window=$(wizard_window) && break; sleep 0.1; done
  [ -n "$window" ] || qor_die "the wizard did not appear"
  shot() {  # name [seconds to wait first]
    local x y
    sleep "${2:-1}"
    read -r x y < <(wizard_position) || return 0
    import -window root -crop "820x568+$x+$y" "$shots/$1.png"
  }
  click() { wizard_click "$@" || qor_die "the wizard is gone"; }
  shot 0-check 0
  wait_for '[ -f "$temp_task" ]' 60 || qor_die "the environment check did not fetch the task file"
  sleep 2
  shot 1-quick
  click 70 506   # the agreement box
  click 718 506  # install
  sleep 3
  shot 3-installing
  wait_for 'grep -q "Mini_Install::Miniinstall finish" "$(log_file)" 2>/dev/null' 300 || qor_die "the install did not end"
  sleep 2
  shot 4-finished
  click 410 452  # finish: starts the designer and closes the wizard
fi
wait "$program" || true

# What happened.
log=$(log_file)
install='D:\Program Files (x86)\QOR'
install_unix=$("$QOR_WINE64" winepath -u "$install" 2>/dev/null)
echo
echo "== Result"
if grep -q "INSTALL_RESULT_SUCCESS" "$log" 2>/dev/null; then echo "installed into $install"; else echo "not installed (see the log)"; fi
echo
echo "== Install folder ($install_unix)"
[ -d "$install_unix" ] && (cd "$install_unix" && find . -maxdepth 2 | sort | head -n 60)
echo
echo "== Services"
for s in QORWatchService QORAssistService QORUnattendService QORAppService WINIO; do
  state=$("$QOR_WINE64" sc query "$s" 2>/dev/null | tr -d '\r' | sed -n 's/.*STATE *: *[0-9]* *//p' || true)
  echo "$s: ${state:-not installed}"
done
echo
echo "== Registry"
for key in 'HKLM\SOFTWARE\VUD2020' 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{6C2E4A10-3B7F-4D95-9E21-7A58C0F3B164}' \
           'HKCR\.pro' 'HKCR\KXRPAStudioLauncher\Shell\Open\Command'; do
  "$QOR_WINE64" reg query "$key" /reg:64 2>/dev/null | tr -d '\r' | sed '/^$/d' || echo "$key: missing"
done
# The autostart value is the one the language's task file adds: its name is translated. The key is
# exported to a file, which keeps a name in any script whatever the console's code page.
run_export="$demo/run-key.reg"
rm -f "$run_export"
"$QOR_WINE64" reg export 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' "$(winepath_of "$run_export")" \
  /reg:64 /y >/dev/null 2>&1 || true
python3 - "$root/tests/fixtures/release/RPA_Setup_Mini_Data_$lang.task" "$run_export" <<'EOF'
import json, re, sys

def entries(node):
    if isinstance(node, dict):
        yield node
        for value in node.values():
            yield from entries(value)
    elif isinstance(node, list):
        for value in node:
            yield from entries(value)

task = json.load(open(sys.argv[1], encoding="utf-8-sig"))
name = next((e.get("name") for e in entries(task) if e.get("type") == "ET_AUTOSTARTADD"), None)
try:
    exported = open(sys.argv[2], encoding="utf-16").read().splitlines()
except (OSError, UnicodeError):
    exported = []
prefix = '"%s"=' % name
value = next((line[len(prefix):] for line in exported if name and line.startswith(prefix)), None)
if value is None:
    print("autostart: %s missing" % (name or "(the task file names none)"))
else:
    # A string value is written quoted, with its backslashes and quotation marks escaped.
    if len(value) >= 2 and value.startswith('"') and value.endswith('"'):
        value = re.sub(r'\\(.)', r'\1', value[1:-1])
    print("autostart: %s = %s" % (name, value))
EOF
echo
echo "== Install events at the collector"
python3 -c '
import json, sys, urllib.request
for request in json.load(urllib.request.urlopen(sys.argv[1])):
    if request["path"].startswith("/collector"):
        event = json.loads(request["body"])
        print(event["msgtype"], event["setup_type"], event["setup_msg"].strip(), sep=" | ")' \
  "http://127.0.0.1:$(cat "$ports/http.port")/requests"
echo
echo "== Files"
echo "log file: $log"
[ "$interactive" -eq 0 ] && echo "screenshots: $shots"
echo "Wine prefix: $WINEPREFIX (kept: a second run finds the installed product)"
