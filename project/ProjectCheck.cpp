#include "project/ProjectCheck.h"

#include "project/NorvoOptions.h"

namespace yol {
namespace {

bool Valid() {
  using O = NorvoOptions;
  if (O::usemcmc) {
    if (O::iter <= O::burn || O::thin < 1) return false;
    if (O::nsamp > (O::iter - O::burn) / O::thin) return false;
    if (O::MHFile.empty()) return false;
  }
  if (O::InputDataFile.empty() || O::OutputDataFile.empty()) return false;
  if (O::maineff && O::MainEffectsFile.empty()) return false;
  if (O::jointeff && O::JointEffectsFile.empty()) return false;
  if (O::FieldInputDataFile.empty() != O::FieldOutputDataFile.empty()) return false;
  if (!O::FieldInputDataFile.empty() && O::nfieldinputs > O::ninputs) return false;
  if (O::outputchoice < 0 || O::outputchoice > 32) return false;
  if (!O::PredInputFile.empty()) {
    if (O::PredictionsFile.empty()) return false;
    if (O::predchoice != 0 && O::PredictionsVFile.empty()) return false;
  }
  return true;
}

}  // namespace

bool projectValidityCheck() {
  NorvoOptions::OptionsValid = Valid();
  return NorvoOptions::OptionsValid;
}

}  // namespace yol
