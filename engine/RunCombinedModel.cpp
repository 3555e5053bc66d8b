// Phase P4 of the analysis run, the combined code-and-field model at the
// current calibration parameters, and its refresh on the chain's current pair.
#include "engine/AnalysisRun.h"

#include "engine/LogBatch.h"
#include "seam/Display.h"

#include <vector>

namespace yol {
namespace {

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
  if (in.nfield < 1) {
    // The combined model needs field points; predictions come from the code emulator.
    Show().LogLine("No field data: no calibration is done");
    return;
  }
  // The joint design's field points start with 0 in the calibration columns;
  // they take the current theta first, so that the combined model and lpost
  // belong to the theta the chain starts from.
  for (int k = 0; k < size.ntheta; ++k) comb.jointdesign->Update(k, in.params.theta[k]);
  in.params.GenerateDataCovMat(*comb.data_cov, *comb.data_covfactor, in.ncode, size.ntotal,
                               comb.jointdesign->distances.get(), opt.ninputs, size.ntheta,
                               comb.nreps.data());
  CombinedRegression();
  comb.lpost =
      in.params.LogFullPosterior(*comb.data_covfactor, in.nfield, size.ntotal, size.ntheta,
                                 comb.data_resid.data(), in.fieldoutputs.GetSumnreps(), in.inmean,
                                 in.invar, opt.inputuncertchoice, comb.data_muprecfactor);
}

void AnalysisRun::SetCalibrationColumns() {
  double* hf = comb.Hfull->elements.get();
  double* hft = comb.Hfullt->elements.get();
  for (int k = 0; k < opt.nreg; ++k) {
    const int reg = opt.reginds[k];
    if (reg < 1 || reg > size.ntheta) continue;
    const double v = in.params.rho * in.params.theta[reg - 1];
    for (int j = 0; j < in.nfield; ++j) {
      hf[static_cast<size_t>(in.ncode + j) * size.ndatareg + k] = v;
      hft[static_cast<size_t>(k) * size.ntotal + in.ncode + j] = v;
    }
  }
}

void AnalysisRun::CombinedGls(const SpdFactor& vf) {
  std::vector<double> vy(scaled.ydata);
  vf.Solve(vy.data());
  Apply(*comb.Hfullt, vy.data(), in.params.data_muparams.get());
  comb.data_muprecfactor.Solve(in.params.data_muparams.get());
  const double* hf = comb.Hfull->elements.get();
  for (int i = 0; i < size.ntotal; ++i) {
    double s = 0;
    for (int k = 0; k < size.ndatareg; ++k)
      s += in.params.data_muparams[k] * hf[static_cast<size_t>(i) * size.ndatareg + k];
    comb.data_resid[i] = scaled.ydata[i] - s;
  }
}

void AnalysisRun::RefreshRegression() {
  if (opt.nreg >= 2) SetCalibrationColumns();
  CombinedRegression();
}

void AnalysisRun::CombinedRegression() {
  *comb.data_covinvh = *comb.Hfull;
  comb.data_covfactor->Solve(comb.data_covinvh->elements.get(), size.ndatareg);
  comb.data_covfactor->CrossForm(*comb.Hfull, *comb.data_muprec);
  if (!comb.data_muprecfactor.Factor(*comb.data_muprec))
    Show().LogLine("WARNING: small condition number for initial data_muprec");
  comb.data_muprecfactor.Inverse(*comb.inv_data_muprec);
  CombinedGls(*comb.data_covfactor);
}

double AnalysisRun::ThetaLogPosterior(const SpdFactor& vf, LogBatch& batch) {
  int type = opt.inputuncertchoice;
  if (type != 0 && type != 1 && type != 3 && type != 4) {
    // The combined model's first evaluation showed the box; later ones are
    // log lines. Type 1 gives the same zero prior without the box.
    batch.Add("%s", kInvalidDistribution);
    type = 1;
  }
  return in.params.LogFullPosterior(vf, in.nfield, size.ntotal, size.ntheta, comb.data_resid.data(),
                                    in.fieldoutputs.GetSumnreps(), in.inmean, in.invar, type,
                                    comb.data_muprecfactor);
}

}  // namespace yol
