// Phases P9 to P12 of the analysis run: the Metropolis-Hastings chain over
// the calibration parameters on the combined code-and-field model, with its
// realisations of code and discrepancy at the prediction points, the sample
// file and the wrap-up.
#include "engine/AnalysisRun.h"
#include "engine/ResultFile.h"
#include "engine/RunStop.h"

#include "engine/LogBatch.h"
#include "engine/McmcSampler.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <utility>
#include <vector>

namespace yol {
namespace {

using O = NorvoOptions;

const char kInvalidDistribution[] = "Called LogFullPosterior with invalid input distributions";

}  // namespace

// The combined model as the chain sees it. The current pair is
// (data_cov, data_covfactor), the candidate pair (cand_cov, cand_covfactor);
// an acceptance swaps the two.
class CombinedModelTarget : public ChainTarget {
 public:
  explicit CombinedModelTarget(AnalysisRun& run) : r(run) {}

  double Evaluate(int) override {
    r.params.UpdateDataCovMat12(*r.cand_cov, *r.cand_covfactor, r.codecolumns, r.fieldcolumns);
    if (r.nreg >= 2) r.SetCalibrationColumns();
    // The regression precision factor of the last refresh serves every candidate.
    const double Q = r.CombinedGls(*r.cand_covfactor);
    return r.ThetaLogPosterior(*r.cand_covfactor, Q, batch);
  }
  void Accept(int) override {
    std::swap(r.data_cov, r.cand_cov);
    std::swap(r.data_covfactor, r.cand_covfactor);
  }
  // The candidate block is built from theta alone, which the sampler puts back.
  void Reject(int) override {}
  double Restart() override {
    r.params.UpdateDataCovMat12(*r.data_cov, *r.data_covfactor, r.codecolumns, r.fieldcolumns);
    batch.Flush();
    const double Q = r.RefreshRegression();
    const double lpost = r.ThetaLogPosterior(*r.data_covfactor, Q, batch);
    *r.cand_cov = *r.data_cov;
    *r.cand_covfactor = *r.data_covfactor;
    return lpost;
  }
  void Realise(int index) override {
    batch.Flush();
    r.RealisationPoint(index);
  }
  void Flush() override { batch.Flush(); }

