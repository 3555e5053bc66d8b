// The analysis run: its constructor performs one whole analysis (fit or
// reuse of the emulator, export, cross-validation, predictions, sensitivity,
// calibration) and returns when it is over. The object holds only whether
// the analysis reached its end.
#pragma once

#include "engine/AnalysisRun.h"

namespace yol {

class McmcChain {
 public:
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

}  // namespace yol
