#!/usr/bin/env bash
# Makes the test certificate authority and the servers' certificates of a build folder, once:
# a CA, a certificate for "localhost" and one for another host name signed by it, a self-signed
# "localhost" certificate, and a "localhost" certificate from a second CA that nothing trusts.
# Usage: test-tls.sh BUILD_FOLDER
set -euo pipefail
tls="$1/tls"
[ -f "$tls/.ready-2" ] && exit 0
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
touch .ready-2
