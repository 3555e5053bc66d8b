/*
 * Checks the project once when RunData is built, and sizes every per-input vector to zero if the
 * project is invalid. PrepareRunData then reads the code, field and prediction files, showing one
 * box for each failure. It scales the inputs to the code design's [0, 1] range. Field and
 * prediction points use the code design's min and max, so the code inputs are read and checked for
 * spread first. Means, variances and bounds are rescaled the same way before the parameter object
 * is built.
 */
#include "engine/RunData.h"

#include "project/NorvoOptions.h"
#include "project/ProjectCheck.h"
#include "seam/Display.h"

namespace yol {
namespace {

using O = NorvoOptions;

int PredColumns() {
  // With uncertainty choice 3 or 4 and at least one known input, prediction points carry only the
  // known inputs' columns. Otherwise they carry every field input.
  const bool someknown = (O::inputuncertchoice == 3 || O::inputuncertchoice == 4) && O::_nknown >= 1;
  return someknown ? O::_nknown : O::nfieldinputs;
}

wxString InputName(int j) {
  // An input beyond the names table, or with an empty name, is called X followed by its 1-based
  // number, e.g. X3 for j = 2.
  if (j < O::kMaxInputs && !O::inputnames[j].empty()) return O::inputnames[j];
  return wxString::Format("X%d", j + 1);
}

// A design column without spread has no [0, 1] scale.
bool DesignHasSpread(const CodeInputData& design) {
  for (int k = 0; k < design.dim; ++k) {
    // An equal min and max would make the range zero and divide by zero when scaling. Only the
    // first such column is named.
    if (design.min[k] == design.max[k]) {
      Show().MessageBox("Input " + InputName(k) +
                        " has the same value at every point of the code inputs file: "
                        "it cannot be standardised");
      return false;
    }
  }
  return true;
}

// The check's reason, with OptionsValid set as the check sets it.
wxString CheckedReason(const wxString& projectFile) {
  const wxString reason = ProjectInvalidReason(projectFile);
  O::OptionsValid = reason.empty();
  return reason;
}

// The number of inputs the objects are sized by: none for an invalid project.
int Inputs(const wxString& invalid) { return invalid.empty() ? O::ninputs : 0; }

}  // namespace

std::vector<int> JointEffectInputs() {
  std::vector<int> list;
  if (!O::jointeff) return list;
  const int n = O::_n_jointselections;
  // A first selection of 0 means all inputs, 0 to ninputs-1, whatever the later selections are.
  if (n >= 1 && O::GetJointselections(0) == 0) {
    for (int k = 0; k < O::ninputs; ++k) list.push_back(k);
    return list;
  }
  // Selections are 1-based. Out-of-range ones are skipped, and the list stops at ninputs entries.
  // For example, selections 3, 0, 5 with four inputs give {2}.
  for (int j = 0; j < n && static_cast<int>(list.size()) < O::ninputs; ++j) {
    const int input = O::GetJointselections(j) - 1;
    if (input >= 0 && input < O::ninputs) list.push_back(input);
  }
  return list;
}

// invalid is read by every later initialiser, so it must be declared before them. jointpercent
// holds one slot per pair: four inputs give 6.
RunData::RunData(const wxString& projectFile)
    : invalid(CheckedReason(projectFile)),
      jointsel(invalid.empty() ? JointEffectInputs() : std::vector<int>()),
      mhinfo(Inputs(invalid), invalid.empty() ? O::nfieldinputs : 0),
      hyper(Inputs(invalid)),
      codeinputs(Inputs(invalid)),
      fieldinputs(invalid.empty() ? O::nfieldinputs : 0),
      fieldoutputs(1),
      predinputs(invalid.empty() ? PredColumns() : 0),
      mainpercent(Inputs(invalid), 0.0),
      totalpercent(Inputs(invalid), 0.0),
      jointpercent(Inputs(invalid) * (Inputs(invalid) - 1) / 2, 0.0),
      mainvar(Inputs(invalid), 0.0),
      totalvar(Inputs(invalid), 0.0),
      inmean(Inputs(invalid), 0.0),
      invar(Inputs(invalid), 0.0),
      inmin(Inputs(invalid), 0.0),
      inmax(Inputs(invalid), 0.0) {
  if (!mainpercent.empty()) mainpercent[0] = -1.0;
  // A joint list longer than the inputs' pairs cannot arise: it holds distinct inputs.
  if (jointpercent.empty()) jointpercent.push_back(0.0);
}

bool PrepareRunData(RunData& d) {
  if (!d.invalid.empty()) {
    Show().MessageBox("project not valid\n" + d.invalid);
    return false;
  }

  // Every read is attempted, each failure with its box.
  d.ncode = d.codeinputs.Read(O::InputDataFile, O::ninputs, true);
  // constant stays false when the code inputs were not read, so that failure is not also reported
  // as a constant column.
  bool constant = false;
  if (d.ncode >= 1) {
    constant = !DesignHasSpread(d.codeinputs);
    if (!constant) {
      d.codeinputs.Standardise();
      d.codeinputs.GetDistances();
    }
  } else {
    Show().MessageBox("Input file not read");
  }
  d.noutrows = d.codeoutputs.Read(O::OutputDataFile);
  if (d.noutrows < 1) Show().MessageBox("Output file not read");

  bool fieldfailed = false;
  if (!O::FieldInputDataFile.empty()) {
    const int nin = d.fieldinputs.Read(O::FieldInputDataFile);
    if (nin < 1) Show().MessageBox("Field input data file not read");
    const int nout = d.fieldoutputs.Read(O::FieldOutputDataFile);
    if (nout < 1) Show().MessageBox("Field output data file not read");
    fieldfailed = nin < 1 || nout < 1;
    if (!fieldfailed) {
      if (nin == nout) {
        // nfield and nfieldout take the count the reduction returns, not the number of rows read.
        d.nfield = d.nfieldout = d.fieldoutputs.ReduceToSufficientStats(&d.fieldinputs);
        // Field points are scaled by the code design's range, so this step is skipped when that
        // range is missing or zero.
        if (d.ncode >= 1 && !constant) {
          d.fieldinputs.Standardise(d.codeinputs);
          d.fieldinputs.GetDistances();
        }
      } else {
        Show().MessageBox("Mismatch in number of field input and output data points");
        fieldfailed = true;
      }
    }
  }
  if (!O::PredInputFile.empty()) {
    d.npred = d.predinputs.Read(O::PredInputFile);
    if (d.npred < 1) {
      d.npred = 0;
      Show().MessageBox("Prediction input file not read");
    }
  }

  // outputchoice is 0-based: choice 2 needs at least three output columns.
  if (O::outputchoice + 1 > d.codeoutputs.GetDim()) {
    Show().MessageBox("Invalid output chosen for this code outputs file");
    return false;
  }
  // Each of these failures has already shown its box, so returning false adds none.
  if (fieldfailed || d.ncode < 1 || d.noutrows < 1 || constant) return false;
  if (d.ncode != d.noutrows) {
    Show().MessageBox("Mismatch in number of input and output data points");
    return false;
  }
  // Without autotuning, an MCMC run needs settings read from the MH file.
  if (!O::autotune && O::usemcmc && !d.mhinfo.read_mhinfo(std::string(O::MHFile.mb_str()))) {
    Show().MessageBox("error in mhinfo: need to set autotuning");
    return false;
  }

  const int ninputs = O::ninputs;
  const double* lo = d.codeinputs.min.get();
  const double* hi = d.codeinputs.max.get();
  if (d.npred >= 1) {
    const int cols = d.predinputs.Getdiminput();
    const bool someknown = (O::inputuncertchoice == 3 || O::inputuncertchoice == 4) && O::_nknown >= 1;
    // Field input i is design column ntheta + i. With ninputs 5 and 3 field inputs, prediction
    // column 0 maps to design column 2. With known inputs, the known-input list gives the column
    // instead.
    const int ntheta = ninputs - O::nfieldinputs;
    std::vector<double> pmin(cols), pmax(cols);
    for (int i = 0; i < cols; ++i) {
      const int input = someknown ? O::GetKnowninputs(i) : ntheta + i;
      pmin[i] = lo[input];
      pmax[i] = hi[input];
    }
    d.predinputs.Standardise(pmin.data(), pmax.data());
  }
  // r is nonzero because constant designs returned above. With lo 10 and hi 20, a mean of 15 and a
  // variance of 4 become 0.5 and 0.04.
  for (int j = 0; j < ninputs; ++j) {
    const double r = hi[j] - lo[j];
    d.inmean[j] = (O::mean[j] - lo[j]) / r;
    d.invar[j] = O::variance[j] / (r * r);
    d.inmin[j] = (O::Umin[j] - lo[j]) / r;
    d.inmax[j] = (O::Umax[j] - lo[j]) / r;
  }

  Show().PlotInitialise(ninputs);
  // Built only after every check passes, with the field count taken after the reduction.
  d.params = std::make_unique<NorvoParameters>(ninputs, O::nreg, d.nfieldout,
                                               d.fieldoutputs.GetSsquared(),
                                               d.codeoutputs.GetDim(), d.fieldoutputs.GetDim());
  return true;
}

}  // namespace yol
