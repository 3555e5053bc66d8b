#include "engine/run/McmcChain.h"

#include "engine/run/AnalysisRun.h"
#include "engine/results/LeftResults.h"
#include "engine/run/RunData.h"
#include "engine/services/RunStop.h"

namespace yol {

McmcChain::McmcChain(wxWindow*, MhInfo& mhinfo, NorvoParameters& params, HyperParams& hyper,
                     CodeInputData& codeinputs, CodeOutputData& codeoutputs,
                     FieldInputData& fieldinputs, FieldOutputData& fieldoutputs,
                     PredInputData& predinputs, int ncode, int nfield, int gaugerange,
                     double* inmean, double* invar, double* inmin, double* inmax, mPlotWindow*,
                     MyStatusBar*, double* mainpercent, double* totalpercent, double* jointpercent,
                     double*, double*, ModelReport* report) {
  const RunInputs in{mhinfo,      params,       hyper,      codeinputs, codeoutputs,
                     fieldinputs, fieldoutputs, predinputs, ncode,      nfield,
                     gaugerange,  inmean,       invar,      inmin,      inmax};
  // mainvar and totalvar stay as the caller zeroed them: no share has a variance here.
  const RunOutputs out{mainpercent, totalpercent, jointpercent, report};
  completed_ = AnalysisRun(in, out).Run();
}

bool RunAnalysis(RunData& d, ModelReport& report) {
  const ResultFilesBefore before;
  const bool completed = AnalysisRun(InputsOf(d), OutputsOf(d, report)).Run();
  // A run that stopped, failed or went on without a refused input has not
  // written all of its result files: the log names those of an earlier run.
  if (!completed || RunStopped() || d.inputrefused) LogLeftResults(before);
  return completed;
}

}  // namespace yol
