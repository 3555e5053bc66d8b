#include "engine/McmcChain.h"

namespace yol {

McmcChain::McmcChain(wxWindow* parent, MhInfo& mhinfo, NorvoParameters& params, HyperParams& hyper,
                     CodeInputData& codeinputs, CodeOutputData& codeoutputs,
                     FieldInputData& fieldinputs, FieldOutputData& fieldoutputs,
                     PredInputData& predinputs, int ncode, int nfield, int gaugerange,
                     double* inmean, double* invar, double* inmin, double* inmax,
                     mPlotWindow* plotwindow, MyStatusBar* statusbar, double* mainpercent,
                     double* totalpercent, double* jointpercent, double* mainvar, double* totalvar,
                     ModelReport* report) {
  AnalysisRun run(parent, mhinfo, params, hyper, codeinputs, codeoutputs, fieldinputs, fieldoutputs,
                  predinputs, ncode, nfield, gaugerange, inmean, invar, inmin, inmax, plotwindow,
                  statusbar, mainpercent, totalpercent, jointpercent, mainvar, totalvar, report);
  completed_ = run.Run();
}

}  // namespace yol
