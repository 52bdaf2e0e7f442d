#!/usr/bin/env python3
# Quorvale - telescope mount control
# Copyright (C) 2026 the Quorvale developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the program's compiled-in sky catalogs.

Reads the source tables in tools/catalog/data/ and writes the constant tables of the
units Catalog.Base (the object table) and Catalog.Caldwell, .Hip, .Hr, .Messier, .Ngc,
.Ocl, .Quasars (the index tables) as C++ sources into sky/catalog_data/.  The selection
rules are described in tools/catalog/README.md.  The output depends on nothing but the
source tables: running the script twice gives byte-identical files.

    python3 tools/catalog/generate.py [--output DIR] [--quiet]
    python3 tools/catalog/generate.py --check    exit 1 when sky/catalog_data/ is out of date
"""

import argparse
import collections
import csv
import math
import os
import re
import sys
from decimal import Decimal, ROUND_HALF_EVEN

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
DEFAULT_OUTPUT = os.path.normpath(os.path.join(HERE, "..", "..", "sky", "catalog_data"))

# Number range of each index table (first number is 1).
RANGES = collections.OrderedDict([
    ("Caldwell", 109),
    ("Hip", 118322),
    ("Hr", 9602),
    ("Messier", 110),
    ("Ngc", 7839),
    ("Ocl", 1031),
    ("Quasars", 338),
])

# Open clusters found only in the OCL catalog are taken down to this integrated magnitude.
OCL_ONLY_MAGNITUDE_LIMIT = Decimal("8.5")

# Magnitude stored when the sources know none.
UNKNOWN_MAGNITUDE = Decimal("12.000")

# A deep-sky V magnitude fainter than this is a fault of the source and taken as unknown.
FAINTEST_DSO_MAGNITUDE = Decimal("19.0")

# A star position that lags its epoch is moved by its proper motion over this many years
# when the source gives no fitted lag.
DEFAULT_LAG_YEARS = 8.75

# A bright-star entry takes its Hipparcos data only when the two positions agree this well.
HIP_MATCH_ARCSEC = 30.0

# The objects of the last section, in this order.
QUASAR_SECTION = ("3C 278", "3C 273")

KINDS = ["Landmark", "Star", "Double", "Stars", "Cluster", "Galaxy", "Nebula", "Quasar",
         "Satellite", "Unknown"]

# Choices that differ from the proposed mapping of deep-sky type codes.
DSO_TYPE_OVERRIDES = {
    "14": "Galactic Nebula",  # bipolar nebulae here are bright nebulae, not planetaries
}


def read_csv(name):
    with open(os.path.join(DATA, name), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def fixed(value, scale):
    """A decimal text or a float as an integer count of 1/scale units (halves to even)."""
    if isinstance(value, float):
        value = repr(value)
    return int((Decimal(value) * scale).quantize(Decimal(1), rounding=ROUND_HALF_EVEN))


def degrees(value):
    result = fixed(value, 10**8)
    if abs(result) > 999999999999:
        raise ValueError("angle out of range: %s" % value)
    return result


def motion(value):
    result = fixed(value, 100) if value not in ("", None) else 0
    if abs(result) > 9999999:
        raise ValueError("proper motion out of range: %s" % value)
    return result


def magnitude(value):
    result = fixed(value if value not in ("", None) else UNKNOWN_MAGNITUDE, 1000)
    if abs(result) > 99999:
        raise ValueError("magnitude out of range: %s" % value)
    return result


def separation_arcsec(ra1, dec1, ra2, dec2):
    r1, d1, r2, d2 = map(math.radians, (ra1, dec1, ra2, dec2))
    c = math.sin(d1) * math.sin(d2) + math.cos(d1) * math.cos(d2) * math.cos(r1 - r2)
    return math.degrees(math.acos(max(-1.0, min(1.0, c)))) * 3600.0


class Record:
    __slots__ = ("name", "descriptor", "ra", "dec", "ra_motion", "dec_motion", "vmag", "kind",
                 "label")

    def __init__(self, name, descriptor, ra, dec, ra_motion, dec_motion, vmag, label):
        self.name = name
        self.descriptor = descriptor
        self.ra = ra
        self.dec = dec
        self.ra_motion = ra_motion
        self.dec_motion = dec_motion
        self.vmag = vmag
        self.kind = None
        self.label = label


class Generator:
    def __init__(self):
        self.kind_of_descriptor = collections.OrderedDict()
        for row in read_csv("simbad_otypes.csv"):
            if row["in_program"] == "yes":
                self.kind_of_descriptor[row["long_description"]] = row["kind"]
        if len(self.kind_of_descriptor) != 96:
            raise ValueError("expected 96 descriptor texts, found %d" % len(self.kind_of_descriptor))
        self.dso_descriptor = {}
        self.gcvs_descriptor = {}
        for row in read_csv("type_mapping.csv"):
            if row["scheme"].startswith("Stellarium"):
                self.dso_descriptor[row["code"]] = row["descriptor"]
            elif row["scheme"].startswith("GCVS"):
                for code in row["code"].split(","):
                    self.gcvs_descriptor[code.strip()] = row["descriptor"]
        self.dso_descriptor.update(DSO_TYPE_OVERRIDES)
        self.table = [Record("", "", 0, 0, 0, 0, 0, "no object")]
        self.table[0].kind = "Unknown"
        self.ids = {name: [0] * (last + 1) for name, last in RANGES.items()}
        self.sections = collections.OrderedDict()

    # -- helpers ------------------------------------------------------------------------

    def add(self, record):
        if record.descriptor not in self.kind_of_descriptor:
            raise ValueError("%s: descriptor %r is not one of the 96" % (record.label, record.descriptor))
        record.kind = self.kind_of_descriptor[record.descriptor]
        self.table.append(record)
        return len(self.table) - 1

    def link(self, catalog, number, index, overwrite=False):
        if not 1 <= number <= RANGES[catalog]:
            return
        if self.ids[catalog][number] == 0 or overwrite:
            self.ids[catalog][number] = index

    def begin_section(self, name):
        self.sections[name] = len(self.table)

    # -- deep-sky objects ---------------------------------------------------------------

    def dso_record(self, row, label):
        name = row["name"].split(";")[0] if row["name"] else ""
        descriptor = self.dso_descriptor[row["type_code"]]
        vmag = row["vmag"]
        if vmag and Decimal(vmag) > FAINTEST_DSO_MAGNITUDE:
            vmag = ""
        return Record(name, descriptor, degrees(row["ra_deg"]), degrees(row["dec_deg"]), 0, 0,
                      magnitude(vmag), label)

    # -- stars --------------------------------------------------------------------------

    def star_descriptor(self, row):
        code = row["gcvs_type"].replace(":", "").strip()
        if code and code != "CST":
            for candidate in (code, code.split("+")[0], code.split("+")[0].split("/")[0]):
                if candidate in self.gcvs_descriptor:
                    descriptor = self.gcvs_descriptor[candidate]
                    if descriptor and descriptor != "Star":
                        return descriptor
            return "Variable Star"
        if int(row["n_comp"]) > 1:
            return "Double or multiple star"
        sp = row["sp_type"].strip()
        if re.match(r"W[CNR]", sp):
            return "Wolf-Rayet Star"
        if re.match(r"(C|R|N)\d", sp) or sp.startswith("C-"):
            return "Carbon Star"
        if re.match(r"S\d", sp):
            return "S Star"
        if re.match(r"D[ABOQZC]", sp):
            return "White Dwarf"
        if re.match(r"B[0-9.]+[^,;/]*?(?:n?e)(?:$|[^a-z])", sp):
            return "Be Star"
        return "Star"

    @staticmethod
    def star_position(row):
        """The J2000 position of a Hipparcos row, moved to epoch J2000 when it lags."""
        ra = float(row["ra_deg"])
        dec = float(row["dec_deg"])
        if row["pos_check"] == "lag":
            years = float(row["pos_lag_yr"]) if row["pos_lag_yr"] else DEFAULT_LAG_YEARS
            pm_ra = float(row["pm_ra_mas_yr"] or 0.0)
            pm_dec = float(row["pm_dec_mas_yr"] or 0.0)
            dec_moved = dec + pm_dec * years / 3.6e6
            ra = (ra + pm_ra * years / 3.6e6 / math.cos(math.radians(dec))) % 360.0
            dec = dec_moved
            return "%.8f" % ra, "%.8f" % dec
        return row["ra_deg"], row["dec_deg"]

    def star_record(self, row, label, name, vmag_text, position=None):
        ra, dec = position if position else self.star_position(row)
        return Record(name, self.star_descriptor(row), degrees(ra), degrees(dec),
                      motion(row["pm_ra_mas_yr"]), motion(row["pm_dec_mas_yr"]),
                      magnitude(vmag_text), label)

    # -- the sections -------------------------------------------------------------------

    def build(self):
        dso = read_csv("dso.csv")
        stars = read_csv("stars.csv")
        bsc = read_csv("bsc.csv")
        ocl = read_csv("ocl.csv")
        quasars = {row["designation"]: row for row in read_csv("3c.csv")}
        object_of_dso = {}

        def first_dso_with(column, number):
            for row in dso:
                if row[column] and int(row[column]) == number:
                    return row
            return None

        # Messier and Caldwell objects in number order.
        for catalog, column, last in (("Messier", "m", 110), ("Caldwell", "c", 109)):
            self.begin_section(catalog)
            for number in range(1, last + 1):
                row = first_dso_with(column, number)
                if row is None:
                    raise ValueError("%s %d missing" % (catalog, number))
                index = self.add(self.dso_record(row, "%s %d" % (catalog, number)))
                object_of_dso[row["stellarium_id"]] = index
                self.link(catalog, number, index)
        for row in dso:
            index = object_of_dso.get(row["stellarium_id"])
            if index and row["ngc"]:
                self.link("Ngc", int(row["ngc"]), index)

        # Stars with a proper name but no HR number, in HIP order.
        by_hip = {int(row["hip"]): row for row in stars}
        self.begin_section("Hip_Only")
        for row in sorted(stars, key=lambda r: int(r["hip"])):
            if row["hr"] or not row["proper_name"] or int(row["hip"]) > RANGES["Hip"]:
                continue
            index = self.add(self.star_record(row, "HIP " + row["hip"], row["proper_name"], row["vmag"]))
            self.link("Hip", int(row["hip"]), index)

        # The bright-star catalog in HR order. Each entry is matched to the nearest of its
        # cross-identified Hipparcos entries; of the entries matched to one Hipparcos entry,
        # the nearest (then the lowest HR number) is its primary.
        self.begin_section("Hr")
        bright = sorted(bsc, key=lambda r: int(r["hr"]))
        match_of_hr = {}
        primary_hr_of_hip = {}
        for row in bright:
            hr = int(row["hr"])
            bsc_ra, bsc_dec = float(row["ra_deg"]), float(row["dec_deg"])
            for hip_text in row["hip"].split(";") if row["hip"] else []:
                star = by_hip.get(int(hip_text))
                if star is None:
                    continue
                ra, dec = self.star_position(star)
                distance = separation_arcsec(bsc_ra, bsc_dec, float(ra), float(dec))
                if distance <= HIP_MATCH_ARCSEC and (hr not in match_of_hr or distance < match_of_hr[hr][0]):
                    match_of_hr[hr] = (distance, star)
            if hr in match_of_hr:
                hip = int(match_of_hr[hr][1]["hip"])
                if hip not in primary_hr_of_hip or match_of_hr[hr][0] < match_of_hr[primary_hr_of_hip[hip]][0]:
                    primary_hr_of_hip[hip] = hr
        for row in bright:
            hr = int(row["hr"])
            label = "HR %d" % hr
            if hr not in match_of_hr:
                record = Record("", "Star", degrees(row["ra_deg"]), degrees(row["dec_deg"]), 0, 0,
                                magnitude(row["vmag"]), label)
                self.link("Hr", hr, self.add(record))
                continue
            star = match_of_hr[hr][1]
            hip = int(star["hip"])
            if primary_hr_of_hip[hip] == hr:
                index = self.add(self.star_record(star, label, star["proper_name"], row["vmag"]))
                self.link("Hip", hip, index)
            else:
                # A further HR component of the same Hipparcos entry keeps its own position.
                record = self.star_record(star, label, "", row["vmag"],
                                          position=(row["ra_deg"], row["dec_deg"]))
                index = self.add(record)
            self.link("Hr", hr, index)

        # NGC objects not listed above, in NGC order. An NGC galaxy that is one of the
        # quasars of the last section is listed there only.
        ngc_of_quasar = {}
        for designation in QUASAR_SECTION:
            for other in quasars[designation]["other_ids"].split(";"):
                match = re.fullmatch(r"NGC (\d+)", other.strip())
                if match:
                    ngc_of_quasar[designation] = int(match.group(1))
        self.begin_section("Ngc")
        first_of_ngc = {}
        for row in dso:
            if row["ngc"]:
                first_of_ngc.setdefault(int(row["ngc"]), row)
        for number in sorted(first_of_ngc):
            if number > RANGES["Ngc"] or self.ids["Ngc"][number] or number in ngc_of_quasar.values():
                continue
            row = first_of_ngc[number]
            index = self.add(self.dso_record(row, "NGC %d" % number))
            object_of_dso[row["stellarium_id"]] = index
            self.link("Ngc", number, index)

        # Open clusters of the OCL catalog: those already listed are linked, the bright
        # rest gets its own section.
        columns = {"NGC": "ngc", "IC": "ic", "M": "m", "Melotte": "mel", "Collinder": "cr",
                   "Trumpler": "tr", "Stock": "st", "Ruprecht": "ru"}
        dso_of_id = {}
        for row in dso:
            for prefix, column in columns.items():
                if row[column]:
                    dso_of_id.setdefault("%s %d" % (prefix, int(row[column])), row)

        def listed_object(designations):
            for designation in designations:
                match = re.fullmatch(r"(NGC|IC|M|Melotte|Collinder|Trumpler|Stock|Ruprecht) (\d+)",
                                     designation)
                if not match:
                    continue
                if match.group(1) == "NGC":
                    number = int(match.group(2))
                    if number <= RANGES["Ngc"] and self.ids["Ngc"][number]:
                        return self.ids["Ngc"][number]
                if match.group(1) == "M" and int(match.group(2)) <= 110:
                    return self.ids["Messier"][int(match.group(2))]
                row = dso_of_id.get(designation)
                if row is not None and row["stellarium_id"] in object_of_dso:
                    return object_of_dso[row["stellarium_id"]]
            return 0

        def ocl_order(row):
            number = Decimal(row["ocl"])
            return (int(number), number != int(number), number)

        self.begin_section("Ocl_Only")
        ocl_only_of_designation = {}
        for row in sorted(ocl, key=ocl_order):
            number = int(Decimal(row["ocl"]))
            if number > RANGES["Ocl"] or self.ids["Ocl"][number]:
                continue
            designations = [d.strip() for d in row["other_ids"].split(";") if d.strip()]
            index = listed_object(designations)
            if not index:
                index = next((ocl_only_of_designation[d] for d in designations
                              if d in ocl_only_of_designation), 0)
            if not index and row["vmag"] and Decimal(row["vmag"]) <= OCL_ONLY_MAGNITUDE_LIMIT:
                record = Record(row["name"], "Open (galactic) Cluster", degrees(row["ra_deg_j2000"]),
                                degrees(row["dec_deg_j2000"]), 0, 0, magnitude(row["vmag"]),
                                "OCL " + row["ocl"])
                index = self.add(record)
                for designation in designations:
                    ocl_only_of_designation.setdefault(designation, index)
            if index:
                self.link("Ocl", number, index)

        # The two quasars, then 3C numbers of objects listed above.
        self.begin_section("Quasars")
        for designation in QUASAR_SECTION:
            row = quasars[designation]
            record = Record("", row["simbad_otype_desc"], degrees(row["ra_deg_j2000"]),
                            degrees(row["dec_deg_j2000"]), 0, 0, magnitude(row["vmag"]), designation)
            index = self.add(record)
            self.link("Quasars", int(designation.split()[1]), index)
            if designation in ngc_of_quasar:
                self.link("Ngc", ngc_of_quasar[designation], index)
        for designation, row in sorted(quasars.items()):
            number = int(designation.split()[1])
            if not self.ids["Quasars"][number]:
                index = listed_object([d.strip() for d in row["other_ids"].split(";")])
                if index:
                    self.link("Quasars", number, index)
        self.sections["End"] = len(self.table)

        self.check()

    def check(self):
        reached = set()
        for catalog, ids in self.ids.items():
            reached.update(i for i in ids if i)
        unreached = [i for i in range(1, len(self.table)) if i not in reached]
        if unreached:
            raise ValueError("objects reached by no index table: %s" % unreached[:10])
        for record in self.table[1:]:
            if not (0 <= record.ra < 360 * 10**8 and -90 * 10**8 <= record.dec <= 90 * 10**8):
                raise ValueError("%s: position out of range" % record.label)
            for text in (record.name, record.descriptor):
                if not text.isascii() or '"' in text or "\\" in text:
                    raise ValueError("%s: text %r cannot be stored" % (record.label, text))

    # -- report -------------------------------------------------------------------------

    def counts(self):
        lines = []
        last = len(self.table) - 1
        lines.append("objects: %d (last index %d)" % (last, last))
        names = list(self.sections)
        for name, following in zip(names, names[1:]):
            first = self.sections[name]
            end = self.sections[following]
            lines.append("  %-9s %5d .. %5d  %5d" % (name, first, end - 1, end - first))
        for catalog, ids in self.ids.items():
            lines.append("index %-9s 1 .. %6d  count %5d" % (catalog, RANGES[catalog],
                                                               sum(1 for i in ids[1:] if i)))
        kinds = collections.Counter(r.kind for r in self.table[1:])
        lines.append("kinds: " + ", ".join("%s %d" % (k, kinds[k]) for k in KINDS if kinds[k]))
        names_used = [r.name for r in self.table[1:] if r.name]
        lines.append("named objects: %d (%d distinct names)" % (len(names_used), len(set(names_used))))
        lines.append("descriptor texts used: %d" % len({r.descriptor for r in self.table[1:]}))
        moving = sum(1 for r in self.table[1:] if r.ra_motion or r.dec_motion)
        lines.append("objects with proper motion: %d" % moving)
        unknown = [r for r in self.table[1:] if r.vmag == magnitude(UNKNOWN_MAGNITUDE)]
        lines.append("objects with magnitude 12.000: %d (%d galaxies)" % (
            len(unknown), sum(1 for r in unknown if r.kind == "Galaxy")))
        vmags = [r.vmag for r in self.table[1:]]
        lines.append("magnitudes: %.3f .. %.3f" % (min(vmags) / 1000, max(vmags) / 1000))
        return lines

    # -- output -------------------------------------------------------------------------

    def files(self):
        """The generated sources: file name -> text."""
        descriptors = sorted({r.descriptor for r in self.table[1:]})
        descriptor_index = {d: i for i, d in enumerate(descriptors)}
        last = len(self.table) - 1
        files = {}

        section_constants = []
        for name, first in self.sections.items():
            if name != "End":
                section_constants.append("inline constexpr Object First_%s = %d;" % (name, first))

        files["catalog_base.h"] = header(
            "The built-in object table: every star, cluster, nebula, galaxy and quasar the\n"
            "// program knows, in sections (Messier, Caldwell, named Hipparcos stars without HR\n"
            "// number, bright stars in HR order, further NGC objects, OCL-only clusters, quasars).",
            ["sky/catalog.h"],
            "namespace Catalog::Base {\n\n"
            "inline constexpr Object Last_Index = %d;\n\n"
            "// First index of each section; a section ends where the next begins, the last\n"
            "// one at Last_Index.\n%s\n\n"
            "// Index 0 is the default record (no object).\n"
            "extern const Information Table[Last_Index + 1];\n\n"
            "}  // namespace Catalog::Base\n" % (last, "\n".join(section_constants)))

        body = ["#include \"sky/catalog_data/catalog_base.h\"\n",
                "namespace Catalog::Base {\n",
                "namespace {",
                "constexpr const char* D[] = {"]
        body += ["    \"%s\"," % d for d in descriptors]
        body += ["};", "constexpr const char* E = \"\";", "}  // namespace\n",
                 "const Information Table[Last_Index + 1] = {"]
        body.append("    {E, E, 0, 0, 0, 0, 0, Object_Type::Unknown},  // 0")
        for index, r in enumerate(self.table[1:], start=1):
            name = "\"%s\"" % r.name if r.name else "E"
            body.append("    {%s, D[%d], %d, %d, %d, %d, %d, Object_Type::%s},  // %d %s" % (
                name, descriptor_index[r.descriptor], r.ra, r.dec, r.ra_motion, r.dec_motion,
                r.vmag, r.kind, index, r.label))
        body += ["};\n", "}  // namespace Catalog::Base"]
        files["catalog_base.cpp"] = source("\n".join(body) + "\n")

        for catalog, ids in self.ids.items():
            unit = catalog.lower()
            count = sum(1 for i in ids[1:] if i)
            files["catalog_%s.h" % unit] = header(
                "Index table of the %s numbers: the object of each number, 0 where the number\n"
                "// has none." % catalog,
                ["sky/catalog.h"],
                "namespace Catalog::%s {\n\n"
                "inline constexpr std::uint32_t First = 1;\n"
                "inline constexpr std::uint32_t Last = %d;\n"
                "inline constexpr std::uint32_t Count = %d;\n\n"
                "// Id[0] belongs to no number and is 0.\n"
                "extern const Object Id[Last + 1];\n\n"
                "}  // namespace Catalog::%s\n" % (catalog, RANGES[catalog], count, catalog))
            lines = ["#include \"sky/catalog_data/catalog_%s.h\"\n" % unit,
                     "namespace Catalog::%s {\n" % catalog,
                     "const Object Id[Last + 1] = {"]
            for start in range(0, len(ids), 16):
                lines.append("    " + ", ".join(str(i) for i in ids[start:start + 16]) + ",")
            lines += ["};\n", "}  // namespace Catalog::%s" % catalog]
            files["catalog_%s.cpp" % unit] = source("\n".join(lines) + "\n")

        return files

    def write(self, output):
        os.makedirs(output, exist_ok=True)
        files = self.files()
        for name, text in sorted(files.items()):
            with open(os.path.join(output, name), "w", encoding="ascii", newline="\n") as f:
                f.write(text)
        return sorted(files)

    def differences(self, output):
        """The names of the files in Output that are missing, extra or not as generated."""
        files = self.files()
        present = set(os.listdir(output)) if os.path.isdir(output) else set()
        found = sorted(present.symmetric_difference(files))
        for name in sorted(present.intersection(files)):
            with open(os.path.join(output, name), encoding="ascii", newline="") as f:
                if f.read() != files[name]:
                    found.append(name)
        return found


LICENCE = ("// Quorvale - telescope mount control\n"
           "// Copyright (C) 2026 the Quorvale developers\n"
           "// SPDX-License-Identifier: GPL-3.0-or-later\n"
           "//\n"
           "// Generated by tools/catalog/generate.py from tools/catalog/data; do not edit.\n")


# The tables keep the generator's layout: a formatter run over the sources must not
# make them differ from what --check regenerates.
FORMAT_OFF = "// clang-format off\n"


def header(purpose, includes, body):
    text = LICENCE + "//\n// " + purpose + "\n" + FORMAT_OFF + "#pragma once\n\n#include <cstdint>\n\n"
    text += "".join("#include \"%s\"\n" % i for i in includes) + "\n" + body
    return text


def source(body):
    return LICENCE + FORMAT_OFF + "\n" + body


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=DEFAULT_OUTPUT, help="folder of the generated sources")
    parser.add_argument("--quiet", action="store_true", help="do not print the counts")
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 when the sources in the output folder are out of date")
    arguments = parser.parse_args(argv)
    generator = Generator()
    generator.build()
    if arguments.check:
        stale = generator.differences(arguments.output)
        if stale:
            print("generate.py: out of date in %s: %s; run tools/catalog/generate.py"
                  % (arguments.output, ", ".join(stale)), file=sys.stderr)
            return 1
        return 0
    generator.write(arguments.output)
    if not arguments.quiet:
        print("\n".join(generator.counts()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
