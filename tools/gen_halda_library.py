#!/usr/bin/env python3
"""Writes the Halda program library (ALib:\\Halda) from its variable table.

  gen_halda_library.py TABLE OUTPUT_FOLDER

The table (haldatool/comm/library/halda_library.tsv) has one variable per line: name, package
class, segment, cell, type and default. The library is the root's "Modules.Dir" and
"Modules.Vek", the model folders "Rc1" and "Rcp1" with their "Exists.Mod", and the module
library "ModLib" with one data package per package of the table and the load list "Load.Mdl".

A record package (BPac) has one row per field of a record: the name "Package.Posts(k).Field",
the cell of the field inside the record and the field's value in record k. The fields make up
the package's ruler in the order of their cells (L and X one cell, I two, R four; gaps are
filled with one-cell reserve fields), the record is as long as its fields, and every record
named gets a row of values; a field without a value in a record takes the field type's default.

Cells are placed the way the controller-language readers place declarations: in order, L and X
one cell, I two, R three, and a declaration that would cross a 60-cell page starts the next page.
A name "Variable(n)" declares an array of the elements 0 to n, which lies within one page and
takes no default.
Gaps are filled with one-cell reserve declarations; a row whose cell is taken or would cross a
page stops the build with the row's line. Files whose contents did not change are not written.
"""

import os
import sys

CELLS = {"L": 1, "X": 1, "I": 2, "R": 3}
RECORD_CELLS = {"L": 1, "X": 1, "I": 2, "R": 4}
PAGE = 60
MAIN_PACKAGE = "Halda"
MODEL_FOLDERS = (("Rc1", "6804"), ("Rcp1", "6304"))
LIBRARY = "ALib:\\Halda\\ModLib"


class TableError(Exception):
    pass


def array_parts(variable):
    """'Name(n)' declares the elements 0 to n of an array: ('Name', n); a plain name: (name, None)."""
    if variable.endswith(")") and "(" in variable:
        base, _, bound = variable[:-1].partition("(")
        if bound.isdigit():
            return base, int(bound)
    return variable, None


def cells_of(vtype, variable):
    bound = array_parts(variable)[1]
    return CELLS[vtype] * (1 if bound is None else bound + 1)


def read_table(path):
    packages = {}  # name -> {"class": ..., "segment": ..., "vars": [(cell, type, name, default, line)]}
    order = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\r\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 6:
                raise TableError("%s:%d: %d columns, not 6" % (path, number, len(fields)))
            name, kind, segment, cell, vtype, default = fields
            if kind not in ("VPac", "QPac", "BPac"):
                raise TableError("%s:%d: the class '%s' is not VPac, QPac or BPac" % (path, number, kind))
            if vtype not in CELLS:
                raise TableError("%s:%d: the type '%s' is not L, X, I or R" % (path, number, vtype))
            try:
                segment, cell = int(segment), int(cell)
            except ValueError:
                raise TableError("%s:%d: the segment and the cell must be numbers" % (path, number))
            low, high = (192, 255) if kind == "QPac" else (1, 191)
            if not low <= segment <= high:
                raise TableError("%s:%d: a %s lies in segments %d to %d" % (path, number, kind, low, high))
            if kind == "BPac":
                add_field(packages, order, path, number, name, segment, cell, vtype, default)
                continue
            package, _, variable = name.rpartition(".")
            package = package or MAIN_PACKAGE
            base, bound = array_parts(variable)
            if not base.isidentifier():
                raise TableError("%s:%d: '%s' is no variable name" % (path, number, name))
            if bound is not None and default:
                raise TableError("%s:%d: the array %s takes no default" % (path, number, name))
            entry = packages.get(package)
            if entry is None:
                entry = packages[package] = {"class": kind, "segment": segment, "vars": []}
                order.append(package)
            elif "vars" not in entry or entry["class"] != kind or entry["segment"] != segment:
                raise TableError("%s:%d: the package %s has another class or segment" % (path, number, package))
            entry["vars"].append((cell, vtype, variable, default, number))
    return order, packages


def record_parts(name):
    """'Package.Posts(k).Field' (or '.Records(k).'): (package, k, field); None for another form."""
    package, dot, rest = name.partition(".")
    member, dot2, field = rest.partition(".")
    base, bound = array_parts(member)
    if not dot or not dot2 or bound is None or base.lower() not in ("posts", "records"):
        return None
    if not package.isidentifier() or not field.isidentifier():
        return None
    return package, bound, field


