#include "engine/run/RunData.h"

#include "engine/services/Parallel.h"
#include "engine/run/RunEstimate.h"
#include "numerics/SpdFactor.h"
#include "project/NorvoOptions.h"
#include "project/ProjectCheck.h"
#include "seam/Display.h"

#include <wx/filefn.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace yol {
namespace {

using O = NorvoOptions;

int PredColumns() {
  const bool someknown = O::SomeKnown(O::inputuncertchoice) && O::_nknown >= 1;
  return someknown ? O::_nknown : O::nfieldinputs;
}

wxString InputName(int j) {
  if (j < kMaxInputs && !O::inputnames[j].empty()) return O::inputnames[j];
  return wxString::Format("X%d", j + 1);
}

// A design column without spread has no [0, 1] scale.
bool DesignHasSpread(const CodeInputData& design) {
  for (int k = 0; k < design.dim; ++k) {
    if (design.min[k] == design.max[k]) {
      Show().MessageBox("Input " + InputName(k) +
                        " has the same value at every point of the code inputs file: "
                        "it cannot be standardised");
      return false;
    }
  }
  return true;
}

// " has n points", and what its first line was read as when it was taken for
// a header, for a message about two files whose points do not pair.
wxString Points(int n, bool hasHeader, const wxString& header) {
  wxString text = wxString::Format(" has %d point%s", n, n == 1 ? "" : "s");
  if (hasHeader) text += " (its line 1, \"" + header + "\", is read as a header line)";
  return text;
}

// The check's reason, with OptionsValid set as the check sets it.
wxString CheckedReason(const wxString& projectFile) {
  const wxString reason = ProjectInvalidReason(projectFile);
  O::OptionsValid = reason.empty();
  return reason;
}

// The number of inputs the objects are sized by: none for an invalid project.
int Inputs(const wxString& invalid) { return invalid.empty() ? O::ninputs : 0; }

// The standardised values a run works with must be finite, and so must their
// squares (the correlations square their differences).
bool Usable(double v) { return std::isfinite(v) && std::fabs(v) < 1e150; }

// Design rows with the same inputs make the correlation matrix singular
// unless the emulator has a nugget: the first such pair, as a box.
bool DesignRowsDistinct(const CodeInputData& design) {
  if (O::addnugget) return true;
  const int N = design.N, c = design.dim;
  std::vector<int> order(N);
  for (int i = 0; i < N; ++i) order[i] = i;
  const double* x = design.points.get();
  auto row = [&](int i) { return x + static_cast<size_t>(i) * c; };
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return std::lexicographical_compare(row(a), row(a) + c, row(b), row(b) + c);
  });
  for (int s = 1; s < N; ++s) {
    const int a = std::min(order[s - 1], order[s]), b = std::max(order[s - 1], order[s]);
    if (std::equal(row(a), row(a) + c, row(b))) {
      Show().MessageBox(wxString::Format("runs %d and %d have the same inputs", a + 1, b + 1) +
                        ": the emulator cannot be fitted without a nugget");
      return false;
    }
  }
  return true;
}

// A table of points on the code design's [0, 1] scale, for the check that
// its values are usable: what it is, its file, and the input of each column.
struct ScaledTable {
  const double* v;
  int rows, cols;
  const char* what;  // "prediction inputs"
  wxString file;
  std::function<int(int)> input;  // the input of column k
};

