/*
 * Builds text from the raw result arrays, the ModelReport and the NorvoOptions statics, and keeps
 * nothing between calls. SensitivityTableRows cleans each share with Share and sums the cleaned
 * shares into the closing total row. SummaryLines starts from the sixteen preset lines and
 * overwrites only those a run filled in, so anything not computed keeps its preset "not
 * calculated" text.
 */
#include "engine/results/ResultsText.h"

#include "project/NorvoOptions.h"

#include <cmath>

namespace yol {
namespace {

using O = NorvoOptions;

// A variance share (percent) within rounding of zero: the differences of
// nearly equal variances that give the joint and total shares leave such
// remainders, of either sign, where the share is nil.
constexpr double kRoundingShare = 1e-6;
// Shares near zero are treated as nil: -3e-7 becomes 0, while 2e-6 is kept.
double Share(double percent) { return std::fabs(percent) < kRoundingShare ? 0.0 : percent; }

const char kNotFitted[] = " not fitted";

// SummaryLines replaces entries by position: 0 is the project, 2 the variances, 3 and 4 roughness
// and mean parameters, 5 to 7 the discrepancy, 9 to 12 cross-validation, and 14 and 15
// uncertainty. Entries 1, 8 and 13 are headings that are never replaced. Entry 2 is two adjacent
// literals forming one string, which gives sixteen entries.
const char* const kInitial[16] = {
    "OUTPUT REPORT FOR PROJECT: ",
    "FITTED MODEL PARAMETERS (based on standardised input/output)",
    "sigma-squared not calculated, nugget sigma-squared not calculated"
    ", bias sigma-squared not calculated, error sigma-squared not calculated",
    "roughness not calculated",
    "mean parameters not calculated",
    "rho not calculated",
    "bias roughness not calculated",
    "bias mean parameters not calculated",
    "EMULATOR ACCURACY",
    "Cross-validation root mean squared error not calculated",
    "Cross-validation root mean squared relative error not calculated",
    "Cross-validation root mean squared standardised error not calculated",
    "Largest cross-validation standardised error not calculated",
    "UNCERTAINTY ANALYSIS RESULTS",
    "Mean and variance of expected code output not calculated",
    "Mean of total variance in code output not calculated",
};

}  // namespace

// "%g" keeps six significant digits: 0.000123456789 prints as "0.000123457".
wxString G(double value) { return wxString::Format("%g", value); }

wxString InputLabel(int j) {
  // j must be a valid index into inputnames; when j is 0 and has no name, the label is "X1".
  const wxString& name = O::inputnames[j];
  return name.empty() ? wxString::Format("X%d", j + 1) : name;
}

std::vector<SensitivityRow> SensitivityTableRows(const double* mainpercent,
                                                 const double* totalpercent,
                                                 const double* jointpercent, const double* mainvar,
                                                 const double* totalvar,
                                                 const std::vector<int>& jointsel) {
  std::vector<SensitivityRow> rows;
  // The first main share stays at its preset -1 when no analysis gave shares;
  // a computed one within rounding below zero is a share all the same.
  if (!(Share(mainpercent[0]) >= 0)) return rows;
  const int ninputs = O::ninputs;
  const int njointsel = static_cast<int>(jointsel.size());
  double total = 0;
  for (int j = 0; j < ninputs; ++j) {
    SensitivityRow row;
    row[0] = InputLabel(j);
    row[1] = G(Share(mainpercent[j]));
    row[3] = G(Share(totalpercent[j]));
    // The standard-deviation columns are square roots of the variances and are filled only under
    // usemcmc; otherwise those cells stay empty.
    if (O::usemcmc) {
      row[2] = G(std::sqrt(mainvar[j]));
      row[4] = G(std::sqrt(totalvar[j]));
    }
    total += Share(mainpercent[j]);
    rows.push_back(row);
  }
  // k counts the pairs in list order: for three selected inputs, k is 0, 1 and 2 for pairs (0,1),
  // (0,2) and (1,2), so jointpercent needs n(n-1)/2 entries.
  int k = 0;
  for (int a = 0; a < njointsel; ++a)
    for (int b = a + 1; b < njointsel; ++b, ++k) {
      SensitivityRow row;
      row[0] = InputLabel(jointsel[a]) + "." + InputLabel(jointsel[b]);
      row[1] = G(Share(jointpercent[k]));
      total += Share(jointpercent[k]);
      rows.push_back(row);
    }
  // Only column 1 is set: main shares of 60 and 30 plus a joint share of 10 give "Total = 100".
  SensitivityRow last;
  last[1] = "Total = " + G(total);
  rows.push_back(last);
  return rows;
}

std::vector<wxString> InitialSummaryLines() {
  return std::vector<wxString>(std::begin(kInitial), std::end(kInitial));
}

std::vector<wxString> SummaryLines(const ModelReport& report) {
  std::vector<wxString> lines = InitialSummaryLines();
  const bool fitted = report.Getgotreport();
  // outputchoice is 0-based and is shown 1-based.
  lines[0] = "OUTPUT REPORT FOR PROJECT: " + report.GetProjectname() +
             wxString::Format(" output %d", O::outputchoice + 1);

  // Without field data the discrepancy is not fitted: its parts say so in
  // place of the values the record keeps for them (0, or infinite variances).
  const bool bias = report.GetBiasFitted();
  wxString line;
  if (fitted) {
    // The record holds precisions, so each variance shown is the reciprocal; a precision of 0
    // prints as "inf".
    line = "sigma-squared = " + G(1.0 / report.GetPrecision());
    line << ",   nugget sigma-squared = "
         << (O::addnugget ? G(1.0 / report.GetNprecision()) : wxString("0.0"));
    if (bias) {
      line << ",  bias sigma-squared = " << G(1.0 / report.GetBiasPrecision());
      line << ",   error sigma-squared = " << G(1.0 / report.GetErrorPrecision());
    }
  } else {
    line = "sigma-squared (mean from McMC)  =  " + G(1.0 / report.GetPrecision());
    line << ",   nugget sigma-squared (mean from McMC)  =  "
         << (O::addnugget ? G(1.0 / report.GetNprecision()) : wxString("0.0"));
    if (bias) {
      line << ",  "
           << "bias sigma-squared  (mean from McMC) = " << G(1.0 / report.GetBiasPrecision());
      line << ",   error sigma-squared  (mean from McMC) =  "
           << G(1.0 / report.GetErrorPrecision());
    }
  }
  // In both forms, the not-fitted parts follow the emulator variances on the same line.
  if (!bias)
    line << ",  bias sigma-squared" << kNotFitted << ",   error sigma-squared" << kNotFitted;
  lines[2] = line;

  line = fitted ? "roughness = " : "roughness (mean from McMC)  =  ";
  // ninputs entries are printed; an index past the array reads 0.
  for (int i = 0; i < O::ninputs; ++i) line << G(report.GetRoughness(i)) << " ";
  lines[3] = line;
  line = fitted ? "mean parameters = " : "mean parameters (mean from McMC)  =  ";
  for (int i = 0; i < O::nreg; ++i) line << G(report.GetMuparams(i)) << " ";
  lines[4] = line;
  if (bias) {
    lines[5] = "rho = " + G(report.GetRho());
    line = "bias roughness = ";
    for (int i = 0; i < O::nfieldinputs; ++i) line << G(report.GetBiasRoughness(i)) << " ";
    lines[6] = line;
    lines[7] = "bias mean parameter = " + G(report.GetBiasMuparams());
  } else {
    lines[5] = wxString("rho") + kNotFitted;
    lines[6] = wxString("bias roughness") + kNotFitted;
    lines[7] = wxString("bias mean parameter") + kNotFitted;
  }

  // Cross-validation lines are written only in the fitted form and when cvchoice is above
  // kNoCrossValidation; otherwise the preset lines stay.
  if (fitted && O::cvchoice > O::kNoCrossValidation) {
    lines[9] = "Cross-validation root mean squared error = " + G(report.GetCVRMSE());
    lines[10] = "Cross-validation root mean squared relative error = " + G(report.GetCVRMSRE()) +
                " percent";
    lines[11] = "Cross-validation root mean squared standardised error = " + G(report.GetCVRMSSE());
    // The integer index goes through G as a double, so it prints without decimals.
    lines[12] = "Largest cross-validation standardised error = " + G(report.GetCVmaxSE()) +
                " for data point " + G(report.GetCVimaxSE());
  }
  // The chain form shows the uncertainty results whatever ua says, in the
  // same wording as the fitted form.
  if (!fitted || O::ua) {
    lines[14] = "Mean and variance of expected code output = " + G(report.GetEM()) + ", " +
                G(report.GetVarM());
    lines[15] = "Mean of total variance in code output = " + G(report.GetEV());
  }
  return lines;
}

}  // namespace yol
