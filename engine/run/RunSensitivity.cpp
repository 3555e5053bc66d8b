// Phase P8 of the analysis run: the sensitivity and uncertainty analysis
// (overall mean, main and joint effect curves with their realisations,
// variance shares).
#include "engine/run/AnalysisRun.h"

#include "engine/results/ResultFile.h"
#include "engine/services/RunStop.h"
#include "engine/run/PairPipeline.h"
#include "engine/services/Parallel.h"
#include "engine/run/RunEstimate.h"
#include "engine/prediction/PivotedFactor.h"
#include "numerics/format.h"
#include "engine/results/ResultsText.h"
#include "seam/Display.h"

#include <algorithm>
#include <functional>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace yol {
namespace {

const char kUnknownDistribution[] = "ERROR: Unknown input distribution specified";

// Work storage of one worker of the joint effects: a pair's mean and
// covariance on the grid of g2 points, the correlations of the grid with the
// ncode runs and the covariance's pivoted factor.
struct PairWork {
  double* mean = nullptr;
  Matrix* cov = nullptr;
  double* tgrid = nullptr;
  PivotedFactor pivots;     // the factor's pivot columns
  std::vector<double> tm;   // the worker's scratch of ncode values
  Sa::PairScratch scratch;  // the work arrays of its pairs' products
};

// One pair's record, held from its draw until its lines are written.
struct PairRecord {
  std::vector<double> deviates;    // the draws of the pair's realisations
  std::vector<std::string> lines;  // their lines of the effects file
};

struct PairWorkStorage {
  std::unique_ptr<double[]> mean, tgrid;
  std::unique_ptr<Matrix> cov;

  // Null when the memory cannot be had.
  static std::unique_ptr<PairWorkStorage> Make(int g2, int ncode) {
    auto s = std::make_unique<PairWorkStorage>();
    s->mean.reset(new (std::nothrow) double[g2]);
    s->tgrid.reset(new (std::nothrow) double[static_cast<size_t>(g2) * ncode]);
    bool failed = false;
    s->cov = std::make_unique<Matrix>(g2, g2, failed);
    if (failed || !s->mean || !s->tgrid) return nullptr;
    return s;
  }
  PairWork Work() {
    PairWork work;
    work.mean = mean.get();
    work.cov = cov.get();
    work.tgrid = tgrid.get();
    return work;
  }
};

}  // namespace

// The main-effect curves of the inputs not known; false when the run was stopped.
bool AnalysisRun::MainEffects(double EM) {
  const double mu = scaled.outmean[opt.outputchoice], sd = scaled.outsd[opt.outputchoice];
  double* X = in.codeinputs.points.get();
  int* reginds = opt.reginds.data();
  std::vector<double> tminus(in.ncode);
  int rank = 0;
  // A realisation is quick next to a yield: the yields go by elapsed time.
  YieldPace pace;
  for (int i = 0; i < opt.ninputs; ++i) {
    if (IsKnown(i)) continue;
    effect.sa->meani_reg(code.halves, &in.params, in.ncode, X, effect.pmean.get(),
                         effect.mcov->elements.get(), EM, tminus.data(), effect.ngridtmp.get(), i,
                         opt.sumeffects, reginds, opt.nreg, opt.ninputs, in.inmean, in.invar,
                         in.inmin, in.inmax);
    effect.mcov->chol_pivot(effect.grid2tmp.get(), effect.ppivot.get(), &rank, 1e-5, opt.gridsize);
    effect.sa->PlotFirstMain(i, "Main effect", in.codeinputs, in.codeoutputs, EM * sd + mu,
                             opt.outputchoice);
    Show().GaugeRange(opt.nsamp);
    Show().StatusText(1, wxString::Format("Generating Main %d...", i + 1));
    for (int h = 0; h < opt.nsamp; ++h) {
      effect.sa->GenerateMRealisation(i, effect.pmean.get(), effect.grid2tmp.get(), size.dof);
      effect.sa->ScaleMRealisation(i, mu, sd);
      effect.sa->dwriteM(opt.MainEffectsFile, i, h == 0 && i == sel.firstunknown, series);
      effect.sa->PlotMain(i, in.codeinputs);
      Show().GaugeValue(h);
      if (pace.YieldOrStop()) return false;
    }
  }
  Show().StatusText(1, "");
  return true;
}

namespace {

// The selected pairs in the run's order: (jointsel[a], jointsel[b]) for
// a < b.
std::vector<std::pair<int, int>> SelectedPairs(const int* jointsel, int njointsel) {
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < njointsel; ++a)
    for (int b = a + 1; b < njointsel; ++b) pairs.emplace_back(jointsel[a], jointsel[b]);
  return pairs;
}

