#include "engine/results/ModelReport.h"

#include "seam/Display.h"

namespace yol {
namespace {

bool Store(int n, const double* values, double* target, unsigned limit, const char* message) {
  // The unsigned cast turns a negative n into a huge value, so n = -1 fails the limit test as well
  // and only 0..limit is stored.
  if (static_cast<unsigned>(n) > limit) {
    Show().LogLine(message);
    return false;
  }
  for (int i = 0; i < n; ++i) target[i] = values[i];
  return true;
}

}  // namespace

void ModelReport::ClearResults(bool keepCrossValidation) {
  // A default record has every number 0 and both flags false; copying the name and, optionally,
  // the cross-validation fields back keeps only those.
  ModelReport cleared;
  cleared.projectname = projectname;
  if (keepCrossValidation) {
    cleared.CVRMSE = CVRMSE;
    cleared.CVRMSSE = CVRMSSE;
    cleared.CVRMSRE = CVRMSRE;
    cleared.CVmaxSE = CVmaxSE;
    cleared.CVimaxSE = CVimaxSE;
  }
  *this = cleared;
}

void ModelReport::AddRoughness(int n, const double* values) {
  Store(n, values, roughness, kMaxInputs, "Error in ModelReport::AddRoughness() : Invalid n");
}

void ModelReport::AddBiasRoughness(int n, const double* values) {
  Store(n, values, bias_roughness, kMaxInputs,
        "Error in MyPrintout::AddBiasRoughness() : Invalid n");
}

void ModelReport::AddMuparams(int n, const double* values) {
  // 31 is also the bound GetMuparams checks.
  Store(n, values, muparams, 31, "Error in ModelReport::AddMuparams() : Invalid n");
}

}  // namespace yol
