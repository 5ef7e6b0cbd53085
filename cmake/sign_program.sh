#!/usr/bin/env bash
# Signs a program file in place with Authenticode (SHA-256) from a PFX, optionally timestamped.
# The PFX's password comes from --password-file, or else from the environment variable
# QOR_SIGN_PFX_PASSWORD; either way osslsigncode reads it from a file or its standard input, never
# from its command line, which every user of the machine can read.
# Usage: sign_program.sh OSSLSIGNCODE PROGRAM PFX [--password-file FILE] [--timestamp URL]
set -euo pipefail
die() { echo "sign_program.sh: $*" >&2; exit 1; }
[ $# -ge 3 ] || die "usage: sign_program.sh OSSLSIGNCODE PROGRAM PFX [--password-file FILE] [--timestamp URL]"
tool=$1 program=$2 pfx=$3
shift 3
password_file= timestamp=
while [ $# -gt 0 ]; do
  case "$1" in
    --password-file) password_file=${2:?}; shift 2 ;;
    --timestamp) timestamp=${2:?}; shift 2 ;;
    *) die "unknown option $1" ;;
  esac
done
[ -n "$password_file" ] || [ -n "${QOR_SIGN_PFX_PASSWORD+set}" ] ||
  die "no password for $pfx: set QOR_SIGN_PFX_PASSWORD or QOR_SIGN_PFX_PASSWORD_FILE"

# osslsigncode writes a new file; the program is replaced only by a complete signed one, so a
# failed signing leaves the program as it was, never a partly written file.
signed="$program.signing"
rm -f "$signed"
trap 'rm -f "$signed"' EXIT
args=(sign -pkcs12 "$pfx" -h sha256 -in "$program" -out "$signed")
[ -z "$timestamp" ] || args+=(-ts "$timestamp")
if [ -n "$password_file" ]; then
  output=$("$tool" "${args[@]}" -readpass "$password_file" 2>&1) || die "signing $program failed: $output"
else
  # printf is a shell builtin: the password reaches the pipe without a command line of its own.
  output=$(printf '%s' "$QOR_SIGN_PFX_PASSWORD" | "$tool" "${args[@]}" -readpass /dev/stdin 2>&1) ||
    die "signing $program failed: $output"
fi
chmod --reference="$program" "$signed"
mv -f "$signed" "$program"
