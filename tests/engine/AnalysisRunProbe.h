// The tests' view of an analysis run: its phases one at a time and the parts
// of its working set that the tests read, under the names the phases use.
#pragma once

#include "engine/run/AnalysisRun.h"
#include "engine/run/RunData.h"

namespace yol::test {

class AnalysisRunProbe {
 public:
  // Members are initialised in declaration order, and run is declared above every reference
  // member, so each reference binds to a member of an already-built run; moving run below them
  // would bind them to an unconstructed object.
  AnalysisRunProbe(RunData& data, ModelReport& report)
      : run(InputsOf(data), OutputsOf(data, report)), mhinfo(run.in.mhinfo), params(run.in.params),
        codeinputs(run.in.codeinputs), ncode(run.in.ncode), nfield(run.in.nfield),
        inmean(run.in.inmean), invar(run.in.invar), inmin(run.in.inmin), inmax(run.in.inmax),
        ntheta(run.size.ntheta), ntotal(run.size.ntotal), ndatareg(run.size.ndatareg),
        failed(run.flag.failed), domain(run.flag.domain), dojoint(run.flag.dojoint),
        firstpair(run.sel.firstpair), firstunknown(run.sel.firstunknown), ymod(run.scaled.ymod),
        outmean(run.scaled.outmean),
        outsd(run.scaled.outsd), fieldmod{run.scaled.ydata, run.in.ncode}, ainv(run.code.ainv),
        ainvh(run.code.ainvh), inv_hainvh(run.code.inv_hainvh), g(run.code.g),
        data_cov(run.comb.data_cov), data_resid(run.comb.data_resid), lpost(run.comb.lpost),
        random(run.random) {}

  // Runs the whole analysis through run.Run() and passes back its result; the methods below expose
  // its phases separately so a test can call a chosen subset.
  bool Run() { return run.Run(); }
  void Setup() { run.Setup(); }
  void StandardiseOutputs() { run.StandardiseOutputs(); }
  void RegressionMatrices() { run.RegressionMatrices(); }
  void FitOrReuse() { run.FitOrReuse(); }
  void CombinedModel() { run.CombinedModel(); }
  void ExportEmulator() { run.ExportEmulator(); }
  void CrossValidation() { run.CrossValidation(); }
  void SetCalibrationColumns() { run.SetCalibrationColumns(); }
  double Y(int i) const { return run.Y(i); }

 private:
  AnalysisRun run;

 public:
  MhInfo& mhinfo;
  NorvoParameters& params;
  CodeInputData& codeinputs;
  const int& ncode;
  const int& nfield;
  // A reference to the run's pointer, not a copy of it, so the probe sees a new array if the run
  // reseats the pointer after construction.
  double* const& inmean;
  double* const& invar;
  double* const& inmin;
  double* const& inmax;
  const int& ntheta;
  const int& ntotal;
  const int& ndatareg;
  // Writable, unlike most of these references, so a test can set or clear the run's failure flag.
  bool& failed;
  const bool& domain;
  const bool& dojoint;
  const int (&firstpair)[2];
  const int& firstunknown;
  // A reference to the vector itself, so elements added or replaced by later phases are visible
  // through it.
  const std::vector<std::unique_ptr<double[]>>& ymod;
  const std::vector<double>& outmean;
  const std::vector<double>& outsd;
  // The standardised field observations, the field part of the run's ydata.
  struct FieldMod {
    // Bound to the run's ydata, which holds the code outputs first and the field observations
    // after them.
    const std::vector<double>& ydata;
    const int& ncode;
    // Index j counts from the first field value. With ncode 5, j = 0 reads ydata[5]. ncode is a
    // reference, so the current value is used on each call.
    double operator[](int j) const { return ydata[ncode + j]; }
  } fieldmod;
  // References to the owning pointers, so a matrix the run allocates or replaces later is seen
  // here; it may be null before the phase that fills it.
  const std::unique_ptr<Matrix>& ainv;
  const std::unique_ptr<Matrix>& ainvh;
  const std::unique_ptr<Matrix>& inv_hainvh;
  // Writable, so a test can overwrite the run's g vector.
  std::vector<double>& g;
  const std::unique_ptr<Matrix>& data_cov;
  const std::vector<double>& data_resid;
  const double& lpost;
  // Writable, so a test can draw from the run's generator and shift what the run draws next.
  Random& random;
};

}  // namespace yol::test
