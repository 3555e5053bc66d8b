/*
 * Fills each prior vector with ninputs entries of shape 1.0 and rate 0.01, the same pair as the
 * bias precision.
 */
#include "engine/fit/HyperParams.h"

namespace yol {

HyperParams::HyperParams(int ninputs)
    : rough_shape(ninputs, 1.0), rough_rate(ninputs, 0.01), bias_rough_shape(ninputs, 1.0),
      bias_rough_rate(ninputs, 0.01), bias_precision_shape(1.0), bias_precision_rate(0.01) {}

}  // namespace yol
