// The project options editor without its widgets: what the "Project" dialog's
// controls hold at OK (OptionsForm), the checks made on OK, the comparison
// with the settings record, and the apply step that writes NorvoOptions.
// The dialog reads its controls into a form and hands it here, so every rule
// can be exercised without a window.
#pragma once

#include "project/NorvoOptions.h"

#include <wx/string.h>

#include <functional>
#include <memory>
#include <vector>

namespace yol {

// The ten file-name rows of the "Files" page, in their order.
enum FileRow {
  kCodeInputsFile = 0,
  kCodeOutputsFile,
  kFieldInputsFile,
  kFieldOutputsFile,
  kPredInputsFile,
  kMhFile,
  kMainEffectsFile,
  kJointEffectsFile,
  kPredictionsFile,
  kPredictionsVFile,
  kFileRows
};

// Ranges of the spin controls.
struct SpinRange {
  int lo;
  int hi;
};
constexpr SpinRange kInputsRange{1, 30};
constexpr SpinRange kOutputColumnRange{1, 33};
constexpr SpinRange kFieldInputsRange{1, 30};
constexpr SpinRange kIterRange{0, 50};  // thousands
constexpr SpinRange kBurnRange{0, 10000};
constexpr SpinRange kThinRange{1, 100};
constexpr SpinRange kNsampRange{0, 1000};
constexpr SpinRange kGridRange{0, 30};

// The value a spin control of this range shows for a stored value.
int SpinShown(int stored, SpinRange range);
// What "Iterations (x1000)" shows for iter: its thousands, rounded down.
int IterShown(int iter);

// What a choice without a selection reads back as (the toolkit's value).
constexpr int kNoSelection = -1;

// What the controls and working copies of the dialog hold. Spin values are
// as the controls show them; a choice without a selection is kNoSelection.
struct OptionsForm {
  bool addnugget = false;
  bool sumeffects = false;
  bool maineff = false;
  bool jointeff = false;
  bool ua = false;
  int uncertchoice = 0;  // radio box selection
  int regchoice = 0;     // radio box selection
  int ninputs = 1;       // the working number of inputs (and its spin control)
  int outputcolumn = 1;  // 1-based
  int nfieldinputs = 1;
  int predchoice = 0;
  int cvchoice = 0;
  int iterThousands = 0;
  int burn = 0;
  int thin = 1;
  int nsamp = 0;
  int gridsize = 0;
  wxString files[kFileRows];
  std::vector<wxString> names;  // working names of inputs 1..ninputs
  std::vector<int> joint;       // working joint selection: row numbers, ascending
};

// The form the dialog shows for the current settings record.
OptionsForm FormFromSettings();

// The working name of input i (0-based) for a stored name: an empty name
// stands as "X" followed by i + 1.
wxString WorkingName(const wxString& stored, int i);

// The reason of the first failing check ("...\n"), or empty when all pass.
wxString ValidationReason(const OptionsForm& form);
// False when joint effects are asked for, "All inputs" is not selected and
// fewer than two inputs are.
bool JointSelectionSufficient(const OptionsForm& form);
// The box of an insufficient joint selection, with how to make one.
extern const char* const kJointSelectionMessage;

// The joint selection that the apply step stores: the working rows that name
// an existing row (0..ninputs); when none do, the stored list with the rows
// beyond ninputs dropped, and "All inputs" alone when rows were dropped and
// nothing remains (an empty list, with nothing selected, stays empty).
std::vector<int> JointSelectionToStore(const OptionsForm& form);

// A change of an option that defines the emulator fit.
bool RequiresNewHypers(const OptionsForm& form);
// Any difference between the form and the settings record.
bool AnyChanges(const OptionsForm& form);
// The working number of inputs, names and joint selection into the record.
void TransferTempVals(const OptionsForm& form);
// The whole apply step: fit-cache and cross-validation flags, modified flag,
// then every option of the form into the record.
void ApplyOptions(const OptionsForm& form);

// What the input-uncertainty dialog gave: confirmed (OK) or not, and per
// input the two columns' values with their validity.
struct UncertaintyAnswer {
  bool confirmed = false;
  std::vector<double> first, second;
  std::vector<bool> firstOk, secondOk;
  // The texts of the two columns as typed, and the inputs' names, for the
  // messages; a missing text stands as its value, a missing name as
  // "X" followed by the input number.
  std::vector<wxString> firstText, secondText, names;
};

// The settings record as the "Project" dialog found it when shown: put back
// when the dialog is cancelled, and what the apply step compares the inputs'
// uncertainty with (an earlier, failed OK may already have stored it).
class OpenedSettings {
 public:
  OpenedSettings();  // takes the current record
  // The record, and its modified flag, as they were taken.
  void Restore() const;
  // With field data the discrepancy fit integrates the code emulator over the
  // calibration parameters (the first ninputs - nfieldinputs inputs): true
  // when the record now names field data and the kind of their uncertainty
  // (normal or uniform) or its values (mean and variance, or bounds) differ
  // from those taken.
  bool FieldFitUncertaintyChanged() const;

