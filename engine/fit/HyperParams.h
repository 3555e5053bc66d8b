// Gamma(shape, rate) prior hyperparameters of the emulator fit: one pair per
// roughness, one pair per bias roughness, and one pair for the bias precision.
#pragma once

#include <vector>

namespace yol {

class HyperParams {
 public:
  // Every roughness and bias roughness gets Gamma(1.0, 0.01), as does the
  // bias precision.
  explicit HyperParams(int ninputs);

  std::vector<double> rough_shape;       // a_k of roughness r_k
  std::vector<double> rough_rate;        // b_k of roughness r_k
  std::vector<double> bias_rough_shape;  // a_j of bias roughness beta_j
  std::vector<double> bias_rough_rate;   // b_j of bias roughness beta_j
  double bias_precision_shape;           // a_b of tau_b
  double bias_precision_rate;            // b_b of tau_b
};

}  // namespace yol
