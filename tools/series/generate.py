#!/usr/bin/env python3
# Quorvale - telescope mount control
# Copyright (C) 2026 the Quorvale developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Writes astronomy/astro_series_tables.h, the compiled-in coefficient tables of the
# Sun, Moon and planet series, from the CSV files in tools/series/data/.
#
#   tools/series/generate.py           write the header
#   tools/series/generate.py --check   exit 1 when the committed header is out of date
#
# Every number is copied from the CSV files as written there; the script checks the
# shape of the tables (headers, block order, runs of T-multiplied terms, index ranges)
# and refuses anything it does not understand.

import csv
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
ROOT = os.path.dirname(os.path.dirname(HERE))
OUTPUT = os.path.join(ROOT, "astronomy", "astro_series_tables.h")

TERM_HEADER = ["block", "perturber", "I1", "I", "It", "Dlc", "Dls", "Drc", "Drs", "Dbc", "Dbs"]

# Series name, file, and the expected perturber of each block in evaluation order.
SERIES = [
    ("Sun200", "sun200.csv", ["Venus", "Mars", "Jupiter", "Saturn"]),
    ("Mer200", "mer200.csv", ["Venus", "Earth", "Jupiter", "Saturn"]),
    ("Ven200", "ven200.csv", ["Mercury", "Earth", "Mars", "Jupiter", "Saturn"]),
    ("Mar200", "mar200.csv", ["Venus", "Earth", "Jupiter", "Saturn"]),
    ("Jup200", "jup200.csv", ["Saturn", "Uranus"]),
    ("Sat200", "sat200.csv", ["Jupiter", "Uranus", "Neptune"]),
    ("Ura200", "ura200.csv", ["Jupiter", "Saturn", "Neptune", "Jupiter+Saturn"]),
    ("Nep200", "nep200.csv", ["Jupiter", "Saturn", "Uranus"]),
    ("Plu200", "plu200.csv", ["Jupiter", "Saturn"]),
]

# The own anomaly of each planet series (column of planet_combined.csv).
OWN_ANOMALY = {"JUP200": "cM5", "SAT200": "cM6", "PLU200": "cM9"}


class DataError(Exception):
    pass


def read(name, header):
    path = os.path.join(DATA, name)
    with open(path, newline="", encoding="ascii") as f:
        rows = list(csv.reader(f))
    if not rows or rows[0] != header:
        raise DataError(f"{name}: header {rows[0] if rows else None} is not {header}")
    body = rows[1:]
    for n, row in enumerate(body, start=2):
        if len(row) != len(header):
            raise DataError(f"{name}:{n}: {len(row)} fields, {len(header)} expected")
    return body


def real(text, where):
    """A C++ double literal with the value written in the file."""
    try:
        float(text)
    except ValueError:
        raise DataError(f"{where}: '{text}' is not a number")
    if text.startswith("+"):
        text = text[1:]
    if not any(c in text for c in ".eE"):
        text += ".0"
    return text


def integer(text, where, low=-99, high=99):
    try:
        value = int(text)
    except ValueError:
        raise DataError(f"{where}: '{text}' is not an integer")
    if not low <= value <= high:
        raise DataError(f"{where}: {value} outside {low} .. {high}")
    return value


def identifier(name):
    return name.replace("+", "_")


