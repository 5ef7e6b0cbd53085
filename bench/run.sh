#!/usr/bin/env bash
# Runs the benchmarks on an optimised x86_64 build under Wine and prints the figures:
#   download: DownloadFile against a plain libcurl transfer of the same file from the local nginx
#             over HTTPS (best of three runs each), and the peak working set for two file sizes;
#   resume:   the package of SIZE_MB from the local nginx over a connection that drops three times (a
#             relay cuts it at a quarter, half and three quarters of the bytes), continued after each
#             drop: the bytes nginx sent against the package's size, and the time against the same
#             download over a connection that does not drop;
#   events:   the reporting thread's cost of one install event;
#   paint:    a full repaint of an 820 x 568 skinned window against drawing only its background;
#   unzip:    DoUnZipFileSetupData against the 7-Zip console program (7z x) on the same data
#             package of SIZE_MB (best of three runs each), its progress calls and peak working set;
#   workflow: the whole install of the sample release from the local nginx, timed by phase, against
#             its parts alone (the package downloaded with plain libcurl, unpacked with 7-Zip);
#   rollback: an upgrade of the sample release over itself whose final list fails at its last
#             service start, rolled back: the rollback's time against the install's up to the failure;
#   program:  QORMiniSetup.exe from its start to the first paint of the check page against a
#             minimal Win32 program's window (median of five alternating runs), the shipped 32-bit
#             program's size stripped, and the peak working set of a quick install through the wizard;
#   silent:   the same quick install with /S and through the wizard, from the start to the end of
#             the install (median of five alternating rounds), silent against wizard;
#   logserver: quick installs through the wizard with the log server answering, refusing
#             connections and never answering (median of five alternating rounds each), their
#             install times against the answering one's and the time from closing to the end.
# Usage: bench/run.sh [SIZE_MB] [download|resume|events|paint|unzip|workflow|rollback|program|silent|logserver ...]
#        (default 300, all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
size_mb=${1:-300}
shift || true
parts=${*:-download resume events paint unzip workflow rollback program silent logserver}
wants() { [[ " $parts " == *" $1 "* ]]; }
# How many of the shipped program's largest symbols the program part lists.
symbol_rows=25

"$root/scripts/packages.sh"
deps=$("$root/scripts/deps.sh" x86_64)
! wants program || deps_x86=$("$root/scripts/deps.sh" i686)
build="$root/build/bench"
cmake --preset x64-debug -B "$build" -DQOR_DEPS_PREFIX="$deps" -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_download bench_events bench_unzip bench_workflow bench_rollback toolkit_paint import_root_ca \
  qor_fixtures QORMiniSetup floor_window bench_program >/dev/null
"$root/scripts/wine-prefix.sh" "$build"
"$root/scripts/test-tls.sh" "$build"

