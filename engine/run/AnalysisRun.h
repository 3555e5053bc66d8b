// One analysis and its phases, run in a fixed order by Run:
//   P0 set-up, P1 output standardisation and data-count check, P2 regression
//   matrices, P3 emulator fit or reuse, P4 combined code-and-field model,
//   P5 stand-alone emulator export, P6 cross-validation,
//   P7 to P12 predictions, sensitivity, the calibration chain and wrap-up.
// Every phase is a member function over the working set below, which is
// held in parts named for what they hold; it is allocated in P0 and P1 and
// released with the object.
// AnalysisRun is the working object behind the two entry points of
// engine/run/McmcChain.h: McmcChain, the constructor that performs one analysis,
// and RunAnalysis, which the callers use and which builds a McmcChain.
#pragma once

#include "engine/run/RunGauge.h"
#include "engine/run/RunInputs.h"
#include "engine/integrals/products.h"
#include "engine/sensitivity/sa.h"
#include "engine/prediction/PredRealisation.h"
#include "numerics/ColumnDesign.h"
#include "numerics/Matrix.h"
#include "numerics/SpdFactor.h"
#include "numerics/random.h"
#include "numerics/stats.h"

#include <wx/string.h>

#include <chrono>
#include <memory>
#include <vector>

namespace yol {

class LogBatch;
class Progress;
class ResultSeries;
class CombinedModelTarget;
struct ChainSettings;
struct ChainResult;
namespace test {
class AnalysisRunProbe;
}

// Told after each phase with its name and wall-clock seconds (the headless
// runner prints them); none by default.
using PhaseObserver = void (*)(const char* phase, double seconds);
void SetPhaseObserver(PhaseObserver observer);

// What the run's window shows of the chain after iteration j of n (n the
// tuning iteration while the proposal widths are tuned, else the chain length).
wxString ChainProgressText(int j, int n, bool tuning);

class AnalysisRun {
 public:
  AnalysisRun(const RunInputs& inputs, const RunOutputs& outputs);
  AnalysisRun(const AnalysisRun&) = delete;
  AnalysisRun& operator=(const AnalysisRun&) = delete;

  // Every phase in order; a failure at the end of P1 skips to the release.
  // True when the run reached its end without a failure (an allocation, the
  // data counts, the proposal tuning).
  bool Run();

  // Runs held out by the hold-out cross-validation: ncode / 5 rounded.
  static int HoldOutCount(int ncode) { return static_cast<int>(ncode / 5.0 + 0.5); }

 private:
  friend class CombinedModelTarget;     // the chain's view of the combined model
  friend class test::AnalysisRunProbe;  // the tests' view of the phases and the working set

  // --- The phases.
  void Setup();               // P0
  void StandardiseOutputs();  // P1: sets failed on the data-count error
  void RegressionMatrices();  // P2
  void FitOrReuse();          // P3
  void CombinedModel();       // P4
  void ExportEmulator();      // P5
  void CrossValidation();     // P6
  void Predictions();         // P7
  void Sensitivity();         // P8
  void Calibrate();           // P9 to P11: nothing without field data
  void WrapUp();              // P12

