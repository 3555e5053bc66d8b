// Phase P5 of the analysis run: the stand-alone emulator export.
#include "engine/run/AnalysisRun.h"

#include "engine/results/ResultFile.h"
#include "engine/services/RunStop.h"
#include "seam/Display.h"

#include <functional>

namespace yol {

// ---------------------------------------------------------------- P5
void AnalysisRun::ExportEmulator() {
  // Each file that cannot be written has had its box: the run stops there.
  // The matrices are written with the window served (WriteMatrix), and the
  // window has its turn between the files: a stop (a Cancel) ends the
  // export there, each file written so far whole.
  const double scale[2] = {scaled.outmean[opt.outputchoice], scaled.outsd[opt.outputchoice]};
  const std::function<bool()> files[] = {
      [&] { return WriteMatrix("emulator_ainv.txt", *code.ainv) == 1; },
      [&] { return WriteMatrix("emulator_ainvh.txt", *code.ainvh) == 1; },
      [&] {
        return NorvoParameters::dwritevec("emulator_g.txt", code.g.data(), 1, in.ncode, false);
      },
      [&] { return NorvoParameters::dwritevec("emulator_scale.txt", scale, 1, 2, false); },
      [&] { return WriteMatrix("emulator_inv_hainvh.txt", *code.inv_hainvh) == 1; },
      // the export names its file in its box
      [&] { return in.codeinputs.Export(); }};
  for (const auto& write : files) {
    if (!write()) {
      StopRun();
      break;
    }
    if (YieldOrStop()) break;
  }
  Show().GaugeRange(0);
}

}  // namespace yol