// The work storage of the joint effects' workers: first (the run's own
// work storage), then up to wanted in all as memory allows (fewer workers:
// the same results, only later).
struct PairWorkers {
  std::vector<PairWork> work;
  std::vector<std::unique_ptr<PairWorkStorage>> storage;

  PairWorkers(const PairWork& first, int wanted, int g2, int ncode) : work(1, first) {
    for (int s = 1; s < wanted; ++s) {
      auto more = PairWorkStorage::Make(g2, ncode);
      if (!more) break;
      work.push_back(more->Work());
      storage.push_back(std::move(more));
    }
  }
};

}  // namespace

// The joint-effect curves of the selected pairs, pipelined over one pool of
// workers that lives for the whole step: each pair's deviates are drawn in
// pair order into the pair's record, a few pairs ahead (on a thread of
// their own with more than one worker, else on this one); the next free
// worker forms its mean, factor and realisation lines in its own work
// storage (the first worker's is the run's own) and the lines into the
// record; this thread writes the finished pairs' lines in pair order, which
// frees their records. Drawing and writing overlap the workers' products,
// and nothing depends on the number of workers or records.
// False when the run was stopped.
bool AnalysisRun::JointEffects(double EM) {
  const double mu = scaled.outmean[opt.outputchoice], sd = scaled.outsd[opt.outputchoice];
  const int g2 = opt.gridsize * opt.gridsize;
  const std::vector<std::pair<int, int>> pairs = SelectedPairs(sel.jointsel.data(), sel.njointsel);
  const int npairs = static_cast<int>(pairs.size());
  PairWork own;
  own.mean = effect.pmean.get();
  own.cov = effect.jcov.get();
  own.tgrid = effect.ngridtmp.get();
  PairWorkers workers(own, std::max(1, std::min(Workers(), npairs)), g2, in.ncode);
  const int nworkers = static_cast<int>(workers.work.size());
  std::vector<PairRecord> records(JointEffectRecords(nworkers, npairs, opt.nsamp, g2, in.ncode));
  for (PairRecord& record : records) record.deviates.resize(static_cast<size_t>(opt.nsamp) * g2);

  YieldPace pace;
  PairPipelineSteps steps;
  steps.draw = [&](int, int r) {
    effect.sa->DrawJointDeviates(size.dof, opt.nsamp, records[r].deviates.data());
  };
  // A worker's step: the pair's mean and covariance, its factor and its
  // realisation lines.
  steps.work = [&](int k, int r, int t) {
    PairWork& work = workers.work[t];
    work.tm.resize(in.ncode);
    effect.sa->jointij_reg(code.halves, &in.params, in.ncode, in.codeinputs.points.get(), work.mean,
                           work.cov->elements.get(), EM, work.tm.data(), work.tgrid, pairs[k].first,
                           pairs[k].second, opt.sumeffects, opt.reginds.data(), opt.nreg,
                           opt.ninputs, in.inmean, in.invar, in.inmin, in.inmax, &work.scratch);
    work.pivots.Factor(work.cov->elements.get(), g2, 1e-5);
    records[r].lines = effect.sa->JointRealisationLines(
        k, work.mean, work.pivots, records[r].deviates.data(), opt.nsamp, mu, sd, &work.scratch);
  };
  // This thread's step for a finished pair: its lines, the gauge and the
  // status text. The written lines are quick next to a yield: the yields go
  // by elapsed time.
  steps.write = [&](int k, int r) {
    const int i = pairs[k].first, j = pairs[k].second;
    Show().GaugeRange(opt.nsamp);
    Show().StatusText(1, wxString::Format("Generating Joint %d, %d...", i + 1, j + 1));
    const bool firstpairhere = i == sel.firstpair[0] && j == sel.firstpair[1];
    effect.sa->WriteLines(
        opt.JointEffectsFile, records[r].lines, firstpairhere,
        [&pace](int h) {
          Show().GaugeValue(h);
          pace.YieldOrStop();
        },
        series);
    records[r].lines.clear();
    return RunStopped();
  };
  // A pair may take longer than a yield interval: while it is computed,
  // this thread serves the windows, so that they stay live and a Cancel is
  // seen.
  steps.serve = [&pace] { return pace.YieldOrStop(); };
  if (!RunPairPipeline(npairs, nworkers, static_cast<int>(records.size()), kPacedYieldInterval,
                       steps))
    return false;
  Show().StatusText(1, "");
  return true;
}

