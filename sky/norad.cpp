// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/norad.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "foundation/error.h"
#include "foundation/log.h"

namespace Norad {

namespace {

// Computes a satellite's position and velocity from its two element lines with the SGP4 model for
// near-earth orbits. Two_Line_Of packs the lines, Model_Of parses them by column and has
// Initialise derive the coefficients that do not depend on time, and Sgp turns a time into minutes
// since the epoch for Propagate. A finished Model is only read, so one serves any number of times.
// The calculation runs in radians, minutes and earth radii; only the results are in km and km/s.
// Unsupported orbits raise Error::Occurred, and what cannot be parsed or calculated in Model_Of or
// Sgp ends as Bad_Data.
Log::Traces Trace{"Norad"};

// The model's constants (units: earth radii, minutes).
constexpr Double Pi = 3.14159265358979323846;
constexpr Double Two_Pi = 2.0 * Pi;
constexpr Double De2ra = Pi / 180.0;
constexpr Double Tothrd = 2.0 / 3.0;
constexpr Double K2 = 5.413079e-4;                    // J2 / 2
constexpr Double Ck4 = 6.2098875e-7;                  // -3/8 J4
constexpr Double A3ovk2 = 4.690140306468833e-3;       // -J3 / k2
constexpr Double Xke_Squared = 0.005530438215158448;  // ke**2
// ((120 - 78) / 6378.135) ** 4, the value for a perigee of 156 km or more; Initialise works it out
// anew for lower ones.
constexpr Double Qoms2t_Value = 1.880279159015355e-9;
constexpr Double S = 1.0122292801892716;                    // 1 + 78 / 6378.135
constexpr Double Simplification_Bound = 1.034492841559484;  // 1 + 220 / 6378.135
constexpr Double Kepler_Tolerance = 1.0e-6;
constexpr int Kepler_Iterations = 10;
constexpr Double Minimum_Eccentricity = 1.0e-6;
// The two-digit epoch year is taken as 20xx up to this value, so 24 is 2024; 57 and above mean
// 19xx and are refused by Model_Of.
constexpr int Last_Supported_Year = 56;

const Double The_Xke = std::sqrt(Xke_Squared);

// The text of columns First .. Last (from 1) of element line Line.
std::string_view Field(const Two_Line& data, int line, int first, int last) {
  const std::size_t offset = line == 1 ? 0 : Line_Length;
  return std::string_view(data.data() + offset + first - 1, static_cast<std::size_t>(last - first + 1));
}

std::string_view Without_Blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Takes an optional sign off the text; True for a minus sign.
bool Is_Negative(std::string_view& text) {
  // Removes one sign at most, so a second one stays in the text and fails the digit checks of the
  // callers.
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  const bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

[[noreturn]] void Not_A_Number(std::string_view text) {
  throw Constraint_Error("\"" + std::string(text) + "\" is not a number");
}

// A decimal number: blanks around it, an optional sign, digits with at most one point
// (which may lead, as in -.00002182), at least one digit.
Double Decimal_Of(std::string_view field) {
  // The characters are checked by hand because std::from_chars alone would also take words such as
  // "inf" and refuse a leading plus sign. "-.00002182" loses its sign, is read as .00002182 and is
  // negated at the end.
  std::string_view text = Without_Blanks(field);
  const bool negative = Is_Negative(text);
  bool has_digit = false;
  bool has_point = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      has_digit = true;
    } else if (c == '.' && !has_point) {
      has_point = true;
    } else {
      Not_A_Number(field);
    }
  }
  // Refuses a blank field, a bare sign and a lone point.
  if (!has_digit) Not_A_Number(field);
  Double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) Not_A_Number(field);
  return negative ? -value : value;
}