# The files nginx serves: the large one and one a tenth of its size.
mkdir -p "$build/www"
for mb in "$size_mb" $((size_mb / 10)); do
  file="$build/www/data-$mb.rbz"
  [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" -eq $((mb * 1048576)) ] || head -c $((mb * 1048576)) /dev/urandom > "$file"
done

ports="$build/ports" && rm -rf "$ports" && mkdir -p "$ports"
"$root/scripts/release-server.sh" "$build" "$ports/https.port" &
nginx_pid=$!
. "$root/scripts/wine-env.sh" "$build"
trap 'wineserver -k 2>/dev/null || true; kill $nginx_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$ports/https.port" ] && break; sleep 0.1; done
[ -s "$ports/https.port" ] || qor_die "nginx did not start"
url="https://localhost:$(cat "$ports/https.port")"
# The override file beside the programs that install the sample release (the workflow bench and the
# installer itself): the task file and the 64-bit package on the local nginx.
printf '[InstallINFO]\r\nTaskUrl=%s\r\nDwUrl_x64=%s\r\n' "$url/release/RPA_Setup_Mini_Data_en.task" \
  "$url/release/RPASetupData_x64.rbz" >"$build/bin/RPAInstallConfig.ini"

wineserver -p >/dev/null 2>&1
"$QOR_WINE64" cmd.exe /c ver >/dev/null
"$QOR_WINE64" "$build/bin/import_root_ca.exe" "$(winepath_of "$build/tls/ca.cer")" >/dev/null || qor_die "could not import the test CA"

if wants download; then
target="$build/download.bin"
run() {  # mode file -> "seconds peak_working_set"
  local out
  out=$("$QOR_WINE64" "$build/bin/bench_download.exe" "$1" "$url/$2" "$(winepath_of "$target")" | tr -d '\r') \
    || qor_die "the $1 download of $2 failed"
  [ "$(sed -n 's/^bytes=//p' <<<"$out")" -eq "$(stat -c %s "$build/www/$2")" ] || qor_die "short $1 download of $2"
  echo "$(sed -n 's/^seconds=//p' <<<"$out") $(sed -n 's/^peak_working_set=//p' <<<"$out")"
}
best_ours= best_curl= peak_ours=
for round in 1 2 3; do
  read -r s_ours p_ours < <(run ours "data-$size_mb.rbz")
  read -r s_curl _ < <(run curl "data-$size_mb.rbz")
  echo "round $round: DownloadFile ${s_ours}s, libcurl ${s_curl}s"
  best_ours=$(python3 -c "print(min(x for x in [$s_ours, ${best_ours:-1e9}]))")
  best_curl=$(python3 -c "print(min(x for x in [$s_curl, ${best_curl:-1e9}]))")
  peak_ours=$p_ours
done
read -r _ peak_small < <(run ours "data-$((size_mb / 10)).rbz")
rm -f "$target"
python3 - "$size_mb" "$best_ours" "$best_curl" "$peak_ours" "$peak_small" <<'PY'
import sys
mb, ours, curl, peak, peak_small = int(sys.argv[1]), *map(float, sys.argv[2:])
print(f"download {mb} MB: DownloadFile {mb / ours:.1f} MB/s, plain libcurl {mb / curl:.1f} MB/s, "
      f"ratio {curl / ours:.3f} (DownloadFile throughput / libcurl throughput)")
print(f"peak working set: {peak / 1048576:.1f} MiB for {mb} MB, {peak_small / 1048576:.1f} MiB for {mb // 10} MB")
PY
fi
if wants resume; then
  file="$build/www/data-$size_mb.rbz"
  size=$(stat -c %s "$file")
  # Two relays in front of nginx: one drops the connection at a quarter, half and three quarters of
  # the bytes it passes, the other never.
  python3 "$root/bench/drop_relay.py" "$ports/drops.port" "$(cat "$ports/https.port")" \
    $((size / 4)) $((size / 2)) $((size * 3 / 4)) &
  drops_pid=$!
  python3 "$root/bench/drop_relay.py" "$ports/steady.port" "$(cat "$ports/https.port")" &
  steady_pid=$!
  trap 'wineserver -k 2>/dev/null || true; kill $nginx_pid $drops_pid $steady_pid 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$ports/drops.port" ] && [ -s "$ports/steady.port" ] && break; sleep 0.1; done
  [ -s "$ports/drops.port" ] && [ -s "$ports/steady.port" ] || qor_die "the relays did not start"
  marker="bench-$$-$(date +%s)"
  target="$build/resume.bin"
  fetch() {  # relay port file, marker -> bench_download's report
    rm -f "$target"
    "$QOR_WINE64" "$build/bin/bench_download.exe" resume \
      "https://localhost:$(cat "$1")/data-$size_mb.rbz?$2" "$(winepath_of "$target")" | tr -d '\r' \
      || qor_die "the download through $(basename "$1" .port) failed"
    cmp -s "$target" "$file" || qor_die "the download through $(basename "$1" .port) differs from the file"
  }
  dropped=$(fetch "$ports/drops.port" "$marker-dropped")
  steady=$(fetch "$ports/steady.port" "$marker-steady")
  kill $drops_pid $steady_pid 2>/dev/null || true
  rm -f "$target"
  sent() { awk -v m="$1" '$7 ~ m { n += $10 } END { print n + 0 }' "$build/nginx/logs/access.log"; }
  python3 - "$size_mb" "$size" "$(sent "$marker-dropped")" "$(sed -n 's/^seconds=//p' <<<"$dropped")" \
    "$(sed -n 's/^attempts=//p' <<<"$dropped")" "$(sed -n 's/^seconds=//p' <<<"$steady")" <<'PY'
import sys
mb, size, sent, dropped_s, attempts, steady_s = int(sys.argv[1]), *map(float, sys.argv[2:])
print(f"resume {mb} MB over a connection that drops 3 times: {attempts:.0f} attempts, nginx sent {sent:.0f} "
      f"bytes in {dropped_s:.2f}s; without drops {steady_s:.2f}s; bytes ratio {sent / size:.3f} "
      f"(bytes sent / package size, aim: at most 1.05), time ratio {dropped_s / steady_s:.3f} "
      f"(with drops / without)")
PY
fi
if wants events; then "$QOR_WINE64" "$build/bin/bench_events.exe" | tr -d '\r'; fi
if wants paint; then "$QOR_WINE64" "$build/bin/toolkit_paint.exe" | tr -d '\r'; fi

if wants unzip; then
  package="$build/package-$size_mb.rbz"
  [ -s "$package" ] || python3 "$root/bench/make_package.py" "$package" "$size_mb"
  out="$build/unzip-out"
  # Whole process runs, Wine's start included for both, timed from here.
  timed() { local start=$EPOCHREALTIME; "$@" >"$build/unzip.log" 2>&1 || qor_die "failed: $*"; python3 -c "print($EPOCHREALTIME - $start)"; }
  best_ours= best_7z=
  for round in 1 2 3; do
    rm -rf "$out"
    s_ours=$(timed "$QOR_WINE64" "$build/bin/bench_unzip.exe" "$(winepath_of "$package")" "$(winepath_of "$out")")
    report=$(tr -d '\r' <"$build/unzip.log")
    rm -rf "$out"
    s_7z=$(timed "$QOR_WINE64" "$deps/bin/7z.exe" x "$(winepath_of "$package")" "-o$(winepath_of "$out")" -aoa)
    echo "round $round: DoUnZipFileSetupData ${s_ours}s, 7z x ${s_7z}s"
    best_ours=$(python3 -c "print(min(x for x in [$s_ours, ${best_ours:-1e9}]))")
    best_7z=$(python3 -c "print(min(x for x in [$s_7z, ${best_7z:-1e9}]))")
  done
  rm -rf "$out"
  python3 - "$best_ours" "$best_7z" "$report" <<'PY'
import sys
ours, seven = float(sys.argv[1]), float(sys.argv[2])
facts = dict(line.split("=", 1) for line in sys.argv[3].split("\n") if "=" in line)
mb = int(facts["bytes"]) / 1048576
print(f"unzip {mb:.0f} MB unpacked: DoUnZipFileSetupData {mb / ours:.1f} MB/s, 7z x {mb / seven:.1f} MB/s, "
      f"ratio {seven / ours:.3f} (ours / 7-Zip throughput); progress calls {facts['progress_calls']}; "
      f"peak working set {int(facts['peak_working_set']) / 1048576:.1f} MiB")
PY
fi

if wants workflow; then
  package="$build/www/release/RPASetupData_x64.rbz"
  install_folder='C:\QORBench\QOR'
  out="$build/workflow-out"
  timed() { local start=$EPOCHREALTIME; "$@" >"$build/workflow.log" 2>&1 || qor_die "failed: $*"; python3 -c "print($EPOCHREALTIME - $start)"; }
  report=
  for round in 1 2 3; do
    # The first round installs on a clean prefix, the later ones over the earlier install.
    "$QOR_WINE64" "$build/bin/bench_workflow.exe" "$install_folder" >"$build/workflow.log" 2>&1 \
      || { cat "$build/workflow.log"; qor_die "the install failed"; }
    report=$(tr -d '\r' <"$build/workflow.log" | grep -E '^[a-z_]+=')
    echo "round $round: $(tr '\n' ' ' <<<"$report")"
  done
  # The parts alone: the same package over HTTPS with plain libcurl, unpacked with 7-Zip.
  best_curl= best_7z=
  for round in 1 2 3; do
    s_curl=$("$QOR_WINE64" "$build/bin/bench_download.exe" curl "$url/release/RPASetupData_x64.rbz" \
      "$(winepath_of "$build/workflow.rbz")" | tr -d '\r' | sed -n 's/^seconds=//p')
    rm -rf "$out"
    s_7z=$(timed "$QOR_WINE64" "$deps/bin/7z.exe" x "$(winepath_of "$package")" "-o$(winepath_of "$out")" -aoa)
    best_curl=$(python3 -c "print(min(x for x in [$s_curl, ${best_curl:-1e9}]))")
    best_7z=$(python3 -c "print(min(x for x in [$s_7z, ${best_7z:-1e9}]))")
  done
  rm -rf "$out" "$build/workflow.rbz"
  python3 - "$best_curl" "$best_7z" "$report" <<'PY'
import sys
curl, seven = float(sys.argv[1]), float(sys.argv[2])
f = {k: float(v) for k, v in (line.split("=", 1) for line in sys.argv[3].split("\n") if "=" in line)}
work = f["total"] - f["pause"]
parts = curl + seven
print(f"workflow (last round): download {f['download']:.2f}s, uninstall {f['uninstall']:.2f}s "
      f"(+ pause {f['pause']:.1f}s), install list {f['install_list']:.2f}s, final list {f['final_list']:.2f}s, "
      f"total {f['total']:.2f}s")
print(f"parts alone: libcurl download {curl:.2f}s + 7z x {seven:.2f}s = {parts:.2f}s; "
      f"workflow without the pause {work:.2f}s, overhead {work - parts:.2f}s, ratio {work / parts:.2f}")
PY
fi

if wants rollback; then
  "$QOR_WINE64" "$build/bin/bench_rollback.exe" 'C:\QORBench\QOR' >"$build/rollback.log" 2>&1 \
    || { cat "$build/rollback.log"; qor_die "the rollback bench failed"; }
  python3 - "$(tr -d '\r' <"$build/rollback.log" | grep -E '^[a-z_]+=')" <<'PY'
import sys
f = {k: float(v) for k, v in (line.split("=", 1) for line in sys.argv[1].split("\n") if "=" in line)}
print(f"rollback: an upgrade failing at step {f['steps']:.0f} (the final list's last service start) after "
      f"{f['install']:.2f}s, rolled back in {f['rollback']:.2f}s, ratio {f['rollback'] / f['install']:.2f} "
      f"(rollback / install up to the failure)")
PY
fi

# The windows need a display: a private Xvfb and Wine's desktop process on it, started once.
xvfb_pid= peer_pid=
start_display() {
  [ -z "$xvfb_pid" ] || return 0
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$build/xvfb.display" 2>/dev/null &
  xvfb_pid=$!
  trap 'wineserver -k 2>/dev/null || true; kill $nginx_pid $xvfb_pid $peer_pid 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$build/xvfb.display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$build/xvfb.display")"
  "$QOR_WINE64" explorer.exe /desktop >/dev/null 2>&1 </dev/null &
  cp "$build/src/program/QORMiniSetup.exe" "$build/bin/QORMiniSetup.exe"
  program=$(winepath_of "$build/bin/QORMiniSetup.exe")
}

if wants program; then
  # The shipped build: the 32-bit program as it is delivered.
  cmake --preset release -DQOR_DEPS_PREFIX="$deps_x86" -DBUILD_TESTING=OFF >/dev/null
  cmake --build --preset release --target QORMiniSetup >/dev/null
  shipped="$root/build/release/src/program/QORMiniSetup.exe"
  echo "shipped QORMiniSetup.exe (i686, stripped): $(stat -c %s "$shipped") bytes; sections in KiB:" \
    "$(i686-w64-mingw32-objdump -h "$shipped" | python3 -c 'import sys
print("  ".join(f"{p[1]} {int(p[2], 16) // 1024}" for p in map(str.split, sys.stdin) if len(p) > 2 and p[1][:1] == "."))')"
  # What is big: the largest symbols of the program's symbol table (QORMiniSetup.debug beside it),
  # without the section symbols, so the next change that grows the program shows where.
  echo "largest symbols of the shipped program (bytes, nm type, name):"
  i686-w64-mingw32-nm --size-sort -S -C "${shipped%.exe}.debug" | python3 -c 'import sys
rows = [line.split(None, 3) for line in sys.stdin]
rows = [(int(r[1], 16), r[2], r[3].strip()) for r in rows if len(r) == 4 and r[2] != "N" and r[3][:1] != "."]
for size, kind, name in sorted(rows, reverse=True)[:int(sys.argv[1])]:
    short = name if len(name) <= 100 else name[:97] + "..."
    print(f"  {size:9d}  {kind}  {short}")' "$symbol_rows"
  start_display
  # One warm-up start of each, then the measured rounds.
  "$QOR_WINE64" "$build/bin/bench_program.exe" paint "$program" "$(winepath_of "$build/bin/floor_window.exe")" 1 >/dev/null
  "$QOR_WINE64" "$build/bin/bench_program.exe" paint "$program" "$(winepath_of "$build/bin/floor_window.exe")" 5 \
    | tr -d '\r' | sed 's/^\(program_ms\|floor_ms\|ratio\)=/first paint \1=/'
  # The installed product's programs keep running and would hold a pipe open: output to a file.
  "$QOR_WINE64" "$build/bin/bench_program.exe" install "$program" >"$build/program-install.txt" 2>&1 \
    || { cat "$build/program-install.txt"; qor_die "the quick install failed"; }
  tr -d '\r' <"$build/program-install.txt" | grep -E '^(seconds|peak_working_set)=' | sed 's/^/quick install: /'
fi

if wants silent; then
  start_display
  "$QOR_WINE64" "$build/bin/bench_program.exe" silent "$program" 5 >"$build/program-silent.txt" 2>&1 \
    || { cat "$build/program-silent.txt"; qor_die "the silent rounds failed"; }
  tr -d '\r' <"$build/program-silent.txt" | sed 's/^/silent install: /'
fi

if wants logserver; then
  start_display
  # The event collector and a listener that never answers (the test peer), and a port that refuses.
  python3 "$root/tests/servers/http_test_server.py" "$ports" &
  peer_pid=$!
  for _ in $(seq 100); do [ -s "$ports/http.port" ] && break; sleep 0.1; done
  [ -s "$ports/http.port" ] || qor_die "the test peer did not start"
  refused=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$QOR_WINE64" "$build/bin/bench_program.exe" logserver "$program" \
    "http://127.0.0.1:$(cat "$ports/http.port")/collector" "http://127.0.0.1:$refused/collector" \
    "http://127.0.0.1:$(cat "$ports/silent.port")/collector" 5 >"$build/program-logserver.txt" 2>&1 \
    || { cat "$build/program-logserver.txt"; qor_die "the log server rounds failed"; }
  tr -d '\r' <"$build/program-logserver.txt" | sed 's/^/log server: /'
  wineserver -k 2>/dev/null || true
fi
