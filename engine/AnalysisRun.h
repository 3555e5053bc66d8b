// The working set of one analysis and its phases, run in a fixed order by the
// McmcChain constructor:
//   P0 set-up, P1 output standardisation and data-count check, P2 regression
//   matrices, P3 emulator fit or reuse, P4 combined code-and-field model,
//   P5 stand-alone emulator export, P6 cross-validation,
//   P7 to P12 predictions, sensitivity, the calibration chain and wrap-up.
// Every phase is a member function over the one working set below; the
// working set is allocated in P0 and P1 and released with the object.
#pragma once

#include "data/CodeInputData.h"
#include "data/CodeOutputData.h"
#include "data/FieldInputData.h"
#include "data/FieldOutputData.h"
#include "data/InputData.h"
#include "data/PredInputData.h"
#include "engine/HyperParams.h"
#include "engine/MhInfo.h"
#include "engine/ModelReport.h"
#include "engine/NorvoParameters.h"
#include "engine/PredRealisation.h"
#include "engine/sa.h"
#include "numerics/Matrix.h"
#include "engine/products.h"
#include "numerics/SpdFactor.h"
#include "numerics/random.h"
#include "numerics/stats.h"

#include <wx/string.h>

#include <chrono>
#include <memory>
#include <vector>

class wxWindow;

namespace yol {

class LogBatch;
class mPlotWindow;
class MyStatusBar;

// Told after each phase with its name and wall-clock seconds (the headless
// runner prints them); none by default.
using PhaseObserver = void (*)(const char* phase, double seconds);
void SetPhaseObserver(PhaseObserver observer);

// What the run's window shows of the chain after iteration j of n (n the
// tuning iteration while the proposal widths are tuned, else the chain length).
wxString ChainProgressText(int j, int n, bool tuning);

class Progress;

class AnalysisRun {
 public:
  AnalysisRun(wxWindow* parent, MhInfo& mhinfo, NorvoParameters& params, HyperParams& hyper,
              CodeInputData& codeinputs, CodeOutputData& codeoutputs, FieldInputData& fieldinputs,
              FieldOutputData& fieldoutputs, PredInputData& predinputs, int ncode, int nfield,
              int gaugerange, double* inmean, double* invar, double* inmin, double* inmax,
              mPlotWindow* plotwindow, MyStatusBar* statusbar, double* mainpercent,
              double* totalpercent, double* jointpercent, double* mainvar, double* totalvar,
              ModelReport* report);
  AnalysisRun(const AnalysisRun&) = delete;
  AnalysisRun& operator=(const AnalysisRun&) = delete;

  // Every phase in order; a failure at the end of P1 skips to the release.
  // True when the run reached its end without a failure (an allocation, the
  // data counts, the proposal tuning).
  bool Run();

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

  // --- Helpers of P7 to P12.
  bool IsKnown(int input) const;
  void WritePredictionMoments(const std::vector<double>& means, const std::vector<double>& vars);
  // Field rows of Hfull and Hfullt in the code-term columns of theta.
  void SetCalibrationColumns();
  // Shows the chain's iteration in the run's window (at most ten times a second).
  void ShowChainProgress(int j, int n, bool tuning);
  // data_muparams and data_resid with the factor of V and the current
  // factor of data_muprec; returns data_resid' V^-1 data_resid.
  double CombinedGls(const SpdFactor& vf);
  // The refresh of the combined regression fit on the current pair; returns
  // CombinedGls's form.
  double RefreshRegression();
  // LogFullPosterior on the factor of V with Q = data_resid' V^-1
  // data_resid; an invalid input distribution is logged here.
  double ThetaLogPosterior(const SpdFactor& vf, double Q, LogBatch& batch);
  // Refresh, data_g and the code-plus-bias realisation of one point.
  void RealisationPoint(int index);

  // The fitted (or reused) emulator and bias parameters into the record.
  void ReportFit();
  // Common block of P3: expected correlations, correlation matrix and its
  // inverse, generalised least squares coefficients, residuals and g.
  void GlsAtCurrentRoughness();
  // Runs held out by the hold-out cross-validation: ncode / 5 rounded.
  static int HoldOutCount(int ncode) { return static_cast<int>(ncode / 5.0 + 0.5); }
  // The standardised analysed output of code run i.
  double Y(int i) const { return ymod[outputchoice][i]; }