// A whole number: blanks around it, an optional sign, digits.
int Integer_Of(std::string_view field) {
  std::string_view text = Without_Blanks(field);
  const bool negative = Is_Negative(text);
  // Nine digits give at most 999,999,999, which fits an int of 32 bits, so the loop cannot
  // overflow.
  if (text.empty() || text.size() > 9) Not_A_Number(field);
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') Not_A_Number(field);
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The second line's fields of the deep-space test.
Double Inclination_Of(const Two_Line& data) { return Decimal_Of(Field(data, 2, 9, 16)) * De2ra; }
// The decimal point is implied in front of the seven digits: 0006703 means 0.0006703.
Double Eccentricity_Of(const Two_Line& data) { return Decimal_Of(Field(data, 2, 27, 33)) * 1.0e-7; }
// Turns revolutions per day into radians per minute: 15.5 becomes about 0.0676.
Double Mean_Motion_Of(const Two_Line& data) { return Decimal_Of(Field(data, 2, 53, 63)) * Two_Pi / Minutes_Per_Day; }

// The Julian date of January 0.0 of the year.
Double January_Zero_Of(int year) {
  // Treats January as the 13th month of the year before; b is the Gregorian correction and relies
  // on integer division. For 2024, a is 20 and b is -13, and the sum 738900 + 428 + 1720994.5 - 13
  // gives 2460309.5, the midnight that begins 31 December 2023. Day 1.0 of the epoch is therefore
  // 1 January at 0h.
  const int a = (year - 1) / 100;
  const int b = 2 - a + a / 4;
  return std::trunc(365.25 * (year - 1)) + std::trunc(428.4014) + 1720994.5 + b;
}

using Math::Power;

// The initialisation of the model for elements already read.
void Initialise(Model& m) {
  // The original mean motion and semi-major axis.
  const Double a1 = Power(The_Xke / m.Xno, Tothrd);
  m.Cosio = std::cos(m.Xincl);
  const Double theta2 = m.Cosio * m.Cosio;
  m.X3thm1 = 3.0 * theta2 - 1.0;
  const Double eosq = m.Eo * m.Eo;
  const Double betao2 = 1.0 - eosq;
  const Double betao = std::sqrt(betao2);
  // The mean motion of the element lines contains an effect of the earth's flattening. It is taken
  // out in two steps, a1 giving a better axis ao, and ao the final correction delo. Is_Deep_Space
  // goes through the same steps, so the two must stay alike.
  const Double del1 = 1.5 * K2 * m.X3thm1 / (a1 * a1 * betao * betao2);
  const Double ao = a1 * (1.0 - del1 * (0.5 * Tothrd + del1 * (1.0 + 134.0 / 81.0 * del1)));
  const Double delo = 1.5 * K2 * m.X3thm1 / (ao * ao * betao * betao2);
  m.Xnodp = m.Xno / (1.0 + delo);
  m.Aodp = ao / (1.0 - delo);

  // Perigee below 220 km: linear variation in sqrt a and quadratic variation in mean
  // anomaly only; the C3, delta omega and delta M terms are dropped.
  m.Isimp = m.Aodp * (1.0 - m.Eo) < Simplification_Bound;

  // Perigee below 156 km: s and qoms2t altered.
  Double s4 = S;
  Double qoms24 = Qoms2t_Value;
  const Double perige = (m.Aodp * (1.0 - m.Eo) - 1.0) * Earth_Radius;
  if (perige < 156.0) {
    // Here s4 is a height in km and becomes a distance from the earth's centre in earth radii two
    // lines below. A perigee of 150 km gives 72 km, then about 1.01129. At 98 km both branches
    // give 20, so there is no jump, and s4 stays below 120, which keeps the argument of Power
    // positive.
    s4 = perige <= 98.0 ? 20.0 : perige - 78.0;
    qoms24 = Power((120.0 - s4) / Earth_Radius, 4.0);
    s4 = s4 / Earth_Radius + 1.0;
  }
  const Double pinvsq = 1.0 / (m.Aodp * m.Aodp * betao2 * betao2);
  const Double tsi = 1.0 / (m.Aodp - s4);
  m.Eta = m.Aodp * m.Eo * tsi;
  const Double etasq = m.Eta * m.Eta;
  const Double eeta = m.Eo * m.Eta;
  const Double psisq = std::abs(1.0 - etasq);
  // Power works by logarithm, so an axis inside s4, which makes tsi negative, raises an exception
  // instead of passing as a positive fourth power.
  const Double coef = qoms24 * Power(tsi, 4.0);
  const Double coef1 = coef / Power(psisq, 3.5);
  const Double c2 = coef1 * m.Xnodp *
                    (m.Aodp * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                     0.75 * K2 * tsi / psisq * m.X3thm1 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
  m.C1 = m.Bstar * c2;
  m.Sinio = std::sin(m.Xincl);
  // A nearly circular orbit has hardly any perigee direction for this term to act on, and dividing
  // by its tiny eccentricity would blow the term up.
  const Double c3 = m.Eo > 1.0e-4 ? coef * tsi * A3ovk2 * m.Xnodp * m.Sinio / m.Eo : 0.0;
  m.X1mth2 = 1.0 - theta2;
  m.C4 = 2.0 * m.Xnodp * coef1 * m.Aodp * betao2 *
         (m.Eta * (2.0 + 0.5 * etasq) + m.Eo * (0.5 + 2.0 * etasq) -
          2.0 * K2 * tsi / (m.Aodp * psisq) *
              (-3.0 * m.X3thm1 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
               0.75 * m.X1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * m.Omegao)));
  m.C5 = 2.0 * coef1 * m.Aodp * betao2 * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
  const Double theta4 = theta2 * theta2;
  const Double temp1 = 3.0 * K2 * pinvsq * m.Xnodp;
  const Double temp2 = temp1 * K2 * pinvsq;
  const Double temp3 = 1.25 * Ck4 * pinvsq * pinvsq * m.Xnodp;
  m.Xmdot = m.Xnodp + 0.5 * temp1 * betao * m.X3thm1 + 0.0625 * temp2 * betao * (13.0 - 78.0 * theta2 + 137.0 * theta4);
  const Double x1m5th = 1.0 - 5.0 * theta2;
  // The leading term vanishes where the squared cosine of the inclination is 1/5, near 63.4
  // degrees; there the perigee hardly drifts and the smaller terms decide.
  m.Omgdot = -0.5 * temp1 * x1m5th + 0.0625 * temp2 * (7.0 - 114.0 * theta2 + 395.0 * theta4) +
             temp3 * (3.0 - 36.0 * theta2 + 49.0 * theta4);
  const Double xhdot1 = -temp1 * m.Cosio;
  // The leading term has the opposite sign of Cosio: the node drifts westward for inclinations
  // below 90 degrees and eastward above.
  m.Xnodot = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * theta2) + 2.0 * temp3 * (3.0 - 7.0 * theta2)) * m.Cosio;
  m.Omgcof = m.Bstar * c3 * std::cos(m.Omegao);
  // Like C3, the delta M term needs an eccentricity: without one it would divide by 0.
  m.Xmcof = m.Eo > 1.0e-4 ? -Tothrd * coef * m.Bstar / eeta : 0.0;
  m.Xnodcf = 3.5 * betao2 * xhdot1 * m.C1;
  m.T2cof = 1.5 * m.C1;
  m.Xlcof = 0.125 * A3ovk2 * m.Sinio * (3.0 + 5.0 * m.Cosio) / (1.0 + m.Cosio);
  m.Aycof = 0.25 * A3ovk2 * m.Sinio;
  // This and Sinmo are values at the epoch. Propagate subtracts them, so its periodic drag
  // corrections start from zero at the epoch.
  m.Delmo = Power(1.0 + m.Eta * std::cos(m.Xmo), 3.0);
  m.Sinmo = std::sin(m.Xmo);
  m.X7thm1 = 7.0 * theta2 - 1.0;
  // Propagate reads these higher drag coefficients under the same test of Isimp; the two
  // conditions have to change together.
  if (!m.Isimp) {
    const Double c1sq = m.C1 * m.C1;
    m.D2 = 4.0 * m.Aodp * tsi * c1sq;
    const Double temp = m.D2 * tsi * m.C1 / 3.0;
    m.D3 = (17.0 * m.Aodp + s4) * temp;
    m.D4 = 0.5 * temp * m.Aodp * tsi * (221.0 * m.Aodp + 31.0 * s4) * m.C1;
    m.T3cof = m.D2 + 2.0 * c1sq;
    m.T4cof = 0.25 * (3.0 * m.D3 + m.C1 * (12.0 * m.D2 + 10.0 * c1sq));
    m.T5cof = 0.2 * (3.0 * m.D4 + 12.0 * m.C1 * m.D3 + 6.0 * m.D2 * m.D2 + 15.0 * c1sq * (2.0 * m.D2 + c1sq));
  }
}