def term_series(out, series, filename, perturbers):
    rows = read(filename, TERM_HEADER)
    blocks = []
    for n, row in enumerate(rows, start=2):
        where = f"{filename}:{n}"
        number = integer(row[0], where, 1, len(perturbers))
        if number not in (len(blocks), len(blocks) + 1) or number == 0:
            raise DataError(f"{where}: block {number} out of order")
        if number == len(blocks) + 1:
            if row[1] != perturbers[number - 1]:
                raise DataError(f"{where}: perturber {row[1]}, expected {perturbers[number - 1]}")
            blocks.append([])
        elif row[1] != perturbers[number - 1]:
            raise DataError(f"{where}: perturber {row[1]} inside block {number}")
        i1, i, it = (integer(row[k], where) for k in (2, 3, 4))
        block = blocks[-1]
        if it > 0:
            if not block or block[-1][0:2] != (i1, i) or block[-1][2] != it - 1:
                raise DataError(f"{where}: It {it} does not continue the previous term")
        elif it < 0:
            raise DataError(f"{where}: negative It")
        block.append((i1, i, it, [real(x, where) for x in row[5:]]))
    if len(blocks) != len(perturbers):
        raise DataError(f"{filename}: {len(blocks)} blocks, {len(perturbers)} expected")

    own = [t[0] for b in blocks for t in b]
    out.append(f"// {series}: multiples of the own anomaly used by the terms.")
    out.append(f"inline constexpr int {series}_Own_Min = {min(own + [-1])};")
    out.append(f"inline constexpr int {series}_Own_Max = {max(own + [1])};")
    out.append("")
    for perturber, block in zip(perturbers, blocks):
        name = f"{series}_{identifier(perturber)}"
        multiples = [t[1] for t in block]
        out.append(f"inline constexpr Term {name}_Terms[] = {{")
        for i1, i, it, c in block:
            out.append(f"    {{{i1}, {i}, {it}, {', '.join(c)}}},")
        out.append("};")
        out.append(f"inline constexpr Block {name}{{{name}_Terms, {min(multiples)}, {max(multiples)}}};")
        out.append("")


def long_period(out):
    rows = read("long_period.csv", ["routine", "coeff", "a", "b"])
    groups = {}
    for n, row in enumerate(rows, start=2):
        where = f"long_period.csv:{n}"
        groups.setdefault(row[0], []).append([real(x, where) for x in row[1:]])
    for routine in ("SUN200", "VEN200", "MAR200"):
        if routine not in groups:
            raise DataError(f"long_period.csv: no rows for {routine}")
        name = routine.capitalize()
        out.append(f"inline constexpr Periodic {name}_Long_Period[] = {{")
        out += [f"    {{{', '.join(r)}}}," for r in groups.pop(routine)]
        out.append("};")
    if groups:
        raise DataError(f"long_period.csv: unknown routines {sorted(groups)}")
    out.append("")


def sun_moon(out):
    rows = read("sun200_moon.csv", ["quantity", "func", "coeff", "kD", "kA", "kM3", "kUu"])
    out.append("inline constexpr Sun_Moon_Term Sun200_Moon_Terms[] = {")
    for n, row in enumerate(rows, start=2):
        where = f"sun200_moon.csv:{n}"
        if row[0] not in ("DL", "DR", "DB") or row[1] not in ("sin", "cos"):
            raise DataError(f"{where}: unknown quantity or function")
        k = ", ".join(str(integer(x, where, -9, 9)) for x in row[3:])
        sine = "true" if row[1] == "sin" else "false"
        out.append(f"    {{Quantity::{row[0]}, {sine}, {real(row[2], where)}, {k}}},")
    out.append("};")
    out.append("")


def combined(out):
    rows = read("planet_combined.csv", ["routine", "step", "cM5", "cM6", "cM7", "cM9", "Dlc", "Dlc_T",
                                        "Dls", "Dls_T", "Drc", "Drs", "Dbc", "Dbs"])
    groups = {}
    for n, row in enumerate(rows, start=2):
        where = f"planet_combined.csv:{n}"
        if row[0] not in OWN_ANOMALY:
            raise DataError(f"{where}: unknown routine {row[0]}")
        group = groups.setdefault(row[0], [])
        if integer(row[1], where) != len(group) + 1:
            raise DataError(f"{where}: step out of order")
        multiples = [integer(x, where) for x in row[2:6]]
        if group:
            # Each step turns the previous argument by the own anomaly once more.
            own = ["cM5", "cM6", "cM7", "cM9"].index(OWN_ANOMALY[row[0]])
            step = [a - b for a, b in zip(multiples, group[-1][0])]
            if step != [1 if k == own else 0 for k in range(4)]:
                raise DataError(f"{where}: argument is not the previous one plus the own anomaly")
        group.append((multiples, [real(x, where) for x in row[6:]]))
    for routine in ("JUP200", "SAT200", "PLU200"):
        name = routine.capitalize()
        out.append(f"inline constexpr Combined_Term {name}_Combined[] = {{")
        for multiples, c in groups[routine]:
            out.append(f"    {{{', '.join(map(str, multiples))}, {', '.join(c)}}},")
        out.append("};")
    out.append("")


