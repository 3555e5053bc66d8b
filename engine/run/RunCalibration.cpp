// Phases P9 to P12 of the analysis run: the Metropolis-Hastings chain over
// the calibration parameters on the combined code-and-field model, with its
// realisations of code and discrepancy at the prediction points, the sample
// file and the wrap-up.
#include "engine/run/AnalysisRun.h"
#include "engine/results/ResultFile.h"
#include "engine/services/RunStop.h"

#include "engine/results/LogBatch.h"
#include "engine/chain/McmcSampler.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"
#include "seam/Limits.h"

#include <utility>
#include <vector>

namespace yol {
// The combined model as the chain sees it. The current pair is
// (data_cov, data_covfactor), the candidate pair (cand_cov, cand_covfactor);
// an acceptance swaps the two.
//   A candidate changes only the field rows of the joint covariance, of its
// factor and of the regression basis: the code rows' half-solve of the
// regression (head) is kept from the current factor, and each candidate
// solves only its field rows, as long as the factor it updates keeps the
// code block's factor that head was solved with (every candidate does,
// unless its update had to factorise every row anew).
class CombinedModelTarget : public ChainTarget {
 public:
  explicit CombinedModelTarget(AnalysisRun& run) : r(run) { KeepHead(); }

  double Evaluate(int) override {
    SpdFactor& vf = *r.comb.cand_covfactor;
    r.in.params.UpdateDataCovMat12(*r.comb.cand_cov, vf, r.code.codecolumns, r.bias.fieldcolumns);
    if (r.opt.nreg >= 2) r.SetCalibrationColumns();
    candhead = candhead && vf.KeptLead() == r.in.ncode;
    // The regression precision factor of the last refresh serves every candidate.
    const double Q = candhead ? r.CombinedGls(vf, head) : r.CombinedGls(vf);
    return r.ThetaLogPosterior(vf, Q, batch);
  }
  void Accept(int) override {
    std::swap(r.comb.data_cov, r.comb.cand_cov);
    std::swap(r.comb.data_covfactor, r.comb.cand_covfactor);
    std::swap(datahead, candhead);
  }
  // The candidate block is built from theta alone, which the sampler puts back.
  void Reject(int) override {}
  double Restart() override {
    r.in.params.UpdateDataCovMat12(*r.comb.data_cov, *r.comb.data_covfactor, r.code.codecolumns,
                                   r.bias.fieldcolumns);
    batch.Flush();
    const double Q = r.RefreshRegression();
    const double lpost = r.ThetaLogPosterior(*r.comb.data_covfactor, Q, batch);
    *r.comb.cand_cov = *r.comb.data_cov;
    *r.comb.cand_covfactor = *r.comb.data_covfactor;
    KeepHead();
    return lpost;
  }
  // After the chain: the regression fit refreshed at the final theta and
  // its log posterior, as the combined model computes them. Proposals take
  // the regression precision of the last refresh, so the last accepted
  // value differs from the final theta's own by that.
  double Final() {
    batch.Flush();
    const double Q = r.RefreshRegression();
    return r.ThetaLogPosterior(*r.comb.data_covfactor, Q, batch);
  }
  void Realise(int index) override {
    batch.Flush();
    r.RealisationPoint(index);
  }
  void Flush() override { batch.Flush(); }

 private:
  // head from the current factor, which the candidate's equals.
  void KeepHead() {
    const SpdFactor& vf = *r.comb.data_covfactor;
    datahead = candhead = vf.Ok() && !vf.Pseudo() && vf.Order() > r.in.ncode;
    if (datahead) head = r.CombinedGlsHead(vf);
  }

