#!/usr/bin/env bash
# The release signing step (cmake/sign_program.sh) as a real release runs it: the PFX's password
# from a file or from QOR_SIGN_PFX_PASSWORD, a timestamp from an RFC 3161 server (a small one on
# loopback, answering with `openssl ts` under a time-stamping certificate from the test CA), and
# the failures that must leave the program as it was.
# Usage: sign_program_check.sh SIGN_SCRIPT PROGRAM TLS_FOLDER OSSLSIGNCODE
#   PROGRAM: a signed program; its signature is removed to have one to sign.
#   TLS_FOLDER: the test CA (ca.pem, ca.key) and its code-signing PFX (codesign.pfx, codesign.pass).
set -euo pipefail
sign=$1 program=$2 tls=$3 tool=$4
work=$(mktemp -d)
tsa_pid=
trap '[ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# How long the timestamp server may take to say its port.
tsa_start_seconds=10

"$tool" remove-signature -in "$program" -out "$work/unsigned.exe" >/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=QOR Mini Test TSA" -keyout "$work/tsa.key" -out "$work/tsa.csr" 2>/dev/null
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >"$work/tsa.ext"
openssl x509 -req -in "$work/tsa.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAserial "$work/ca.srl" -CAcreateserial \
  -days 7 -extfile "$work/tsa.ext" -out "$work/tsa.pem" 2>/dev/null
echo 01 >"$work/tsa.serial"
cat >"$work/tsa.cnf" <<CONF
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = $work/tsa.serial
signer_cert = $work/tsa.pem
signer_key = $work/tsa.key
certs = $tls/ca.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
CONF
exec 3< <(exec python3 - "$work" <<'PY'
import http.server, os, subprocess, sys
work = sys.argv[1]
class Stamp(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(work, "tsa.cnf"), "-queryfile",
                                "/dev/stdin", "-out", "/dev/stdout"], input=query, capture_output=True).stdout
        self.send_response(200 if reply else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Stamp)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
)
tsa_pid=$!
read -r -t "$tsa_start_seconds" tsa_port <&3 || { echo "FAIL the timestamp server did not start"; exit 1; }
tsa_url="http://127.0.0.1:$tsa_port/"
password=$(cat "$tls/codesign.pass")

# name | how the password is given (file, env, wrong, none) | timestamp URL | "signs" or "fails"
cases=(
  "password file and a timestamp|file|$tsa_url|signs"
  "password from the environment|env||signs"
  "a wrong password|wrong||fails"
  "no password at all|none||fails"
  "a timestamp server that does not answer|file|http://127.0.0.1:9/|fails"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name password_from url expected <<<"$case"
  copy="$work/program.exe"
  cp "$work/unsigned.exe" "$copy"
  # The environment the signing runs in, and its options.
  environment=(env -u QOR_SIGN_PFX_PASSWORD) options=()
  case "$password_from" in
    file) options+=(--password-file "$tls/codesign.pass") ;;
    env) environment=(env "QOR_SIGN_PFX_PASSWORD=$password") ;;
    wrong) environment=(env "QOR_SIGN_PFX_PASSWORD=x$password") ;;
  esac
  [ -z "$url" ] || options+=(--timestamp "$url")
  status=0
  "${environment[@]}" bash "$sign" "$tool" "$copy" "$tls/codesign.pfx" "${options[@]}" >"$work/out" 2>&1 || status=$?
  if [ "$expected" = fails ]; then
    if [ "$status" -eq 0 ]; then fail "$name: the signing succeeded"
    elif ! cmp -s "$copy" "$work/unsigned.exe"; then fail "$name: the program was changed"
    else echo "ok   $name: fails, the program as it was"; fi
    continue
  fi
  [ "$status" -eq 0 ] || { fail "$name: the signing failed: $(cat "$work/out")"; continue; }
  verified=$("$tool" verify -CAfile "$tls/ca.pem" -TSA-CAfile "$tls/ca.pem" -in "$copy" 2>&1) ||
    { fail "$name: the signed program does not verify:"; echo "$verified"; continue; }
  if [ -n "$url" ] && ! grep -q '^Timestamp Server Signature verification: ok$' <<<"$verified"; then
    fail "$name: no verified timestamp:"; echo "$verified"
  elif [ -z "$url" ] && ! grep -q '^Timestamp is not available$' <<<"$verified"; then
    fail "$name: a timestamp nobody asked for"
  else
    echo "ok   $name: signed$([ -z "$url" ] || echo ", timestamped")"
  fi
done
[ "$failures" -eq 0 ]