 private:
  AnalysisRun& r;
  LogBatch batch;
};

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

double AnalysisRun::CombinedGls(const SpdFactor& vf) {
  return NorvoParameters::HalfSolvedGls(vf, ydata.data(), *Hfull, data_muprecfactor,
                                        params.data_muparams.get(), data_resid.data());
}

double AnalysisRun::RefreshRegression() {
  if (nreg >= 2) SetCalibrationColumns();
  *data_covinvh = *Hfull;
  data_covfactor->Solve(data_covinvh->elements.get(), ndatareg);
  data_covfactor->CrossForm(*Hfull, *data_muprec);
  if (!data_muprecfactor.Factor(*data_muprec))
    Show().LogLine("WARNING: small condition number for initial data_muprec");
  data_muprecfactor.Inverse(*inv_data_muprec);
  return CombinedGls(*data_covfactor);
}

double AnalysisRun::ThetaLogPosterior(const SpdFactor& vf, double Q, LogBatch& batch) {
  int type = inputuncertchoice;
  if (type != 0 && type != 1 && type != 3 && type != 4) {
    // The combined model's first evaluation showed the box; later ones are
    // log lines. Type 1 gives the same zero prior without the box.
    batch.Add("%s", kInvalidDistribution);
    type = 1;
  }
  return params.LogFullPosterior(Q, vf, nfield, ntotal, ntheta, fieldoutputs.GetSumnreps(), inmean,
                                 invar, type, data_muprecfactor);
}

void AnalysisRun::RealisationPoint(int index) {
  RefreshRegression();
  data_g = data_resid;
  data_covfactor->Solve(data_g.data());
  if (!chainpred) return;
  data_covfactor->Inverse(*data_covinv);
  predstore->Updatepred_data_distances(params.theta.get(), ntheta, ninputs, ncode, ntotal,
                                       codeinputs);
  double* hp = Hp->elements.get();
  for (int k = 0; k < nreg; ++k) {
    const int reg = O::GetReginds(k);
    if (reg < 1 || reg > ntheta) continue;
    for (int i = 0; i < npred; ++i) hp[static_cast<size_t>(i) * nreg + k] = params.theta[reg - 1];
  }
  predstore->CalculateMeanCovCodeBias(
      params, data_g.data(), data_covinv.get(), *Hp, *Hpb, tcode.data(), tbias.data(), ncode,
      nfield, ninputs, ntheta, ndatareg, nreg, nfieldreg, codeinputs.points.get(),
      fieldinputs.points.get(), predinputs.points.get(), *data_covinvh, *inv_data_muprec, true);
  predstore->GenerateRealisation(true, dof, outmean[outputchoice], outsd[outputchoice]);
  predstore->Write(O::PredictionsFile, BiasPredictionsFile, index);
}

// ---------------------------------------------------------------- P9 to P11
void AnalysisRun::Calibrate() {
  // Without field data there is nothing to calibrate against.
  if (nfield < 1) return;

  // Code-plus-bias realisations need one coordinate per field input at each
  // prediction point; points that carry the known inputs' values instead
  // give none.
  chainpred = dopred && realise;
  if (chainpred && predinputs.Getdiminput() != nfieldinputs) {
    Show().LogLine(
        "predictions at the prediction points are not drawn by the chain: they "
        "give the known inputs' values, not the field inputs'");
    chainpred = false;
  }
  if (dopred && predinputs.Getdiminput() == nfieldinputs)
    predstore->Setpred_data_distances(params.theta.get(), predinputs.points.get(), codeinputs,
                                      fieldinputs);
  bool nomemory = false;
  cand_cov = std::make_unique<Matrix>(ntotal, ntotal, nomemory);
  if (nomemory) {
    failed = true;
    return;
  }
  *cand_cov = *data_cov;
  cand_covfactor = std::make_unique<SpdFactor>(*data_covfactor);
  data_g.assign(ntotal, 0.0);
  if (chainpred) {
    tcode.assign(static_cast<size_t>(npred) * ntotal, 0.0);
    tbias.assign(static_cast<size_t>(npred) * ntotal, 0.0);
  }

  std::vector<double> thetamin(ntheta), thetarange(ntheta);
  for (int k = 0; k < ntheta; ++k) {
    thetamin[k] = codeinputs.min[k];
    thetarange[k] = codeinputs.max[k] - codeinputs.min[k];
  }
  // The entered ranges bound theta only when the inputs are uniform; normal
  // inputs have no ranges, so their box is the design's [0, 1].
  std::vector<double> lo(ntheta, 0.0), hi(ntheta, 1.0);
  if (inputuncertchoice == 1 || inputuncertchoice == 4)
    for (int k = 0; k < ntheta; ++k) {
      lo[k] = inmin[k];
      hi[k] = inmax[k];
    }

  ChainSettings cs;
  cs.iter = iter;
  cs.burn = burn;
  cs.thin = thin;
  cs.nstore = nstore;
  cs.nsamp = nsamp;
  cs.ntheta = ntheta;
  cs.lo = lo.data();
  cs.hi = hi.data();
  cs.realise = !failed && (domain || dojoint || dopred);
  cs.mhfile = O::MHFile;
  cs.onIteration = [this](int j, int n, bool tuning) { ShowChainProgress(j, n, tuning); };

  CombinedModelTarget target(*this);
  ChainResult result;
  SampleTheta(cs, mhinfo, params.theta.get(), lpost, target, result);
  target.Flush();
  if (result.failed) failed = true;

  // Nothing more is written after a stop, nor after failed tuning: the
  // chain then stored no sample and drew no realisation.
  if (RunStopped() || result.failed) return;
  // P10: the realisation files are complete; they take their place now.
  if (!CommitResultSeries()) return;
  // Only when some realisation point wrote the files.
  if (chainpred && result.realisations > 0)
    Show().LogLine("Written bias realisations to " + BiasPredictionsFile);

  // P11: the stored rows in input units.
  std::vector<double> rows;
  int nrows = 0;
  for (size_t s = 0; s < result.stored.size(); ++s) {
    if (!result.stored[s]) continue;
    for (int k = 0; k < ntheta; ++k)
      rows.push_back(result.samples[s * ntheta + k] * thetarange[k] + thetamin[k]);
    ++nrows;
  }
  const double none = 0;
  if (NorvoParameters::dwritevec("theta_out.dat", rows.empty() ? &none : rows.data(), nrows, ntheta,
                                 false))
    Show().LogLine("written simulated theta points to file theta_out.dat");
}

// ---------------------------------------------------------------- P12
void AnalysisRun::WrapUp() {
  Show().StatusText(1, "");
  Show().SafeYield();
  if (!mhinfo.IsTuned()) Show().LogLine("WARNING: tuning process failed: try turning MCMC off");
}

}  // namespace yol