  AnalysisRun& r;
  LogBatch batch;
  std::vector<double> head;  // the code rows of Z'[y Hfull] on the code block's factor
  // The current and the candidate factor keep the code block's factor of head.
  bool datahead = false, candhead = false;
};

void AnalysisRun::RealisationPoint(int index) {
  RefreshRegression();
  comb.data_g = comb.data_resid;
  comb.data_covfactor->Solve(comb.data_g.data());
  if (!flag.chainpred) return;
  comb.data_covfactor->Inverse(*comb.data_covinv);
  pred.predstore->Updatepred_data_distances(in.params.theta.get(), size.ntheta, opt.ninputs,
                                            in.ncode, size.ntotal, in.codeinputs);
  double* hp = pred.Hp->elements.get();
  for (int k = 0; k < opt.nreg; ++k) {
    const int reg = opt.reginds[k];
    if (reg < 1 || reg > size.ntheta) continue;
    for (int i = 0; i < size.npred; ++i)
      hp[static_cast<size_t>(i) * opt.nreg + k] = in.params.theta[reg - 1];
  }
  pred.predstore->CalculateMeanCovCodeBias(
      in.params, comb.data_g.data(), comb.data_covinv.get(), *pred.Hp, *pred.Hpb, pred.tcode.data(),
      pred.tbias.data(), in.ncode, in.nfield, opt.ninputs, size.ntheta, size.ndatareg, opt.nreg,
      opt.nfieldreg, in.codeinputs.points.get(), in.fieldinputs.points.get(),
      in.predinputs.points.get(), *comb.data_covinvh, *comb.inv_data_muprec, true);
  pred.predstore->GenerateRealisation(true, size.dof, scaled.outmean[opt.outputchoice],
                                      scaled.outsd[opt.outputchoice]);
  pred.predstore->Write(opt.PredictionsFile, opt.BiasPredictionsFile, index, series);
}

// ---------------------------------------------------------------- P9 to P11
// Code-plus-bias realisations need one coordinate per field input at each
// prediction point; points that carry the known inputs' values instead
// give none.
bool AnalysisRun::AllocateChainWork() {
  flag.chainpred = flag.dopred && flag.realise;
  if (flag.chainpred && in.predinputs.Getdiminput() != opt.nfieldinputs) {
    Show().LogLine(
        "predictions at the prediction points are not drawn by the chain: they "
        "give the known inputs' values, not the field inputs'");
    flag.chainpred = false;
  }
  if (flag.dopred && in.predinputs.Getdiminput() == opt.nfieldinputs)
    pred.predstore->Setpred_data_distances(in.params.theta.get(), in.predinputs.points.get(),
                                           in.codeinputs, in.fieldinputs);
  bool nomemory = false;
  comb.cand_cov = std::make_unique<Matrix>(size.ntotal, size.ntotal, nomemory);
  if (nomemory) {
    flag.failed = true;
    return false;
  }
  *comb.cand_cov = *comb.data_cov;
  comb.cand_covfactor = std::make_unique<SpdFactor>(*comb.data_covfactor);
  comb.data_g.assign(size.ntotal, 0.0);
  if (flag.chainpred) {
    pred.tcode.assign(static_cast<size_t>(size.npred) * size.ntotal, 0.0);
    pred.tbias.assign(static_cast<size_t>(size.npred) * size.ntotal, 0.0);
  }
  return true;
}

ChainSettings AnalysisRun::ChainSettingsFor(const std::vector<double>& lo,
                                            const std::vector<double>& hi) {
  ChainSettings cs;
  cs.iter = opt.iter;
  cs.burn = opt.burn;
  cs.thin = opt.thin;
  cs.nstore = size.nstore;
  cs.nsamp = opt.nsamp;
  cs.ntheta = size.ntheta;
  cs.lo = lo.data();
  cs.hi = hi.data();
  cs.realise = !flag.failed && (flag.domain || flag.dojoint || flag.dopred);
  cs.mhfile = opt.MHFile;
  for (int k = 0; k < size.ntheta; ++k) {
    wxString name = k < kMaxInputs ? NorvoOptions::inputnames[k] : wxString();
    cs.names.push_back(name.empty() ? wxString::Format("X%d", k + 1) : name);
  }
  // Widths that the tuning file gave, for the box about a failed tuning.
  cs.widthsFrom = in.mhinfo.ReadFrom();
  if (!cs.widthsFrom.empty())
    for (int k = 0; k < size.ntheta; ++k) cs.startWidths.push_back(in.mhinfo.GetThetaPropSd(k));
  cs.onIteration = [this](int j, int n, bool tuning) { ShowChainProgress(j, n, tuning); };
  return cs;
}

void AnalysisRun::WriteThetaSamples(const ChainResult& result, const std::vector<double>& thetamin,
                                    const std::vector<double>& thetarange) {
  std::vector<double> rows;
  int nrows = 0;
  for (size_t s = 0; s < result.stored.size(); ++s) {
    if (!result.stored[s]) continue;
    for (int k = 0; k < size.ntheta; ++k)
      rows.push_back(result.samples[s * size.ntheta + k] * thetarange[k] + thetamin[k]);
    ++nrows;
  }
  const double none = 0;
  if (NorvoParameters::dwritevec("theta_out.dat", rows.empty() ? &none : rows.data(), nrows,
                                 size.ntheta, false))
    Show().LogLine("written simulated theta points to file theta_out.dat");
}

void AnalysisRun::Calibrate() {
  // Without field data there is nothing to calibrate against.
  if (in.nfield < 1) return;
  if (!AllocateChainWork()) return;

  std::vector<double> thetamin(size.ntheta), thetarange(size.ntheta);
  for (int k = 0; k < size.ntheta; ++k) {
    thetamin[k] = in.codeinputs.min[k];
    thetarange[k] = in.codeinputs.max[k] - in.codeinputs.min[k];
  }
  // The entered ranges bound theta only when the inputs are uniform; normal
  // inputs have no ranges, so their box is the design's [0, 1].
  std::vector<double> lo(size.ntheta, 0.0), hi(size.ntheta, 1.0);
  if (NorvoOptions::UniformInputs(opt.inputuncertchoice))
    for (int k = 0; k < size.ntheta; ++k) {
      lo[k] = in.inmin[k];
      hi[k] = in.inmax[k];
    }

  const ChainSettings cs = ChainSettingsFor(lo, hi);
  CombinedModelTarget target(*this);
  ChainResult result;
  SampleTheta(cs, in.mhinfo, in.params.theta.get(), comb.lpost, target, result);
  if (!result.failed && !RunStopped()) comb.lpost = target.Final();
  target.Flush();
  if (result.failed) flag.failed = true;

  // Nothing more is written after a stop, nor after failed tuning: the
  // chain then stored no sample and drew no realisation.
  if (RunStopped() || result.failed) return;
  // P10: the realisation files are complete; they take their place now.
  if (series && !series->Commit()) return;
  // Only when some realisation point wrote the files.
  if (flag.chainpred && result.realisations > 0)
    Show().LogLine("Written bias realisations to " + opt.BiasPredictionsFile);

  // P11: the stored rows in input units.
  WriteThetaSamples(result, thetamin, thetarange);
}

// ---------------------------------------------------------------- P12
void AnalysisRun::WrapUp() {
  Show().StatusText(1, "");
  Show().SafeYield();
  if (!in.mhinfo.IsTuned()) Show().LogLine("WARNING: tuning process failed: try turning MCMC off");
}

}  // namespace yol