// X reduced to 0 <= x < 2 pi.
Double Fmod2p(Double x) {
  // Truncation goes towards zero, so a negative angle leaves a negative rest and needs one more
  // turn: -1 becomes about 5.283, and 7 becomes about 0.717.
  Double result = x - std::trunc(x / Two_Pi) * Two_Pi;
  if (result < 0.0) result += Two_Pi;
  return result;
}

// The angle whose sine and cosine are proportional to Sinx and Cosx, 0 .. 2 pi.
Double Actan(Double sinx, Double cosx) {
  // The arctangent covers only half a turn, so a negative cosine adds the other half, and a cosine
  // of 0 is handled apart to avoid the division. A negative sine with a positive cosine gives an
  // angle between -pi/2 and 0; Propagate uses the result only through sine and cosine, where a
  // full turn makes no difference.
  if (cosx > 0.0) return std::atan(sinx / cosx);
  if (cosx < 0.0) return std::atan(sinx / cosx) + Pi;
  return sinx > 0.0 ? Pi / 2.0 : 3.0 * Pi / 2.0;
}

// Works in a fixed order: the elements are carried forward by their steady rates and drag, then
// corrected for long periods, Kepler's equation gives the place in the orbit, and the short-period
// terms are added last. Each stage uses the results of the one before. Tsince is in minutes and
// may be negative for a time before the epoch.
void Propagate(const Model& m, Double tsince, Vector& position, Vector& velocity) {
  // Secular gravity and atmospheric drag.
  const Double xmdf = m.Xmo + m.Xmdot * tsince;
  const Double omgadf = m.Omegao + m.Omgdot * tsince;
  const Double xnoddf = m.Xnodeo + m.Xnodot * tsince;
  Double omega = omgadf;
  Double xmp = xmdf;
  const Double tsq = tsince * tsince;
  const Double xnode = xnoddf + m.Xnodcf * tsq;
  // The factor by which drag shrinks the orbit: its square scales the semi-major axis below. The
  // terms in tsq, tcube and tfour are added only for perigees of 220 km or more.
  Double tempa = 1.0 - m.C1 * tsince;
  Double tempe = m.Bstar * m.C4 * tsince;
  Double templ = m.T2cof * tsq;
  if (!m.Isimp) {
    const Double delomg = m.Omgcof * tsince;
    const Double delm = m.Xmcof * (Power(1.0 + m.Eta * std::cos(xmdf), 3.0) - m.Delmo);
    const Double temp = delomg + delm;
    xmp = xmdf + temp;
    omega = omgadf - temp;
    const Double tcube = tsq * tsince;
    const Double tfour = tsince * tcube;
    tempa = tempa - m.D2 * tsq - m.D3 * tcube - m.D4 * tfour;
    tempe = tempe + m.Bstar * m.C5 * (std::sin(xmp) - m.Sinmo);
    templ = templ + m.T3cof * tcube + tfour * (m.T4cof + tsince * m.T5cof);
  }
  // Power refuses a factor of 0 or less, so an orbit that drag has used up ends as Bad_Data;
  // squaring by plain multiplication would let it grow again. With C1 at 1.0e-5 and the short
  // form, that happens after 100,000 minutes, about 69 days.
  const Double a = m.Aodp * Power(tempa, 2.0);
  // Strong drag can take the eccentricity below 0, which would turn the orbit's perigee
  // half round; it stays at the smallest value the revised reference code keeps.
  const Double e = std::max(m.Eo - tempe, Minimum_Eccentricity);
  const Double xl = xmp + omega + xnode + m.Xnodp * templ;
  const Double beta = std::sqrt(1.0 - e * e);
  // The mean motion that belongs to the shrunken axis, by Kepler's third law; Xnodp holds for the
  // epoch only.
  const Double xn = The_Xke / Power(a, 1.5);

  // Long-period periodics.
  const Double axn = e * std::cos(omega);
  Double temp = 1.0 / (a * beta * beta);
  const Double xll = temp * m.Xlcof * axn;
  const Double aynl = temp * m.Aycof;
  const Double xlt = xl + xll;
  const Double ayn = e * std::sin(omega) + aynl;

  // Kepler's equation.
  const Double capu = Fmod2p(xlt - xnode);
  // Newton's iteration for the eccentric anomaly counted from the node, which is why capu has the
  // node taken off again. Starting from the mean value works well as the eccentricity is usually
  // small.
  Double epw = capu;
  for (int i = 1; i <= Kepler_Iterations; ++i) {
    const Double sinepw = std::sin(epw);
    const Double cosepw = std::cos(epw);
    const Double next = (capu - ayn * cosepw + axn * sinepw - epw) / (1.0 - axn * cosepw - ayn * sinepw) + epw;
    const bool converged = std::abs(next - epw) <= Kepler_Tolerance;
    // Stored before the test, so the last correction is kept. After ten rounds without convergence
    // the latest value is used as it is.
    epw = next;
    if (converged) break;
  }
  const Double sinepw = std::sin(epw);
  const Double cosepw = std::cos(epw);
  const Double temp3 = axn * sinepw;
  const Double temp4 = ayn * cosepw;
  const Double temp5 = axn * cosepw;
  const Double temp6 = ayn * sinepw;

  // Short-period preliminary quantities.
  const Double ecose = temp5 + temp6;
  const Double esine = temp3 - temp4;
  const Double elsq = axn * axn + ayn * ayn;
  temp = 1.0 - elsq;
  // The semi-latus rectum. If the corrected eccentricity has reached 1 or more, the square roots
  // of these quantities give no number, and the check at the end turns that into Bad_Data.
  const Double pl = a * temp;
  const Double r = a * (1.0 - ecose);
  Double temp1 = 1.0 / r;
  const Double rdot = The_Xke * std::sqrt(a) * esine * temp1;
  const Double rfdot = The_Xke * std::sqrt(pl) * temp1;
  Double temp2 = a * temp1;
  const Double betal = std::sqrt(temp);
  const Double temp3b = 1.0 / (1.0 + betal);
  const Double cosu = temp2 * (cosepw - axn + ayn * esine * temp3b);
  const Double sinu = temp2 * (sinepw - ayn - axn * esine * temp3b);
  const Double u = Actan(sinu, cosu);
  const Double sin2u = 2.0 * sinu * cosu;
  const Double cos2u = 2.0 * cosu * cosu - 1.0;
  // Temp, temp1 and temp2 take new meanings from here: 1 / pl, K2 / pl and K2 / pl squared. The
  // rates and cosu and sinu needed the old values, so these lines cannot move up.
  temp = 1.0 / pl;
  temp1 = K2 * temp;
  temp2 = temp1 * temp;

  // Short periodics.
  const Double rk = r * (1.0 - 1.5 * temp2 * betal * m.X3thm1) + 0.5 * temp1 * m.X1mth2 * cos2u;
  const Double uk = u - 0.25 * temp2 * m.X7thm1 * sin2u;
  const Double xnodek = xnode + 1.5 * temp2 * m.Cosio * sin2u;
  const Double xinck = m.Xincl + 1.5 * temp2 * m.Cosio * m.Sinio * cos2u;
  const Double rdotk = rdot - xn * temp1 * m.X1mth2 * sin2u;
  const Double rfdotk = rfdot + xn * temp1 * (m.X1mth2 * cos2u + 1.5 * m.X3thm1);

  // Orientation vectors.
  const Double sinuk = std::sin(uk);
  const Double cosuk = std::cos(uk);
  const Double sinik = std::sin(xinck);
  const Double cosik = std::cos(xinck);
  const Double sinnok = std::sin(xnodek);
  const Double cosnok = std::cos(xnodek);
  const Double xmx = -sinnok * cosik;
  const Double xmy = cosnok * cosik;
  // U is the unit vector from the earth's centre to the satellite, and v is the one at right
  // angles to it in the orbital plane, in the direction of motion. Position is therefore along u
  // alone, while velocity has a radial part along u and a transverse part along v.
  const Double ux = xmx * sinuk + cosnok * cosuk;
  const Double uy = xmy * sinuk + sinnok * cosuk;
  const Double uz = sinik * sinuk;
  const Double vx = xmx * cosuk - cosnok * sinuk;
  const Double vy = xmy * cosuk - sinnok * sinuk;
  const Double vz = sinik * cosuk;

  // The rates are in earth radii per minute, hence the division by 60.
  constexpr Double Km_Per_Second = Earth_Radius / 60.0;
  position = {rk * ux * Earth_Radius, rk * uy * Earth_Radius, rk * uz * Earth_Radius};
  velocity = {(rdotk * ux + rfdotk * vx) * Km_Per_Second, (rdotk * uy + rfdotk * vy) * Km_Per_Second,
              (rdotk * uz + rfdotk * vz) * Km_Per_Second};
  // Catches divisions by zero and roots of negative numbers from all the stages above, which pass
  // through as infinity or NaN. Both results are already written by then, so a caller must not use
  // them after the exception.
  for (const Double value : {position.X, position.Y, position.Z, velocity.X, velocity.Y, velocity.Z}) {
    if (!std::isfinite(value)) QV_RAISE(Bad_Data);
  }
}

}  // namespace

