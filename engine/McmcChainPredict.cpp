// Phases P7 and P8 of the analysis run: predictions of the code at the
// prediction points when every input is a field input, and the sensitivity
// and uncertainty analysis (overall mean, main and joint effect curves with
// their realisations, variance shares).
#include "engine/AnalysisRun.h"

#include "engine/ResultFile.h"
#include "engine/RunStop.h"
#include "engine/Parallel.h"
#include "engine/PivotedFactor.h"
#include "numerics/format.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace yol {
namespace {

using O = NorvoOptions;

wxString G(double v) { return wxString::Format("%g", v); }

const char kUnknownDistribution[] = "ERROR: Unknown input distribution specified";

// Work storage for one joint-effect pair: the mean and covariance on the grid
// of g2 points, the correlations of the grid with the ncode runs, the
// covariance's pivoted factor, and the pair's deviates and realisation lines.
struct EffectSlot {
  double* mean = nullptr;
  Matrix* cov = nullptr;
  double* tgrid = nullptr;
  PivotedFactor pivots;            // the factor's pivot columns
  std::vector<double> deviates;    // the draws of the pair's realisations
  std::vector<std::string> lines;  // their lines of the effects file
};

struct SlotStorage {
  std::unique_ptr<double[]> mean, tgrid;
  std::unique_ptr<Matrix> cov;

  // Null when the memory cannot be had.
  static std::unique_ptr<SlotStorage> Make(int g2, int ncode) {
    auto s = std::make_unique<SlotStorage>();
    s->mean.reset(new (std::nothrow) double[g2]);
    s->tgrid.reset(new (std::nothrow) double[static_cast<size_t>(g2) * ncode]);
    bool failed = false;
    s->cov = std::make_unique<Matrix>(g2, g2, failed);
    if (failed || !s->mean || !s->tgrid) return nullptr;
    return s;
  }
  EffectSlot Slot() {
    EffectSlot slot;
    slot.mean = mean.get();
    slot.cov = cov.get();
    slot.tgrid = tgrid.get();
    return slot;
  }
};

// One value per line, "%lf\n"; false after its box when the file cannot be
// opened or written (the run then stops).
bool WriteColumn(const wxString& path, const std::vector<double>& values,
                 const wxString& quantity) {
  ResultFile file(path, quantity);
  if (!file.IsOpen()) return false;
  for (double v : values) file.PutValue(v, "%lf\n");
  return file.Close();
}

}  // namespace

bool AnalysisRun::IsKnown(int input) const {
  for (int k : knownlist)
    if (k == input) return true;
  return false;
}

void AnalysisRun::WritePredictionMoments(const std::vector<double>& means,
                                         const std::vector<double>& vars) {
  if (WriteColumn(O::PredictionsFile, means, "the prediction means"))
    WriteColumn(O::PredictionsVFile, vars, "the prediction variances");
}

