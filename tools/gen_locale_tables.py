#!/usr/bin/env python3
"""Writes vekglib/files/locale_tables.inc: the simple upper- and lower-case mappings of the BMP and
a collation key for the characters of the scripts the single-byte code pages hold, from Python's
unicodedata. A key is class (4 bits) << 28 | primary (16 bits) << 12 | secondary (12 bits); keys
ignore case (a character and its upper-case form share one key), 0 marks an ignorable character.
Classes: 1 combining marks, 2 spaces, punctuation and symbols, 3 digits and numbers, 4 Latin,
5 Greek, 6 Cyrillic, 7 other alphabets; characters outside the table sort after them by code
point (class 8). Letters carry their base letter as primary and their accents as secondary, so
that accented forms sort right after their base letter."""
import re, sys, unicodedata

OUT = "vekglib/files/locale_tables.inc"

def one(s, fallback):
    return s if len(s) == 1 else fallback

upper_pairs, lower_pairs = [], []
for cp in range(0x10000):
    if 0xD800 <= cp < 0xE000:
        continue
    c = chr(cp)
    u = one(c.upper(), c)
    l = one(c.lower(), c)
    if cp == 0x130:
        l = "i"
    if u != c:
        upper_pairs.append((cp, ord(u)))
    if l != c:
        lower_pairs.append((cp, ord(l)))

MARK_RANK = {0x301: 1, 0x300: 2, 0x306: 3, 0x302: 4, 0x30C: 5, 0x30A: 6, 0x308: 7, 0x30B: 8, 0x303: 9,
             0x307: 10, "STROKE": 11, 0x327: 12, 0x328: 13, 0x304: 14, 0x309: 15, 0x31B: 16, 0x323: 17,
             0x326: 18, "DOTLESS": 19, "MIDDLE DOT": 20, "HOOK": 21, "APOSTROPHE": 22, "LONG": 23}

def rank(m):
    return MARK_RANK.get(m, 30)

def secondary(marks):
    r = [rank(m) for m in marks][:2]
    return sum(x * (32 ** i) for i, x in enumerate(r))

# Latin letters without a decomposition: (base letter, extra primary step, marks)
LATIN_SPECIAL = {"AE": ("A", 1, []), "ETH": ("D", 1, []), "THORN": ("T", 1, []), "SHARP S": ("S", 1, []),
                 "OE": ("O", 1, []), "ENG": ("N", 1, []), "KRA": ("K", 1, []), "IJ": ("I", 2, []),
                 "DOTLESS I": ("I", 0, ["DOTLESS"]), "LONG S": ("S", 0, ["LONG"]),
                 "F WITH HOOK": ("F", 0, ["HOOK"]), "N PRECEDED BY APOSTROPHE": ("N", 0, ["APOSTROPHE"])}

def latin_key(c):
    name = unicodedata.name(c, "")
    m = re.match(r"LATIN (CAPITAL|SMALL) (LETTER|LIGATURE) (.*)$", name)
    if not m:
        return None
    rest = m.group(3)
    if rest in LATIN_SPECIAL:
        base, step, marks = LATIN_SPECIAL[rest]
        return (ord(base) - 64) * 16 + step, secondary(marks)
    m2 = re.match(r"([A-Z])( WITH (.*))?$", rest)
    if not m2:
        return None
    marks = []
    if m2.group(3):
        marks = [w for w in ("STROKE", "MIDDLE DOT", "HOOK") if w in m2.group(3)] or ["OTHER"]
    return (ord(m2.group(1)) - 64) * 16, secondary(marks)

CYRILLIC_AFTER = {0x402: 0x414, 0x404: 0x415, 0x405: 0x417, 0x406: 0x418, 0x408: 0x419, 0x409: 0x41B,
                  0x40A: 0x41D, 0x40B: 0x422, 0x40F: 0x427, 0x490: 0x413}
ASCII_SYMBOLS = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$"