def add_field(packages, order, path, number, name, segment, cell, vtype, default):
    parts = record_parts(name)
    if parts is None:
        raise TableError("%s:%d: '%s' is no record field (Package.Posts(k).Field)" % (path, number, name))
    package, record, field = parts
    entry = packages.get(package)
    if entry is None:
        entry = packages[package] = {"class": "BPac", "segment": segment, "fields": {}, "records": {}}
        order.append(package)
    elif entry["class"] != "BPac" or entry["segment"] != segment:
        raise TableError("%s:%d: the package %s has another class or segment" % (path, number, package))
    known = entry["fields"].get(field)
    if known is not None and known[:2] != (cell, vtype):
        raise TableError("%s:%d: the field %s of %s lies elsewhere in another row" % (path, number, field, package))
    entry["fields"][field] = (cell, vtype, number)
    values = entry["records"].setdefault(record, {})
    if field in values:
        raise TableError("%s:%d: record %d of %s has two values of %s" % (path, number, record, package, field))
    values[field] = default


def record_text(path, name, entry):
    """The BPac file: its head, the ruler of the fields and one row per record, the values of each
    column ending just before the next column's colon, where the readers look for them."""
    columns = []  # (type, field name)
    cursor = 0
    for field, (cell, vtype, number) in sorted(entry["fields"].items(), key=lambda f: f[1][0]):
        if cell < cursor:
            raise TableError("%s:%d: cell %d of %s in %s is taken" % (path, number, cell, field, name))
        while cursor < cell:
            columns.append(("X", "Reserve%d" % cursor))
            cursor += 1
        columns.append((vtype, field))
        cursor = cell + RECORD_CELLS[vtype]
    lead = "( No     "
    widths = [max(len(vtype) + len(field) + 3, 14) for vtype, field in columns]
    ruler = lead + "".join((":%s %s" % c).ljust(w) for c, w in zip(columns, widths)) + ")"
    lines = ["; %s, written from the program library's table" % name,
             "{ BPac", "  Ln = %d" % entry["segment"], "  BlkSize = %d" % cursor, "}", "{ Values", ruler]
    for record in sorted(entry["records"]):
        values = entry["records"][record]
        row = ("  #%d" % record).ljust(len(lead))
        for (vtype, field), width in zip(columns, widths):
            value = values.get(field, "")
            if len(value) > width - 2:
                raise TableError("%s: the value %s of %s is wider than its column" % (path, value, field))
            row += value.rjust(width)
        lines.append(row.rstrip())
    lines.append("}")
    return "\r\n".join(lines) + "\r\n"


def package_text(path, name, entry):
    if entry["class"] == "BPac":
        return record_text(path, name, entry)
    lines = ["; %s, written from the program library's table" % name,
             "{ %s" % entry["class"], "  Ln = %d" % entry["segment"], "}", "{ Variables"]
    cursor = 0
    for cell, vtype, variable, default, number in sorted(entry["vars"]):
        size = cells_of(vtype, variable)
        if (cell + size - 1) // PAGE != cell // PAGE:
            raise TableError("%s:%d: %s at cell %d crosses a page" % (path, number, variable, cell))
        if cell < cursor:
            raise TableError("%s:%d: cell %d of %s is taken" % (path, number, cell, variable))
        while cursor < cell:
            lines.append("  X Reserve%d" % cursor)
            cursor += 1
        lines.append("  %s %s%s" % (vtype, variable, " = " + default if default else ""))
        cursor = cell + size
    lines.append("}")
    return "\r\n".join(lines) + "\r\n"


def write(path, data):
    if isinstance(data, str):
        data = data.encode("cp1252")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".new", "wb") as f:
        f.write(data)
    os.replace(path + ".new", path)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: gen_halda_library.py TABLE OUTPUT_FOLDER\n")
        return 2
    table, out = argv[1], argv[2]
    try:
        order, packages = read_table(table)
        texts = {name: package_text(table, name, packages[name]) for name in order}
    except TableError as e:
        sys.stderr.write("%s\n" % e)
        return 1
    # The module register of the root: its head record; the module project writes its own.
    write(os.path.join(out, "Modules.Dir"), b"CODEFILE!\x1aJ\x00\x00\x00" + b" " * 60)
    write(os.path.join(out, "Modules.Vek"), "[Module]\r\nName=\"module01\"\r\nPLA=\"0\"\r\nELA=\"0\"\r\n")
    for folder, model in MODEL_FOLDERS:
        write(os.path.join(out, folder, "Exists.Mod"),
              "Halda room controller program %s\r\n0              0\r\n%s\r\n[Module]\r\n"
              "RegistersInLibrary=\"Yes\"\r\nModuleLibrary=\"%s\"\r\nModel=\"%s\"\r\n" % (folder, folder, LIBRARY, model))
    for name in order:
        write(os.path.join(out, "ModLib", name + ".Dpe"), texts[name])
    load = ["; The controller program of the Halda room controllers", "{ DPac"]
    for name in order:
        load.append("  %s\\%s%s" % (LIBRARY, name, " /MS" if name == MAIN_PACKAGE else ""))
    load.append("}")
    write(os.path.join(out, "ModLib", "Load.Mdl"), "\r\n".join(load) + "\r\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
