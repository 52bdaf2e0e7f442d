#!/usr/bin/env python3
# Quorvale - telescope mount control
# Copyright (C) 2026 the Quorvale developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Writes a planetarium satellites file of full size (5,000 satellites) to standard
# output: the 23 satellites of tests/sky/data/satellites.json repeated under new names.
#   satellites.py [count] > satellites.json
import json
import pathlib
import sys

count = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
source = pathlib.Path(__file__).resolve().parents[2] / "tests/sky/data/satellites.json"
fixture = json.loads(source.read_text())
members = list(fixture["satellites"].values())
satellites = {}
for n in range(count):
    satellite = dict(members[n % len(members)])
    satellite["name"] = f"{satellite['name']} {n}"
    satellites[str(90000 + n)] = satellite
fixture["satellites"] = satellites
json.dump(fixture, sys.stdout, indent=4)
