// Phase P4 of the analysis run, the combined code-and-field model at the
// current calibration parameters, and its refresh on the chain's current pair.
#include "engine/AnalysisRun.h"

#include "engine/LogRepeats.h"
#include "engine/Progress.h"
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

#include "engine/LogBatch.h"
namespace yol {
namespace {

using O = NorvoOptions;

const char kInvalidDistribution[] = "Called LogFullPosterior with invalid input distributions";

// y = M x for a matrix of rows x cols and a vector of cols values.
void Apply(const Matrix& m, const double* x, double* y) {
  for (int i = 0; i < m.rows; ++i) {
    const double* row = m.elements.get() + static_cast<long long>(i) * m.cols;
    double s = 0;
    for (int k = 0; k < m.cols; ++k) s += row[k] * x[k];
    y[i] = s;
  }
}

}  // namespace

// ---------------------------------------------------------------- P4
void AnalysisRun::CombinedModel() {
  if (nfield < 1) {
    // The combined model needs field points; predictions come from the code emulator.
    Show().LogLine("No field data: no calibration is done");
    return;
  }
  // The joint design's field points start with 0 in the calibration columns;
  // they take the current theta first, so that the combined model and lpost
  // belong to the theta the chain starts from.
  for (int k = 0; k < ntheta; ++k) jointdesign->Update(k, params.theta[k]);
  params.GenerateDataCovMat(*data_cov, *data_covfactor, ncode, ntotal, jointdesign->distances.get(),
                            ninputs, ntheta, nreps.data());
  CombinedRegression();
  lpost = params.LogFullPosterior(*data_covfactor, nfield, ntotal, ntheta, data_resid.data(),
                                  fieldoutputs.GetSumnreps(), inmean, invar, inputuncertchoice,
                                  data_muprecfactor);
}

void AnalysisRun::SetCalibrationColumns() {
  double* hf = Hfull->elements.get();
  double* hft = Hfullt->elements.get();
  for (int k = 0; k < nreg; ++k) {
    const int reg = O::GetReginds(k);
    if (reg < 1 || reg > ntheta) continue;
    const double v = params.rho * params.theta[reg - 1];
    for (int j = 0; j < nfield; ++j) {
      hf[static_cast<size_t>(ncode + j) * ndatareg + k] = v;
      hft[static_cast<size_t>(k) * ntotal + ncode + j] = v;
    }
  }
}

void AnalysisRun::CombinedGls(const SpdFactor& vf) {
  std::vector<double> vy(ydata);
  vf.Solve(vy.data());
  Apply(*Hfullt, vy.data(), params.data_muparams.get());
  data_muprecfactor.Solve(params.data_muparams.get());
  const double* hf = Hfull->elements.get();
  for (int i = 0; i < ntotal; ++i) {
    double s = 0;
    for (int k = 0; k < ndatareg; ++k)
      s += params.data_muparams[k] * hf[static_cast<size_t>(i) * ndatareg + k];
    data_resid[i] = ydata[i] - s;
  }
}

void AnalysisRun::RefreshRegression() {
  if (nreg >= 2) SetCalibrationColumns();
  CombinedRegression();
}

void AnalysisRun::CombinedRegression() {
  *data_covinvh = *Hfull;
  data_covfactor->Solve(data_covinvh->elements.get(), ndatareg);
  data_covfactor->CrossForm(*Hfull, *data_muprec);
  if (!data_muprecfactor.Factor(*data_muprec))
    Show().LogLine("WARNING: small condition number for initial data_muprec");
  data_muprecfactor.Inverse(*inv_data_muprec);
  CombinedGls(*data_covfactor);
}

double AnalysisRun::ThetaLogPosterior(const SpdFactor& vf, LogBatch& batch) {
  int type = inputuncertchoice;
  if (type != 0 && type != 1 && type != 3 && type != 4) {
    // The combined model's first evaluation showed the box; later ones are
    // log lines. Type 1 gives the same zero prior without the box.
    batch.Add("%s", kInvalidDistribution);
    type = 1;
  }
  return params.LogFullPosterior(vf, nfield, ntotal, ntheta, data_resid.data(),
                                 fieldoutputs.GetSumnreps(), inmean, invar, type,
                                 data_muprecfactor);
}

}  // namespace yol
