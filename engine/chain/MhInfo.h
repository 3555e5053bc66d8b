// Settings and tuning state of the Metropolis-Hastings sampler: per parameter
// family a proposal standard deviation, a start value and an acceptance count,
// and whether the proposals are tuned. Read from and written to the MH tuning
// file, 14 lines of proposal sds and start values.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

namespace yol {

class MhInfo {
 public:
  // Sized by the settings record: ninputs roughnesses, nfieldinputs bias
  // roughnesses, ninputs - nfieldinputs calibration parameters.

  MhInfo();
  MhInfo(int ninputs, int nfieldinputs);

  // Reads the proposal sds and start values; false when the file cannot be
  // opened, a line is missing or a value cannot be read, is not finite, or
  // is a proposal width not above 0. Values read before a failure stay in the
  // record.
  bool read_mhinfo(const wxString& path);
  // Why the last read_mhinfo failed: the file, the line, what it holds and
  // why that cannot be used ("line 10 of mhinfo.txt (...) holds \"nan\": ...").
  const wxString& ReadFailure() const { return readfailure_; }
  // The file the last successful read_mhinfo read; empty when none did.
  const wxString& ReadFrom() const { return readfrom_; }
  // Writes the tuning file, lines ended by CR LF, through a temporary file
  // renamed over it; false after a box naming the file when it cannot be written.
  bool write_mhinfo(const wxString& path) const;

  bool IsTuned() const { return tuned; }
  void SetTuned(bool value) { tuned = value; }
  void ResetCounters();
  // Logs the acceptance rate of every family (counts over one round of 499).
  void ReportProbs() const;

  void AddTheta(int k) { ++theta_accepts[k]; }
  // x = rate - 0.335; true when the rate lies strictly between 0.23 and 0.44.
  bool ThetaWithinLimits(int k, double& x) const;
  void ScaleThetaPropSd(int k, const double& factor) { theta_propsd[k] *= factor; }
  void SetThetaStart(int k, double value) { theta_start[k] = value; }
  double GetThetaPropSd(int k) const { return theta_propsd[k]; }

  // Length of one tuning round, the divisor of the acceptance rates.
  static constexpr double kRoundLength = 499.0;

  bool tuned = false;
  std::vector<double> rough_propsd, rough_start;
  std::vector<int> rough_accepts;
  double precision_propsd = 1.0, precision_start = 1.0;
  int precision_accepts = 0;
  double nprecision_propsd = 1.0, nprecision_start = 10.0;
  int nprecision_accepts = 0;
  std::vector<double> bias_rough_propsd, bias_rough_start;
  std::vector<int> bias_rough_accepts;
  double bias_precision_propsd = 1.0, bias_precision_start = 1.0;
  int bias_precision_accepts = 0;
  double error_precision_propsd = 1.0, error_precision_start = 10.0;
  int error_precision_accepts = 0;
  std::vector<double> theta_propsd, theta_start;
  std::vector<int> theta_accepts;

 private:
  wxString readfailure_;
  wxString readfrom_;
};

}  // namespace yol
