// The record of the last analysis results that the summary page shows and the
// report prints: project name, fitted emulator and bias parameters,
// cross-validation accuracy, uncertainty-analysis estimates, and whether it
// holds fitted results and a fitted discrepancy. A value stays until an adder
// replaces it or the record is cleared: when a run begins and when a project
// is created or opened.
#pragma once

#include "seam/Limits.h"

#include <wx/string.h>

namespace yol {

class ModelReport {
 public:
  ModelReport() = default;

  void AddProjectName(const wxString& name) { projectname = name; }
  void AddUAResults(double em, double varm, double ev) {
    EM = em;
    VarM = varm;
    EV = ev;
  }
  void AddPrecision(double value) { precision = value; }
  void AddNprecision(double value) { nprecision = value; }
  void AddBiasPrecision(double value) { bias_precision = value; }
  void AddErrorPrecision(double value) { error_precision = value; }
  void AddBiasMuparams(double value) { bias_muparams = value; }
  void AddRho(double value) { rho = value; }
  // The array adders store n values, or log their message and store nothing
  // when n is outside 0..limit.
  void AddRoughness(int n, const double* values);
  void AddBiasRoughness(int n, const double* values);
  void AddMuparams(int n, const double* values);
  // The relative error comes second.
  void AddCVRMSE(double rmse, double rmsre, double rmsse) {
    CVRMSE = rmse;
    CVRMSRE = rmsre;
    CVRMSSE = rmsse;
  }
  void AddCVmaxSE(double maxse, int index) {
    CVmaxSE = maxse;
    CVimaxSE = index;
  }
  void Setgotreport(bool value) { gotreport = value; }
  // Whether the record holds a fitted model discrepancy (bias, observation
  // error and rho): not for a project without field data, whose record
  // keeps those values at 0.
  void SetBiasFitted(bool value) { biasfitted = value; }
  // Forgets the results: every number 0 and the flag of fitted results
  // cleared; the project name stays. The cross-validation accuracy stays too
  // when asked, for a run that will not repeat the cross-validation.
  void ClearResults(bool keepCrossValidation = false);

  wxString GetProjectname() const { return projectname; }
  double GetEM() const { return EM; }
  double GetVarM() const { return VarM; }
  double GetEV() const { return EV; }
  double GetPrecision() const { return precision; }
  double GetNprecision() const { return nprecision; }
  double GetBiasPrecision() const { return bias_precision; }
  double GetErrorPrecision() const { return error_precision; }
  double GetBiasMuparams() const { return bias_muparams; }
  double GetRho() const { return rho; }
  // Entries outside the arrays read 0.0.
  double GetRoughness(int i) const { return i >= 0 && i < kMaxInputs ? roughness[i] : 0.0; }
  double GetBiasRoughness(int i) const {
    return i >= 0 && i < kMaxInputs ? bias_roughness[i] : 0.0;
  }
  double GetMuparams(int i) const { return static_cast<unsigned>(i) < 31u ? muparams[i] : 0.0; }
  double GetCVRMSE() const { return CVRMSE; }
  double GetCVRMSRE() const { return CVRMSRE; }
  double GetCVRMSSE() const { return CVRMSSE; }
  double GetCVmaxSE() const { return CVmaxSE; }
  double GetCVimaxSE() const { return CVimaxSE; }
  bool Getgotreport() const { return gotreport; }
  bool GetBiasFitted() const { return biasfitted; }

 private:
  wxString projectname;
  double EM = 0, VarM = 0, EV = 0;
  double precision = 0, nprecision = 0;
  double roughness[kMaxInputs] = {};
  double muparams[31] = {};
  double bias_precision = 0, error_precision = 0;
  double bias_roughness[kMaxInputs] = {};
  double bias_muparams = 0, rho = 0;
  double CVRMSE = 0, CVRMSSE = 0, CVRMSRE = 0, CVmaxSE = 0;
  int CVimaxSE = 0;
  bool gotreport = false;  // the owner sets it right after construction
  bool biasfitted = false;
};

}  // namespace yol
