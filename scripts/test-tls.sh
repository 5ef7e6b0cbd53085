#!/usr/bin/env bash
# Makes the test certificate authority and the servers' certificates of a build folder, once:
# a CA, a certificate for "localhost" and one for another host name signed by it, a self-signed
# "localhost" certificate, a "localhost" certificate from a second CA that nothing trusts, and a
# code-signing certificate from the CA in a PFX (codesign.pfx, its password in codesign.pass) that
# the test command signs the shipped build with.
# Usage: test-tls.sh BUILD_FOLDER
set -euo pipefail
tls="$1/tls"
[ -f "$tls/.ready-3" ] && exit 0
rm -rf "$tls" && mkdir -p "$tls" && cd "$tls"

openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=QOR Mini Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl x509 -in ca.pem -outform der -out ca.cer

openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=QOR Mini Untrusted CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout untrusted-ca.key -out untrusted-ca.pem 2>/dev/null

issue() { # name host [ca]
  local ca=${3:-ca}
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$2" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n' "$2" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -days 825 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
issue localhost localhost
issue otherhost otherhost.example
issue untrusted localhost untrusted-ca
openssl req -x509 -newkey rsa:2048 -nodes -days 825 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost" -keyout selfsigned.key -out selfsigned.pem 2>/dev/null

# The PFX is what a release's signing reads, so it is made with a password the way a real one is;
# the password file (no line end) is readable by the builder alone.
openssl req -newkey rsa:2048 -nodes -subj "/CN=QOR Mini Test Code Signing" -keyout codesign.key -out codesign.csr 2>/dev/null
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >codesign.ext
openssl x509 -req -in codesign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 825 \
  -extfile codesign.ext -out codesign.pem 2>/dev/null
(umask 077 && openssl rand -hex 24 | tr -d '\n' >codesign.pass)
openssl pkcs12 -export -name "QOR Mini Test Code Signing" -inkey codesign.key -in codesign.pem -certfile ca.pem \
  -passout file:codesign.pass -out codesign.pfx
touch .ready-3