 private:
  std::shared_ptr<const NorvoOptions::Kept> kept_;
  bool modified_;
  int kind_;
  std::vector<double> mean_, variance_, umin_, umax_;
};

// Why a confirmed answer of kind 0 (means and variances) or 1 (bounds)
// cannot be stored: "Invalid means & variances entered" or "Invalid ranges
// entered", then the first failing input, its text and the rule it breaks
// (a normal law and a uniform range as the run judges them). Empty when
// every entry is valid.
wxString UncertaintyProblem(int kind, const UncertaintyAnswer& answer);
// Stores a confirmed, valid answer of kind 0 or 1. False after the message
// of UncertaintyProblem; true when stored or not confirmed.
bool StoreUncertainty(int kind, const UncertaintyAnswer& answer);

// The OK step: the uncertainty dialog of the form's kind (ask shows it and
// returns its answer), validation with its messages, the joint check, and the
// apply step when everything passed; the apply step also clears the fit
// cache when FieldFitUncertaintyChanged against opened (or, without it, the
// record as the step began). True when the options were applied.
bool OptionsOkStep(const OptionsForm& form, const std::function<UncertaintyAnswer(int kind)>& ask,
                   const OpenedSettings* opened = nullptr);

// --- Input-uncertainty entries.

// A whole decimal number (leading blanks allowed, nothing after it).
bool ParseEntry(const wxString& text, double* value);
// A value as its text field shows it: "%g", or its shortest exact form when
// "%g" would not read back to the same value.
wxString EntryText(double value);
// The default values from the code inputs file for n inputs: kind 0 mean and
// variance, kind 1 min and max of each column. False (after the reader's or
// the missing-name message) when nothing can be filled.
bool UncertaintyDefaults(const wxString& file, int n, int kind, std::vector<double>* first,
                         std::vector<double>* second);
// The same without any message: false when the file is not named or cannot
// be read as a design of n inputs.
bool QuietUncertaintyDefaults(const wxString& file, int n, int kind, std::vector<double>* first,
                              std::vector<double>* second);
// Whether the record's values of kind 0 (means and variances) or 1 (bounds)
// for the first n inputs are still those of a new project.
bool UncertaintyAtNewProjectValues(int kind, int n);

// --- Number of inputs.

// The count typed into "Number of code inputs": an unsigned decimal number
// taken as a signed 32-bit integer, anything else as 1, then brought into 1..30.
int TypedInputCount(const wxString& text);
// The number of values on the first line of the code inputs file, for
// "From Inputs File". False after a message when there is none to use.
bool InputCountFromFile(const wxString& file, int* count);

// The selection of the joint-effects list after a click on row clicked:
// "All inputs" (row 0) excludes every input row and an input row excludes
// "All inputs". selected has one entry per row and is updated in place.
void JointListClick(int clicked, std::vector<bool>* selected);

}  // namespace yol
