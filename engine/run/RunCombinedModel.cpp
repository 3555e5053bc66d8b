// Phase P4 of the analysis run, the combined code-and-field model at the
// current calibration parameters, and its refresh on the chain's current pair.
#include "engine/run/AnalysisRun.h"

#include "engine/results/LogBatch.h"
#include "seam/Display.h"

#include <vector>

namespace yol {
namespace {

const char kInvalidDistribution[] = "Called LogFullPosterior with invalid input distributions";

}  // namespace

// ---------------------------------------------------------------- P4
void AnalysisRun::CombinedModel() {
  if (in.nfield < 1) {
    // The combined model needs field points; predictions come from the code emulator.
    Show().LogLine("No field data: no calibration is done");
    return;
  }
  // The field points' calibration coordinates are the current theta, so that
  // the combined model and lpost belong to the theta the chain starts from.
  in.params.GenerateDataCovMat(*comb.data_cov, *comb.data_covfactor, code.codecolumns,
                               bias.fieldcolumns);
  CombinedRegression();
  comb.lpost = in.params.LogFullPosterior(*comb.data_covfactor, in.nfield, size.ntotal, size.ntheta,
                                          comb.data_resid.data(), in.inmean, in.invar,
                                          opt.inputuncertchoice, comb.data_muprecfactor);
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

double AnalysisRun::CombinedGls(const SpdFactor& vf) {
  return NorvoParameters::HalfSolvedGls(vf, scaled.ydata.data(), *comb.Hfull,
                                        comb.data_muprecfactor, in.params.data_muparams.get(),
                                        comb.data_resid.data());
}

double AnalysisRun::CombinedGls(const SpdFactor& vf, const std::vector<double>& head) {
  return NorvoParameters::HalfSolvedGls(vf, scaled.ydata.data(), *comb.Hfull,
                                        comb.data_muprecfactor, head, in.ncode,
                                        in.params.data_muparams.get(), comb.data_resid.data());
}

std::vector<double> AnalysisRun::CombinedGlsHead(const SpdFactor& vf) {
  return NorvoParameters::GlsHead(vf, scaled.ydata.data(), *comb.Hfull, in.ncode);
}

double AnalysisRun::RefreshRegression() {
  if (opt.nreg >= 2) SetCalibrationColumns();
  return CombinedRegression();
}

double AnalysisRun::CombinedRegression() {
  *comb.data_covinvh = *comb.Hfull;
  comb.data_covfactor->Solve(comb.data_covinvh->elements.get(), size.ndatareg);
  comb.data_covfactor->CrossForm(*comb.Hfull, *comb.data_muprec);
  if (!comb.data_muprecfactor.Factor(*comb.data_muprec))
    Show().LogLine("WARNING: small condition number for initial data_muprec");
  comb.data_muprecfactor.Inverse(*comb.inv_data_muprec);
  return CombinedGls(*comb.data_covfactor);
}

double AnalysisRun::ThetaLogPosterior(const SpdFactor& vf, double Q, LogBatch& batch) {
  int type = opt.inputuncertchoice;
  if (type != 0 && type != 1 && type != 3 && type != 4) {
    // The combined model's first evaluation showed the box; later ones are
    // log lines. Type 1 gives the same zero prior without the box.
    batch.Add("%s", kInvalidDistribution);
    type = 1;
  }
  return in.params.LogFullPosterior(Q, vf, in.nfield, size.ntotal, size.ntheta, in.inmean, in.invar,
                                    type, comb.data_muprecfactor);
}

}  // namespace yol
