// Phase P5 of the analysis run: the stand-alone emulator export.
#include "engine/run/AnalysisRun.h"

#include "engine/services/RunStop.h"
#include "seam/Display.h"

namespace yol {

// ---------------------------------------------------------------- P5
void AnalysisRun::ExportEmulator() {
  // Each file that cannot be written has had its box: the run stops there.
  const double scale[2] = {scaled.outmean[opt.outputchoice], scaled.outsd[opt.outputchoice]};
  const bool written =
      code.ainv->write("emulator_ainv.txt") && code.ainvh->write("emulator_ainvh.txt") &&
      NorvoParameters::dwritevec("emulator_g.txt", code.g.data(), 1, in.ncode, false) &&
      NorvoParameters::dwritevec("emulator_scale.txt", scale, 1, 2, false) &&
      code.inv_hainvh->write("emulator_inv_hainvh.txt");
  if (!written) {
    StopRun();
  } else if (!in.codeinputs.Export()) {
    StopRun();  // the export has named the file in its box
  }
  Show().GaugeRange(0);
}

}  // namespace yol
