// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Precession (IAU 1976 angles) and a five-term nutation. Epochs are Julian centuries of
// 36525 days since J2000.0. A matrix A maps a column vector v of the old epoch to A * v
// of the new one.
#pragma once

#include "astronomy/astro.h"

namespace Astro::Pnulib {

// Equatorial precession matrix from epoch T1 to T2.
Real33 Pmatequ(Real t1, Real t2);
// Ecliptic precession matrix from epoch T1 to T2.
Real33 Pmatecl(Real t1, Real t2);

// Nutation at T applied to a mean equatorial vector of date, to first order (the result
// is not renormalised).
Vector Nutequ(Real t, const Vector& mean);

// Precession from T0 to T followed by the nutation of T.
Real33 Pn_Matrix(Real t0, Real t);

// A * V.
Vector Precart(const Real33& a, const Vector& v);

}  // namespace Astro::Pnulib
