/*
 * Runs one whole analysis inside the McmcChain constructor: it bundles the arguments into input
 * and output records for an AnalysisRun and keeps the result of its Run. RunAnalysis drives this
 * from a RunData with no window, plot window or status bar. It logs leftover result files when the
 * run did not end cleanly.
 */
#include "engine/McmcChain.h"

#include "engine/AnalysisRun.h"
#include "engine/LeftResults.h"
#include "engine/RunData.h"
#include "engine/RunStop.h"
#include "project/NorvoOptions.h"

namespace yol {

// The window, plot window and status bar arguments are unnamed and unused here.
McmcChain::McmcChain(wxWindow*, MhInfo& mhinfo, NorvoParameters& params, HyperParams& hyper,
                     CodeInputData& codeinputs, CodeOutputData& codeoutputs,
                     FieldInputData& fieldinputs, FieldOutputData& fieldoutputs,
                     PredInputData& predinputs, int ncode, int nfield, int gaugerange,
                     double* inmean, double* invar, double* inmin, double* inmax, mPlotWindow*,
                     MyStatusBar*, double* mainpercent, double* totalpercent, double* jointpercent,
                     double* mainvar, double* totalvar, ModelReport* report) {
  const RunInputs in{mhinfo,      params,       hyper,      codeinputs, codeoutputs,
                     fieldinputs, fieldoutputs, predinputs, ncode,      nfield,
                     gaugerange,  inmean,       invar,      inmin,      inmax};
  const RunOutputs out{mainpercent, totalpercent, jointpercent, mainvar, totalvar, report};
  AnalysisRun run(in, out);
  completed_ = run.Run();
}

bool RunAnalysis(RunData& d, ModelReport& report) {
  // Taken before the run, so LogLeftResults can tell which result files predate it.
  const ResultFilesBefore before;
  // NorvoOptions::iter is passed as the gauge range.
  McmcChain chain(nullptr, d.mhinfo, *d.params, d.hyper, d.codeinputs, d.codeoutputs, d.fieldinputs,
                  d.fieldoutputs, d.predinputs, d.ncode, d.nfield, NorvoOptions::iter,
                  d.inmean.data(), d.invar.data(), d.inmin.data(), d.inmax.data(), nullptr, nullptr,
                  d.mainpercent.data(), d.totalpercent.data(), d.jointpercent.data(),
                  d.mainvar.data(), d.totalvar.data(), &report);
  // A run that stopped, failed or went on without a refused input has not
  // written all of its result files: the log names those of an earlier run.
  if (!chain.Completed() || RunStopped() || d.inputrefused) LogLeftResults(before);
  return chain.Completed();
}

}  // namespace yol