// ---------------------------------------------------------------- P7
void AnalysisRun::Predictions() {
  if (!dopred || ntheta != 0) return;
  const int R = inputuncertchoice;
  if (R < 0 || R > 4) {
    Show().LogLine(kUnknownDistribution);
    return;
  }
  const double mu = outmean[outputchoice], sd = outsd[outputchoice];
  const bool pinned = (R == 3 || R == 4) && nknown >= 1;
  double* X = codeinputs.points.get();
  double* P = predinputs.points.get();
  const int pdim = predinputs.Getdiminput();

  if (realise) {
    // Step A: correlated realisations at every prediction point.
    std::vector<double> t(static_cast<size_t>(npred) * ncode), work(ntotal);
    if (!pinned)
      predstore->CalculateMeanCov(params, g.data(), ainv.get(), *Hp, t.data(), ncode, ninputs, nreg,
                                  X, P, *ainvh, *inv_hainvh, true, &c0factor);
    else if (R == 3)
      predstore->uncert_norm_pred(halves, &params, ncode, X, work.data(), t.data(), nknown,
                                  knownlist.data(), P, inmean, invar, sumeffects, O::reginds, nreg,
                                  ninputs, true);
    else
      predstore->uncert_uniform_pred(halves, &params, ncode, X, work.data(), t.data(), nknown,
                                     knownlist.data(), P, inmean, invar, inmin, inmax, O::reginds,
                                     nreg, ninputs, true);
    for (int k = 0; k < nsamp; ++k) {
      predstore->GenerateRealisation(true, dof, mu, sd);
      predstore->Write(O::PredictionsFile, k);
      if (k % 64 == 63 && YieldOrStop()) return;
    }
    return;
  }

  std::vector<double> means(npred), vars(npred);
  if (!pinned) {
    // Step B: a one-point store refilled per prediction point.
    std::vector<double> t(ncode);
    double* hp = Hp->elements.get();
    for (int i = 0; i < npred; ++i) {
      double* point = P + static_cast<size_t>(i) * pdim;
      for (int l = 0; l < nreg; ++l) {
        const int r = O::GetReginds(l);
        hp[l] = r == 0 ? 1.0 : point[r - 1];
      }
      predstore->CalculateMeanCov(params, g.data(), ainv.get(), *Hp, t.data(), ncode, ninputs, nreg,
                                  X, point, *ainvh, *inv_hainvh, true, &c0factor);
      means[i] = predstore->Getmean(0) * sd + mu;
      vars[i] = predstore->Getvariance(0) * sd * sd;
    }
  } else {
    // Step C: the known inputs pinned to each point's values.
    std::vector<double> pmean_(inmean, inmean + ninputs), pvar(invar, invar + ninputs),
        pmin(inmin, inmin + ninputs), pmax(inmax, inmax + ninputs);
    for (int k : knownlist) {
      pvar[k] = 0;
      pmax[k] = pmin[k];
    }
    for (int i = 0; i < npred; ++i) {
      for (int idx = 0; idx < nknown; ++idx) {
        const int k = knownlist[idx];
        pmean_[k] = pmin[k] = pmax[k] = P[static_cast<size_t>(i) * pdim + idx];
      }
      sa->SetTmat(codeinputs, params, pmean_.data(), pvar.data(), pmin.data(), pmax.data());
      double v = 0;
      const double m = sa->overallmean_reg(halves, &params, ncode, O::reginds, nreg, ninputs, &v,
                                           pmean_.data(), pvar.data(), pmin.data(), pmax.data());
      means[i] = m * sd + mu;
      vars[i] = v * sd * sd;
    }
    sa->SetTmat(codeinputs, params, inmean, invar, inmin, inmax);
  }
  WritePredictionMoments(means, vars);
}