def key(cp):
    c = chr(cp)
    cat = unicodedata.category(c)
    if cat[0] == "C":
        return 0
    u = one(c.upper(), c)
    d = unicodedata.normalize("NFD", u)
    base, marks = one(d[0].upper(), d[0]), [ord(x) for x in d[1:]]
    bcat = unicodedata.category(base)
    b = ord(base)
    if cat[0] == "M":
        return 1 << 28 | (rank(cp) << 8 | (cp & 0xFF)) << 12
    if cat == "Lm" and not unicodedata.name(c, "").startswith("LATIN"):
        cat = "Sk"  # spacing modifier letters sort among the symbols
    if cat == "Lo" and unicodedata.normalize("NFKD", c).isalpha() and unicodedata.normalize("NFKD", c).isascii():
        d = unicodedata.normalize("NFKD", c).upper()  # ordinal indicators sort with their letter
        base, marks, bcat, b = d[0], ["OTHER"], "Lu", ord(d[0])
    if cat[0] in "ZPS":
        k = unicodedata.normalize("NFKD", c)
        if c in ASCII_SYMBOLS:
            return 2 << 28 | (1 + ASCII_SYMBOLS.index(c)) << 12
        if len(k) >= 1 and k[0] in ASCII_SYMBOLS and k != c:
            return 2 << 28 | (1 + ASCII_SYMBOLS.index(k[0])) << 12 | 1
        return 2 << 28 | (0x100 + cp) << 12
    if cat[0] == "N":
        k = unicodedata.normalize("NFKD", c)
        digit = unicodedata.digit(k[0], None) if k else None
        if digit is not None:
            return 3 << 28 | digit << 12 | (0 if c.isascii() else 1 + min(len(k), 8))
        return 3 << 28 | (0x100 + cp) << 12
    if 0x41 <= b <= 0x5A:
        return 4 << 28 | ((b - 64) * 16) << 12 | secondary(marks)
    if bcat[0] == "L" and unicodedata.name(base, "").startswith("LATIN"):
        k = latin_key(base)
        if k:
            return 4 << 28 | k[0] << 12 | (k[1] + secondary(marks)) % 4096
        return 4 << 28 | (0x400 + cp) << 12
    if 0x391 <= b <= 0x3A9:
        return 5 << 28 | ((b - 0x390) * 16) << 12 | secondary(marks)
    if 0x370 <= b < 0x400:
        return 5 << 28 | (0x400 + b) << 12 | secondary(marks)
    if 0x410 <= b <= 0x42F:
        return 6 << 28 | ((b - 0x40F) * 16) << 12 | secondary(marks)
    if b in CYRILLIC_AFTER:
        return 6 << 28 | ((CYRILLIC_AFTER[b] - 0x40F) * 16 + 1) << 12 | secondary(marks)
    if 0x400 <= b < 0x530:
        return 6 << 28 | (0x400 + b) << 12 | secondary(marks)
    if bcat[0] == "L":
        return 7 << 28 | (b - 0x500) << 12 | secondary(marks)
    return 8 << 28 | cp << 12

RANGES = [(0x0000, 0x0530), (0x0590, 0x0700), (0x0E00, 0x0E80), (0x1E00, 0x2000), (0x2000, 0x2200),
          (0x2500, 0x2600)]
# Keys equal only for the same character in either case: where two characters would share a
# key, the later one (by code point) takes the next free secondary weight.
keys, owner, folded = [], {}, {}
for lo, hi in RANGES:
    for cp in range(lo, hi):
        if unicodedata.category(chr(cp)) == "Cn":
            continue
        k = key(cp)
        fold = one(chr(cp).upper(), chr(cp))
        if k and fold in folded:
            k = folded[fold]
        while k and owner.get(k, fold) != fold:
            k += 1
        if k:
            owner[k] = fold
            folded[fold] = k
        keys.append((cp, k))

out = ["// Generated by tools/gen_locale_tables.py from Python's unicodedata (Unicode %s); do not edit.\n"
       % unicodedata.unidata_version]
def pairs(name, items):
    out.append("constexpr CharPair %s[] = {\n" % name)
    for i in range(0, len(items), 6):
        out.append("    " + " ".join("{0x%04X, 0x%04X}," % p for p in items[i:i + 6]) + "\n")
    out.append("};\n")
pairs("kUpperCase", upper_pairs)
pairs("kLowerCase", lower_pairs)
out.append("constexpr CollationKey kCollation[] = {\n")
for i in range(0, len(keys), 4):
    out.append("    " + " ".join("{0x%04X, 0x%08X}," % p for p in keys[i:i + 4]) + "\n")
out.append("};\n")
open(OUT, "w").write("".join(out))
print("%d upper, %d lower, %d keys" % (len(upper_pairs), len(lower_pairs), len(keys)))
