#!/usr/bin/env bash
# The test command: installs what is missing, builds the dependencies when the cache misses,
# builds the 32-bit program's libraries and the 64-bit test build, prepares the Wine prefix and
# runs every test through CTest. Extra arguments go to ctest (for example -R util).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
cd "$root"

# The run gets a mount namespace of its own, so the small drive mounted below for the full-disk
# tests is seen by this run's Wine alone and vanishes with it.
if [ -z "${QOR_TEST_NAMESPACE:-}" ] && [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
  QOR_TEST_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

"$root/scripts/packages.sh"
# The 32-bit test VM's image (cached; the first time about 20 minutes, mostly downloads and the
# emulated first boot) is made while the dependencies build.
mkdir -p "$root/build"
vm32_image_log="$root/build/vm32-image.log"
vm32_image_folder="$root/build/vm32-image.folder"
"$root/scripts/vm32-image.sh" >"$vm32_image_folder" 2>"$vm32_image_log" &
vm32_image_pid=$!
deps_x64=$("$root/scripts/deps.sh" x86_64)
deps_x86=$("$root/scripts/deps.sh" i686)

# The test CA of the test build, made first: the shipped build is signed with its code-signing
# certificate, so the tests check and the VM installs the very file a release delivers (stripped,
# then signed), against the CA the tests and the VM already trust. No timestamp: nothing here
# reaches a timestamp server. A real release sets its own PFX in the release build's settings.
build="$root/build/x64-debug"
"$root/scripts/test-tls.sh" "$build"
# The shipped architecture: everything must build for i686 without warnings.
cmake --preset release -DQOR_DEPS_PREFIX="$deps_x86" -DBUILD_TESTING=OFF \
  -DQOR_SIGN_PFX="$build/tls/codesign.pfx" -DQOR_SIGN_PFX_PASSWORD_FILE="$build/tls/codesign.pass" \
  -DQOR_SIGN_TIMESTAMP_URL= >/dev/null
cmake --build --preset release

# The tests: an x86_64 build of the same code, run under Wine's 64-bit loader.
# Its install events go to the test peer, listening on a fixed port for them.
export QOR_TEST_COLLECTOR_PORT=47090
cmake --preset x64-debug -DQOR_DEPS_PREFIX="$deps_x64" \
  -DQOR_LOG_SERVER_URL="http://127.0.0.1:$QOR_TEST_COLLECTOR_PORT/collector" >/dev/null
cmake --build --preset x64-debug

# The 32-bit test programs the VM runs (tests/vm32/programs.txt) and their fixtures.
cmake --preset x86-test -DQOR_DEPS_PREFIX="$deps_x86" \
  -DQOR_LOG_SERVER_URL="http://127.0.0.1:$QOR_TEST_COLLECTOR_PORT/collector" >/dev/null
cmake --build --preset x86-test --target qor_fixtures \
  $(sed -n 's/^\([a-z0-9_]*\) .*/\1/p' "$root/tests/vm32/programs.txt")
if ! wait "$vm32_image_pid"; then
  cat "$vm32_image_log" >&2
  qor_die "the 32-bit test VM's image could not be made"
fi
# Its folder, for the run in the tests (the Wine environment below moves HOME, and with it the
# cache, into the build folder). The last line: a first build also lists the files it creates.
QOR_VM32_IMAGES=$(tail -n 1 "$vm32_image_folder")
export QOR_VM32_IMAGES

"$root/scripts/wine-prefix.sh" "$build"
. "$root/scripts/wine-env.sh" "$build"
# The shipped build's bytes, for the tests that read the program file itself.
release_program=$(find "$root/build/release" -name QORMiniSetup.exe -not -path '*/CMakeFiles/*' -print -quit)
[ -n "$release_program" ] || qor_die "the shipped build has no QORMiniSetup.exe"
export QOR_TEST_RELEASE_PROGRAM=$(winepath_of "$release_program")
# A Wine server left from an earlier run lives outside this run's namespace.
wineserver -k 2>/dev/null || true

# A small drive S: of its own (16 MiB in memory) for the tests of a full disk; the prefix calls it
# a RAM drive, which it is, so the wizard's list of fixed drives stays C: and D:.
small_drive="$build/small-drive"
mkdir -p "$small_drive"
rm -f "$WINEPREFIX/dosdevices/s:"
if [ -n "${QOR_TEST_NAMESPACE:-}" ] && mount -t tmpfs -o size=16m,mode=0777 qor-small-drive "$small_drive"; then
  ln -sfn "$small_drive" "$WINEPREFIX/dosdevices/s:"
  export QOR_TEST_SMALL_DRIVE='S:'
else
  qor_say "no private mount namespace: the full-disk tests cannot run"
fi

# A display of its own for Wine's desktop process and the window tests: without one, Wine keeps
# restarting its desktop process and window creation fails now and then.
display_file="$build/xvfb.display"
rm -f "$display_file"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
http_pid= nginx_pid= proxy_pid=
trap 'wineserver -k 2>/dev/null || true; kill $xvfb_pid $http_pid $nginx_pid $proxy_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || qor_die "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$display_file")"

# The network tests' peers on loopback: the HTTP(S) test peer, nginx serving release files over
# HTTPS with a certificate from the test CA (made above), and two HTTP proxies (one asks for credentials).
ports="$build/ports"
rm -rf "$ports" && mkdir -p "$ports"
python3 "$root/tests/servers/http_test_server.py" "$ports" "$build/tls" &
http_pid=$!
"$root/scripts/release-server.sh" "$build" "$ports/https.port" &
nginx_pid=$!
"$root/scripts/proxy-servers.sh" "$build" "$ports" &
proxy_pid=$!
peers_up() { [ -s "$ports/http.port" ] && [ -s "$ports/https.port" ] && [ -s "$ports/proxyauth.port" ]; }
for _ in $(seq 100); do peers_up && break; sleep 0.1; done
peers_up || qor_die "the test servers did not start"
export QOR_TEST_HTTP_PORT=$(cat "$ports/http.port") QOR_TEST_HTTPS_PORT=$(cat "$ports/https.port")
export QOR_TEST_SELFSIGNED_PORT=$(cat "$ports/selfsigned.port") QOR_TEST_WRONGHOST_PORT=$(cat "$ports/wronghost.port")
export QOR_TEST_SILENT_PORT=$(cat "$ports/silent.port") QOR_TEST_UNTRUSTED_PORT=$(cat "$ports/untrusted.port")
export QOR_TEST_TLSPEER_PORT=$(cat "$ports/tlspeer.port")
export QOR_TEST_PROXY_PORT=$(cat "$ports/proxy.port") QOR_TEST_PROXYAUTH_PORT=$(cat "$ports/proxyauth.port")
# The proxies' request logs (open.log, auth.log), for the tests that check what went through them.
export QOR_TEST_PROXY_LOGS=$(winepath_of "$build/proxy")
# Here the peers run, so a test that finds one missing fails instead of skipping.
export QOR_TEST_REQUIRE_PEERS=1

wineserver -p
# Start the prefix's services with one process first: when the first two processes of a fresh
# server start at the same moment, Wine can leave one of them waiting for minutes.
"$QOR_WINE64" cmd.exe /c ver >/dev/null
# The desktop process, started here and kept for the whole run. Wine starts it with the first
# program that needs the desktop, and it inherits that program's standard output: a test whose
# program started it kept CTest waiting on its output pipe until the desktop process ended,
# 40-110 s later.
"$QOR_WINE64" explorer.exe /desktop >/dev/null 2>&1 </dev/null &
for _ in $(seq 100); do pgrep -f 'explorer.exe /desktop' >/dev/null && break; sleep 0.1; done
# The test CA becomes a trusted root of the prefix, once per certificate.
ca_marker="$WINEPREFIX/.qor-ca-$(sha256sum "$build/tls/ca.cer" | cut -c1-16)"
if [ ! -f "$ca_marker" ]; then
  "$QOR_WINE64" "$build/bin/import_root_ca.exe" "$(winepath_of "$build/tls/ca.cer")" || qor_die "could not import the test CA"
  touch "$ca_marker"
fi
# A test process that passed can still crash or hang while Wine tears it down (seen about once in
# a few hundred runs under load, in tests whose cases had all passed): a failed test is run once
# more, and every test that passed only then is named in the last line, so a flaky test is seen.
failed_log="$build/Testing/Temporary/LastTestsFailed.log"
rm -f "$failed_log"
status=0
ctest --preset x64-debug "$@" || status=$?
if [ "$status" -ne 0 ] && [ -s "$failed_log" ]; then
  first_failures=$(cut -d: -f2- "$failed_log" | sort)
  qor_say "running the failed tests once more: $(echo $first_failures)"
  status=0
  ctest --preset x64-debug --rerun-failed || status=$?
  still_failing=
  if [ "$status" -ne 0 ] && [ -s "$failed_log" ]; then still_failing=$(cut -d: -f2- "$failed_log" | sort); fi
  passed_on_retry=$(comm -23 <(echo "$first_failures") <(echo "$still_failing") | grep -v '^$' || true)
  if [ -n "$passed_on_retry" ]; then echo "passed on retry: $(echo $passed_on_retry)"; fi
fi
exit "$status"
