// Phases P0 and P1 of the analysis run: set-up of the settings, counts,
// flags and working set, and the standardisation of the outputs.
#include "engine/run/AnalysisRun.h"

#include "engine/run/RunData.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <cmath>
#include <new>

namespace yol {
namespace {

using O = NorvoOptions;

// failed is passed straight to the Matrix constructor, which reports allocation through it.
std::unique_ptr<Matrix> NewMatrix(int rows, int cols, bool& failed) {
  return std::make_unique<Matrix>(rows, cols, failed);
}

// A work array of the run: null after its log line when it cannot be had.
template <typename T>
std::unique_ptr<T[]> NewArray(long long n, const char* name, bool& failed) {
  // A count of 0 or less still allocates one element, so an empty array is not reported as a
  // failure; with nothrow, failure yields null instead of throwing.
  std::unique_ptr<T[]> p(new (std::nothrow) T[n > 0 ? n : 1]);
  if (!p) {
    Show().LogLine(wxString("Cannot allocate storage for ") + name);
    // Only failures set the flag, so one bool gathers the outcome of every allocation in the run.
    failed = true;
  }
  return p;
}

}  // namespace

// ---------------------------------------------------------------- P0
void AnalysisRun::ReadSettings() {
  opt.ninputs = O::ninputs;
  opt.nfieldinputs = O::nfieldinputs;
  opt.nreg = O::nreg;
  opt.nfieldreg = O::nfieldreg;
  // Negative counts give empty index vectors rather than a size converted to an enormous unsigned
  // value.
  opt.reginds.assign(opt.nreg > 0 ? opt.nreg : 0, 0);
  for (int k = 0; k < opt.nreg; ++k) opt.reginds[k] = O::GetReginds(k);
  opt.bias_reginds.assign(opt.nfieldreg > 0 ? opt.nfieldreg : 0, 0);
  for (int k = 0; k < opt.nfieldreg; ++k) opt.bias_reginds[k] = O::GetBiasReginds(k);
  opt.iter = O::iter;
  opt.burn = O::burn;
  opt.thin = O::thin;
  opt.nsamp = O::nsamp;
  opt.gridsize = O::gridsize;
  opt.addnugget = O::addnugget;
  opt.sumeffects = O::sumeffects;
  opt.maineff = O::maineff;
  opt.jointeff = O::jointeff;
  opt.ua = O::ua;
  opt.inputuncertchoice = O::inputuncertchoice;
  opt.predchoice = O::predchoice;
  opt.cvchoice = O::cvchoice;
  opt.outputchoice = O::outputchoice;
  opt.PredInputFile = O::PredInputFile;
  opt.PredictionsFile = O::PredictionsFile;
  opt.PredictionsVFile = O::PredictionsVFile;
  opt.BiasPredictionsFile = O::BiasPredictionsFile;
  opt.MainEffectsFile = O::MainEffectsFile;
  opt.JointEffectsFile = O::JointEffectsFile;
  opt.MHFile = O::MHFile;
  // The joint selection is read only when joint effects are asked for; otherwise jointsel and
  // njointsel keep their prior values.
  if (opt.jointeff) {
    sel.jointsel = JointEffectInputs();
    sel.njointsel = static_cast<int>(sel.jointsel.size());
  }
  sel.nknown = O::_nknown;
  sel.knownlist.assign(sel.nknown, 0);
  for (int i = 0; i < sel.nknown; ++i) sel.knownlist[i] = O::GetKnowninputs(i);
}

void AnalysisRun::SetCountsAndFlags() {
  // ntheta counts the inputs beyond the field inputs; for example, 5 inputs with 3 field inputs
  // give 2.
  size.ntheta = opt.ninputs - opt.nfieldinputs;
  size.ntotal = in.ncode + in.nfield;
  size.ndatareg = opt.nreg + opt.nfieldreg;
  // dof is the total number of observations less all regression coefficients; for example, 30 code
  // runs, 10 field points and 3 + 2 regressors give 25.
  size.dof = static_cast<double>(size.ntotal - opt.nreg - opt.nfieldreg);
  // This counts the chain draws kept after burn-in, one in every thin. A thin below 1 keeps none
  // rather than dividing by zero; for example, iter 10000, burn 2000 and thin 4 give 2000.
  size.nstore = opt.thin >= 1 ? (opt.iter - opt.burn) / opt.thin : 0;
  size.npred = in.predinputs.Getnumpoints();
  size.noutputs = in.codeoutputs.GetDim();
  // Realisations are forced whenever any input beyond the field inputs exists.
  flag.realise = size.ntheta >= 1 || opt.predchoice == O::kRealisations;
  flag.dopred = size.npred >= 1 && !opt.PredInputFile.empty();
  flag.domain = opt.maineff || opt.jointeff;
  flag.dojoint = opt.jointeff;
  flag.doany = opt.ua || opt.maineff || opt.jointeff;
  // The prediction store holds every point when realising, and otherwise a single point.
  size.npredstore = flag.realise ? size.npred : 1;
  // With realisations but no prediction points, a cross-validation choice at or above kLeaveOneOut
  // still gets a store of one.
  if (opt.cvchoice >= O::kLeaveOneOut && size.npredstore == 0) size.npredstore = 1;
}

void AnalysisRun::AllocateEffectWork() {
  // long long keeps gridsize squared, and its product with ncode, from overflowing int.
  const long long g2 = static_cast<long long>(opt.gridsize) * opt.gridsize;
  effect.ppivot = NewArray<int>(opt.gridsize, "ppivot", flag.failed);
  effect.pmean = NewArray<double>(g2, "pmean", flag.failed);
  effect.mcov = NewMatrix(opt.gridsize, opt.gridsize, flag.failed);
  // The g^2 x g^2 covariance of a joint effect is needed only with joint
  // effects (its workers keep their factors as pivot columns of their own).
  const long long gj = opt.jointeff ? g2 : 0;
  // Without joint effects this is a 0 x 0 matrix.
  effect.jcov = NewMatrix(static_cast<int>(gj), static_cast<int>(gj), flag.failed);
  effect.ngridtmp =
      NewArray<double>(static_cast<long long>(in.ncode) * g2, "ngridtmp", flag.failed);
  effect.grid2tmp = NewArray<double>(g2, "grid2tmp", flag.failed);
}

void AnalysisRun::AllocateWorkingSet() {
  effect.sa = std::make_unique<Sa>(opt.nreg, in.codeinputs, flag.failed);
  Show().GaugeRange(in.gaugerange);
  code.H = NewMatrix(in.ncode, opt.nreg, flag.failed);
  code.Ht = NewMatrix(opt.nreg, in.ncode, flag.failed);
  // Without field data, nfield is 0 and these bias matrices have no rows.
  bias.Hb = NewMatrix(in.nfield, opt.nfieldreg, flag.failed);
  bias.Hbt = NewMatrix(opt.nfieldreg, in.nfield, flag.failed);
  comb.Hfull = NewMatrix(size.ntotal, size.ndatareg, flag.failed);
  comb.Hfullt = NewMatrix(size.ndatareg, size.ntotal, flag.failed);
  pred.Hp = NewMatrix(size.npredstore, opt.nreg, flag.failed);
  pred.Hpb = NewMatrix(size.npred, opt.nfieldreg, flag.failed);
  code.c0 = NewMatrix(in.ncode, in.ncode, flag.failed);
  code.ainv = NewMatrix(in.ncode, in.ncode, flag.failed);
  code.ainvh = NewMatrix(in.ncode, opt.nreg, flag.failed);
  code.muprec = NewMatrix(opt.nreg, opt.nreg, flag.failed);
  code.inv_hainvh = NewMatrix(opt.nreg, opt.nreg, flag.failed);
  bias.bias_c0 = NewMatrix(in.nfield, in.nfield, flag.failed);
  bias.bias_c0inv = NewMatrix(in.nfield, in.nfield, flag.failed);
  bias.bias_hvh = NewMatrix(opt.nfieldreg, opt.nfieldreg, flag.failed);
  bias.bias_hvhinv = NewMatrix(opt.nfieldreg, opt.nfieldreg, flag.failed);
  // The joint covariance and its products serve only the combined model.
  const int njoint = in.nfield >= 1 ? size.ntotal : 0;
  comb.data_cov = NewMatrix(njoint, njoint, flag.failed);
  comb.data_covinv = NewMatrix(njoint, njoint, flag.failed);
  comb.data_covfactor = std::make_unique<SpdFactor>();
  comb.data_covinvh = NewMatrix(njoint, size.ndatareg, flag.failed);
  comb.data_muprec = NewMatrix(size.ndatareg, size.ndatareg, flag.failed);
  comb.inv_data_muprec = NewMatrix(size.ndatareg, size.ndatareg, flag.failed);
  code.g.assign(in.ncode, 0.0);
  comb.data_resid.assign(size.ntotal, 0.0);
  // workr holds the larger of ncode and nfield values, so it serves either size.
  code.workr.assign(in.ncode > in.nfield ? in.ncode : in.nfield, 0.0);
  code.works.assign(size.ndatareg, 0.0);

  // The prediction store is sized by npredstore from SetCountsAndFlags, so that call must come
  // first.
  pred.predstore = std::make_unique<PredRealisation>(size.npredstore, flag.failed);

  scaled.ymod.resize(size.noutputs);
  scaled.diff.resize(size.noutputs);
  for (int m = 0; m < size.noutputs; ++m) {
    // ymod and diff hold one array per output. Any earlier failure, including the effect arrays'
    // or one of these, skips copying the code outputs.
    scaled.ymod[m].reset(new (std::nothrow) double[in.ncode]);
    if (!scaled.ymod[m]) {
      Show().MessageBox("Cannot allocate memory for ymod output data");
      flag.failed = true;
    }
    scaled.diff[m].reset(new (std::nothrow) double[in.ncode]);
    if (!scaled.diff[m]) {
      Show().MessageBox("Cannot allocate memory for diff output data");
      flag.failed = true;
    }
    if (!flag.failed)
      for (int i = 0; i < in.ncode; ++i) scaled.ymod[m][i] = in.codeoutputs.GetPoint(i, m);
  }
}

void AnalysisRun::ApplyKnownInputs() {
  // Main effects need at least one unknown input, and joint effects need two.
  if (flag.domain && sel.nknown > opt.ninputs - 1) {
    Show().LogLine("main effects will not be produced, since too many inputs are known");
    flag.domain = false;
  }
  if (flag.dojoint) {
    if (sel.nknown > opt.ninputs - 2) {
      Show().LogLine("joint effects will not be produced, since too many inputs are known");
      flag.dojoint = false;
    } else {
      bool selectedknown = false;
      // Any selected joint input that is also known cancels every joint effect, not just the pairs
      // that contain it.
      for (int a : sel.jointsel)
        for (int k : sel.knownlist)
          if (a == k) selectedknown = true;
      if (selectedknown) {
        Show().LogLine("joint effects will not be produced, since selected inputs are known");
        flag.dojoint = false;
      }
    }
  }
  // firstpair is the pair that starts the joint-effects file in JointEffects; (0, 1) is used when
  // joint effects are off or fewer than two inputs are selected.
  if (flag.dojoint && sel.njointsel >= 2) {
    sel.firstpair[0] = sel.jointsel[0];
    sel.firstpair[1] = sel.jointsel[1];
  } else {
    sel.firstpair[0] = 0;
    sel.firstpair[1] = 1;
  }
  sel.firstunknown = 0;
  // firstunknown is the lowest input not in knownlist, and it starts the main-effects file. It
  // reaches ninputs when every input is known; for example, known {0, 1, 3} gives 2.
  for (bool known = true; known && sel.firstunknown < opt.ninputs;) {
    known = false;
    for (int k : sel.knownlist)
      if (k == sel.firstunknown) known = true;
    if (known) ++sel.firstunknown;
  }
}

void AnalysisRun::Setup() {
  ReadSettings();
  flag.failed = false;
  // The column layouts are built only from design points that are present, and the field one only
  // with at least one field point.
  if (in.codeinputs.points)
    code.codecolumns = ColumnDesign(in.codeinputs.points.get(), in.codeinputs.N, in.codeinputs.dim);
  if (in.fieldinputs.points && in.nfield >= 1)
    bias.fieldcolumns =
        ColumnDesign(in.fieldinputs.points.get(), in.nfield, in.fieldinputs.GetDim());
  // The replicate statistics go to the parameter set, which every step reads
  // them from (ssquared follows with the output's scale).
  in.params.nreps.assign(in.nfield, 0);
  // nreps holds one count per distinct field point.
  for (int j = 0; j < in.nfield; ++j) in.params.nreps[j] = in.fieldoutputs.GetNreps(j);
  in.params.sumnreps = in.fieldoutputs.GetSumnreps();

  SetCountsAndFlags();
  in.mhinfo.SetTuned(true);
  AllocateEffectWork();
  // For uniform inputs, the mean and variance come from the bounds: the midpoint, and (max -
  // min)^2 / 12. For example, [0.2, 0.8] gives 0.5 and 0.03.
  if (O::UniformInputs(opt.inputuncertchoice)) {
    for (int k = 0; k < opt.ninputs; ++k) {
      in.inmean[k] = 0.5 * (in.inmin[k] + in.inmax[k]);
      in.invar[k] = (in.inmax[k] - in.inmin[k]) * (in.inmax[k] - in.inmin[k]) / 12.0;
    }
  }

  // A grid that cannot be had ends this run, not the program.
  if (flag.failed) {
    // A failure here returns before AllocateWorkingSet, the seed and the known-input checks;
    // StandardiseOutputs then sees flag.failed and does nothing.
    Show().MessageBox(wxString::Format(
        "out of memory: cannot allocate sensitivity analysis memory for an effects grid of "
        "size %d",
        opt.gridsize));
    return;
  }
  AllocateWorkingSet();
  // A fixed seed makes every run draw the same random sequence.
  random.setseed(100);
  ApplyKnownInputs();
}

// ---------------------------------------------------------------- P1
void AnalysisRun::StandardiseOutputs() {
  // This phase is skipped if set-up failed, since ymod may not exist.
  if (flag.failed) return;
  scaled.outmean.assign(size.noutputs, 0.0);
  scaled.outsd.assign(size.noutputs, 0.0);
  for (int m = 0; m < size.noutputs; ++m) {
    double mean = 0, var = 0;
    stats.meanvar(scaled.ymod[m].get(), in.ncode, &mean, &var);
    scaled.outmean[m] = mean;
    scaled.outsd[m] = std::sqrt(var);
  }
  for (int m = 0; m < size.noutputs; ++m) {
    // A constant output has sd 0; an sd of 1 leaves it centred at 0 rather than dividing by zero.
    if (scaled.outsd[m] == 0.0) scaled.outsd[m] = 1.0;
    for (int i = 0; i < in.ncode; ++i)
      scaled.ymod[m][i] = (scaled.ymod[m][i] - scaled.outmean[m]) / scaled.outsd[m];
  }
  // The analysed output: the code column, then the field observations on
  // the same scale. The field outputs object keeps its values in the output's
  // own units.
  const double a = scaled.outmean[opt.outputchoice], b = scaled.outsd[opt.outputchoice];
  scaled.ydata.assign(size.ntotal, 0.0);
  for (int i = 0; i < in.ncode; ++i) scaled.ydata[i] = Y(i);
  for (int j = 0; j < in.nfield; ++j)
    scaled.ydata[in.ncode + j] = (in.fieldoutputs.GetPoint(j, 0) - a) / b;
  // The error precision is fitted on the standardised scale, so the
  // replicates' sum of squares that goes with it is on that scale too.
  if (in.nfield >= 1) in.params.ssquared = in.fieldoutputs.GetSsquared() / (b * b);
  if (size.noutputs == 1)
    Show().LogLine("Working with standardised output (mean 0, variance 1 for code outputs)");
  else
    Show().LogLine(wxString::Format("Working with standardised output %d", opt.outputchoice + 1) +
                   " (mean 0, variance 1 for code outputs)");
  // At least nreg + 3 code runs are needed, so 4 regressors need 7. Fewer sets flag.failed after
  // the outputs have already been standardised.
  if (in.ncode < opt.nreg + 3) {
    // The counts behind the refusal, and the file that holds the runs.
    Show().MessageBox(
        "Error! number of model data points must be greater than 2 + the number of regression "
        "parameters" +
        wxString::Format(": the code inputs file %s has %d run%s and the prior mean has %d "
                         "regression parameter%s, so at least %d runs are needed",
                         NorvoOptions::InputDataFile, in.ncode, in.ncode == 1 ? "" : "s", opt.nreg,
                         opt.nreg == 1 ? "" : "s", opt.nreg + 3));
    flag.failed = true;
  }
}

}  // namespace yol
