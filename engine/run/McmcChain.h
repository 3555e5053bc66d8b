// The entry points of one analysis. Three names are involved:
// - McmcChain, the constructor with the analysis's data sets and result
//   arrays as arguments: it performs one whole analysis (fit or reuse of the
//   emulator, export, cross-validation, predictions, sensitivity,
//   calibration) and returns when it is over; the object holds only whether
//   the analysis reached its end. Its name is historical: the chain is only
//   the last phase.
// - RunAnalysis (below), what the callers use: it builds a McmcChain from
//   prepared data (RunData) and logs the result files left from an earlier
//   run when this one did not write them all.
// - AnalysisRun (engine/run/AnalysisRun.h), the object that McmcChain makes: it
//   holds the working set and runs the phases P0 to P12 one by one.
#pragma once

#include "engine/run/RunInputs.h"

class wxWindow;

namespace yol {

class mPlotWindow;
class MyStatusBar;
struct RunData;

class McmcChain {
 public:
  // The same analysis as RunAnalysis, on the objects one by one. The main
  // window, the plot window and the status bar are reached through the
  // display seam, and mainvar and totalvar are not written: the analysis
  // does not use those five pointers.
  McmcChain(wxWindow* parent, MhInfo& mhinfo, NorvoParameters& params, HyperParams& hyper,
            CodeInputData& codeinputs, CodeOutputData& codeoutputs, FieldInputData& fieldinputs,
            FieldOutputData& fieldoutputs, PredInputData& predinputs, int ncode, int nfield,
            int gaugerange, double* inmean, double* invar, double* inmin, double* inmax,
            mPlotWindow* plotwindow, MyStatusBar* statusbar, double* mainpercent,
            double* totalpercent, double* jointpercent, double* mainvar, double* totalvar,
            ModelReport* report);
  ~McmcChain() {}

  // False when the analysis stopped early (a failed allocation, mismatched
  // data counts, failed proposal tuning).
  bool Completed() const { return completed_; }

 private:
  bool completed_ = false;
};

// One analysis of the prepared data (PrepareRunData) into report, the
// gauge's range the chain's length: what the Run command, the headless
// runner and the tests run. True when it reached its end. A run that did
// not write all of its result files (stopped, failed, or without an input
// file that was refused) ends by logging those left from an earlier run.
bool RunAnalysis(RunData& data, ModelReport& report);

}  // namespace yol
