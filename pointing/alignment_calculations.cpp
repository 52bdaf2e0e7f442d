// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pointing/alignment_calculations.h"

#include <cmath>
#include <limits>

#include "astronomy/angle.h"
#include "astronomy/astro_matlib.h"
#include "astronomy/astro_sphlib.h"
#include "foundation/log.h"
#include "foundation/real_image.h"
#include "pointing/parameter.h"

namespace Alignment::Calculations {

namespace {

// Estimates how a mount's polar axis is tilted by comparing, for three stars, where they are with
// where the mount pointed. Each sighting is turned into equatorial coordinates, and the mean
// differences set the hour-angle shift and the start of a search over declination shifts. In each
// trial the three star pairs give one estimate of the tilt each, and the trial where these
// estimates differ least wins. Corrections for a single star use the same conversion but skip the
// search. No result is kept between calls.
Log::Traces Trace{"Alignment.Calculations"};

constexpr Real Quadrant = 90.0;
constexpr Real Semi_Circle = 180.0;
constexpr Real Full_Circle = 360.0;

using Astro::Matlib::Acs;
using Astro::Matlib::Atn2;
using Astro::Matlib::Cs;
using Astro::Matlib::Sn;

struct Vec {
  Real x, y, z;
};

Vec Cross(const Vec& l, const Vec& r) { return {l.y * r.z - l.z * r.y, l.z * r.x - l.x * r.z, l.x * r.y - l.y * r.x}; }

Real Square_Of(const Vec& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// Unit vector of a direction given by its distance from the pole (90 - latitude) and
// its longitude, in the library's degree trigonometry.
Vec Vector_Of(Real latitude, Real longitude) {
  // Serves both frames: fed with declination and hour angle its z axis is the celestial pole, fed
  // with altitude and azimuth it is the zenith.
  const Real s = Sn(Quadrant - latitude);
  return {s * Cs(longitude), s * Sn(longitude), Cs(Quadrant - latitude)};
}

// One star in equatorial coordinates. The deltas are nominal minus actual, so adding them to the
// actual values leads back to the nominal ones.
struct Prepared {
  Real The_Nominal_Az;
  Real The_Actual_Az;
  Real The_Actual_Dec;
  Real The_Actual_Tau;
  Real The_Delta_Dec;
  Real The_Delta_Tau;
  Real Nominal_Dec;  // kept for the pair evaluations of the search
  Real Nominal_Tau;
};

Prepared Prepare(const Sighting& star, Real phi) {
  Prepared p{};
  // Turns an azimuth counted from the north into one counted from the south, so that south becomes
  // 0.
  p.The_Nominal_Az = star.Nominal_Az - Semi_Circle;
  const Astro::Sphlib::Equatorial nominal = Astro::Sphlib::Horequ(star.Nominal_Alt, p.The_Nominal_Az, phi);
  p.The_Actual_Az = star.Actual_Az - Semi_Circle;
  const Astro::Sphlib::Equatorial actual = Astro::Sphlib::Horequ(star.Actual_Alt, p.The_Actual_Az, phi);
  p.The_Actual_Dec = actual.Dec;
  p.The_Actual_Tau = actual.Tau;
  p.The_Delta_Dec = Normalize(nominal.Dec - actual.Dec);
  // Hour angles on either side of the wrap differ by nearly a full circle: nominal 359.9 and
  // actual 0.1 give 359.8, which becomes -0.2. Left as it is, it would spoil the mean over the
  // three stars.
  p.The_Delta_Tau = Normalize(nominal.Tau - actual.Tau);
  p.Nominal_Dec = nominal.Dec;
  p.Nominal_Tau = nominal.Tau;
  return p;
}

// The nominal half of a two-star evaluation, which the search does not change: the
// two stars' equatorial vectors, their normal and the coefficients of the pole in the
// basis they span.
struct Nominal_Pair {
  Vec s_a, s_b, n;
  Real a, b, c;
};

Nominal_Pair Nominal_Pair_Of(const Vec& s_a, const Vec& s_b) {
  Nominal_Pair pair{s_a, s_b, Cross(s_a, s_b), 0.0, 0.0, 0.0};
  const Real nn = Square_Of(pair.n);
  // The pole is (0, 0, 1), so the dot product with it is just a z component. For two coinciding
  // stars n and nn are zero and the quotients are NaN.
  pair.a = Cross(s_b, pair.n).z / nn;
  pair.b = Cross(pair.n, s_a).z / nn;
  pair.c = pair.n.z / nn;
  return pair;
}

struct Two_Star {
  Real The_Height_Offset, The_Az_Offset, The_Rotation;
};

// The pole carried into the actual frame and the zenith carried back into the nominal
// frame by the map that takes the nominal pair onto the actual pair.
Two_Star Evaluate_Pair(const Nominal_Pair& pair, const Vec& t_a, const Vec& t_b, Real phi) {
  // Mapping s_a to t_a, s_b to t_b and n to m is a pure rotation only when both pairs are equally
  // far apart. A shift in hour angle leaves that distance alone but one in declination does not,
  // hence the search over the latter.
  const Vec m = Cross(t_a, t_b);
  const Vec p{pair.a * t_a.x + pair.b * t_b.x + pair.c * m.x, pair.a * t_a.y + pair.b * t_b.y + pair.c * m.y,
              pair.a * t_a.z + pair.b * t_b.z + pair.c * m.z};
  const Real mm = Square_Of(m);
  const Real a = Cross(t_b, m).z / mm;
  const Real b = Cross(m, t_a).z / mm;
  const Real c = m.z / mm;
  const Vec z{a * pair.s_a.x + b * pair.s_b.x + c * pair.n.x, a * pair.s_a.y + b * pair.s_b.y + c * pair.n.y,
              a * pair.s_a.z + b * pair.s_b.z + c * pair.n.z};
  // A perfectly set axis gives three zeros. With phi 50 and the pole found at altitude 50.2, Acs
  // gives 39.8 and the height offset is 50 - 90 + 39.8 = -0.2, so a pole that is too high counts
  // as negative.
  return {Normalize(phi - Quadrant + Acs(p.z)), Normalize(Semi_Circle - Atn2(p.y, p.x)), Normalize(Atn2(z.y, z.x))};
}

Real Pole_Height() { return Angle::Degrees_Of(Parameter::Pole_Height()); }

// Zero when all three agree; 1, 2 and 4 give (1 + 3 + 2) / 3 = 2.
Real Mean_Difference(Real x, Real y, Real z) { return (std::abs(x - y) + std::abs(x - z) + std::abs(y - z)) / 3.0; }

Rotations Search(const Sighting& star_1, const Sighting& star_2, const Sighting& star_3, Real phi) {
  const Prepared p[3] = {Prepare(star_1, phi), Prepare(star_2, phi), Prepare(star_3, phi)};
  const Real dec_mean = (p[0].The_Delta_Dec + p[1].The_Delta_Dec + p[2].The_Delta_Dec) / 3.0;
  const Real tau_rotation = (p[0].The_Delta_Tau + p[1].The_Delta_Tau + p[2].The_Delta_Tau) / 3.0;
  Trace.Write("Dec_Rotation:" + Real_Image::Image_Of(dec_mean));
  Trace.Write("Tau_Rotation:" + Real_Image::Image_Of(tau_rotation));

  Vec s[3];
  for (int k = 0; k < 3; ++k) s[k] = Vector_Of(p[k].Nominal_Dec, p[k].Nominal_Tau);
  // Built once, outside the loop, which makes about 100000 trials when dec_mean is 0.
  const Nominal_Pair pair_12 = Nominal_Pair_Of(s[0], s[1]);
  const Nominal_Pair pair_13 = Nominal_Pair_Of(s[0], s[2]);
  const Nominal_Pair pair_23 = Nominal_Pair_Of(s[1], s[2]);

  Real best_error = std::numeric_limits<Real>::max();
  bool found = false;
  Real kept_c = 0.0, kept_az_error = 0.0, kept_height_error = 0.0, kept_rotation_error = 0.0;
  Two_Star kept_23{0.0, 0.0, 0.0};

  // The lower end follows dec_mean, the upper end is fixed: for dec_mean 0.2 the trials run from
  // -4.7999 to about 5.
  Real c = dec_mean - Max_Error;
  // Written as a negation so that a NaN enters the loop, makes one trial and leaves it with
  // nothing found.
  if (!(c > Max_Error)) {
    do {
      c += Increment;
      Vec t[3];
      for (int k = 0; k < 3; ++k) {
        const Astro::Sphlib::Horizontal trial =
            Astro::Sphlib::Equhor(p[k].The_Actual_Dec + c, p[k].The_Actual_Tau + tau_rotation, phi);
        t[k] = Vector_Of(trial.H, trial.Az);
      }
      const Two_Star r12 = Evaluate_Pair(pair_12, t[0], t[1], phi);
      const Two_Star r13 = Evaluate_Pair(pair_13, t[0], t[2], phi);
      const Two_Star r23 = Evaluate_Pair(pair_23, t[1], t[2], phi);
      const Real az_error = Mean_Difference(r12.The_Az_Offset, r13.The_Az_Offset, r23.The_Az_Offset);
      const Real height_error = Mean_Difference(r12.The_Height_Offset, r13.The_Height_Offset, r23.The_Height_Offset);
      const Real rotation_error = Mean_Difference(r12.The_Rotation, r13.The_Rotation, r23.The_Rotation);
      const Real next_error = (az_error + height_error + rotation_error) / 3.0;
      // A NaN error compares false and is passed over; of equal errors the first is kept.
      if (next_error < best_error) {
        best_error = next_error;
        found = true;
        kept_c = c;
        kept_az_error = az_error;
        kept_height_error = height_error;
        kept_rotation_error = rotation_error;
        kept_23 = r23;
      }
    } while (c <= Max_Error);
  }
  // Also reached without any trial, when dec_mean is above 10.
  if (!found) {
    Trace.Error("no solution: no trial of the declination rotation gave a defined error");
    throw Failed("three-star alignment has no solution (degenerate or inconsistent sightings)");
  }
  Trace.Write("System_Error  :" + Real_Image::Image_Of(best_error));
  Trace.Write("Az_Error      :" + Real_Image::Image_Of(kept_az_error));
  Trace.Write("Height_Error  :" + Real_Image::Image_Of(kept_height_error));
  Trace.Write("Rotation_Error:" + Real_Image::Image_Of(kept_rotation_error));
  Trace.Write("Dec_Rotation  :" + Real_Image::Image_Of(kept_c));
  Trace.Write("Tau_Rotation  :" + Real_Image::Image_Of(tau_rotation));
  // The offsets come from the pair of stars 2 and 3 alone, not from a mean of the pairs. Every
  // trial already contained tau_rotation, so it is added to the rotation that was left over.
  const Rotations result{Normalize(kept_23.The_Height_Offset), Normalize(kept_23.The_Az_Offset),
                         Normalize(kept_23.The_Rotation + tau_rotation), kept_c, best_error};
  if (!std::isfinite(result.The_Pole_Height_Offset) || !std::isfinite(result.The_Pole_Az_Offset) ||
      !std::isfinite(result.The_Ra_Rotation)) {
    Trace.Error("no solution: the best trial has undefined offsets");
    throw Failed("three-star alignment has no solution (undefined offsets)");
  }
  return result;
}

}  // namespace

// One step is enough for values above -540 and up to 540. -180 becomes 180, and a NaN passes
// through unchanged.
Real Normalize(Real the_value) {
  if (the_value > Semi_Circle) return the_value - Full_Circle;
  if (the_value <= -Semi_Circle) return the_value + Full_Circle;
  return the_value;
}

Rotations Rotations_For(const Sighting& star_1, const Sighting& star_2, const Sighting& star_3, Real phi) {
  try {
    return Search(star_1, star_2, star_3, phi);
  } catch (const Failed&) {
    // Keeps the message that Search gave; other exceptions are traced and become Failed below.
    throw;
  } catch (...) {
    Trace.Termination(std::current_exception());
    QV_RAISE(Failed);
  }
}

Corrections Corrections_For(const Sighting& star, Real phi) {
  const Prepared p = Prepare(star, phi);
  // Hour angle comes first, as the right-ascension part: nominal 30.5 and actual 30.2 give 0.3.
  return {p.The_Delta_Tau, p.The_Delta_Dec};
}

Rotations Evaluate_Tree_Star_Rotations(Real nominal_alt_1, Real nominal_az_1, Real nominal_alt_2, Real nominal_az_2,
                                       Real nominal_alt_3, Real nominal_az_3, Real actual_alt_1, Real actual_az_1,
                                       Real actual_alt_2, Real actual_az_2, Real actual_alt_3, Real actual_az_3) {
  // The parameters list the nominal directions of all stars before the actual ones; here they are
  // regrouped star by star. All are plain Real, so the compiler would not notice a swap.
  return Rotations_For({nominal_alt_1, nominal_az_1, actual_alt_1, actual_az_1},
                       {nominal_alt_2, nominal_az_2, actual_alt_2, actual_az_2},
                       {nominal_alt_3, nominal_az_3, actual_alt_3, actual_az_3}, Pole_Height());
}

Corrections Evaluate_Tree_Star_Corrections(Real nominal_alt, Real nominal_az, Real actual_alt, Real actual_az) {
  return Corrections_For({nominal_alt, nominal_az, actual_alt, actual_az}, Pole_Height());
}

}  // namespace Alignment::Calculations
