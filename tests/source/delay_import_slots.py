"""Checks that every delay-load import slot of a linked program starts out pointing at its load
stub: a slot linked as 0 makes the first call of that function jump to address 0.

Usage: delay_import_slots.py PROGRAM SYMBOL_FILE DELAY_LIBRARY_FOLDER NM
  SYMBOL_FILE: the program's symbols (the program itself, or the file its debug link names).
"""
import glob
import os
import re
import struct
import subprocess
import sys


def import_symbols(nm, path):
    """{name: address} of the import slot symbols (nm type I) a file defines."""
    output = subprocess.run([nm, path], capture_output=True, text=True, check=True).stdout
    return {m.group(2): int(m.group(1), 16) for m in re.finditer(r"^([0-9a-f]+) I (__imp_\S+)$", output, re.M)}


def sections(image):
    """(virtual address, virtual size, raw offset, characteristics) per section, and the pointer size."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    base = struct.unpack_from("<I", image, optional + 28)[0] if magic == 0x10B else struct.unpack_from("<Q", image, optional + 24)[0]
    table = optional + optional_size
    found = []
    for i in range(count):
        vsize, rva, _, raw, = struct.unpack_from("<IIII", image, table + i * 40 + 8)
        characteristics = struct.unpack_from("<I", image, table + i * 40 + 36)[0]
        found.append((base + rva, vsize, raw, characteristics))
    return found, 4 if magic == 0x10B else 8


def main():
    program, symbol_file, delay_folder, nm = sys.argv[1:5]
    delayed = set()
    for library in glob.glob(os.path.join(delay_folder, "lib*.a")):
        delayed |= set(import_symbols(nm, library))
    slots = {name: address for name, address in import_symbols(nm, symbol_file).items() if name in delayed}
    if not delayed or not slots:
        print("no delay-load import slots found (%d delay-load imports known)" % len(delayed))
        return 1
    image = open(program, "rb").read()
    table, pointer_size = sections(image)
    code = [(va, size) for va, size, _, flags in table if flags & 0x20000000]  # IMAGE_SCN_MEM_EXECUTE
    bad = []
    for name, address in sorted(slots.items()):
        section = next((s for s in table if s[0] <= address < s[0] + s[1]), None)
        if section is None:
            bad.append("%s: slot 0x%x lies in no section" % (name, address))
            continue
        offset = section[2] + address - section[0]
        value = struct.unpack_from("<I" if pointer_size == 4 else "<Q", image, offset)[0]
        if not any(va <= value < va + size for va, size in code):
            bad.append("%s: slot 0x%x holds 0x%x, not a load stub in the program's code" % (name, address, value))
    for line in bad:
        print(line)
    print("%d delay-load import slots checked, %d wrong" % (len(slots), len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