Two_Line Two_Line_Of(std::string_view line_1, std::string_view line_2) {
  // Only the length is checked here, as the copies below fill fixed places; the contents are
  // judged when Model_Of reads them.
  if (line_1.size() != Line_Length || line_2.size() != Line_Length) {
    throw Constraint_Error("element lines must have 69 characters");
  }
  Two_Line result{};
  std::copy(line_1.begin(), line_1.end(), result.begin());
  std::copy(line_2.begin(), line_2.end(), result.begin() + Line_Length);
  return result;
}

std::string Line_Of(const Two_Line& data, int number) {
  const std::size_t offset = number == 1 ? 0 : Line_Length;
  return std::string(data.data() + offset, Line_Length);
}

Double Xke() { return The_Xke; }

Double Qoms2t() { return Qoms2t_Value; }

Model Model_Of(const Two_Line& data) {
  Model m;
  try {
    const int year = Integer_Of(Field(data, 1, 19, 20));
    // Integer_Of accepts a sign, so a field such as "-5" gets this far.
    if (year < 0) QV_RAISE(Bad_Data);
    if (year > Last_Supported_Year) {
      Error::Raise_With("NORAD - Epoch year " + std::to_string(1900 + year) + " not supported!");
    }
    const Double day = Decimal_Of(Field(data, 1, 21, 32));
    (void)Decimal_Of(Field(data, 1, 34, 43));  // first derivative of the mean motion
    (void)Decimal_Of(Field(data, 1, 45, 50));  // second derivative: mantissa
    (void)Integer_Of(Field(data, 1, 51, 52));  // and exponent
    // The mantissa has an implied leading point and the exponent stands in the next two columns:
    // -11606 and -4 give -0.11606 * 10 ** -4, or -1.1606e-5. The three fields read before it are
    // not used, but a malformed one still refuses the lines.
    const Double bstar_mantissa = Decimal_Of(Field(data, 1, 54, 59)) * 1.0e-5;
    const int bstar_exponent = Integer_Of(Field(data, 1, 60, 61));
    m.Bstar = bstar_mantissa * Power(10.0, bstar_exponent);
    m.Xincl = Inclination_Of(data);
    m.Xnodeo = Decimal_Of(Field(data, 2, 18, 25)) * De2ra;
    m.Eo = Eccentricity_Of(data);
    m.Omegao = Decimal_Of(Field(data, 2, 35, 42)) * De2ra;
    m.Xmo = Decimal_Of(Field(data, 2, 44, 51)) * De2ra;
    m.Xno = Mean_Motion_Of(data);
    m.Epoch = January_Zero_Of(2000 + year) + day;
    // Has to precede Initialise, whose coefficients cover the near-earth model only.
    if (Is_Deep_Space(m.Eo, m.Xincl, m.Xno)) Error::Raise_With("NORAD - Data for deep space not supported !");
    Initialise(m);
  } catch (const Error::Occurred&) {
    throw;
  } catch (const Bad_Data&) {
    throw;
  } catch (const std::exception&) {
    // Parsing errors and arguments refused by Power all become Bad_Data. The difference matters to
    // Neo::Read, which takes Bad_Data as no pass and hands the Error::Occurred messages on.
    QV_RAISE(Bad_Data);
  }
  return m;
}