// The uncertainty analysis: the variance shares. Every conditional variance
// at once: EV (every input given), then V_i of each input with a variance,
// then V_ij of each selected pair, then the variance of each such input's
// interactions with the others, EV - V_i - V_-i, which makes its total
// effect.
void AnalysisRun::VarianceShares(double EM, double VarM) {
  const double mu = scaled.outmean[opt.outputchoice], sd = scaled.outsd[opt.outputchoice];
  double* X = in.codeinputs.points.get();
  const int R = opt.inputuncertchoice;
  std::vector<int> shared;
  for (int i = 0; i < opt.ninputs; ++i)
    if (in.invar[i] > 0) shared.push_back(i);
  const std::vector<std::pair<int, int>> pairs =
      opt.jointeff ? SelectedPairs(sel.jointsel.data(), sel.njointsel)
                   : std::vector<std::pair<int, int>>();
  const std::vector<std::vector<bool>> sets = Sa::UncertaintySets(opt.ninputs, shared, pairs);
  // The tables and the sets take seconds on a large design: they go on
  // worker threads while this thread serves the windows, so that they stay
  // live and a Cancel is seen.
  if (gauge) gauge->NextSection();
  YieldPace pace;
  std::vector<double> V = effect.sa->EstimateVarSets(
      sets, shared, in.params, code.halves, in.ncode, opt.nreg, opt.ninputs, in.inmean, in.invar,
      in.inmin, in.inmax, X, R, [&pace] { return pace.YieldOrStop(); });
  if (RunStopped()) return;
  const double EV = V[0];
  Show().LogLine("Estimate of total output variance = " + G(EV * sd * sd));
  out.report->AddUAResults(EM * sd + mu, VarM * sd * sd, EV * sd * sd);

  const int npairs = sel.njointsel * (sel.njointsel - 1) / 2;
  // EV is a sum of non-negative parts formed without cancellation, so any
  // positive value, however small the input ranges make it, is shared out;
  // only none at all gives every share 0 (rather than 0 / 0).
  if (!(EV > 0)) {
    for (int i = 0; i < opt.ninputs; ++i) out.mainpercent[i] = out.totalpercent[i] = 0;
    if (opt.jointeff)
      for (int k = 0; k < npairs; ++k) out.jointpercent[k] = 0;
    Show().LogLine("total output variance estimate is 0: every variance share is set to 0");
    return;
  }
  // Each conditional variance lies in [0, EV]; rounding may not take a share
  // outside [0, 100]. A share is 100 times a ratio that is at most 1 (100 V /
  // EV can round above 100 where V = EV).
  for (double& x : V) x = std::min(std::max(x, 0.0), EV);
  V.erase(V.begin());
  const size_t ns = shared.size(), beyond = V.size() - ns;
  for (int i = 0; i < opt.ninputs; ++i) out.mainpercent[i] = out.totalpercent[i] = 0;
  for (size_t s = 0; s < ns; ++s) {
    const int i = shared[s];
    const double Vi = V[s], Di = std::min(V[beyond + s], EV - Vi);
    out.mainpercent[i] = 100.0 * (Vi / EV);
    // V_-i = EV - V_i - D_i; the total is the main effect and the
    // interactions, never below the main effect nor above 100.
    effect.sa->WriteTotalEffect(EV - Vi - Di, EV, s == 0, series);
    out.totalpercent[i] = 100.0 * (std::min(Vi + Di, EV) / EV);
  }
  for (size_t k = 0; k < pairs.size(); ++k) {
    const auto [i, j] = pairs[k];
    out.jointpercent[k] =
        std::max(100.0 * V[ns + k] / EV - out.mainpercent[i] - out.mainpercent[j], 0.0);
  }
}

// ---------------------------------------------------------------- P8
void AnalysisRun::Sensitivity() {
  if (!flag.doany) return;
  const int R = opt.inputuncertchoice;
  if (R == 2) {
    Show().LogLine("selected known inputs: no sensitivity or uncertainty analysis required");
    return;
  }
  if (R < 0 || R > 4) {
    Show().LogLine(kUnknownDistribution);
    return;
  }
  const double mu = scaled.outmean[opt.outputchoice], sd = scaled.outsd[opt.outputchoice];
  int* reginds = opt.reginds.data();

  // The overall mean, then the curves and the shares.
  double VarM = 0;
  const double EM =
      effect.sa->overallmean_reg(code.halves, &in.params, in.ncode, reginds, opt.nreg, opt.ninputs,
                                 &VarM, in.inmean, in.invar, in.inmin, in.inmax);
  Show().LogLine("Estimate of mean output is " + G(EM * sd + mu) + ", with variance " +
                 G(VarM * sd * sd));

  if (flag.domain && !MainEffects(EM)) return;
  if (flag.dojoint && !JointEffects(EM)) return;
  VarianceShares(EM, VarM);
}

}  // namespace yol