// The first value of a table that is not usable, as a box naming the file
// and the cause: the value against the range of its input in the code
// design (a tiny range makes an ordinary value huge on the [0, 1] scale).
bool TableUsable(const ScaledTable& t, const CodeInputData& design) {
  for (int i = 0; i < t.rows; ++i)
    for (int k = 0; k < t.cols; ++k) {
      const double v = t.v[static_cast<size_t>(i) * t.cols + k];
      if (Usable(v)) continue;
      const int input = t.input(k);
      const double lo = design.min[input], hi = design.max[input];
      Show().MessageBox(wxString::Format("the %s at point %d, column %d, is too large to be "
                                         "standardised with the code design's range",
                                         t.what, i + 1, k + 1) +
                        wxString::Format(": point %d of the %s file ", i + 1, t.what) + t.file +
                        wxString::Format(" lies too far outside the range of input ") +
                        InputName(input) + wxString::Format(" in the code inputs file ") +
                        O::InputDataFile +
                        wxString::Format(", %g to %g (a width of %g)", lo, hi, hi - lo));
      return false;
    }
  return true;
}

// Every output column must have a finite mean and spread.
bool OutputsUsable(const CodeOutputData& y) {
  for (int m = 0; m < y.dim; ++m) {
    double mean = 0;
    for (int i = 0; i < y.N; ++i) mean += y.values[static_cast<size_t>(i) * y.dim + m] / y.N;
    double var = 0;
    for (int i = 0; i < y.N; ++i) {
      const double d = y.values[static_cast<size_t>(i) * y.dim + m] - mean;
      var += d * d / y.N;
    }
    if (!std::isfinite(mean) || !std::isfinite(var)) {
      Show().MessageBox(
          wxString::Format("the code outputs in column %d are too large to be "
                           "standardised",
                           m + 1));
      return false;
    }
  }
  // The analysed column must vary: outputs that are all equal carry no
  // signal for the emulator to fit (without the nugget their correlation
  // matrix's quadratic form is 0; with it the fit keeps its start values).
  const int oc = O::outputchoice;
  if (oc >= 0 && oc < y.dim && y.N >= 1) {
    const double first = y.values[oc];
    bool equal = true;
    for (int i = 1; i < y.N && equal; ++i)
      equal = y.values[static_cast<size_t>(i) * y.dim + oc] == first;
    if (equal) {
      Show().MessageBox(wxString::Format("the code outputs in column %d of ", oc + 1) +
                        O::OutputDataFile +
                        " are all equal: an emulator cannot be fitted to an output that does "
                        "not vary");
      return false;
    }
  }
  return true;
}

bool Known(int input) {
  if (!O::SomeKnown(O::inputuncertchoice)) return false;
  for (int i = 0; i < O::_nknown; ++i)
    if (O::GetKnowninputs(i) == input) return true;
  return false;
}

// The inputs' uncertainty, where the run uses it: for every input whose law
// enters the analysis, a normal one needs a finite mean and a positive,
// finite variance, a uniform one finite bounds with the lower below the
// upper; on the design's scale the values must stay usable.
// Whether the law of input k enters the analysis: as a calibration
// parameter, or as an unknown input of the uncertainty analysis, the effects
// or the predictions over uncertain inputs.
bool LawUsed(const RunData& d, int k) {
  const int R = O::inputuncertchoice;
  if (R == 2) return false;
  const bool uncertain = O::ua || O::maineff || O::jointeff || (d.npred >= 1 && R >= 3);
  const int ntheta = d.nfield >= 1 ? O::ninputs - O::nfieldinputs : 0;
  return k < ntheta || (uncertain && !Known(k));
}

bool NormalLaw() { return O::inputuncertchoice == 0 || O::inputuncertchoice == 3; }

