#!/usr/bin/env python3
"""Writes src/store/JetIndexCodes.cpp: the sort codes of the "General" sort
order, one record per character, from the code tables published with the
Jackcess library (Apache-2.0): index_codes_genleg.txt and
index_codes_ext_genleg.txt (Jet 4), index_codes_gen_97.txt and
index_mappings_ext_gen_97.txt (Jet 3).

Usage: gen-index-codes.py TABLES_DIR > src/store/JetIndexCodes.cpp
(TABLES_DIR holds the four text files; they ship inside the library's jar
under com/healthmarketscience/jackcess/).

A table line is a kind letter and comma-separated hex code strings (a
leading zero may be left out). Jet 4 tables: one line per UTF-16 code unit,
U+0000-U+00FF in the first file and U+0100-U+FFFF in the second, the
surrogate range U+D800-U+DFFF left out (those code units have no code).
Jet 3: one line per Latin-1 character, and a list of characters above U+00FF
that sort as one of them.

Record bytes: kind, inline length, inline codes, extra length, extra codes;
a 'Z' record adds one byte, its flag code (2 when the table's third field is
1, else 3). Kinds: S simple, I with extra codes, U unprintable (its code in
the extra field), P unprintable that modifies the last extra code (the
modifier in the extra field), Z extended international (inline, extra codes
that may be empty, flag), X ignored (no codes at all), G (Jet 3) simple but
counted as a position for the accents, 0 no code.
"""
import os
import sys

def hex_bytes(s):
    if s == "":
        return []
    if len(s) % 2:
        s = "0" + s
    return [int(s[i:i + 2], 16) for i in range(0, len(s), 2)]

def record(line, jet3=False):
    kind, rest = line[0], line[1:]
    fields = rest.split(",") if rest else []
    if kind == "S" or kind == "G":
        return [ord(kind), len(hex_bytes(fields[0]))] + hex_bytes(fields[0]) + [0]
    if kind == "I":
        a, b = hex_bytes(fields[0]), hex_bytes(fields[1])
        return [ord("I"), len(a)] + a + [len(b)] + b
    if kind == "U" or kind == "P":
        b = hex_bytes(fields[0])
        return [ord(kind), 0, len(b)] + b
    if kind == "Z":
        a, b = hex_bytes(fields[0]), hex_bytes(fields[1])
        return [ord("Z"), len(a)] + a + [len(b)] + b + [2 if fields[2] == "1" else 3]
    if kind == "X":
        return [0, 0, 0] if jet3 else [ord("X"), 0, 0]
    raise SystemExit("unknown kind in line " + repr(line))

def lines(path):
    with open(path, encoding="ascii") as f:
        return f.read().split("\n")

def table(records):
    """Shared records in order of first use, and each character's offset."""
    data, where, offsets = [], {}, []
    for r in records:
        key = tuple(r)
        if key not in where:
            where[key] = len(data)
            data.extend(r)
        offsets.append(where[key])
    return data, offsets

def emit(out, decl, values):
    out.append(decl + " = {")
    for i in range(0, len(values), 20):
        out.append("    " + ",".join(str(v) for v in values[i:i + 20]) + ",")
    out.append("};")

def main():
    d = sys.argv[1]
    base = lines(os.path.join(d, "index_codes_genleg.txt"))
    ext = lines(os.path.join(d, "index_codes_ext_genleg.txt"))
    jet4 = [record(l) for l in base[:256]]
    it = iter(ext)
    for cp in range(0x100, 0x10000):
        jet4.append([0, 0, 0] if 0xD800 <= cp <= 0xDFFF else record(next(it)))
    g97 = [record(l, jet3=True) for l in lines(os.path.join(d, "index_codes_gen_97.txt"))[:256]]
    mapped = [tuple(int(v) for v in l.split(",")) for l in lines(os.path.join(d, "index_mappings_ext_gen_97.txt")) if l]

    out = [
        "// Generated data (scripts/gen-index-codes.py): the sort codes of the",
        "// \"General\" sort order, one record per character. Derived from the code",
        "// tables index_codes_genleg.txt, index_codes_ext_genleg.txt,",
        "// index_codes_gen_97.txt and index_mappings_ext_gen_97.txt of the Jackcess",
        "// library (Apache-2.0); see docs/file-format.md. Record: kind, inline",
        "// length, inline codes, extra length, extra codes (and for kind Z its flag",
        "// code); kinds as in JetIndexCodes.h.",
        "#include \"JetIndexCodes.h\"",
        "",
        "namespace quorlin::store::jet::codes {",
        "",
    ]
    data, offsets = table(jet4)
    emit(out, "const std::uint8_t kGeneralRecords[]", data)
    emit(out, "const std::uint32_t kGeneralOffsets[65536]", offsets)
    data, offsets = table(g97)
    emit(out, "const std::uint8_t kGeneral97Records[]", data)
    emit(out, "const std::uint16_t kGeneral97Offsets[256]", offsets)
    out.append("const std::uint16_t kGeneral97Mapped[%d][2] = {" % len(mapped))
    for a, b in mapped:
        out.append("    {%d, %d}," % (a, b))
    out.append("};")
    out.append("")
    out.append("} // namespace quorlin::store::jet::codes")
    sys.stdout.write("\n".join(out) + "\n")

main()
