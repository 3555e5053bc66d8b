/*
 * Implements the rules of the "Project" dialog over an OptionsForm and the static NorvoOptions
 * record. FormFromSettings builds the form the dialog shows. ValidationReason and
 * JointSelectionSufficient judge the form at OK. RequiresNewHypers and AnyChanges compare the form
 * with the record, and ApplyOptions writes it in. OptionsOkStep ties these together with the
 * uncertainty answer, which StoreUncertainty stores after UncertaintyProblem has checked it.
 * OpenedSettings keeps the record as it was when the dialog opened, so Cancel can put it back and
 * the field-fit cache can be cleared. The remaining functions parse entries, fill default entries
 * from the code inputs file and handle the input count and the joint-effects list.
 */
#include "options/OptionsLogic.h"

#include "data/CodeInputData.h"
#include "seam/DataFileReader.h"
#include "engine/fit/NorvoParameters.h"
#include "numerics/format.h"
#include "project/NorvoOptions.h"
#include "project/ProjectCheck.h"
#include "seam/Display.h"

#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/textfile.h>

#include <algorithm>
#include <climits>

namespace yol {
namespace {

using O = NorvoOptions;
constexpr int kSlots = kMaxInputs;

// Indexed by FileRow, so entry k is the record field behind file row k of the form.
wxString* const kStoredFiles[kFileRows] = {
    &O::InputDataFile,   &O::OutputDataFile,  &O::FieldInputDataFile, &O::FieldOutputDataFile,
    &O::PredInputFile,   &O::MHFile,          &O::MainEffectsFile,    &O::JointEffectsFile,
    &O::PredictionsFile, &O::PredictionsVFile};

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// A spin control left at the value it showed keeps the stored value, also one
// it cannot show (out of its range, or iterations that are not whole
// thousands): confirming the dialog must not change what the user did not touch.
int SpinEffective(int value, int stored, SpinRange range) {
  // Example: stored burn 20000 with range 0..10000 shows 10000; a form value of 10000 keeps 20000,
  // while 9000 replaces it.
  return value == SpinShown(stored, range) ? stored : value;
}
int OutputChoiceEffective(const OptionsForm& f) {
  // The record holds a 0-based column and the spin a 1-based one: stored 0 shows 1, and a form
  // value of 1 gives back 0.
  return SpinEffective(f.outputcolumn, O::outputchoice + 1, kOutputColumnRange) - 1;
}
int FieldInputsEffective(const OptionsForm& f) {
  return SpinEffective(f.nfieldinputs, O::nfieldinputs, kFieldInputsRange);
}
int IterEffective(const OptionsForm& f) {
  // Example: iter 12500 shows 12; a form value of 12 keeps 12500, and 13 gives 13000.
  return f.iterThousands == IterShown(O::iter) ? O::iter : f.iterThousands * 1000;
}
int BurnEffective(const OptionsForm& f) { return SpinEffective(f.burn, O::burn, kBurnRange); }
int ThinEffective(const OptionsForm& f) { return SpinEffective(f.thin, O::thin, kThinRange); }
int NsampEffective(const OptionsForm& f) { return SpinEffective(f.nsamp, O::nsamp, kNsampRange); }
int GridEffective(const OptionsForm& f) {
  return SpinEffective(f.gridsize, O::gridsize, kGridRange);
}

// What the apply step stores for a spin value: the value within the range
// the step accepts, else the stored one.
int Stored(int value, int lo, int hi, int stored) {
  // The bounds passed here are those ApplyOptions checks, so validation sees the values a run
  // would find stored.
  return InRange(value, lo, hi) ? value : stored;
}

// Keeps ninputs within the input slots even when the form holds a value the spin could not show.
int FormInputs(const OptionsForm& f) { return std::clamp(f.ninputs, 1, kSlots); }

std::vector<int> StoredJointSelection() {
  std::vector<int> stored;
  // Bounded by the slot count as well as the stored length.
  for (int i = 0; i < O::_n_jointselections && i < kSlots; ++i)
    stored.push_back(O::_jointselections[i]);
  return stored;
}

// A result file of the form named like a file the project reads, or like
// another result file: a run would overwrite it.
wxString FormNameCollision(const OptionsForm& f) {
  const wxString* files = f.files;
  const std::vector<NamedFile> reads = {{"code inputs file", files[kCodeInputsFile]},
                                        {"code outputs file", files[kCodeOutputsFile]},
                                        {"field inputs file", files[kFieldInputsFile]},
                                        {"field outputs file", files[kFieldOutputsFile]},
                                        {"prediction inputs file", files[kPredInputsFile]}};
  // Only the result files that the chosen options would write are compared against the read files.
  std::vector<NamedFile> results = {{"MH tuning file", files[kMhFile]}};
  if (f.maineff) results.push_back({"main effects file", files[kMainEffectsFile]});
  if (f.jointeff) results.push_back({"joint effects file", files[kJointEffectsFile]});
  // The predictions files are written only when prediction inputs are named, and the variance file
  // only when the choice is not realisations.
  if (!files[kPredInputsFile].empty()) {
    results.push_back({"predictions file", files[kPredictionsFile]});
    if (f.predchoice != O::kRealisations)
      results.push_back({"predictions variance file", files[kPredictionsVFile]});
  }
  for (const wxString& name : FixedResultFiles()) results.push_back({"result file", name});
  return ResultNameCollision(reads, results);
}

}  // namespace

// Example: stored 40 with range 1..30 shows 30, and stored 0 shows 1.
int SpinShown(int stored, SpinRange range) { return std::clamp(stored, range.lo, range.hi); }

// Integer division: iter 999 shows 0, and 70000 shows the top of the range, 50.
int IterShown(int iter) { return SpinShown(iter / 1000, kIterRange); }

wxString WorkingName(const wxString& stored, int i) {
  return stored.empty() ? wxString::Format("X%d", i + 1) : stored;
}

OptionsForm FormFromSettings() {
  OptionsForm f;
  f.addnugget = O::addnugget;
  f.sumeffects = O::sumeffects;
  f.maineff = O::maineff;
  f.jointeff = O::jointeff;
  f.ua = O::ua;
  // A stored kind outside the all-normal..all-uniform span shows as all normal, the only kinds the
  // dialog offers.
  f.uncertchoice = InRange(O::inputuncertchoice, O::kAllNormal, O::kAllUniform)
                       ? O::inputuncertchoice
                       : O::kAllNormal;
  f.regchoice =
      InRange(O::regchoice, O::kConstantMean, O::kLinearMean) ? O::regchoice : O::kConstantMean;
  f.ninputs = SpinShown(O::ninputs, kInputsRange);
  f.outputcolumn = SpinShown(O::outputchoice + 1, kOutputColumnRange);
  f.nfieldinputs = SpinShown(O::nfieldinputs, kFieldInputsRange);
  // Any stored prediction choice other than realisations reads back as no selection.
  f.predchoice = O::predchoice == O::kRealisations ? O::kRealisations : kNoSelection;
  f.cvchoice =
      InRange(O::cvchoice, O::kNoCrossValidation, O::kHoldOutLast) ? O::cvchoice : kNoSelection;
  f.iterThousands = IterShown(O::iter);
  f.burn = SpinShown(O::burn, kBurnRange);
  f.thin = SpinShown(O::thin, kThinRange);
  f.nsamp = SpinShown(O::nsamp, kNsampRange);
  f.gridsize = SpinShown(O::gridsize, kGridRange);
  for (int k = 0; k < kFileRows; ++k) f.files[k] = *kStoredFiles[k];
  // f.ninputs has already been brought into 1..30 here, so the names loop stays within the slots.
  for (int i = 0; i < f.ninputs; ++i) f.names.push_back(WorkingName(O::inputnames[i], i));
  f.joint = StoredJointSelection();
  return f;
}

wxString ValidationReason(const OptionsForm& f) {
  const wxString* files = f.files;
  // Checks run in a fixed order, and only the first failing one is reported.
  if (files[kCodeInputsFile].empty()) return "code input file is not specified\n";
  if (files[kCodeOutputsFile].empty()) return "code output file is not specified\n";
  if (f.maineff && files[kMainEffectsFile].empty()) return "main effects file is not specified\n";
  if (f.jointeff && files[kJointEffectsFile].empty())
    return "joint effects file is not specified\n";
  // Naming exactly one of the two field files fails; naming both or neither passes.
  if (files[kFieldInputsFile].empty() != files[kFieldOutputsFile].empty())
    return "field data input and output files must both be specified\n";
  // The field inputs are among the code inputs whether or not field files are named.
  if (FieldInputsEffective(f) > f.ninputs)
    return "number of field inputs is greater than number of code inputs\n";
  if (!files[kPredInputsFile].empty()) {
    if (files[kPredictionsFile].empty()) return "predictions output file is unspecified\n";
    if (f.predchoice != O::kRealisations && files[kPredictionsVFile].empty())
      return "predictions variance file is unspecified\n";
  }
  // An effect curve needs two grid points, and a project file cannot hold a
  // grid of one.
  const int grid = GridEffective(f);
  // A grid of 0 passes only when neither effects option is on; a grid of 1 always fails.
  if (grid == 1 || ((f.maineff || f.jointeff) && grid < 2))
    return "effects grid size must be at least 2\n";
  if (f.jointeff && grid > kMaxJointGridSize)
    return wxString::Format("with joint effects the effects grid size may be at most %d\n",
                            kMaxJointGridSize);
  if (IterEffective(f) > kMaxIterations)
    return wxString::Format("the number of iterations may be at most %d\n", kMaxIterations);
  // The counts of the chain, which runs with field data or the MCMC switch
  // on, as the run will judge them once they are stored.
  if (O::usemcmc || !files[kFieldInputsFile].empty()) {
    const wxString chain = ChainCountsReason(
        Stored(IterEffective(f), 1, 50000, O::iter), Stored(BurnEffective(f), 0, 10000, O::burn),
        Stored(ThinEffective(f), 0, 100, O::thin), Stored(NsampEffective(f), 0, 1000, O::nsamp));
    if (!chain.empty()) return chain + "\n";
  }
  // Judged on the effective count, independent of the chain check above.
  if (NsampEffective(f) > kMaxSamples) return SamplesLimitReason() + "\n";
  const wxString collision = FormNameCollision(f);
  if (!collision.empty()) return collision + "\n";
  return wxString();
}

std::vector<int> JointSelectionToStore(const OptionsForm& f) {
  const int n = FormInputs(f);
  // Row 0 is "All inputs" and rows 1..n are the inputs; with n = 3, row 5 is dropped.
  auto existing = [n](const std::vector<int>& rows) {
    std::vector<int> kept;
    for (int r : rows)
      if (InRange(r, 0, n) && static_cast<int>(kept.size()) < kSlots) kept.push_back(r);
    return kept;
  };
  std::vector<int> rows = existing(f.joint);
  // The working rows win whenever any of them survives.
  if (!rows.empty()) return rows;
  const std::vector<int> stored = StoredJointSelection();
  rows = existing(stored);
  // Every row named is gone: "All inputs" stands in for them.
  if (rows.empty() && (!f.joint.empty() || !stored.empty())) rows.push_back(0);
  return rows;
}

bool JointSelectionSufficient(const OptionsForm& f) {
  if (!f.jointeff) return true;
  const int n = FormInputs(f);
  int inputRows = 0;
  for (int r : f.joint) {
    // Selecting "All inputs" satisfies the check regardless of the other rows.
    if (r == 0) return true;
    if (InRange(r, 1, n)) ++inputRows;
  }
  // Example: with n = 3, rows {1} fail and rows {1, 2} pass.
  return inputRows >= 2;
}

bool RequiresNewHypers(const OptionsForm& f) {
  // Each of these changes the data or the mean model that the emulator is fitted to.
  if (f.addnugget != O::addnugget) return true;
  if (f.regchoice != O::regchoice) return true;
  if (f.ninputs != O::ninputs) return true;
  if (OutputChoiceEffective(f) != O::outputchoice) return true;
  if (FieldInputsEffective(f) != O::nfieldinputs) return true;
  // Only the files that feed the fit count here; result file names do not.
  for (int k : {kCodeInputsFile, kCodeOutputsFile, kFieldInputsFile, kFieldOutputsFile})
    if (f.files[k] != *kStoredFiles[k]) return true;
  return false;
}

bool AnyChanges(const OptionsForm& f) {
  // The check boxes.
  if (f.addnugget != O::addnugget || f.sumeffects != O::sumeffects || f.maineff != O::maineff ||
      f.jointeff != O::jointeff || f.ua != O::ua)
    return true;
  // The radio boxes.
  if (f.regchoice != O::regchoice || f.uncertchoice != O::inputuncertchoice) return true;
  // Inputs, output column, field inputs.
  if (f.ninputs != O::ninputs || OutputChoiceEffective(f) != O::outputchoice ||
      FieldInputsEffective(f) != O::nfieldinputs)
    return true;
  // The choices; one without a selection differs from every stored value.
  if (f.predchoice != O::predchoice || f.cvchoice != O::cvchoice) return true;
  // 5, 8. The joint selection as it would be stored.
  if (JointSelectionToStore(f) != StoredJointSelection()) return true;
  // The simulation settings.
  if (IterEffective(f) != O::iter || BurnEffective(f) != O::burn || NsampEffective(f) != O::nsamp ||
      ThinEffective(f) != O::thin || GridEffective(f) != O::gridsize)
    return true;
  // The file names.
  for (int k = 0; k < kFileRows; ++k)
    if (f.files[k] != *kStoredFiles[k]) return true;
  // The working names.
  for (int i = 0; i < f.ninputs && i < kSlots && i < static_cast<int>(f.names.size()); ++i)
    if (f.names[i] != WorkingName(O::inputnames[i], i)) return true;
  return false;
}

void TransferTempVals(const OptionsForm& f) {
  // An out-of-range count leaves the stored count as it was.
  if (InRange(f.ninputs, 1, kSlots)) O::ninputs = f.ninputs;
  for (int i = 0; i < f.ninputs && i < kSlots && i < static_cast<int>(f.names.size()); ++i)
    O::inputnames[i] = f.names[i];
  const std::vector<int> joint = JointSelectionToStore(f);
  O::_n_jointselections = static_cast<int>(joint.size());
  // JointSelectionToStore never returns more than kSlots rows, so every write stays within the
  // slots.
  for (size_t i = 0; i < joint.size(); ++i) O::_jointselections[i] = joint[i];
}

void ApplyOptions(const OptionsForm& f) {
  // What the change makes out of date, and the modified flag.
  if (RequiresNewHypers(f)) {
    NorvoParameters::_gotglobalmax = false;
    O::donecrossvalidations = false;
  }
  if (AnyChanges(f)) O::isModified = true;
  // Compared against the old choice, before cvchoice is overwritten further down.
  if (f.cvchoice != O::cvchoice) O::donecrossvalidations = false;

  // Working number of inputs, names and joint selection.
  TransferTempVals(f);

  // Counts and simulation settings, each only within its range.
  const int nfield = FieldInputsEffective(f);
  // Each value is stored only within its range, and otherwise the old value stays.
  if (InRange(nfield, 1, kSlots)) O::nfieldinputs = nfield;
  const int iter = IterEffective(f);
  if (InRange(iter, 1, 50000)) O::iter = iter;
  const int burn = BurnEffective(f);
  if (InRange(burn, 0, 10000)) O::burn = burn;
  const int thin = ThinEffective(f);
  if (InRange(thin, 0, 100)) O::thin = thin;
  const int nsamp = NsampEffective(f);
  if (InRange(nsamp, 0, 1000)) O::nsamp = nsamp;
  const int grid = GridEffective(f);
  if (InRange(grid, 0, 30)) O::gridsize = grid;

  // The file names.
  for (int k = 0; k < kFileRows; ++k) *kStoredFiles[k] = f.files[k];

  // The choices.
  if (InRange(f.predchoice, O::kRealisations, O::kMeansVariances)) O::predchoice = f.predchoice;
  if (InRange(f.cvchoice, O::kNoCrossValidation, O::kHoldOutLast)) O::cvchoice = f.cvchoice;
  const int output = OutputChoiceEffective(f);
  if (InRange(output, 0, 32)) O::outputchoice = output;
  if (InRange(f.uncertchoice, O::kAllNormal, O::kKnownUniform))
    O::inputuncertchoice = f.uncertchoice;
  // The dialog offers only the all-unknown kinds: no input stays known.
  if (InRange(O::inputuncertchoice, O::kAllNormal, O::kAllUniform)) O::_nknown = 0;
  if (InRange(f.regchoice, O::kConstantMean, O::kLinearMean)) {
    O::regchoice = f.regchoice;
    // Linear mean takes one regressor per input plus the constant: 5 inputs give nreg 6.
    if (f.regchoice == O::kConstantMean)
      O::nreg = 1;
    else if (f.ninputs <= kSlots)
      O::nreg = f.ninputs + 1;
  }

  // The switches.
  O::addnugget = f.addnugget;
  O::sumeffects = f.sumeffects;
  O::maineff = f.maineff;
  O::jointeff = f.jointeff;
  O::ua = f.ua;
}

wxString UncertaintyProblem(int kind, const UncertaintyAnswer& a) {
  // An unconfirmed (cancelled) answer never counts as a problem.
  if (!a.confirmed) return wxString();
  // Mismatched vector lengths are tolerated by checking only the rows that every vector covers.
  const size_t n = std::min({a.first.size(), a.second.size(), a.firstOk.size(), a.secondOk.size(),
                             static_cast<size_t>(kSlots)});
  const bool normal = kind == O::kAllNormal;
  const wxString head = normal ? "Invalid means & variances entered: " : "Invalid ranges entered: ";
  const auto text = [](const std::vector<wxString>& texts, const std::vector<double>& values,
                       size_t i) { return i < texts.size() ? texts[i] : EntryText(values[i]); };
  for (size_t i = 0; i < n; ++i) {
    const wxString name = i < a.names.size() && !a.names[i].empty()
                              ? a.names[i]
                              : WorkingName(wxString(), static_cast<int>(i));
    const wxString t1 = text(a.firstText, a.first, i), t2 = text(a.secondText, a.second, i);
    double v = 0;
    const char* firstWhat = normal ? "mean" : "minimum";
    const char* secondWhat = normal ? "variance" : "maximum";
    // A not-number message is given only when the text also fails to parse; an invalid value whose
    // text does parse falls through to the rule check below.
    if (!a.firstOk[i] && !ParseEntry(t1, &v))
      return head + "input " + name + ": the " + firstWhat + " \"" + t1 + "\" is not a number";
    if (!a.secondOk[i] && !ParseEntry(t2, &v))
      return head + "input " + name + ": the " + secondWhat + " \"" + t2 + "\" is not a number";
    if (normal) {
      // The rule the run applies to a normal input.
      wxString reason = NormalInputReason(name, a.first[i], a.second[i]);
      // This catches a flagged entry that the run's rule would still accept, so it cannot pass.
      if (reason.empty() && (!a.firstOk[i] || !a.secondOk[i]))
        reason = "Input " + name + ": a normal input needs a finite mean and a positive variance";
      if (!reason.empty()) return head + reason;
    } else {
      // The rule the run applies to a uniform input: a minimum below the maximum.
      wxString reason = UniformInputReason(name, a.first[i], a.second[i]);
      if (reason.empty() && (!a.firstOk[i] || !a.secondOk[i]))
        reason = "Input " + name + ": a uniform input needs a minimum below its maximum";
      if (!reason.empty()) return head + reason;
    }
  }
  return wxString();
}

bool StoreUncertainty(int kind, const UncertaintyAnswer& a) {
  if (!a.confirmed) return true;
  const size_t n = std::min({a.first.size(), a.second.size(), a.firstOk.size(), a.secondOk.size(),
                             static_cast<size_t>(kSlots)});
  // The same check as the dialog's own OK, repeated here so that no invalid answer is stored.
  const wxString problem = UncertaintyProblem(kind, a);
  if (!problem.empty()) {
    Show().MessageBox(problem);
    return false;
  }
  double* first = kind == O::kAllNormal ? O::mean : O::Umin;
  double* second = kind == O::kAllNormal ? O::variance : O::Umax;
  for (size_t i = 0; i < n; ++i) {
    // Only a real difference in a value marks the project as modified.
    if (a.first[i] != first[i] || a.second[i] != second[i]) O::isModified = true;
    first[i] = a.first[i];
    second[i] = a.second[i];
  }
  // The entries just stored describe every input as unknown.
  O::_nknown = 0;
  return true;
}

OpenedSettings::OpenedSettings()
    : kept_(O::Keep()), modified_(O::isModified), kind_(O::inputuncertchoice),
      mean_(O::mean, O::mean + kSlots), variance_(O::variance, O::variance + kSlots),
      umin_(O::Umin, O::Umin + kSlots), umax_(O::Umax, O::Umax + kSlots) {}

void OpenedSettings::Restore() const {
  O::Restore(*kept_);
  O::isModified = modified_;
}

bool OpenedSettings::FieldFitUncertaintyChanged() const {
  // Without field data there is no discrepancy fit to go stale.
  if (O::FieldInputDataFile.empty()) return false;
  // Example: 5 inputs with 2 field inputs leave 3 calibration parameters, k = 0..2.
  const int q = std::min(O::ninputs - O::nfieldinputs, kSlots);
  if (q < 1) return false;
  // The calibration parameters are normal or uniform by the kind.
  const auto uniform = O::UniformInputs;
  // A change of kind within the same family falls through to the value comparison.
  if (O::inputuncertchoice != kind_ && uniform(O::inputuncertchoice) != uniform(kind_)) return true;
  const bool u = uniform(O::inputuncertchoice);
  for (int k = 0; k < q; ++k) {
    if (u ? (O::Umin[k] != umin_[k] || O::Umax[k] != umax_[k])
          : (O::mean[k] != mean_[k] || O::variance[k] != variance_[k]))
      return true;
  }
  return false;
}

const char* const kJointSelectionMessage =
    "select at least 2 inputs for joint effects calculations\n"
    "(on the Options page, click the rows of \"Inputs to include in joint effects\" that you "
    "want, or \"All inputs\"; a click selects a row or, clicked again, deselects it)";

bool OptionsOkStep(const OptionsForm& form, const std::function<UncertaintyAnswer(int kind)>& ask,
                   const OpenedSettings* opened) {
  // Taken before anything is stored, for a caller that passes no snapshot.
  const OpenedSettings atStart;
  const OpenedSettings& before = opened ? *opened : atStart;
  // The inputs' uncertainty, in the dialog of the chosen kind.
  bool uncertaintyOk = true;
  // Made whenever all uniform is chosen, before the answer is asked for.
  if (form.uncertchoice == O::kAllUniform) O::_nknown = 0;
  if (form.uncertchoice == O::kAllNormal || form.uncertchoice == O::kAllUniform)
    uncertaintyOk = StoreUncertainty(form.uncertchoice, ask(form.uncertchoice));
  // Validation; the joint selection, checked also after a failure.
  const wxString reason = ValidationReason(form);
  if (!reason.empty()) Show().MessageBox("PROJECT ERRORS:\n" + reason);
  const bool jointOk = JointSelectionSufficient(form);
  // All three checks report before returning, so one OK shows every problem at once.
  if (!jointOk) Show().MessageBox(kJointSelectionMessage);
  if (!uncertaintyOk || !reason.empty() || !jointOk) return false;
  // Apply.
  ApplyOptions(form);
  // Compared after the apply step, so both the stored kind and the stored values are current.
  if (before.FieldFitUncertaintyChanged()) NorvoParameters::_gotglobalmax = false;
  return true;
}

bool ParseEntry(const wxString& text, double* value) {
  size_t start = 0;
  while (start < text.length() && (text[start] == ' ' || text[start] == '\t')) ++start;
  return datafile::ParseNumber(text.Mid(start), value);
}

wxString EntryText(double value) { return wxString(FormatExact(value, "%g")); }

bool UncertaintyDefaults(const wxString& file, int n, int kind, std::vector<double>* first,
                         std::vector<double>* second) {
  if (file.empty()) {
    Show().MessageBox("Filename for code inputs has not been specified");
    return false;
  }
  CodeInputData design;
  // A read yielding 0 means no design was read, and the reader has given its own message.
  if (design.Read(file, n, false) == 0) return false;
  first->assign(n, 0.0);
  second->assign(n, 0.0);
  for (int i = 0; i < n; ++i) {
    const double lo = design.min[i];
    const double hi = design.max[i];
    if (kind == O::kAllNormal) {
      const double mean = (hi + lo) * 0.5;
      // Example: lo 0, hi 4 gives mean 2, half 1, and variance 1.
      const double half = 0.5 * (hi - mean);
      (*first)[i] = mean;
      (*second)[i] = half * half;
    } else {
      (*first)[i] = lo;
      (*second)[i] = hi;
    }
  }
  return true;
}

namespace {

// Every box dropped, everything else passed on to the display in use.
class WithoutBoxes : public DisplayOverlay {
 public:
  void MessageBox(const wxString&) override {}
};

}  // namespace

bool QuietUncertaintyDefaults(const wxString& file, int n, int kind, std::vector<double>* first,
                              std::vector<double>* second) {
  // An unnamed file returns early here, avoiding the missing-name box that UncertaintyDefaults
  // would show.
  if (file.empty()) return false;
  WithoutBoxes quiet;
  return UncertaintyDefaults(file, n, kind, first, second);
}

bool UncertaintyAtNewProjectValues(int kind, int n) {
  for (int i = 0; i < n && i < kSlots; ++i) {
    const bool fresh = kind == O::kAllNormal ? O::mean[i] == 0.0 && O::variance[i] == 0.0
                                             : O::Umin[i] == 0.0 && O::Umax[i] == 1.0;
    if (!fresh) return false;
  }
  return true;
}

int TypedInputCount(const wxString& text) {
  // Empty text or any non-digit reads as 1.
  if (text.empty()) return 1;
  unsigned long long value = 0;
  for (wxUniChar c : text) {
    if (c < '0' || c > '9') return 1;
    value = value * 10 + (c.GetValue() - '0');
    // Capping here keeps the running value from overflowing on long digit strings.
    if (value > UINT_MAX) value = UINT_MAX;  // anything this large reads as negative
  }
  const long long asSigned =
      value > static_cast<unsigned long long>(INT_MAX) ? -1 : static_cast<long long>(value);
  return static_cast<int>(std::clamp<long long>(asSigned, kInputsRange.lo, kInputsRange.hi));
}

bool InputCountFromFile(const wxString& file, int* count) {
  if (file.empty()) {
    Show().MessageBox("Code inputs file has not been specified");
    return false;
  }
  // The first line alone, a leading byte-order mark skipped.
  std::vector<wxString> lines;
  const datafile::LineRead read =
      datafile::ReadLines(file, 1, &lines, datafile::LineRules{false, true});
  if (read.status == datafile::LineRead::kNotOpened) {
    Show().MessageBox("Error opening inputs file " + file + datafile::ReasonText(read));
    return false;
  }
  if (read.status == datafile::LineRead::kLineTooLong) {
    Show().MessageBox(
        wxString::Format("ERROR: line 1 of %s is longer than %zu characters, more "
                         "than any row or header line of a data file can be",
                         file, datafile::kMaxLineLength));
    return false;
  }
  if (lines.empty()) {
    Show().MessageBox("ERROR: code input file has no points");
    return false;
  }
  const int words = static_cast<int>(datafile::Tokens(lines[0]).size());
  if (!InRange(words, kInputsRange.lo, kInputsRange.hi)) {
    Show().MessageBox(wxString::Format(
        "The first line of the code inputs file %s holds %d values; the number of code "
        "inputs must be 1 to 30",
        file, words));
    return false;
  }
  *count = words;
  return true;
}

void JointListClick(int clicked, std::vector<bool>* selected) {
  std::vector<bool>& rows = *selected;
  // Only the opposite rows are cleared; the clicked row's own state is left as the list already
  // set it.
  if (clicked == 0) {
    for (size_t r = 1; r < rows.size(); ++r) rows[r] = false;
  } else if (!rows.empty()) {
    rows[0] = false;
  }
}

}  // namespace yol