  // --- Steps of the phases.
  void ReadSettings();        // P0: the settings snapshot
  void SetCountsAndFlags();   // P0: the derived counts and flags
  void AllocateEffectWork();  // P0: the effect grids
  void AllocateWorkingSet();  // P0: the matrices, stores and output columns
  void ApplyKnownInputs();    // P0: the known inputs against the effects asked for
  // P6: leave-one-out means and variances (standardised) from the full fit.
  void LeaveOneOutFromFactor(std::vector<double>& cvmean, std::vector<double>& cvvar);
  // P6: the training set and fit of the cross-validations that refactorise or refit.
  struct CvTraining;
  // P6: leave-one-out with each training set's own factor (the full factor
  // is a pseudo-inverse or failed).
  void LeaveOneOutByRefactoring(CvTraining& t, std::vector<double>& cvmean,
                                std::vector<double>& cvvar);
  // P6: the last nhold runs predicted from the emulator refitted on the others.
  void HoldOutByRefit(CvTraining& t, int nhold, std::vector<double>& cvmean,
                      std::vector<double>& cvvar);
  bool MainEffects(double EM);                  // P8: the main-effect curves; false when stopped
  bool JointEffects(double EM);                 // P8: the joint-effect curves; false when stopped
  void VarianceShares(double EM, double VarM);  // P8: the uncertainty analysis
  // P9: the realisation points' distances, the candidate covariance and the
  // chain's correlation stores; false (and failed) when out of memory.
  bool AllocateChainWork();
  // P9: the chain's settings, theta bounded by [lo, hi] (which outlive them).
  ChainSettings ChainSettingsFor(const std::vector<double>& lo, const std::vector<double>& hi);
  // P11: the chain's stored samples in input units to "theta_out.dat".
  void WriteThetaSamples(const ChainResult& result, const std::vector<double>& thetamin,
                         const std::vector<double>& thetarange);

  // --- Helpers of P3 to P12.
  bool IsKnown(int input) const;
  void WritePredictionMoments(const std::vector<double>& means, const std::vector<double>& vars);
  // Field rows of Hfull and Hfullt in the code-term columns of theta.
  void SetCalibrationColumns();
  // Shows the chain's iteration in the run's window (at most ten times a second).
  void ShowChainProgress(int j, int n, bool tuning);
  // data_muparams and data_resid with the factor of V and the current
  // factor of data_muprec; returns data_resid' V^-1 data_resid.
  double CombinedGls(const SpdFactor& vf);
  // The same with the code rows' half-solve given (head, from GlsHead on a
  // factor with vf's code block): only the field rows are solved.
  double CombinedGls(const SpdFactor& vf, const std::vector<double>& head);
  // The code rows' half-solve of the combined regression on the factor vf:
  // they do not depend on theta.
  std::vector<double> CombinedGlsHead(const SpdFactor& vf);
  // The combined regression fit on the current pair: data_covinvh,
  // data_muprec with its factor and inverse, then CombinedGls (its form).
  double CombinedRegression();
  // The calibration columns at the current theta, then CombinedRegression.
  double RefreshRegression();
  // LogFullPosterior on the factor of V with Q = data_resid' V^-1
  // data_resid; an invalid input distribution is logged here.
  double ThetaLogPosterior(const SpdFactor& vf, double Q, LogBatch& batch);
  // Refresh, data_g and the code-plus-bias realisation of one point.
  void RealisationPoint(int index);
  // The fitted (or reused) emulator and bias parameters into the record.
  void ReportFit();
  // Common block of P3: expected correlations, correlation matrix and its
  // factor, generalised least squares coefficients, residuals and g.
  void GlsAtCurrentRoughness();
  // With the nugget, after GlsAtCurrentRoughness: whether the nugget
  // variance is at least the variance of the fitted signal over the runs.
  bool NoiseAtLeastTheSignal() const;
  // The standardised analysed output of code run i.
  double Y(int i) const { return scaled.ymod[opt.outputchoice][i]; }
  // The standardised field observations: the last nfield entries of ydata.
  const double* FieldY() const { return scaled.ydata.data() + in.ncode; }

  // --- What the run is given and what it hands back besides its files.
  RunInputs in;
  RunOutputs out;

  // --- The settings, read once at the start (P0) from the settings record.
  struct Settings {
    int ninputs = 0, nfieldinputs = 0;  // inputs; the last nfieldinputs are the field inputs
    int nreg = 0, nfieldreg = 0;        // regression terms of the code and of the bias
    std::vector<int> reginds;           // [nreg]: 0 the constant, else the 1-based input
    std::vector<int> bias_reginds;      // [nfieldreg]: the same for the bias
    int iter = 0, burn = 0, thin = 0;   // the chain's length, burn-in and thinning
    int nsamp = 0;                      // realisations per curve or point
    int gridsize = 0;                   // points per input of an effect curve
    bool addnugget = false, sumeffects = false;
    bool maineff = false, jointeff = false, ua = false;  // the analyses asked for
    int inputuncertchoice = 0, predchoice = 0, cvchoice = 0, outputchoice = 0;
    wxString PredInputFile, PredictionsFile, PredictionsVFile, BiasPredictionsFile;
    wxString MainEffectsFile, JointEffectsFile, MHFile;
  } opt;

