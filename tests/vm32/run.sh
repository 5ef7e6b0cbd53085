# The 32-bit run inside the VM (started by the guest's init from the work disk, /work): serves the
# sample release from the product's own download host and takes its install events at the log
# server's address (both names point at the guest's loopback), installs it with the shipped 32-bit
# QORMiniSetup.exe through its wizard (xdotool clicks on the X display, a screenshot of every
# page), checks what the install did, then runs the 32-bit test programs. Writes to
# /work/results: results.txt ("PASS name detail" or "FAIL name detail" per check), a GoogleTest
# XML file per test program, the screenshots, the program's log and the servers' logs.
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"
set -u
work=/work
results=$work/results
rm -rf "$results" && mkdir -p "$results/shots"
started=$(date +%s)
say() { echo "[vm32 +$(( $(date +%s) - started ))s] $*" >&2; }
check() { echo "$1 $2${3:+ $3}" >>"$results/results.txt"; say "$1 $2${3:+ $3}"; }
fail_rest() { for name in "$@"; do check FAIL "$name" "not reached"; done; }
wait_for() { local i; for ((i = 0; i < $2 * 2; i++)); do eval "$1" && return 0; sleep 0.5; done; return 1; }

export HOME=/root WINEPREFIX=/root/.wine WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
export LC_ALL=C.UTF-8
wine64=/usr/lib/wine/wine64
echo "127.0.0.1 download.qor.example log.qor.example" >>/etc/hosts

mkdir -p /tmp/fb /tmp/ports /tmp/nginx
Xvfb :1 -screen 0 1280x1024x24 -nolisten tcp -fbdir /tmp/fb >/dev/null 2>&1 &
export DISPLAY=:1
wait_for '[ -s /tmp/fb/Xvfb_screen0 ]' 30 || say "Xvfb did not start"
wineserver -p
nginx -c "$work/nginx.conf" -p /tmp/nginx
QOR_TEST_COLLECTOR_PORT=8090 python3 "$work/http_test_server.py" /tmp/ports >/tmp/collector.log 2>&1 &
wait_for '[ -s /tmp/ports/http.port ] && [ -s /tmp/ports/collector.port ]' 60 || say "the collector did not start"
"$wine64" cmd.exe /c ver >/dev/null 2>&1
"$wine64" "$work/import_root_ca.exe" 'Z:\work\tls\ca.cer' || say "could not trust the test CA"
say "servers up, Wine ready"