  // --- Arguments.
  wxWindow* parent;
  MhInfo& mhinfo;
  NorvoParameters& params;
  HyperParams& hyper;
  CodeInputData& codeinputs;
  CodeOutputData& codeoutputs;
  FieldInputData& fieldinputs;
  FieldOutputData& fieldoutputs;
  PredInputData& predinputs;
  int ncode, nfield, gaugerange;
  double *inmean, *invar, *inmin, *inmax;
  mPlotWindow* plotwindow;  // reached through the display seam
  MyStatusBar* statusbar;   // reached through the display seam
  double *mainpercent, *totalpercent, *jointpercent, *mainvar, *totalvar;
  ModelReport* report;

  // --- Settings read at the start.
  int ninputs = 0, nfieldinputs = 0, nreg = 0, nfieldreg = 0;
  int iter = 0, burn = 0, thin = 0, nsamp = 0, gridsize = 0;
  bool addnugget = false, sumeffects = false, maineff = false, jointeff = false, ua = false;
  int inputuncertchoice = 0, predchoice = 0, cvchoice = 0, outputchoice = 0;
  wxString PredInputFile, PredictionsFile, BiasPredictionsFile;

  // --- Derived counts.
  int ntheta = 0, ntotal = 0, ndatareg = 0, nstore = 0, npred = 0, npredstore = 0;
  int noutputs = 0;  // code output columns
  double dof = 0;

  // --- Flags.
  bool realise = false, dopred = false, domain = false, dojoint = false, doany = false;
  bool failed = false, newfit = false;

  // The run's progress window while Run is under way, and when the chain's
  // iteration was last shown in it (and whether of the tuning).
  Progress* runwindow = nullptr;
  std::chrono::steady_clock::time_point lastprogress;
  bool progresstuning = false;

  // --- Working set.
  std::unique_ptr<InputData> jointdesign;  // not built: the chain works from the two designs
  ColumnDesign codecolumns;                // the code points, one input at a time
  ColumnDesign fieldcolumns;               // the field points, one field input at a time
  std::vector<int> nreps;
  std::vector<int> jointsel;
  int njointsel = 0;
  std::vector<int> knownlist;
  int nknown = 0;
  int firstpair[2] = {0, 1};
  int firstunknown = 0;
  std::vector<std::unique_ptr<double[]>> ymod, diff;
  std::vector<double> outmean, outsd;
  std::vector<double> fieldmod, ydata;
  std::unique_ptr<Matrix> H, Ht, Hb, Hbt, Hfull, Hfullt, Hp, Hpb;
  std::unique_ptr<Matrix> c0, ainv, ainvh, muprec, inv_hainvh;
  std::vector<double> g;
  std::unique_ptr<Matrix> bias_c0, bias_c0inv, bias_hvh, bias_hvhinv;
  std::unique_ptr<Matrix> data_cov, data_covinv, data_covinvh, data_muprec, inv_data_muprec;
  // The factors: c0 (with the correlation jitter), muprec, the joint
  // covariance and its regression precision. data_covinv is filled from its
  // factor only where the realisations need the matrix itself.
  SpdFactor c0factor, muprecfactor, data_muprecfactor;
  // The code emulator in half-solved form, from c0factor and muprecfactor.
  EmulatorHalves halves;
  std::unique_ptr<SpdFactor> data_covfactor;
  std::vector<double> data_resid;
  double lpost = 0;
  std::unique_ptr<Sa> sa;
  std::unique_ptr<PredRealisation> predstore;
  std::unique_ptr<double[]> pmean;
  std::unique_ptr<int[]> ppivot;
  std::unique_ptr<Matrix> mcov, jcov;
  std::unique_ptr<double[]> ngridtmp, grid2tmp;
  // Work vectors of the maximisations.
  std::vector<double> workr, works;
  Random random;
  Stats stats;
  // The calibration chain: the candidate pair, the weights of the combined
  // model's predictions, and the correlation work arrays of its realisations.
  std::unique_ptr<Matrix> cand_cov;
  std::unique_ptr<SpdFactor> cand_covfactor;
  std::vector<double> data_g, tcode, tbias;
  bool chainpred = false;  // the realisation points draw code-plus-bias predictions
};

}  // namespace yol