  // --- Counts derived from the settings and the data, fixed for the run.
  struct Counts {
    int ntheta = 0;      // ninputs - nfieldinputs: the calibration parameters
    int ntotal = 0;      // ncode + nfield: rows of the combined model
    int ndatareg = 0;    // nreg + nfieldreg: terms of the combined model
    double dof = 0;      // ntotal - nreg - nfieldreg: of the Student-t realisations
    int nstore = 0;      // (iter - burn) / thin: stored calibration samples (0 when thin < 1)
    int npred = 0;       // points of the prediction inputs
    int npredstore = 0;  // npred when realise, else 1; at least 1 with a cross-validation
    int noutputs = 0;    // code output columns
  } size;

  // --- What the run does and how it went.
  struct Flags {
    bool realise = false;  // ntheta >= 1 or predchoice is kRealisations: realisations, not moments
    bool dopred = false;   // npred >= 1 and a prediction inputs file
    bool domain = false;   // maineff or jointeff, unless too many inputs are known
    bool dojoint = false;  // jointeff, unless too many or selected inputs are known
    bool doany = false;    // ua or maineff or jointeff
    bool failed = false;   // an allocation of the working set or the data counts failed
    bool newfit = false;   // the cross-validation must run: not done before, or a new fit
    bool chainpred = false;  // the realisation points draw code-plus-bias predictions
  } flag;

  // --- The inputs the effects are about.
  struct Selections {
    std::vector<int> jointsel;   // 0-based inputs whose pairs get joint effects
    int njointsel = 0;           // jointsel's length
    std::vector<int> knownlist;  // 0-based known inputs
    int nknown = 0;              // knownlist's length
    int firstpair[2] = {0, 1};   // jointsel[0], jointsel[1] when dojoint, else 0, 1
    int firstunknown = 0;        // the lowest input not in knownlist
  } sel;

  // --- The outputs on the standardised scale (P1).
  struct Scaled {
    std::vector<std::unique_ptr<double[]>> ymod;  // [noutputs][ncode]: (y - outmean) / outsd
    std::vector<std::unique_ptr<double[]>> diff;  // [noutputs][ncode]: ymod - H muparams (P3)
    std::vector<double> outmean, outsd;  // [noutputs]: each column's mean and sd (sd 0 -> 1)
    std::vector<double> ydata;  // [ntotal]: ymod[outputchoice], then the field observations alike
  } scaled;

  // --- The code emulator's fit (P2, P3). A = c0 with the correlation jitter.
  struct CodeFit {
    ColumnDesign codecolumns;            // the code points, one input at a time
    std::unique_ptr<Matrix> H, Ht;       // ncode x nreg: H[i][k] = 1 or x_i[reginds[k] - 1]
    std::unique_ptr<Matrix> c0;          // ncode x ncode: the correlations of the code runs
    SpdFactor c0factor;                  // A = Z Z'
    std::unique_ptr<Matrix> ainv;        // A^-1 (the export and the predictions)
    std::unique_ptr<Matrix> ainvh;       // A^-1 H
    std::unique_ptr<Matrix> muprec;      // H' A^-1 H
    SpdFactor muprecfactor;              // of muprec
    std::unique_ptr<Matrix> inv_hainvh;  // (H' A^-1 H)^-1
    std::vector<double> g;               // [ncode]: A^-1 (y - H muparams)
    EmulatorHalves halves;               // the emulator in half-solved form
    std::vector<double> workr, works;    // work vectors of the maximisations
  } code;

