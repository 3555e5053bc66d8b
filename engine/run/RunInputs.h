// What one analysis is given and what it hands back besides its files: the
// objects of a RunData (engine/run/RunData.h), as references to them.
#pragma once

#include "data/CodeInputData.h"
#include "data/CodeOutputData.h"
#include "data/FieldInputData.h"
#include "data/FieldOutputData.h"
#include "data/PredInputData.h"
#include "engine/fit/HyperParams.h"
#include "engine/chain/MhInfo.h"
#include "engine/results/ModelReport.h"
#include "engine/fit/NorvoParameters.h"

namespace yol {

struct RunInputs {
  MhInfo& mhinfo;                 // marked tuned at the start; the chain's tuning record
  NorvoParameters& params;        // receives the fit, theta and the regression coefficients
  HyperParams& hyper;             // the priors of the fit
  CodeInputData& codeinputs;      // the code design on [0, 1]
  CodeOutputData& codeoutputs;    // the code outputs in their own units
  FieldInputData& fieldinputs;    // the distinct field points; empty without field data
  FieldOutputData& fieldoutputs;  // their replicate means in the output's units (P1 scales a copy)
  PredInputData& predinputs;      // the prediction points, standardised
  int ncode;                      // code runs
  int nfield;                     // distinct field points; 0 without field data
  int gaugerange;                 // the gauge's range at the start
  double* inmean;  // [ninputs]: the inputs' means on [0, 1]; midpoints for uniform inputs
  double* invar;   // [ninputs]: their variances; (max - min)^2 / 12 for uniform inputs
  double* inmin;   // [ninputs]: uniform lower bounds on [0, 1]; theta's box
  double* inmax;   // [ninputs]: uniform upper bounds
};

struct RunOutputs {
  double* mainpercent;   // [ninputs]: main-effect shares; element 0 stays -1 without any
  double* totalpercent;  // [ninputs]: total-effect shares
  double* jointpercent;  // [pairs of the joint list]: joint-effect shares
  ModelReport* report;   // the results record
};

}  // namespace yol