// ---------------------------------------------------------------- P8
void AnalysisRun::Sensitivity() {
  if (!doany) return;
  const int R = inputuncertchoice;
  if (R == 2) {
    Show().LogLine("selected known inputs: no sensitivity or uncertainty analysis required");
    return;
  }
  if (R < 0 || R > 4) {
    Show().LogLine(kUnknownDistribution);
    return;
  }
  const double mu = outmean[outputchoice], sd = outsd[outputchoice];
  double* X = codeinputs.points.get();
  int* reginds = O::reginds;

  // 1. Overall mean.
  double VarM = 0;
  const double EM = sa->overallmean_reg(halves, &params, ncode, reginds, nreg, ninputs, &VarM,
                                        inmean, invar, inmin, inmax);
  Show().LogLine("Estimate of mean output is " + G(EM * sd + mu) + ", with variance " +
                 G(VarM * sd * sd));

  std::vector<double> tminus(ncode);
  int rank = 0;
  // 2. Main effects of the inputs not known.
  if (domain) {
    for (int i = 0; i < ninputs; ++i) {
      if (IsKnown(i)) continue;
      sa->meani_reg(halves, &params, ncode, X, pmean.get(), mcov->elements.get(), EM, tminus.data(),
                    ngridtmp.get(), i, sumeffects, reginds, nreg, ninputs, inmean, invar, inmin,
                    inmax);
      mcov->chol_pivot(grid2tmp.get(), ppivot.get(), &rank, 1e-5, gridsize);
      sa->PlotFirstMain(i, "Main effect", codeinputs, codeoutputs, EM * sd + mu, outputchoice);
      Show().GaugeRange(nsamp);
      Show().StatusText(1, wxString::Format("Generating Main %d...", i + 1));
      for (int h = 0; h < nsamp; ++h) {
        sa->GenerateMRealisation(i, pmean.get(), grid2tmp.get(), dof);
        sa->ScaleMRealisation(i, mu, sd);
        sa->dwriteM(O::MainEffectsFile, i, h == 0 && i == firstunknown);
        sa->PlotMain(i, codeinputs);
        Show().GaugeValue(h);
        if (YieldOrStop()) return;
      }
    }
    Show().StatusText(1, "");
  }

  // 3. Joint effects of the selected pairs, pipelined over one pool of
  // workers that lives for the whole step: this thread draws each pair's
  // deviates in pair order into a free slot (the first slot is the run's own
  // work storage) and hands the pair out; a worker forms its mean, factor
  // and realisation lines in the slot; this thread writes the finished pairs'
  // lines in pair order and frees their slots. Drawing and writing overlap
  // the workers' products, and nothing depends on the number of slots.
  if (dojoint) {
    const int g2 = gridsize * gridsize;
    std::vector<std::pair<int, int>> pairs;
    for (int a = 0; a < njointsel; ++a)
      for (int b = a + 1; b < njointsel; ++b) pairs.emplace_back(jointsel[a], jointsel[b]);
    const int npairs = static_cast<int>(pairs.size());
    const int wanted = std::max(1, std::min(Workers(), npairs));
    std::vector<EffectSlot> slots(1);
    slots[0].mean = pmean.get();
    slots[0].cov = jcov.get();
    slots[0].tgrid = ngridtmp.get();
    std::vector<std::unique_ptr<SlotStorage>> extra;
    for (int s = 1; s < wanted; ++s) {
      auto storage = SlotStorage::Make(g2, ncode);
      if (!storage) break;  // fewer slots: the same results, only later
      slots.push_back(storage->Slot());
      extra.push_back(std::move(storage));
    }
    const int nslots = static_cast<int>(slots.size());
    for (EffectSlot& slot : slots) slot.deviates.resize(static_cast<size_t>(nsamp) * g2);

    std::mutex mutex;
    std::condition_variable work_ready, pair_done;
    std::vector<int> queue;  // (pair, slot) handed out, taken in turn
    std::vector<int> slot_of(npairs, -1), done(npairs, 0);
    bool closing = false;
    std::exception_ptr error;
    auto worker = [&] {
      std::vector<double> tm(ncode);
      for (;;) {
        int k;
        {
          std::unique_lock<std::mutex> lock(mutex);
          work_ready.wait(lock, [&] { return closing || !queue.empty(); });
          if (queue.empty()) return;
          k = queue.front();
          queue.erase(queue.begin());
        }
        EffectSlot& slot = slots[slot_of[k]];
        try {
          sa->jointij_reg(halves, &params, ncode, X, slot.mean, slot.cov->elements.get(), EM,
                          tm.data(), slot.tgrid, pairs[k].first, pairs[k].second, sumeffects,
                          reginds, nreg, ninputs, inmean, invar, inmin, inmax);
          slot.pivots.Factor(slot.cov->elements.get(), g2, 1e-5);
          slot.lines = sa->JointRealisationLines(k, slot.mean, slot.pivots, slot.deviates.data(),
                                                 nsamp, mu, sd);
        } catch (...) {
          const std::lock_guard<std::mutex> lock(mutex);
          if (!error) error = std::current_exception();
        }
        {
          const std::lock_guard<std::mutex> lock(mutex);
          done[k] = 1;
        }
        pair_done.notify_all();
      }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < nslots; ++t) pool.emplace_back(worker);
    auto finish = [&] {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        queue.clear();
      }
      work_ready.notify_all();
      for (std::thread& t : pool) t.join();
      if (error) std::rethrow_exception(error);
    };
    std::vector<int> free_slots;
    for (int s = nslots - 1; s >= 0; --s) free_slots.push_back(s);
    int next_draw = 0;
    for (int k = 0; k < npairs; ++k) {
      // Hand out every pair that has a free slot, its deviates drawn first.
      while (next_draw < npairs && !free_slots.empty()) {
        const int s = free_slots.back();
        free_slots.pop_back();
        sa->DrawJointDeviates(dof, nsamp, slots[s].deviates.data());
        {
          const std::lock_guard<std::mutex> lock(mutex);
          slot_of[next_draw] = s;
          queue.push_back(next_draw);
        }
        work_ready.notify_one();
        ++next_draw;
      }
      bool failed = false;
      {
        std::unique_lock<std::mutex> lock(mutex);
        pair_done.wait(lock, [&] { return done[k] != 0; });
        failed = error != nullptr;
      }
      if (failed) break;  // finish() throws it on
      const int i = pairs[k].first, j = pairs[k].second;
      Show().GaugeRange(nsamp);
      Show().StatusText(1, wxString::Format("Generating Joint %d, %d...", i + 1, j + 1));
      const bool firstpairhere = i == firstpair[0] && j == firstpair[1];
      sa->WriteLines(O::JointEffectsFile, slots[slot_of[k]].lines, firstpairhere, [](int h) {
        Show().GaugeValue(h);
        YieldOrStop();
      });
      free_slots.push_back(slot_of[k]);
      if (RunStopped()) {
        finish();
        return;
      }
    }
    finish();
    Show().StatusText(1, "");
  }

  // 4. Uncertainty analysis: variance shares. Every conditional variance at
  // once: EV (every input given), then V_i and V_-i of each input with a
  // variance, then V_ij of each selected pair.
  std::vector<std::vector<bool>> sets(1, std::vector<bool>(ninputs, true));
  std::vector<int> shared;
  for (int i = 0; i < ninputs; ++i) {
    if (!(invar[i] > 0)) continue;
    shared.push_back(i);
    sets.emplace_back(ninputs, false);
    sets.back()[i] = true;
    sets.emplace_back(ninputs, true);
    sets.back()[i] = false;
  }
  if (jointeff)
    for (int a = 0; a < njointsel; ++a)
      for (int b = a + 1; b < njointsel; ++b) {
        sets.emplace_back(ninputs, false);
        sets.back()[jointsel[a]] = sets.back()[jointsel[b]] = true;
      }
  std::vector<double> V = sa->EstimateVarSets(sets, params, halves, ncode, nreg, ninputs, inmean,
                                              invar, inmin, inmax, X, R);
  const double EV = V[0];
  Show().LogLine("Estimate of total output variance = " + G(EV * sd * sd));
  report->AddUAResults(EM * sd + mu, VarM * sd * sd, EV * sd * sd);

  const int npairs = njointsel * (njointsel - 1) / 2;
  // EV is a sum of non-negative parts formed without cancellation, so any
  // positive value, however small the input ranges make it, is shared out;
  // only none at all gives every share 0 (rather than 0 / 0).
  if (!(EV > 0)) {
    for (int i = 0; i < ninputs; ++i) mainpercent[i] = totalpercent[i] = 0;
    if (jointeff)
      for (int k = 0; k < npairs; ++k) jointpercent[k] = 0;
    Show().LogLine("total output variance estimate is 0: every variance share is set to 0");
    return;
  }
  // Each conditional variance lies in [0, EV]; rounding may not take a share
  // outside [0, 100].
  for (double& x : V) x = std::min(std::max(x, 0.0), EV);
  V.erase(V.begin());
  for (int i = 0; i < ninputs; ++i) mainpercent[i] = totalpercent[i] = 0;
  for (size_t s = 0; s < shared.size(); ++s) {
    const int i = shared[s];
    const double Vi = V[2 * s], Vnoti = V[2 * s + 1];
    mainpercent[i] = 100.0 * Vi / EV;
    sa->WriteTotalEffect(Vnoti, EV, s == 0);
    totalpercent[i] = 100.0 * (1.0 - Vnoti / EV);
  }
  if (jointeff) {
    size_t at = 2 * shared.size();
    int k = 0;
    for (int a = 0; a < njointsel; ++a)
      for (int b = a + 1; b < njointsel; ++b, ++k) {
        const int i = jointsel[a], j = jointsel[b];
        jointpercent[k] = std::max(100.0 * V[at++] / EV - mainpercent[i] - mainpercent[j], 0.0);
      }
  }
}

}  // namespace yol