  // --- The bias fit's work matrices (P3).
  struct BiasFit {
    ColumnDesign fieldcolumns;        // the field points, one field input at a time
    std::unique_ptr<Matrix> Hb, Hbt;  // nfield x nfieldreg: 1 or f_j[bias_reginds[k] - 1]
    std::unique_ptr<Matrix> bias_c0, bias_c0inv;    // nfield x nfield
    std::unique_ptr<Matrix> bias_hvh, bias_hvhinv;  // nfieldreg x nfieldreg
  } bias;

  // --- The combined code-and-field model (P4, and the chain P9). V = data_cov.
  struct CombinedFit {
    std::unique_ptr<Matrix> Hfull, Hfullt;  // ntotal x ndatareg: H | 0 over rho h(theta, f) | Hb
    std::unique_ptr<Matrix> data_cov;       // V: covariance of ydata / precision
    std::unique_ptr<SpdFactor> data_covfactor;  // V = Z Z'
    std::unique_ptr<Matrix> data_covinv;        // V^-1, only where the realisations need it
    std::unique_ptr<Matrix> data_covinvh;       // V^-1 Hfull
    std::unique_ptr<Matrix> data_muprec;        // Hfull' V^-1 Hfull
    SpdFactor data_muprecfactor;                // of data_muprec
    std::unique_ptr<Matrix> inv_data_muprec;    // (Hfull' V^-1 Hfull)^-1
    std::vector<double> data_resid;             // [ntotal]: ydata - Hfull data_muparams
    double lpost = 0;                           // log posterior at the current theta
    std::unique_ptr<Matrix> cand_cov;           // the chain's candidate V
    std::unique_ptr<SpdFactor> cand_covfactor;  // and its factor
    std::vector<double> data_g;                 // [ntotal]: V^-1 data_resid at a realisation point
  } comb;

  // --- The predictions (P7, P9).
  struct Predicting {
    std::unique_ptr<Matrix> Hp;   // npredstore x nreg: 1, p_i[r - ntheta - 1] or theta[r - 1]
    std::unique_ptr<Matrix> Hpb;  // npred x nfieldreg: 1
    std::unique_ptr<PredRealisation> predstore;  // npredstore points
    std::vector<double> tcode, tbias;  // [npred x ntotal]: correlations of the chain's predictions
  } pred;

  // --- The effect work (P8).
  struct EffectWork {
    std::unique_ptr<Sa> sa;              // expectations over the inputs' distributions
    std::unique_ptr<double[]> pmean;     // [gridsize^2]: a curve's means on its grid
    std::unique_ptr<int[]> ppivot;       // [gridsize]: the pivots of mcov's factor
    std::unique_ptr<Matrix> mcov;        // gridsize x gridsize: a main effect's covariance
    std::unique_ptr<Matrix> jcov;        // gridsize^2 x gridsize^2: a joint effect's (jointeff)
    std::unique_ptr<double[]> ngridtmp;  // [ncode x gridsize^2]: the grid's correlations
    std::unique_ptr<double[]> grid2tmp;  // [gridsize^2]: the factor of mcov
  } effect;

  Random random;
  Stats stats;

  // The run's progress window while Run is under way, and when the chain's
  // iteration was last shown in it (and whether of the tuning).
  Progress* runwindow = nullptr;
  // The run's series of realisation files while Run is under way: each
  // phase's take their place when the phase has ended. None when a phase
  // runs on its own (the parts then go straight to their files).
  ResultSeries* series = nullptr;
  // The run's gauge over its phases while Run goes (RunGauge).
  RunGauge* gauge = nullptr;
  // The expected work of each phase of Run's loop, in
  // rough counts of the arithmetic of their main products.
  std::vector<double> ExpectedWork() const;
  // The parts of the loop's phase index as its gauge calls mark them.
  std::vector<RunGauge::Section> GaugeSections(int index) const;
  std::chrono::steady_clock::time_point lastprogress;
  bool progresstuning = false;
};

}  // namespace yol
