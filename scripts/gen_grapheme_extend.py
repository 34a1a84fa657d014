#!/usr/bin/env python3
"""Generates src/unicode/tables.cpp: the code point ranges of the Unicode property Grapheme_Extend
and of the characters that quoted text renders as escapes (non-printable ones).

Grapheme_Extend is General_Category Mn + Me + Other_Grapheme_Extend (PropList.txt). Data source,
in order of preference:
  1. the system's ICU library (libicuuc), through ctypes: u_hasBinaryProperty(UCHAR_GRAPHEME_EXTEND)
     and u_charType, so the table follows ICU's Unicode version;
  2. Python's unicodedata (categories Mn and Me) plus the Other_Grapheme_Extend list below, copied
     from PropList.txt of Unicode 15.0.

Non-printable: General_Category Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs, except U+0020 SPACE. That is
controls (C0, C1, DEL), format characters, surrogates, private use, unassigned code points and
noncharacters, and every separator other than the plain space.

Usage: scripts/gen_grapheme_extend.py [--source icu|python] [output path]
"""
import argparse
import ctypes
import ctypes.util
import os
import sys
import unicodedata

MAX_CP = 0x10FFFF

# Other_Grapheme_Extend, Unicode 15.0 PropList.txt.
OTHER_GRAPHEME_EXTEND = [
    (0x09BE, 0x09BE), (0x09D7, 0x09D7), (0x0B3E, 0x0B3E), (0x0B57, 0x0B57), (0x0BBE, 0x0BBE),
    (0x0BD7, 0x0BD7), (0x0CC2, 0x0CC2), (0x0CD5, 0x0CD6), (0x0D3E, 0x0D3E), (0x0D57, 0x0D57),
    (0x0DCF, 0x0DCF), (0x0DDF, 0x0DDF), (0x1B35, 0x1B35), (0x200C, 0x200C), (0x302E, 0x302F),
    (0xFF9E, 0xFF9F), (0x1133E, 0x1133E), (0x11357, 0x11357), (0x114B0, 0x114B0),
    (0x114BD, 0x114BD), (0x115AF, 0x115AF), (0x11930, 0x11930), (0x1D165, 0x1D165),
    (0x1D16E, 0x1D172), (0xE0020, 0xE007F),
]

NON_PRINTABLE_CATEGORIES = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs"}

# ICU's UCharCategory values for the categories above, and for Mn / Me.
ICU_CATEGORY_NAMES = {
    0: "Cn", 6: "Mn", 7: "Me", 12: "Zs", 13: "Zl", 14: "Zp", 15: "Cc", 16: "Cf", 17: "Co",
    18: "Cs",
}
UCHAR_GRAPHEME_EXTEND = 11


def load_icu():
    for name in [ctypes.util.find_library("icuuc"), "libicuuc.so"] + [
        f"libicuuc.so.{v}" for v in range(80, 59, -1)
    ]:
        if not name:
            continue
        try:
            lib = ctypes.CDLL(name)
        except OSError:
            continue
        # ICU exports versioned symbols (u_charType_72); find the suffix.
        for suffix in [""] + [f"_{v}" for v in range(80, 59, -1)]:
            try:
                char_type = getattr(lib, "u_charType" + suffix)
                has_prop = getattr(lib, "u_hasBinaryProperty" + suffix)
                version = getattr(lib, "u_getUnicodeVersion" + suffix)
            except AttributeError:
                continue
            char_type.restype = ctypes.c_int8
            char_type.argtypes = [ctypes.c_int32]
            has_prop.restype = ctypes.c_int8
            has_prop.argtypes = [ctypes.c_int32, ctypes.c_int]
            buf = (ctypes.c_uint8 * 4)()
            version(buf)
            return char_type, has_prop, f"{buf[0]}.{buf[1]}.{buf[2]}"
    return None


def from_icu(icu):
    char_type, has_prop, version = icu
    ext, nonprint = [], []
    for cp in range(MAX_CP + 1):
        if has_prop(cp, UCHAR_GRAPHEME_EXTEND):
            ext.append(cp)
        cat = ICU_CATEGORY_NAMES.get(char_type(cp))
        if cat in NON_PRINTABLE_CATEGORIES and cp != 0x20:
            nonprint.append(cp)
    return ext, nonprint, f"ICU (Unicode {version})"


def from_python():
    oge = set()
    for lo, hi in OTHER_GRAPHEME_EXTEND:
        oge.update(range(lo, hi + 1))
    ext, nonprint = [], []
    for cp in range(MAX_CP + 1):
        cat = unicodedata.category(chr(cp))
        if cat in ("Mn", "Me") or cp in oge:
            ext.append(cp)
        if cat in NON_PRINTABLE_CATEGORIES and cp != 0x20:
            nonprint.append(cp)
    return ext, nonprint, f"Python unicodedata (Unicode {unicodedata.unidata_version})"


def to_ranges(cps):
    ranges = []
    for cp in cps:
        if ranges and ranges[-1][1] + 1 == cp:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return ranges


def emit_table(name, ranges):
    lines = [f"constexpr Range {name}[] = {{"]
    row = []
    for lo, hi in ranges:
        row.append(f"{{0x{lo:X}, 0x{hi:X}}},")
        if len(row) == 5:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines.append("};")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", choices=["icu", "python"], default=None)
    ap.add_argument("output", nargs="?",
                    default=os.path.join(os.path.dirname(__file__), "..", "src", "unicode",
                                         "tables.cpp"))
    ns = ap.parse_args()
    icu = load_icu() if ns.source in (None, "icu") else None
    if ns.source == "icu" and icu is None:
        sys.exit("libicuuc not found")
    ext, nonprint, source = from_icu(icu) if icu else from_python()
    ext_ranges, np_ranges = to_ranges(ext), to_ranges(nonprint)
    out = f"""// Generated by scripts/gen_grapheme_extend.py from {source}; do not edit.
// Grapheme_Extend: {len(ext_ranges)} ranges. Non-printable (Cc Cf Cs Co Cn Zl Zp Zs, except U+0020):
// {len(np_ranges)} ranges.
#include "unicode/tables.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace orbatest::unicode {{

namespace {{

struct Range {{
    char32_t first;
    char32_t last;
}};

{emit_table("kGraphemeExtend", ext_ranges)}

{emit_table("kNonPrintable", np_ranges)}

template <std::size_t N>
bool in_table(const Range (&table)[N], char32_t cp) {{
    // The first range whose end is not below cp is the only one that can hold it.
    const Range* it = std::lower_bound(std::begin(table), std::end(table), cp,
                                       [](const Range& r, char32_t c) {{ return r.last < c; }});
    return it != std::end(table) && it->first <= cp;
}}

}} // namespace

bool is_grapheme_extend(char32_t cp) {{
    return in_table(kGraphemeExtend, cp);
}}

bool is_printable(char32_t cp) {{
    return cp <= 0x10FFFF && !in_table(kNonPrintable, cp);
}}

}} // namespace orbatest::unicode
"""
    with open(ns.output, "w", encoding="utf-8") as f:
        f.write(out)
    print(f"wrote {ns.output}: {source}, {len(ext_ranges)} + {len(np_ranges)} ranges")


if __name__ == "__main__":
    main()
