// Phases P0 and P1 of the analysis run: set-up of the settings, counts,
// flags and working set, and the standardisation of the outputs.
#include "engine/AnalysisRun.h"

#include "engine/LogRepeats.h"
#include "engine/Progress.h"
#include "engine/RunData.h"
#include "engine/ResultFile.h"
#include "engine/RunStop.h"
#include "numerics/format.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>

namespace yol {
namespace {

using O = NorvoOptions;

std::unique_ptr<Matrix> NewMatrix(int rows, int cols, bool& failed) {
  return std::make_unique<Matrix>(rows, cols, failed);
}

// A work array of the run: null after its log line when it cannot be had.
template <typename T>
std::unique_ptr<T[]> NewArray(long long n, const char* name, bool& failed) {
  // At least one element is requested, so a zero or negative count still gives a non-null array.
  // With nothrow, a failed allocation yields null instead of throwing.
  std::unique_ptr<T[]> p(new (std::nothrow) T[n > 0 ? n : 1]);
  if (!p) {
    Show().LogLine(wxString("Cannot allocate storage for ") + name);
    failed = true;
  }
  return p;
}

}  // namespace

// ---------------------------------------------------------------- P0
void AnalysisRun::Setup() {
  // The run keeps its own copies of the option settings for this run.
  ninputs = O::ninputs;
  nfieldinputs = O::nfieldinputs;
  nreg = O::nreg;
  nfieldreg = O::nfieldreg;
  iter = O::iter;
  burn = O::burn;
  thin = O::thin;
  nsamp = O::nsamp;
  gridsize = O::gridsize;
  addnugget = O::addnugget;
  sumeffects = O::sumeffects;
  maineff = O::maineff;
  jointeff = O::jointeff;
  ua = O::ua;
  inputuncertchoice = O::inputuncertchoice;
  predchoice = O::predchoice;
  cvchoice = O::cvchoice;
  outputchoice = O::outputchoice;
  PredInputFile = O::PredInputFile;
  PredictionsFile = O::PredictionsFile;
  BiasPredictionsFile = O::BiasPredictionsFile;
  // Cleared here and only ever set below: any allocation that fails leaves it true for the rest of
  // the run.
  failed = false;

  // The joint code-and-field design exists only when there is field data.
  if (nfield >= 1) jointdesign = std::make_unique<InputData>(codeinputs, fieldinputs);
  if (codeinputs.points)
    codecolumns = ColumnDesign(codeinputs.points.get(), codeinputs.N, codeinputs.dim);
  if (fieldinputs.points && nfield >= 1)
    fieldcolumns = ColumnDesign(fieldinputs.points.get(), nfield, fieldinputs.GetDim());
  nreps.assign(nfield, 0);
  for (int j = 0; j < nfield; ++j) nreps[j] = fieldoutputs.GetNreps(j);

  // The calibration parameters are the inputs that are not field inputs. With ncode 20, nfield 5,
  // nreg 3 and nfieldreg 2, ntotal is 25 and dof is 20.
  ntheta = ninputs - nfieldinputs;
  ntotal = ncode + nfield;
  ndatareg = nreg + nfieldreg;
  dof = static_cast<double>(ntotal - nreg - nfieldreg);
  // For example, iter 10000, burn 2000 and thin 10 store 800 rows; a thin below 1 stores none.
  nstore = thin >= 1 ? (iter - burn) / thin : 0;
  npred = predinputs.Getnumpoints();
  noutputs = codeoutputs.GetDim();
  realise = ntheta >= 1 || predchoice == 0;
  dopred = npred >= 1 && !PredInputFile.empty();
  domain = maineff || jointeff;
  dojoint = jointeff;
  doany = ua || maineff || jointeff;
  // Outside realisation mode one store slot is reused per point. Cross-validation needs that slot
  // even when there are no prediction points.
  npredstore = realise ? npred : 1;
  if (cvchoice >= 1 && npredstore == 0) npredstore = 1;

  if (jointeff) {
    jointsel = JointEffectInputs();
    njointsel = static_cast<int>(jointsel.size());
  }

  mhinfo.SetTuned(true);

  // Squared in long long so that a large gridsize does not overflow int: gridsize 50 gives 2500,
  // and the joint grid2tmp holds 2500 squared, 6,250,000 values.
  const long long g2 = static_cast<long long>(gridsize) * gridsize;
  ppivot = NewArray<int>(g2, "ppivot", failed);
  pmean = NewArray<double>(g2, "pmean", failed);
  mcov = NewMatrix(gridsize, gridsize, failed);
  // The g^2 x g^2 covariance of a joint effect is needed only with joint
  // effects; main effects factorise a g x g covariance in the same work array.
  const long long gj = jointeff ? g2 : 0;
  // A 0 x 0 matrix when there are no joint effects.
  jcov = NewMatrix(static_cast<int>(gj), static_cast<int>(gj), failed);
  ngridtmp = NewArray<double>(static_cast<long long>(ncode) * g2, "ngridtmp", failed);
  grid2tmp = NewArray<double>(jointeff ? g2 * g2 : g2, "grid2tmp", failed);

  // Choices 1 and 4 take the uniform's mean and variance: the range [2, 8] gives mean 5 and
  // variance 36 / 12 = 3.
  if (inputuncertchoice == 1 || inputuncertchoice == 4) {
    for (int k = 0; k < ninputs; ++k) {
      inmean[k] = 0.5 * (inmin[k] + inmax[k]);
      invar[k] = (inmax[k] - inmin[k]) * (inmax[k] - inmin[k]) / 12.0;
    }
  }

  // A grid that cannot be had ends this run, not the program.
  if (failed) {
    Show().MessageBox(wxString::Format(
        "out of memory: cannot allocate sensitivity analysis memory for an effects grid of "
        "size %d",
        gridsize));
    // failed stays true, so StandardiseOutputs and later phases that check it return early.
    return;
  }
  // Allocations from here on still set failed, but Setup goes on to its end regardless.
  sa = std::make_unique<Sa>(nreg, codeinputs, failed);
  Show().GaugeRange(gaugerange);
  H = NewMatrix(ncode, nreg, failed);
  Ht = NewMatrix(nreg, ncode, failed);
  Hb = NewMatrix(nfield, nfieldreg, failed);
  Hbt = NewMatrix(nfieldreg, nfield, failed);
  Hfull = NewMatrix(ntotal, ndatareg, failed);
  Hfullt = NewMatrix(ndatareg, ntotal, failed);
  Hp = NewMatrix(npredstore, nreg, failed);
  Hpb = NewMatrix(npred, nfieldreg, failed);
  c0 = NewMatrix(ncode, ncode, failed);
  ainv = NewMatrix(ncode, ncode, failed);
  ainvh = NewMatrix(ncode, nreg, failed);
  muprec = NewMatrix(nreg, nreg, failed);
  inv_hainvh = NewMatrix(nreg, nreg, failed);
  bias_c0 = NewMatrix(nfield, nfield, failed);
  bias_c0inv = NewMatrix(nfield, nfield, failed);
  bias_hvh = NewMatrix(nfieldreg, nfieldreg, failed);
  bias_hvhinv = NewMatrix(nfieldreg, nfieldreg, failed);
  // The joint covariance and its products serve only the combined model.
  const int njoint = nfield >= 1 ? ntotal : 0;
  data_cov = NewMatrix(njoint, njoint, failed);
  data_covinv = NewMatrix(njoint, njoint, failed);
  data_covfactor = std::make_unique<SpdFactor>();
  data_covinvh = NewMatrix(njoint, ndatareg, failed);
  data_muprec = NewMatrix(ndatareg, ndatareg, failed);
  inv_data_muprec = NewMatrix(ndatareg, ndatareg, failed);
  g.assign(ncode, 0.0);
  data_resid.assign(ntotal, 0.0);
  // Sized for the larger of the code and field counts.
  workr.assign(ncode > nfield ? ncode : nfield, 0.0);
  works.assign(ndatareg, 0.0);

  // A fixed seed, so that repeated runs draw the same numbers.
  random.setseed(100);

  predstore = std::make_unique<PredRealisation>(npredstore, failed);

  ymod.resize(noutputs);
  diff.resize(noutputs);
  for (int m = 0; m < noutputs; ++m) {
    ymod[m].reset(new (std::nothrow) double[ncode]);
    if (!ymod[m]) {
      Show().MessageBox("Cannot allocate memory for ymod output data");
      failed = true;
    }
    diff[m].reset(new (std::nothrow) double[ncode]);
    if (!diff[m]) {
      Show().MessageBox("Cannot allocate memory for diff output data");
      failed = true;
    }
    // The code outputs are copied only while no allocation has failed.
    if (!failed)
      for (int i = 0; i < ncode; ++i) ymod[m][i] = codeoutputs.GetPoint(i, m);
  }

  nknown = O::_nknown;
  knownlist.assign(nknown, 0);
  for (int i = 0; i < nknown; ++i) knownlist[i] = O::GetKnowninputs(i);
  // Main effects need at least one unknown input, and joint effects need at least two.
  if (domain && nknown > ninputs - 1) {
    Show().LogLine("main effects will not be produced, since too many inputs are known");
    domain = false;
  }
  if (dojoint) {
    if (nknown > ninputs - 2) {
      Show().LogLine("joint effects will not be produced, since too many inputs are known");
      dojoint = false;
    } else {
      bool selectedknown = false;
      // If any selected joint input is known, joint effects are turned off.
      for (int a : jointsel)
        for (int k : knownlist)
          if (a == k) selectedknown = true;
      if (selectedknown) {
        Show().LogLine("joint effects will not be produced, since selected inputs are known");
        dojoint = false;
      }
    }
  }
  // The first two selected joint inputs, or otherwise inputs 0 and 1.
  if (dojoint && njointsel >= 2) {
    firstpair[0] = jointsel[0];
    firstpair[1] = jointsel[1];
  } else {
    firstpair[0] = 0;
    firstpair[1] = 1;
  }
  firstunknown = 0;
  // The smallest input index not in knownlist: known {0, 1, 3} gives 2, and all inputs known gives
  // ninputs.
  for (bool known = true; known && firstunknown < ninputs;) {
    known = false;
    for (int k : knownlist)
      if (k == firstunknown) known = true;
    if (known) ++firstunknown;
  }
}

// ---------------------------------------------------------------- P1
void AnalysisRun::StandardiseOutputs() {
  // Skipped after a failed Setup.
  if (failed) return;
  outmean.assign(noutputs, 0.0);
  outsd.assign(noutputs, 0.0);
  for (int m = 0; m < noutputs; ++m) {
    double mean = 0, var = 0;
    stats.meanvar(ymod[m].get(), ncode, &mean, &var);
    outmean[m] = mean;
    outsd[m] = std::sqrt(var);
  }
  for (int m = 0; m < noutputs; ++m) {
    // A constant output would divide by zero, so its sd becomes 1 and the output is only centred.
    if (outsd[m] == 0.0) outsd[m] = 1.0;
    for (int i = 0; i < ncode; ++i) ymod[m][i] = (ymod[m][i] - outmean[m]) / outsd[m];
  }
  if (nfield >= 1) {
    // The field outputs are scaled with the chosen code output's mean and sd, so both sets of data
    // share one scale.
    fieldoutputs.Scale(0, outmean[outputchoice], outsd[outputchoice]);
    // The error precision is fitted on the standardised scale, so the
    // replicates' sum of squares that goes with it must be on that scale too.
    params.ssquared = fieldoutputs.GetSsquared();
  }
  if (noutputs == 1)
    Show().LogLine("Working with standardised output (mean 0, variance 1 for code outputs)");
  else
    Show().LogLine(wxString::Format("Working with standardised output %d", outputchoice + 1) +
                   " (mean 0, variance 1 for code outputs)");
  fieldmod.assign(nfield, 0.0);
  for (int j = 0; j < nfield; ++j) fieldmod[j] = fieldoutputs.GetPoint(j, 0);
  // The code values fill the first ncode entries, and field value j follows at ncode + j.
  ydata.assign(ntotal, 0.0);
  for (int i = 0; i < ncode; ++i) ydata[i] = Y(i);
  for (int j = 0; j < nfield; ++j) ydata[ncode + j] = fieldmod[j];
  // For example, nreg 3 needs at least 6 code points.
  if (ncode < nreg + 3) {
    Show().MessageBox(
        "Error! number of model data points must be greater than 2 + the number of regression "
        "parameters");
    failed = true;
  }
}

}  // namespace yol
