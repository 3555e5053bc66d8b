// A small project that runs in a moment, for the tests of the main window.
#pragma once

#include "project/NorvoOptions.h"

#include <cmath>
#include <fstream>
#include <string>

namespace yol::test {

// Writes inputs.txt and outputs.txt to the current directory, 12 runs of a
// smooth code over two inputs, and sets the options record to a project on
// them without field data: uniform inputs on [0, 1], main effects and the
// uncertainty analysis on a grid of 5, no cross-validation, no joint
// effects. The caller changes what its test needs and saves it.
inline void SetSmallProject() {
  using O = NorvoOptions;
  std::ofstream in("inputs.txt"), out("outputs.txt");
  for (int i = 0; i < 12; ++i) {
    const double a = (i + 0.5) / 12.0, b = std::fmod(0.37 + 0.61 * i, 1.0);
    in << std::to_string(a) << " " << std::to_string(b) << "\n";
    out << std::to_string(a + 0.5 * std::sin(3.0 * b)) << "\n";
  }
  O::Reset();
  O::ninputs = 2;
  O::nfieldinputs = 2;
  O::InputDataFile = "inputs.txt";
  O::OutputDataFile = "outputs.txt";
  O::inputuncertchoice = O::kAllUniform;
  O::Umin[0] = O::Umin[1] = 0.0;
  O::Umax[0] = O::Umax[1] = 1.0;
  O::maineff = O::ua = true;
  O::jointeff = false;
  O::cvchoice = O::kNoCrossValidation;
  O::gridsize = 5;
}

}  // namespace yol::test
