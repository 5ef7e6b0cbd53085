#!/usr/bin/env bash
# The shipped program's Authenticode signature: it verifies against the test CA with SHA-256, the
# program keeps its manifest under it, and a byte changed in the manifest or in the debug link
# (both written before the signing) breaks it.
# Usage: shipped_program_signed.sh PROGRAM CA_PEM MANIFEST OSSLSIGNCODE
#   MANIFEST: the manifest file the program's RT_MANIFEST 1 resource was built from.
set -euo pipefail
program=$1 ca=$2 manifest=$3 tool=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

verify() { "$tool" verify -CAfile "$ca" -in "$1" 2>&1; }

if out=$(verify "$program"); then
  echo "ok   the shipped program verifies against the test CA"
else
  fail "the shipped program does not verify against the test CA:"; echo "$out"
fi
grep -q '^Message digest algorithm  : SHA256$' <<<"$out" && echo "ok   its signature's digest is SHA-256" ||
  fail "its signature's digest is not SHA-256: $(grep '^Message digest algorithm' <<<"$out" || echo none)"

# Where the RT_MANIFEST 1 resource's bytes and the .gnu_debuglink section lie in the file, from its
# resource table and section table; the resource's bytes are written to a file of their own.
read -r manifest_offset debuglink_offset < <(python3 - "$program" "$work/manifest" <<'PY'
import struct, sys
image = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", image, 0x3C)[0]
count, symbols, symbol_count, optional_size = struct.unpack_from("<H4xIIH", image, pe + 6)
strings = symbols + symbol_count * 18  # names longer than 8 bytes are "/offset" into this table
optional = pe + 24
directories = optional + (96 if struct.unpack_from("<H", image, optional)[0] == 0x10B else 112)
sections = []
for i in range(count):
    entry = optional + optional_size + i * 40
    name = image[entry:entry + 8].rstrip(b"\0").decode()
    if name.startswith("/"):
        name = image[strings + int(name[1:]):].split(b"\0", 1)[0].decode()
    vsize, rva, raw_size, raw = struct.unpack_from("<IIII", image, entry + 8)
    sections.append((name, rva, max(vsize, raw_size), raw))
def offset_of(rva):
    return next(raw + rva - start for _, start, size, raw in sections if start <= rva < start + size)
root = offset_of(struct.unpack_from("<I", image, directories + 2 * 8)[0])
def child(directory, wanted):
    named, ids = struct.unpack_from("<HH", image, directory + 12)
    for i in range(named + ids):
        ident, target = struct.unpack_from("<II", image, directory + 16 + i * 8)
        if wanted is None or ident == wanted:
            return target
    sys.exit("no resource %s" % wanted)
RT_MANIFEST, PROCESS_MANIFEST = 24, 1
languages = root + (child(root, RT_MANIFEST) & 0x7FFFFFFF)
languages = root + (child(languages, PROCESS_MANIFEST) & 0x7FFFFFFF)
data_rva, data_size = struct.unpack_from("<II", image, root + child(languages, None))
start = offset_of(data_rva)
open(sys.argv[2], "wb").write(image[start:start + data_size])
debuglink = next((raw for name, _, _, raw in sections if name == ".gnu_debuglink"), None)
if debuglink is None:
    sys.exit("no .gnu_debuglink section")
print(start, debuglink)
PY
)
cmp -s "$work/manifest" "$manifest" && echo "ok   the signed program's manifest is the one it was built with" ||
  fail "the signed program's RT_MANIFEST 1 resource differs from $manifest"

# One byte changed in each part written before the signing: the manifest's 100th byte, and the
# first byte of the debug file's name in the debug link.
cases=("the manifest:$((manifest_offset + 100))" "the debug link:$debuglink_offset")
for case in "${cases[@]}"; do
  name=${case%%:*} offset=${case##*:}
  copy="$work/changed.exe"
  cp "$program" "$copy"
  byte=$(od -An -tu1 -j "$offset" -N1 "$copy" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 1)))" | dd of="$copy" bs=1 seek="$offset" conv=notrunc status=none
  cmp -s "$program" "$copy" && { fail "$name: the copy was not changed"; continue; }
  if out=$(verify "$copy"); then
    fail "a copy with a byte of $name changed still verifies"
  elif grep -q 'MISMATCH' <<<"$out"; then
    echo "ok   a copy with a byte of $name changed fails on its digest"
  else
    fail "a copy with a byte of $name changed fails, but not on its digest:"; echo "$out"
  fi
done
[ "$failures" -eq 0 ]