def moon(out):
    rows = read("moon_long_period.csv", ["kind", "name", "a", "b", "DL0", "DL", "DLS", "DF", "Dgam"])
    s_rows = [r for r in rows if r[0] == "S"]
    g_rows = [r for r in rows if r[0] == "Dgam"]
    if len(s_rows) + len(g_rows) != len(rows):
        raise DataError("moon_long_period.csv: unknown kind")
    if [r[1] for r in s_rows] != [f"S{k}" for k in range(1, 8)] or \
            [r[1] for r in g_rows] != [f"G{k}" for k in range(1, 4)]:
        raise DataError("moon_long_period.csv: arguments out of order")
    out.append("// Long-period arguments of the Moon: a, b and their coefficients in the mean")
    out.append("// longitude, the Moon's anomaly, the Sun's anomaly and the argument of latitude.")
    out.append("inline constexpr Moon_Long_Period Moon_Long_Period_Terms[] = {")
    for r in s_rows:
        out.append(f"    {{{', '.join(real(x, 'moon_long_period.csv') for x in r[2:8])}}},")
    out.append("};")
    out.append("// The inclination's correction Dgam: coefficient, a, b.")
    out.append("inline constexpr Periodic Moon_Dgam_Terms[] = {")
    for r in g_rows:
        out.append(f"    {{{real(r[8], 'moon_long_period.csv')}, {real(r[2], 'moon_long_period.csv')}, "
                   f"{real(r[3], 'moon_long_period.csv')}}},")
    out.append("};")
    out.append("")

    # Largest multiple of l, l', F, D that the tables of Moon hold.
    limits = (4, 3, 4, 6)

    def pqrs(row, where):
        values = [integer(x, where, -limits[k], limits[k]) for k, x in enumerate(row)]
        return ", ".join(map(str, values))

    rows = read("moon_solar.csv", ["group", "Coeffl", "Coeffs", "Coeffg", "Coeffp", "p", "q", "r", "s"])
    out.append("inline constexpr Moon_Solar_Term Moon_Solar_Terms[] = {")
    for n, row in enumerate(rows, start=2):
        where = f"moon_solar.csv:{n}"
        if row[0] not in ("SOLAR1", "SOLAR2", "SOLAR3"):
            raise DataError(f"{where}: unknown group")
        out.append(f"    {{{', '.join(real(x, where) for x in row[1:5])}, {pqrs(row[5:], where)}}},")
    out.append("};")

    rows = read("moon_latitude.csv", ["Coeffn", "p", "q", "r", "s"])
    out.append("inline constexpr Moon_Term Moon_Latitude_Terms[] = {")
    for n, row in enumerate(rows, start=2):
        where = f"moon_latitude.csv:{n}"
        out.append(f"    {{{real(row[0], where)}, {pqrs(row[1:], where)}}},")
    out.append("};")

    rows = read("moon_planetary.csv", ["coeff", "a", "b"])
    out.append("inline constexpr Periodic Moon_Planetary_Terms[] = {")
    for n, row in enumerate(rows, start=2):
        out.append(f"    {{{', '.join(real(x, f'moon_planetary.csv:{n}') for x in row)}}},")
    out.append("};")
    out.append("")

    rows = read("mini_moon.csv", ["series", "coeff", "p", "q", "r", "s"])
    groups = {}
    for n, row in enumerate(rows, start=2):
        where = f"mini_moon.csv:{n}"
        p = ", ".join(str(integer(x, where, -4, 4)) for x in row[2:])
        groups.setdefault(row[0], []).append(f"    {{{real(row[1], where)}, {p}}},")
    names = {"longitude": "Mini_Moon_Longitude", "latitude_N": "Mini_Moon_Latitude",
             "S_extra": "Mini_Moon_Latitude_Argument"}
    if sorted(groups) != sorted(names):
        raise DataError(f"mini_moon.csv: series {sorted(groups)}")
    for key, name in names.items():
        out.append(f"inline constexpr Moon_Term {name}[] = {{")
        out += groups[key]
        out.append("};")

    rows = read("mini_moon_args.csv", ["name", "a", "b"])
    if [r[0] for r in rows] != ["L0", "L", "LS", "D", "F"]:
        raise DataError("mini_moon_args.csv: arguments out of order")
    out.append("// Mean longitude, Moon's anomaly, Sun's anomaly, elongation, argument of latitude.")
    out.append("inline constexpr Argument Mini_Moon_Arguments[] = {")
    for r in rows:
        out.append(f"    {{{real(r[1], 'mini_moon_args.csv')}, {real(r[2], 'mini_moon_args.csv')}}},")
    out.append("};")
    out.append("")