void Sgp(const Model& model, Time::Ut ut, Vector& the_position, Vector& the_velocity) {
  try {
    // Julian dates count days: 0.25 after the epoch is 360 minutes.
    const Double tsince = (Time::Julian_Date_Of(ut) - model.Epoch) * Minutes_Per_Day;
    Propagate(model, tsince, the_position, the_velocity);
  } catch (const Bad_Data&) {
    throw;
  } catch (const std::exception&) {
    QV_RAISE(Bad_Data);
  }
}

void Sgp(const Two_Line& data, Time::Ut ut, Vector& the_position, Vector& the_velocity) {
  // Parses and initialises anew on each call; for many times of one satellite, build the Model
  // once as Neo's pass search does.
  Sgp(Model_Of(data), ut, the_position, the_velocity);
}

bool Is_Deep_Space(Double eo, Double xincl, Double xno) {
  const Double a1 = Power(The_Xke / xno, Tothrd);
  const Double c = std::cos(xincl);
  const Double x3thm1 = 3.0 * c * c - 1.0;
  // An eccentricity of 1 or more makes this argument 0 or negative, and Power raises an exception.
  const Double betao3 = Power(1.0 - eo * eo, 1.5);
  const Double d1 = 1.5 * K2 * x3thm1 / (betao3 * a1 * a1);
  const Double a0 = a1 * (1.0 - d1 * (1.0 / 3.0 + d1 * (1.0 + 134.0 / 81.0 * d1)));
  const Double d0 = 1.5 * K2 * x3thm1 / (betao3 * a0 * a0);
  const Double xnodp = xno / (1.0 + d0);
  return Two_Pi / xnodp >= Deep_Space_Period;
}

bool Is_In_Deep_Space(const Two_Line& data) {
  // Reads just the three fields the test needs. There is no handler here, so a malformed field
  // reaches the caller as Constraint_Error and not as Bad_Data.
  const Double xno = Mean_Motion_Of(data);
  const Double xincl = Inclination_Of(data);
  const Double eo = Eccentricity_Of(data);
  return Is_Deep_Space(eo, xincl, xno);
}

namespace Math {

Double Power(Double arg, Double pwr) {
  // Written as a negated comparison so that NaN is refused as well. The model relies on this
  // refusal to stop at impossible orbits, such as a mean motion of 0 or an axis eaten up by drag.
  if (!(arg > 0.0)) {
    Trace.Write("Invalid argument in function Power!");
    QV_RAISE(Invalid_Argument);
  }
  if (arg == 1.0) return 1.0;
  const Double product = pwr * std::log(arg);
  if (product == 0.0) return 1.0;
  return std::exp(product);
}

}  // namespace Math

}  // namespace Norad
