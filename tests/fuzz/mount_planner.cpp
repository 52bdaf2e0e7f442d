// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The stepper layer's planning, searched over every drive a user may set up and every chain
// of motions the mount drive hands it. The input draws the controller from the whole range
// the parameter file accepts (Executed::Drive_Of: a clock of 1 to 20 MHz, any value; per
// axis 20,000 to 10,000,000 steps per revolution, a top speed of 0.5 to 10 degrees/s and an
// acceleration of 0.2 to 10 degrees/s**2), then a chain of moves for each axis
// (Executed::Legs_Of, no more than Executed::Chain_Steps steps an axis, so that an input runs
// in seconds on a busy machine), cut into half-second slices as the mount drive cuts them and
// planned slice by slice. Every drive of that range is taken: the start refuses none. The
// actions run on the simulated controller's model, and what the motors do must hold what the
// tests hold (Executed::Violations_Of, at the bounds doc/design.md states for the range): no
// action refused, no axis run dry, every slice as long on the controller as the layer counted
// and its steps within its half second, nothing faster than the top speed, stands and turns
// only from the creep region, the lag and the acceleration within the bounds (the
// acceleration beyond the tick of period that is the controller's own quantisation), and the
// end where the moves end.
//
// Input: the bytes the draws are taken from, four for each (a short input draws the rest as
// zeros).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "tests/mount/executed_motion.h"

namespace {

class Input_Draws : public Executed::Draws {
 public:
  Input_Draws(const std::uint8_t* data, std::size_t size) : input_(data, size) {}
  double Unit() override { return input_.ConsumeIntegral<std::uint32_t>() / 4294967295.0; }

 private:
  FuzzedDataProvider input_;
};

void Print(const Executed::Drive_Kind& kind, const Executed::Chains& chains) {
  std::fprintf(stderr, "controller: %d Hz\n", kind.Frequency);
  for (const auto d : Device::Drives) {
    const Executed::Axis_Kind& axis = kind[d];
    std::fprintf(stderr, "%s: {%d, %.17g, %.17g} legs:", d == Device::D1 ? "D1" : "D2", axis.Steps, axis.Vm, axis.Am);
    for (const Executed::Leg& leg : chains[d]) {
      std::fprintf(stderr, " {%.17g, %.17g, %.17g, %.17g, %.17g}", leg.V, leg.Ve, leg.Cruise, leg.Hold, leg.A);
    }
    std::fprintf(stderr, "\n");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input_Draws draws(data, size);
  const Executed::Drive_Kind kind = Executed::Drive_Of(draws);
  Executed::Chains chains;
  for (const auto d : Device::Drives) {
    chains[d] = Executed::Legs_Of(draws, kind[d]);
  }
  Device::Per_Drive<double> ends;
  std::vector<std::string> violations;
  try {
    Executed::Define(kind);
    const Executed::Execution run = Executed::Executed(Executed::Slices_Of(chains, kind, &ends));
    violations = Executed::Violations_Of(run, kind, Executed::Range, ends);
  } catch (const Error::Occurred&) {
    violations.push_back("the start refused the drive: " + Error::Message());
  } catch (const std::exception& error) {
    violations.push_back(std::string("the planning failed: ") + error.what());
  }
  if (!violations.empty()) {
    Print(kind, chains);
    for (const std::string& violation : violations) {
      std::fprintf(stderr, "%s\n", violation.c_str());
    }
    std::abort();
  }
  return 0;
}