PROLOGUE = """\
// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// GENERATED by tools/series/generate.py from tools/series/data/*.csv; do not edit.
//
// Coefficient tables of the Sun, Moon and planet series. Rows are in evaluation order.
// The generator's layout stays: a formatter run must not make the header differ from
// what --check regenerates.
// clang-format off
#pragma once

#include <cstdint>
#include <span>

namespace Astro::Series {

// One periodic term: for It = 0, U and V are the cosine and sine of I1 times the own
// anomaly plus I times the perturber's; for It > 0 they are those of the previous term
// times T. DL += Dlc U + Dls V, DR += Drc U + Drs V, DB += Dbc U + Dbs V.
struct Term {
  std::int8_t I1;
  std::int8_t I;
  std::int8_t It;
  double Dlc, Dls, Drc, Drs, Dbc, Dbs;
};

// The terms of one perturber and the range of its multiples they use.
struct Block {
  std::span<const Term> Terms;
  int Min;
  int Max;
};

// Coeff * sin (2 pi (A + B T)).
struct Periodic {
  double Coeff, A, B;
};

// A + B T.
struct Argument {
  double A, B;
};

enum class Quantity : std::uint8_t { DL, DR, DB };

// Quantity += Coeff * sin or cos (Kd D + Ka A + Km3 M3 + Kuu Uu).
struct Sun_Moon_Term {
  Quantity Target;
  bool Sine;
  double Coeff;
  int Kd, Ka, Km3, Kuu;
};

// Terms in a combined argument C5 M5 + C6 M6 + C7 M7 + C9 M9; each row's argument is
// the previous one plus the own anomaly.
struct Combined_Term {
  int C5, C6, C7, C9;
  double Dlc, Dlc_T, Dls, Dls_T, Drc, Drs, Dbc, Dbs;
};

struct Moon_Long_Period {
  double A, B, Dl0, Dl, Dls, Df;
};

// Coefficients in longitude, in the argument of latitude, in the inclination and in
// the parallax, with the multiples P, Q, R, S of l, l', F and D.
struct Moon_Solar_Term {
  double Coeffl, Coeffs, Coeffg, Coeffp;
  int P, Q, R, S;
};

struct Moon_Term {
  double Coeff;
  int P, Q, R, S;
};

"""

EPILOGUE = """\
}  // namespace Astro::Series
"""


def generate():
    out = [PROLOGUE.rstrip("\n"), ""]
    for series, filename, perturbers in SERIES:
        term_series(out, series, filename, perturbers)
    long_period(out)
    sun_moon(out)
    combined(out)
    moon(out)
    return "\n".join(out) + "\n" + EPILOGUE


def main():
    try:
        text = generate()
    except DataError as e:
        print(f"generate.py: {e}", file=sys.stderr)
        return 2
    if sys.argv[1:] == ["--check"]:
        with open(OUTPUT, encoding="utf-8") as f:
            if f.read() != text:
                print(f"generate.py: {OUTPUT} is out of date; run tools/series/generate.py",
                      file=sys.stderr)
                return 1
        return 0
    if sys.argv[1:]:
        print(__doc__ if __doc__ else "usage: generate.py [--check]", file=sys.stderr)
        return 2
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
