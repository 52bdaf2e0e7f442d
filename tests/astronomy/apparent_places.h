// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The reference apparent places of the Sun, the Moon and the planets
// (tests/astronomy/data/apparent-places.csv, from an independent numerical ephemeris):
// TT Julian date, body, right ascension and declination in degrees, geocentric, true
// equator and equinox of date.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "source_folder.h"

namespace Fixture {

struct Apparent_Place {
  double Jd_Tt;
  std::string Body;
  double Ra;
  double Dec;
};

inline std::vector<Apparent_Place> Apparent_Places() {
  const std::string path = std::string(Source_Folder) + "/tests/astronomy/data/apparent-places.csv";
  std::ifstream in(path);
  std::vector<Apparent_Place> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string jd, body, ra, dec;
    std::getline(fields, jd, ',');
    std::getline(fields, body, ',');
    std::getline(fields, ra, ',');
    std::getline(fields, dec, ',');
    rows.push_back({std::stod(jd), body, std::stod(ra), std::stod(dec)});
  }
  return rows;
}

}  // namespace Fixture
