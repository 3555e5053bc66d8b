#include "project/NorvoOptions.h"

#include "seam/ProcessState.h"

namespace yol {

bool NorvoOptions::addnugget = false;
bool NorvoOptions::sumeffects = true;
bool NorvoOptions::autotune = false;
bool NorvoOptions::usemcmc = false;
bool NorvoOptions::maineff = true;
bool NorvoOptions::jointeff = false;
bool NorvoOptions::ua = true;
bool NorvoOptions::t_addnugget = false;

int NorvoOptions::ninputs = 1;
int NorvoOptions::nfieldinputs = 1;
int NorvoOptions::inputuncertchoice = 1;
int NorvoOptions::regchoice = 1;
int NorvoOptions::predchoice = 0;
int NorvoOptions::cvchoice = 0;
int NorvoOptions::iter = 41000;
int NorvoOptions::burn = 1000;
int NorvoOptions::thin = 10;
int NorvoOptions::nsamp = 200;
int NorvoOptions::gridsize = 11;
int NorvoOptions::noutputs = 1;
int NorvoOptions::outputchoice = 0;
int NorvoOptions::nreg = 1;
int NorvoOptions::nfieldreg = 1;

bool NorvoOptions::OptionsValid = false;
bool NorvoOptions::isModified = false;
bool NorvoOptions::donecrossvalidations = false;

int NorvoOptions::_n_jointselections = 1;
int NorvoOptions::_jointselections[kMaxInputs] = {};
int NorvoOptions::_nknown = 0;
int NorvoOptions::_knowninputs[kMaxInputs] = {};

int NorvoOptions::reginds[kMaxReg] = {};
int NorvoOptions::bias_reginds[kMaxReg] = {};

double NorvoOptions::mean[kMaxInputs] = {};
double NorvoOptions::variance[kMaxInputs] = {};
double NorvoOptions::Umin[kMaxInputs] = {};
double NorvoOptions::Umax[kMaxInputs] = {};

wxString NorvoOptions::inputnames[kMaxInputs];
wxString NorvoOptions::outputnames[kMaxOutputs];

wxString NorvoOptions::InputDataFile;
wxString NorvoOptions::OutputDataFile;
wxString NorvoOptions::FieldInputDataFile;
wxString NorvoOptions::FieldOutputDataFile;
wxString NorvoOptions::PredInputFile;
wxString NorvoOptions::MHFile = "mhinfo.txt";
wxString NorvoOptions::MainEffectsFile = "maineffects.out";
wxString NorvoOptions::JointEffectsFile = "jointeffects.out";
wxString NorvoOptions::PredictionsFile = "predictions.out";
wxString NorvoOptions::PredictionsVFile;
wxString NorvoOptions::BiasPredictionsFile = "bias_predictions.out";

namespace {

// Puts every member back to its program-start value (before the main
// window's start-up adjusts it).
void StartValues() {
  using O = NorvoOptions;
  O::Reset();
  O::PredictionsVFile.clear();
  for (double& v : O::Umax) v = 0.0;
  O::t_addnugget = false;
  O::nfieldreg = 1;
  O::donecrossvalidations = false;
  for (int& v : O::_jointselections) v = 0;
  for (int& v : O::_knowninputs) v = 0;
  for (int& v : O::reginds) v = 0;
  for (int& v : O::bias_reginds) v = 0;
}

StateResetRegistration reg(&StartValues);

}  // namespace

void NorvoOptions::Initialise() {
  for (int k = 0; k < kMaxReg; ++k) {
    reginds[k] = k;
    bias_reginds[k] = k;
  }
  isModified = false;
  if (_n_jointselections == 1) _jointselections[0] = 0;
}

void NorvoOptions::Reset() {
  addnugget = false;
  sumeffects = true;
  autotune = false;
  usemcmc = false;
  maineff = true;
  jointeff = false;
  ua = true;
  ninputs = 1;
  nfieldinputs = 1;
  inputuncertchoice = 1;
  regchoice = 1;
  predchoice = 0;
  cvchoice = 0;
  iter = 41000;
  burn = 1000;
  thin = 10;
  nsamp = 200;
  gridsize = 11;
  noutputs = 1;
  outputchoice = 0;
  nreg = 1;
  OptionsValid = false;
  isModified = false;
  _n_jointselections = 1;
  _jointselections[0] = 0;
  _nknown = 0;
  for (int i = 0; i < kMaxInputs; ++i) {
    mean[i] = 0.0;
    variance[i] = 0.0;
    Umin[i] = 0.0;
    Umax[i] = 1.0;
    inputnames[i].clear();
  }
  for (wxString& name : outputnames) name.clear();
  InputDataFile.clear();
  OutputDataFile.clear();
  FieldInputDataFile.clear();
  FieldOutputDataFile.clear();
  PredInputFile.clear();
  MHFile = "mhinfo.txt";
  MainEffectsFile = "maineffects.out";
  JointEffectsFile = "jointeffects.out";
  PredictionsFile = "predictions.out";
  PredictionsVFile = "predictionsv.out";
  BiasPredictionsFile = "bias_predictions.out";
}

// Reading and writing of the project file follow in the next change.
bool NorvoOptions::Load(const wxString&, const wxString&) { return false; }
bool NorvoOptions::Save(const wxString&, const wxString&) { return false; }

}  // namespace yol
