#!/usr/bin/env python3
"""Writes the C++ table of HaldaTool's single catalogue definitions from the table file
haldatool/core/catalogue_entries.tsv (run by the build: gen_halda_catalogue.py IN OUT).

Each line of the table file holds six tab-separated columns: number, controller variable, type,
unit text, function code and range. Lines starting with '#' and blank lines are skipped. A row
that does not read is an error naming its line, and nothing is written, so that the build stops
instead of compiling a wrong catalogue."""
import os
import re
import sys

TYPE_ENUM = re.compile(r"^E(\d+)/(-?\d+)$")
RANGE = re.compile(r"^(-?\d+(?:\.\d+)?) to (-?\d+(?:\.\d+)?)$")
NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_.()]*$")


def fail(path, line_no, why):
    sys.stderr.write(f"{path}:{line_no}: {why}\n")
    sys.exit(1)


def number(path, line_no, text, what, low, high):
    if text == "":
        return 0
    if not re.fullmatch(r"-?\d+", text):
        fail(path, line_no, f"the {what} '{text}' is not a whole number")
    value = int(text)
    if not low <= value <= high:
        fail(path, line_no, f"the {what} {value} lies outside {low} to {high}")
    return value


def read_rows(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line_no, raw in enumerate(f, 1):
            line = raw.rstrip("\r\n")
            if not line.strip() or line.startswith("#"):
                continue
            cells = line.split("\t")
            if len(cells) != 6:
                fail(path, line_no, f"{len(cells)} columns instead of 6")
            num, name, typ, unit, func, rng = (c.strip() for c in cells)
            n = number(path, line_no, num, "number", 0, 712)
            if num == "":
                fail(path, line_no, "no number")
            if rows and n <= rows[-1]["n"]:
                fail(path, line_no, f"number {n} does not follow {rows[-1]['n']}")
            if not NAME.match(name):
                fail(path, line_no, f"the variable '{name}' is not a controller variable name")
            kind, text, minimum = "None", 0, 0
            m = TYPE_ENUM.match(typ)
            if m:
                kind, text, minimum = "Enum", int(m.group(1)), int(m.group(2))
                if minimum not in (0, -1):
                    fail(path, line_no, f"the enumeration minimum {minimum} is not 0 or -1")
            elif typ == "E":
                kind = "EnumByVersion"
            elif typ == "D":
                kind = "Model"
            elif typ == "T":
                kind = "Time"
            elif typ == "Dt":
                kind = "Date"
            elif typ != "":
                fail(path, line_no, f"the type '{typ}' is none of E<text>/<min>, E, D, T, Dt")
            u = number(path, line_no, unit, "unit text", 1, 32767)
            fc = number(path, line_no, func, "function code", 1, 32767)
            has_range, lo, hi = False, "0", "0"
            if rng:
                m = RANGE.match(rng)
                if not m:
                    fail(path, line_no, f"the range '{rng}' is not 'lo to hi'")
                lo, hi = m.group(1), m.group(2)
                if float(lo) > float(hi):
                    fail(path, line_no, f"the range '{rng}' ends below its start")
                has_range = True
            rows.append(dict(n=n, name=name, kind=kind, text=text, minimum=minimum, unit=u, func=fc,
                             has_range=has_range, lo=lo, hi=hi))
    if not rows:
        fail(path, 0, "no definitions")
    return rows


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: gen_halda_catalogue.py TABLE.tsv OUT.inc\n")
        return 2
    src, out = sys.argv[1], sys.argv[2]
    rows = read_rows(src)
    lines = [
        "// Written by tools/gen_halda_catalogue.py from haldatool/core/catalogue_entries.tsv; do not edit.",
        f"// {len(rows)} single definitions.",
    ]
    for r in rows:
        lines.append(
            "{%d, \"%s\", CatalogueType::%s, %d, %d, %d, %d, %s, %s, %s}," %
            (r["n"], r["name"], r["kind"], r["text"], r["minimum"], r["unit"], r["func"],
             "true" if r["has_range"] else "false", r["lo"], r["hi"]))
    text = "\n".join(lines) + "\n"
    # Write beside and rename, so that a failed run leaves the last good table in place.
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