# The installer in the user's Downloads folder, as a browser leaves it.
downloads=$WINEPREFIX/drive_c/users/root/Downloads
mkdir -p "$downloads"
cp "$work/QORMiniSetup.exe" "$downloads/"
# The check keeps the task file in memory: the release server's log tells that it was fetched.
task_fetched() { grep -q '"GET /setup/RPA_Setup_Mini_Data_en.task HTTP/1.1" 200' /tmp/nginx/access.log 2>/dev/null; }
log_file() { ls -t "$downloads"/Logs/*/QORMiniSetup.log 2>/dev/null | head -n 1; }
(cd "$downloads" && exec wine QORMiniSetup.exe) >"$results/program.out" 2>&1 &
program=$!

. "$work/wizard-xdotool.sh"
shot() {
  local x y
  read -r x y < <(wizard_position) || { say "no wizard for the screenshot $1"; return 1; }
  python3 "$work/xwd_crop.py" /tmp/fb/Xvfb_screen0 "$x" "$y" 820 568 "$results/shots/$1.png"
}
click() { wizard_click "$1" "$2" 1; }
wizard() {
  wait_for 'wizard_window >/dev/null' 240 || { echo "the wizard did not appear"; return 1; }
  say "wizard shown"
  sleep 2
  shot 0-check
  wait_for task_fetched 240 || { echo "the environment check did not fetch the task file"; return 1; }
  sleep 8
  shot 1-quick
  click 70 506 || return 1    # the agreement box
  sleep 2
  shot 2-agreed
  click 718 506 || return 1   # install
  sleep 10
  shot 3-installing
  wait_for 'grep -q "Mini_Install::Miniinstall finish" "$(log_file)" 2>/dev/null' 900 \
    || { echo "the install did not end"; return 1; }
  sleep 8
  shot 4-finished
  click 410 452 || return 1   # finish: starts the designer and closes the wizard
  echo "pages shown and clicked: check, quick, agreed, installing, finished"
}
if detail=$(wizard); then check PASS Install.WizardQuickInstall "$detail"; else check FAIL Install.WizardQuickInstall "$detail"; fi
exit_code=timeout
wait_for '! kill -0 $program 2>/dev/null' 120 && { wait $program; exit_code=$?; }
kill $program 2>/dev/null
if [ "$exit_code" = 0 ]; then check PASS Install.ExitCodeIsZero; else check FAIL Install.ExitCodeIsZero "exit code $exit_code"; fi

log=$(log_file)
[ -n "$log" ] && cp "$log" "$results/QORMiniSetup.log"
if [ -n "$log" ] && grep -q '\[wWinMain\] end' "$log"; then check PASS Install.LogEndsWithWinMainEnd
else check FAIL Install.LogEndsWithWinMainEnd "no '[wWinMain] end' in ${log:-the missing log}"; fi

cp /tmp/nginx/access.log "$results/nginx-access.log" 2>/dev/null
if grep -q '"GET /setup/RPASetupData_x64.rbz HTTP/1.1" 200' /tmp/nginx/access.log 2>/dev/null \
   && ! grep -q 'GET /setup/RPASetupData.rbz' /tmp/nginx/access.log; then
  check PASS Install.The64BitPackageWasDownloaded
else
  check FAIL Install.The64BitPackageWasDownloaded "$(grep -o 'GET /setup/[^ ]*' /tmp/nginx/access.log 2>/dev/null | tr '\n' ' ')"
fi

events=$(python3 - "$(cat /tmp/ports/http.port 2>/dev/null)" <<'PY'
import json, sys, urllib.request
try:
    requests = json.load(urllib.request.urlopen("http://127.0.0.1:%s/requests" % sys.argv[1], timeout=10))
except Exception as error:
    print("collector unreadable: %s" % error)
    sys.exit(0)
json.dump(requests, open("/work/results/collector-requests.json", "w"), indent=1)
rows = []
for request in requests:
    try:
        event = json.loads(request.get("body") or "")
    except ValueError:
        continue
    if isinstance(event, dict) and "msgtype" in event:
        rows.append("%s|%s" % (event["msgtype"], event.get("setup_type")))
print(" ".join(rows))
PY
)
missing=
for event in Ins_Init Ins_Env Ins_Begin Ins_End Ins_RunStudio; do
  [[ " $events " == *" $event|mini "* ]] || missing="$missing $event"
done
if [ -z "$missing" ]; then check PASS Install.EventsAtTheCollector "$events"
else check FAIL Install.EventsAtTheCollector "missing:$missing; received: $events"; fi

# The 32-bit test programs: the WoW64 checks of the install first, then the bitness-bound tests.
# They report install events to the test build's collector port, where a second HTTP test peer
# records them for the crash tests; the tests of the other peers skip.
mkdir -p /tmp/test-ports
QOR_TEST_COLLECTOR_PORT=$(cat "$work/test-collector.port") python3 "$work/http_test_server.py" /tmp/test-ports \
  >/tmp/test-collector.log 2>&1 &
wait_for '[ -s /tmp/test-ports/http.port ] && [ -s /tmp/test-ports/collector.port ]' 60 || say "the test peer did not start"
QOR_TEST_HTTP_PORT=$(cat /tmp/test-ports/http.port 2>/dev/null)
export QOR_TEST_HTTP_PORT QOR_VM32_INSTALL_FOLDER='C:\Program Files (x86)\QOR'
while read -r name filter; do
  [ -n "$name" ] || continue
  say "running $name ($filter)"
  (cd "$work/x86" && timeout 600 wine "./$name.exe" --gtest_filter="$filter" \
     --gtest_output="xml:Z:\\work\\results\\$name.xml") >"$results/$name.out" 2>&1
  say "$name ended with $?"
done <"$work/programs.txt"

wineserver -k
say "done"
sync