bool UncertaintyUsable(const RunData& d) {
  const bool normal = NormalLaw();
  const int ntheta = d.nfield >= 1 ? O::ninputs - O::nfieldinputs : 0;
  for (int k = 0; k < O::ninputs; ++k) {
    if (!LawUsed(d, k)) continue;
    if (normal) {
      const wxString reason = NormalInputReason(InputName(k), O::mean[k], O::variance[k]);
      if (!reason.empty()) {
        Show().MessageBox(reason);
        return false;
      }
      if (!Usable(d.inmean[k]) || !Usable(d.invar[k])) {
        Show().MessageBox("Input " + InputName(k) +
                          ": its mean and variance are too large for the code design's range");
        return false;
      }
    } else {
      const wxString reason = UniformInputReason(InputName(k), O::Umin[k], O::Umax[k]);
      if (!reason.empty()) {
        Show().MessageBox(reason);
        return false;
      }
      const double w = d.inmax[k] - d.inmin[k];
      if (!Usable(d.inmin[k]) || !Usable(d.inmax[k]) || !Usable(w * w)) {
        Show().MessageBox("Input " + InputName(k) +
                          ": its range is too large for the code design's range");
        return false;
      }
      // The chain proposes a calibration parameter only within both ranges:
      // ranges without a common stretch leave it nothing to accept.
      if (k < ntheta && !(std::max(d.inmin[k], 0.0) < std::min(d.inmax[k], 1.0))) {
        Show().MessageBox(wxString::Format(
            "Input %s: its range, %g to %g, has no stretch in common with the code design's "
            "range of the input in the code inputs file %s, %g to %g: the calibration "
            "parameter can take no value that the emulator covers",
            InputName(k), O::Umin[k], O::Umax[k], O::InputDataFile, d.codeinputs.min[k],
            d.codeinputs.max[k]));
        return false;
      }
    }
  }
  return true;
}

// The emulator is fitted over the code design's range; an input whose
// uncertainty reaches beyond it (a uniform range, or a normal mean +- 2 sd)
// is integrated where the emulator only extrapolates: one warning per input.
void WarnOfExtrapolation(const RunData& d) {
  const bool normal = NormalLaw();
  const double* lo = d.codeinputs.min.get();
  const double* hi = d.codeinputs.max.get();
  for (int k = 0; k < O::ninputs; ++k) {
    if (!LawUsed(d, k)) continue;
    double a = O::Umin[k], b = O::Umax[k];
    wxString what = "uncertainty range";
    if (normal) {
      const double sd = std::sqrt(O::variance[k]);
      a = O::mean[k] - 2 * sd;
      b = O::mean[k] + 2 * sd;
      what = "mean +- 2 sd";
    }
    if (a >= lo[k] && b <= hi[k]) continue;
    Show().LogLine(
        wxString::Format("Warning: input %s: its %s, %g to %g, reaches beyond the "
                         "code design's range, %g to %g: the emulator extrapolates there",
                         InputName(k), what, a, b, lo[k], hi[k]));
  }
}

}  // namespace

std::vector<int> JointEffectInputs() {
  std::vector<int> list;
  if (!O::jointeff) return list;
  const int n = O::_n_jointselections;
  if (n >= 1 && O::GetJointselections(0) == 0) {
    for (int k = 0; k < O::ninputs; ++k) list.push_back(k);
    return list;
  }
  for (int j = 0; j < n && static_cast<int>(list.size()) < O::ninputs; ++j) {
    const int input = O::GetJointselections(j) - 1;
    if (input >= 0 && input < O::ninputs) list.push_back(input);
  }
  return list;
}

RunData::RunData(const wxString& projectFile)
    : invalid(CheckedReason(projectFile)),
      jointsel(invalid.empty() ? JointEffectInputs() : std::vector<int>()),
      mhinfo(Inputs(invalid), invalid.empty() ? O::nfieldinputs : 0), hyper(Inputs(invalid)),
      codeinputs(Inputs(invalid)), fieldinputs(invalid.empty() ? O::nfieldinputs : 0),
      fieldoutputs(1), predinputs(invalid.empty() ? PredColumns() : 0),
      mainpercent(Inputs(invalid), 0.0), totalpercent(Inputs(invalid), 0.0),
      jointpercent(Inputs(invalid) * (Inputs(invalid) - 1) / 2, 0.0), mainvar(Inputs(invalid), 0.0),
      totalvar(Inputs(invalid), 0.0), inmean(Inputs(invalid), 0.0), invar(Inputs(invalid), 0.0),
      inmin(Inputs(invalid), 0.0), inmax(Inputs(invalid), 0.0) {
  if (!mainpercent.empty()) mainpercent[0] = -1.0;
  // A joint list longer than the inputs' pairs cannot arise: it holds distinct inputs.
  if (jointpercent.empty()) jointpercent.push_back(0.0);
}

