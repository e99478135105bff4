#!/usr/bin/env python3
"""Keeps on-disk offsets inside the byte layer.

Every field of a sector, an image or a BIOS structure is named in the byte-layer headers
(platform/bytes.h, platform/bios_records.h, disk/records.h and its siblings). This check
reads the other C++ sources and names each line that still spells such a place as a
number: a partition table or boot signature offset used as an index or added to a
pointer, the signature bytes compared one by one, or a little-endian value put together
by hand from a byte array.

    check_bytes.py SOURCE_DIR   the tree; exit status 1 with file:line for each finding
    check_bytes.py --self-test  the patterns against lines they must and must not flag

It looks for clear cases only; a line it passes is not proven right.
"""
import os
import re
import sys

# The byte layer itself, where the numbers belong.
BYTE_LAYER = {
    "platform/bytes.h",
    "platform/bios_records.h",
    "disk/records.h",
    "disk/fat_records.h",
    "disk/diskette_records.h",
    "disk/boot_sector.h",
    "disk/varek_records.h",
    "disk/undo_records.h",
}
# The folders of the program's own sources (tests/ and boot/ hold fixtures and NASM).
FOLDERS = ("archive", "config", "controls", "data", "disk", "docs", "install", "launcher",
           "partitions", "platform", "shell", "tools")
SUFFIXES = (".cpp", ".h")

# Places in sector 0: the partition table, the boot signature (and its second byte), the
# loader blocks, the part of sector 0 that stays the disk's.
PLACE = r"(?:446|0x1[bB][eE]|510|511|0x1[fF][eE]|0x1[fF][fF]|416|423|432)"
PATTERNS = [
    ("an on-disk offset used as an index", re.compile(r"\[\s*" + PLACE + r"\s*[\]+]")),
    ("an on-disk offset added to a pointer", re.compile(r"\b[A-Za-z_]\w*(?:\(\))?\s*\+\s*" + PLACE + r"\b(?!\s*[*/])")),
    ("the boot signature compared byte by byte", re.compile(r"\]\s*==\s*0x(?:55|[aA][aA])\b")),
    ("the boot signature written byte by byte", re.compile(r"\]\s*=\s*0x(?:55|[aA][aA])\s*;")),
    ("the boot signature read or written by hand",
     re.compile(r"(?:load16|store16)\s*\([^;]*0x(?:55[aA][aA]|[aA][aA]55)")),
    ("a little-endian value put together by hand",
     re.compile(r"\w\s*\[\s*(?:\w+\s*\+\s*)?[1-7]\s*\]\s*\)?\s*<<\s*8\b")),
]


def findings(line):
    """The reasons a line is flagged; comments are not read."""
    code = line.split("//", 1)[0]
    return [why for why, pattern in PATTERNS if pattern.search(code)]


def is_test(rel):
    name = os.path.basename(rel)
    return (name.endswith(("_test.cpp", "_test.h")) or "/testing/" in rel or "/fuzz/" in rel
            or rel.startswith("launcher/tests/") or name.startswith("bench"))


def sources(root):
    for folder in FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith(SUFFIXES):
                    continue
                rel = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
                if rel not in BYTE_LAYER and not is_test(rel):
                    yield rel


def check(root):
    found = 0
    for rel in sources(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                for why in findings(line):
                    print(f"{rel}:{number}: {why} (name it in the byte layer): {line.strip()}")
                    found += 1
    if found:
        print(f"{found} finding(s): on-disk places belong in platform/bytes.h, "
              "platform/bios_records.h or disk/records.h and its siblings", file=sys.stderr)
    return 1 if found else 0


MUST_FLAG = [
    "memcpy(&sector[446 + 16], raw, 16);",
    "if (mbr[0x1BE] & 0x80) return 0;",
    "e.type = p[446 + 4];",
    "return load32(sector + 446 + 8);",
    "memset(mbr + 0x1be, 0, 64);",
    "uint16_t sig = load16(buf + 510);",
    "if (sector[510] == 0x55 && sector[511] == 0xAA) return true;",
    "mbr[510] = 0x55;",
    "out[0x1FF] = 0xAA;",
    "store16(p + kSignatureOffset, 0xAA55);",
    "if (load16(s + 510) != 0x55AA) return false;",
    "uint32_t n = p[0] | p[1] << 8;",
    "uint16_t size = uint16_t(buf[0] | buf[1] << 8);",
    "uint32_t c = uint32_t(packet[2]) | uint32_t(packet[3]) << 8;",
    "v = uint32_t(p[at + 1]) << 8 | p[at];",
    "uint8_t t = mbr[423];",
    "memcpy(image + 432, state.mbr + 432, 78);",
]
MUST_PASS = [
    "memcpy(&sector[kTableOffset], raw, 16);",
    "return load16(sector + kSignatureOffset) == kBootSignature;",
    "uint32_t cylinders = ((uint32_t(r.cl() & 0xC0) << 2) | r.ch()) + 1;",
    "realModeRegisters.set_bx(vpc::kExtensionsQuery);",
    "constexpr uint16_t kRecordIdPresent = 0xAA55;",
    "if (r.ax() == 0xAA55) {",
    "constexpr uint8_t kNoMedia = 0xAA;",
    "ebx = (ebx & ~0xFF00u) | uint32_t(v) << 8;",
    "size = (size << 8) | uint32_t(c);",
    "w[255] = uint16_t(uint8_t(-sum) << 8 | 0xA5);",
    "const uint32_t lba_count = uint32_t(words[60]) | uint32_t(words[61]) << 16;",
    "static_assert(standard_mbr_size == 416);",
    "uint32_t limit = total * 512 + 446 * 2;",
    "// bytes 446-509: the table, 510: 0x55",
    "{1020, \"OP.backups\", kAction, nullptr, install::menu_backups, nullptr},",
    "if (count + 510 / 2 > max) return;",
]


def planted_tree_is_named():
    """A tree with one planted line: the check fails and names its file and line, and
    passes over the same line in the byte layer and in a test."""
    import contextlib
    import io
    import tempfile
    line = "    if (mbr[510] == 0x55) return 1;\n"
    with tempfile.TemporaryDirectory() as root:
        for rel in ("install/planted.cpp", "disk/records.h", "install/planted_test.cpp"):
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write("int f(const unsigned char* mbr) {\n" + line + "}\n")
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            status = check(root)
    lines = out.getvalue().splitlines()
    return status == 1 and len(lines) == 2 and all(l.startswith("install/planted.cpp:2: ") for l in lines)


def self_test():
    failed = 0
    if not planted_tree_is_named():
        print("a planted line in a tree is not reported as install/planted.cpp:2")
        failed += 1
    for line in MUST_FLAG:
        if not findings(line):
            print(f"not flagged, but should be: {line}")
            failed += 1
    for line in MUST_PASS:
        if findings(line):
            print(f"flagged, but should not be ({', '.join(findings(line))}): {line}")
            failed += 1
    total = len(MUST_FLAG) + len(MUST_PASS) + 1
    print(f"{total - failed} of {total} cases as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(check(sys.argv[1]))