namespace {

// The project is valid and the current folder's lock is held: else a box.
bool TakeFolder(RunData& d) {
  if (!d.invalid.empty()) {
    Show().MessageBox("project not valid\n" + d.invalid);
    return false;
  }
  d.folderlock = std::make_unique<FolderLock>(".");
  if (d.folderlock->Busy()) {
    Show().MessageBox("Another analysis is writing its results in the folder " + wxGetCwd() +
                      ": this run cannot start until it has ended");
    return false;
  }
  if (!d.folderlock->Held()) {
    Show().MessageBox("The folder " + wxGetCwd() + " cannot be locked for this run (" +
                      d.folderlock->Reason() +
                      "): another analysis could write its results there at the same time, so "
                      "this run does not start");
    return false;
  }
  return true;
}

// Every read is attempted, each failure with its box (a reader that fails has
// shown its one box, naming the file and the line). What the reads left that
// stops the run: a design column without spread, field files that were not
// read or do not pair.
struct ReadOutcome {
  bool constant = false;
  bool fieldfailed = false;
};

ReadOutcome ReadDataFiles(RunData& d) {
  ReadOutcome read;
  // A large file takes a while to read: the window has its turn after each.
  d.ncode = d.codeinputs.Read(O::InputDataFile, O::ninputs, true);
  Show().SafeYield();
  if (d.ncode >= 1) {
    read.constant = !DesignHasSpread(d.codeinputs);
    if (!read.constant) {
      // The correlations are built from the points: no difference table.
      d.codeinputs.Standardise();
    }
  }
  d.noutrows = d.codeoutputs.Read(O::OutputDataFile);
  Show().SafeYield();

  if (!O::FieldInputDataFile.empty()) {
    const int nin = d.fieldinputs.Read(O::FieldInputDataFile);
    Show().SafeYield();
    const int nout = d.fieldoutputs.Read(O::FieldOutputDataFile);
    Show().SafeYield();
    read.fieldfailed = nin < 1 || nout < 1;
    if (!read.fieldfailed) {
      if (nin == nout) {
        d.nfield = d.nfieldout = d.fieldoutputs.ReduceToSufficientStats(&d.fieldinputs);
        if (d.ncode >= 1 && !read.constant) {
          d.fieldinputs.Standardise(d.codeinputs);
        }
      } else {
        Show().MessageBox(
            "Mismatch in number of field input and output data points: the field "
            "inputs file " +
            O::FieldInputDataFile + Points(nin, d.fieldinputs.hasHeader, d.fieldinputs.header) +
            ", the field outputs file " + O::FieldOutputDataFile +
            Points(nout, d.fieldoutputs.hasHeader, d.fieldoutputs.header));
        read.fieldfailed = true;
      }
    }
  }
  if (!O::PredInputFile.empty()) {
    d.npred = d.predinputs.Read(O::PredInputFile);
    Show().SafeYield();
    if (d.npred < 1) {
      d.npred = 0;
      d.inputrefused = true;
      Show().LogLine("The prediction inputs file " + O::PredInputFile +
                     " was not read: the run goes on without predictions");
    }
  }
  return read;
}

// The data that were read fit together: the output column exists, every
// file needed was read, the code files pair, and the MH file was read when
// the chain takes its widths from it.
bool DataAgree(RunData& d, const ReadOutcome& read) {
  // An outputs file that was not read has shown its own box: its columns are
  // not known, so the output column is not judged against them.
  if (d.noutrows >= 1 && O::outputchoice + 1 > d.codeoutputs.GetDim()) {
    Show().MessageBox("Invalid output chosen for this code outputs file");
    return false;
  }
  if (read.fieldfailed || d.ncode < 1 || d.noutrows < 1 || read.constant) return false;
  if (d.ncode != d.noutrows) {
    Show().MessageBox(
        "Mismatch in number of input and output data points: the code inputs "
        "file " +
        O::InputDataFile + Points(d.ncode, d.codeinputs.hasHeader, d.codeinputs.header) +
        ", the code outputs file " + O::OutputDataFile +
        Points(d.noutrows, d.codeoutputs.hasHeader, d.codeoutputs.header));
    return false;
  }
  if (!O::autotune && O::usemcmc && !d.mhinfo.read_mhinfo(O::MHFile)) {
    Show().MessageBox("error in mhinfo: need to set autotuning\n" + d.mhinfo.ReadFailure());
    return false;
  }
  return true;
}

// The prediction points and the inputs' uncertainty on the code design's
// [0, 1] scale.
void MapToDesignScale(RunData& d) {
  const int ninputs = O::ninputs;
  const double* lo = d.codeinputs.min.get();
  const double* hi = d.codeinputs.max.get();
  if (d.npred >= 1) {
    const int cols = d.predinputs.Getdiminput();
    const bool someknown = O::SomeKnown(O::inputuncertchoice) && O::_nknown >= 1;
    const int ntheta = ninputs - O::nfieldinputs;
    std::vector<double> pmin(cols), pmax(cols);
    for (int i = 0; i < cols; ++i) {
      const int input = someknown ? O::GetKnowninputs(i) : ntheta + i;
      pmin[i] = lo[input];
      pmax[i] = hi[input];
    }
    d.predinputs.Standardise(pmin.data(), pmax.data());
  }
  for (int j = 0; j < ninputs; ++j) {
    const double r = hi[j] - lo[j];
    d.inmean[j] = (O::mean[j] - lo[j]) / r;
    d.invar[j] = O::variance[j] / (r * r);
    d.inmin[j] = (O::Umin[j] - lo[j]) / r;
    d.inmax[j] = (O::Umax[j] - lo[j]) / r;
  }
}

// Nonsense that would reach the result files as nan or inf is refused here,
// before the fit, with a box naming it; an uncertainty beyond the design's
// range is warned of.
bool ValuesUsable(const RunData& d) {
  const int ntheta = O::ninputs - O::nfieldinputs;
  const bool someknown = O::SomeKnown(O::inputuncertchoice) && O::_nknown >= 1;
  const ScaledTable design{d.codeinputs.points.get(), d.ncode,
                           d.codeinputs.dim,          "code inputs",
                           O::InputDataFile,          [](int k) { return k; }};
  const ScaledTable field{d.fieldinputs.points.get(), d.fieldinputs.N,
                          d.fieldinputs.dim,          "field inputs",
                          O::FieldInputDataFile,      [ntheta](int k) { return ntheta + k; }};
  const ScaledTable pred{
      d.predinputs.points.get(),
      d.npred,
      d.predinputs.Getdiminput(),
      "prediction inputs",
      O::PredInputFile,
      [ntheta, someknown](int k) { return someknown ? O::GetKnowninputs(k) : ntheta + k; }};
  if (!DesignRowsDistinct(d.codeinputs) || !TableUsable(design, d.codeinputs) ||
      !OutputsUsable(d.codeoutputs) || (d.nfield >= 1 && !TableUsable(field, d.codeinputs)) ||
      (d.npred >= 1 && !TableUsable(pred, d.codeinputs)) || !UncertaintyUsable(d))
    return false;
  WarnOfExtrapolation(d);

  // The chain's prior of the calibration parameters is their input
  // distribution: with every input known there is none to sample from.
  if (d.nfield >= 1 && O::ninputs - O::nfieldinputs >= 1 && O::inputuncertchoice == O::kAllKnown) {
    Show().MessageBox(
        "The calibration parameters need a prior distribution, but every input is set as known "
        "(input uncertainty choice 2): with field data the inputs must be normal or uniform");
    return false;
  }
  return true;
}

// What the run will need, from its counts, against what the machine has.
// Under an address-space limit the run's loops take no more threads than
// the limit leaves room for.
bool WithinCapacity(const RunData& d) {
  LimitWorkers(0);
  const int ninputs = O::ninputs;
  RunCounts counts;
  counts.ncode = d.ncode;
  counts.nfield = d.nfield;
  counts.npred = d.npred;
  counts.ninputs = ninputs;
  counts.ntheta = ninputs - O::nfieldinputs;
  counts.iter = O::iter;
  counts.burn = O::burn;
  counts.thin = O::thin;
  counts.nsamp = O::nsamp;
  counts.gridsize = O::gridsize;
  counts.chain = d.nfield >= 1;
  counts.maineff = O::maineff;
  counts.nmain = ninputs;
  counts.njoint = O::jointeff ? static_cast<int>(d.jointsel.size()) : 0;
  counts.predrealise = d.npred >= 1 && O::predchoice == O::kRealisations;
  counts.workers = Workers();
  // The sensitivity analysis, whenever it runs, ends with the variance shares.
  counts.shares = (O::ua || O::maineff || O::jointeff) && O::inputuncertchoice >= 0 &&
                  O::inputuncertchoice <= 4 && O::inputuncertchoice != O::kAllKnown;
  counts.nreg = O::nreg;
  if (d.codeoutputs.values && O::outputchoice >= 0 && O::outputchoice < d.codeoutputs.GetDim())
    counts.valueText = WidestValueTextLength(d.codeoutputs.values.get() + O::outputchoice,
                                             d.codeoutputs.GetN(), d.codeoutputs.GetDim());
  int workers = counts.workers;
  const wxString refusal =
      CapacityRefusal(counts, d.capacity ? *d.capacity : ThisMachine(), &workers);
  if (!refusal.empty()) {
    Show().MessageBox(refusal);
    return false;
  }
  // The numerical library's buffers of the run's threads, mapped now: the
  // library would retry for ever one that it cannot map inside a call.
  const int mapped = ReserveBlasBuffers(RunThreads(workers));
  while (workers > 1 && RunThreads(workers) > mapped) --workers;
  if (RunThreads(workers) > mapped) {
    Show().MessageBox(BlasBufferRefusal());
    return false;
  }
  if (workers < counts.workers) LimitWorkers(workers);
  return true;
}

bool Prepare(RunData& d) {
  if (!TakeFolder(d)) return false;
  const ReadOutcome read = ReadDataFiles(d);
  if (!DataAgree(d, read)) return false;
  MapToDesignScale(d);
  if (!ValuesUsable(d) || !WithinCapacity(d)) return false;

  Show().PlotInitialise(O::ninputs);
  // The replicates' sum of squares is set by the run, on its standardised scale.
  d.params = std::make_unique<NorvoParameters>(O::ninputs, O::nreg, d.nfieldout, 0.0,
                                               d.codeoutputs.GetDim(), d.fieldoutputs.GetDim());
  return true;
}

}  // namespace

bool PrepareRunData(RunData& d) {
  // A run that does not start leaves the folder to the next one.
  if (Prepare(d)) return true;
  d.folderlock.reset();
  return false;
}

RunInputs InputsOf(RunData& d) {
  return RunInputs{d.mhinfo,      *d.params,       d.hyper,        d.codeinputs,   d.codeoutputs,
                   d.fieldinputs, d.fieldoutputs,  d.predinputs,   d.ncode,        d.nfield,
                   O::iter,       d.inmean.data(), d.invar.data(), d.inmin.data(), d.inmax.data()};
}

RunOutputs OutputsOf(RunData& d, ModelReport& report) {
  return RunOutputs{d.mainpercent.data(), d.totalpercent.data(), d.jointpercent.data(), &report};
}

}  // namespace yol
