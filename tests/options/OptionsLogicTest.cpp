// The options editor's rules without widgets: validation, the joint check,
// change detection, the apply step, the uncertainty entries and the counts.
#include "options/OptionsLogic.h"
#include "project/ProjectCheck.h"

#include "engine/fit/NorvoParameters.h"
#include "project/NorvoOptions.h"
#include "seam/ProcessState.h"
#include "tests/support/CoreTest.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace yol {
namespace {

using O = NorvoOptions;

// Fixture for the tests that need project settings. Every TEST_F starts from the baseline project
// written into the static NorvoOptions and NorvoParameters settings. Tests that loop over cases
// call Fresh so that one case's apply step cannot leak into the next.
class OptionsLogicTest : public test::CoreTest {
 protected:
  // The base set-up runs first and Baseline then overwrites the settings, so every test sees the
  // same four-input project whatever the base left behind.
  void SetUp() override {
    CoreTest::SetUp();
    Baseline();
  }
  // Settings back to their start values, then the baseline project.
  void Fresh() {
    // The reset comes before Baseline so that settings Baseline never touches also return to their
    // start values. The recorder is cleared last, so boxes from an earlier case never reach a
    // later case's expectations.
    ResetProcessState();
    Baseline();
    recorder.Clear();
  }
  static void Baseline() {
    // A valid four-input project with a fitted emulator and current
    // cross-validation results.
    O::ninputs = 4;
    // One field input, within the four code inputs, so the field-count checks pass at the start.
    O::nfieldinputs = 1;
    O::InputDataFile = "inputs.txt";
    O::OutputDataFile = "outputs.txt";
    O::inputnames[0] = "a";
    // Input 2 is stored with an empty name. The tests expect it to appear as "X2", both in the
    // form and in the boxes ("Input X2 has the mean ...").
    O::inputnames[1] = "";
    O::inputnames[2] = "c";
    O::inputnames[3] = "d";
    // Joint rows are numbered from 1, and row 0 stands for "All inputs", as the joint tests below
    // show. Rows 1 and 3 make a sufficient selection, so the baseline passes the joint check.
    O::_n_jointselections = 2;
    O::_jointselections[0] = 1;
    O::_jointselections[1] = 3;
    O::inputuncertchoice = O::kAllNormal;
    // The project starts unmodified, with the fit and cross-validation flags set. Each apply test
    // can then see exactly which of them the step clears.
    O::isModified = false;
    O::donecrossvalidations = true;
    NorvoParameters::_gotglobalmax = true;
  }

  // The dialog's OK step with an uncertainty dialog that is cancelled.
  static bool OkCancellingUncertainty(const OptionsForm& form) {
    // The lambda ignores the kind it is given and returns a default-constructed answer, which
    // these tests use as a cancelled dialog. CancelledUncertaintyKeepsValuesAndStillApplies shows
    // the stored means and variances stay, while the rest of the OK step still runs.
    return OptionsOkStep(form, [](int) { return UncertaintyAnswer(); });
  }
};

// Builds a confirmed answer in which every entry counts as parsed. Its texts and names are left
// empty. Tests clear single firstOk or secondOk flags to stand for text that the dialog refused.
UncertaintyAnswer Answer(std::vector<double> first, std::vector<double> second) {
  UncertaintyAnswer a;
  a.confirmed = true;
  a.first = first;
  a.second = second;
  a.firstOk.assign(first.size(), true);
  a.secondOk.assign(second.size(), true);
  return a;
}

// ---- Validation ------------------------------------------------------------

TEST_F(OptionsLogicTest, ValidationReportsTheFirstFailingCheck) {
  // Each case edits a form read from the baseline settings and gives the exact reason text
  // expected, where an empty reason means valid. Only the first failing check is reported, so the
  // order of the cases also pins down the order of the checks.
  struct Case {
    const char* what;
    std::function<void(OptionsForm&)> edit;
    const char* reason;
  };
  const Case cases[] = {
      {"valid project", [](OptionsForm&) {}, ""},
      {"no code inputs file", [](OptionsForm& f) { f.files[kCodeInputsFile] = ""; },
       "code input file is not specified\n"},
      {"no code inputs or outputs file: only the first",
       [](OptionsForm& f) {
         // Both code files are emptied, but only the inputs-file reason is expected, so the checks
         // stop at the first failure and the inputs file is checked before the outputs file.
         f.files[kCodeInputsFile] = "";
         f.files[kCodeOutputsFile] = "";
       },
       "code input file is not specified\n"},
      {"no code outputs file", [](OptionsForm& f) { f.files[kCodeOutputsFile] = ""; },
       "code output file is not specified\n"},
      {"main effects without file",
       [](OptionsForm& f) {
         // The main effects file is demanded only while main effects are on; the next case empties
         // the same file with them off and passes.
         f.maineff = true;
         f.files[kMainEffectsFile] = "";
       },
       "main effects file is not specified\n"},
      {"no main effects, no file",
       [](OptionsForm& f) {
         f.maineff = false;
         f.files[kMainEffectsFile] = "";
       },
       ""},
      {"joint effects without file",
       [](OptionsForm& f) {
         f.jointeff = true;
         f.files[kJointEffectsFile] = "";
       },
       "joint effects file is not specified\n"},
      {"field inputs without field outputs, count too large too",
       [](OptionsForm& f) {
         // The count of 5 exceeds the four code inputs as well, yet the pair reason is the one
         // shown, so the field-file pair is checked before the field count.
         f.files[kFieldInputsFile] = "fi.txt";
         f.nfieldinputs = 5;
       },
       "field data input and output files must both be specified\n"},
      {"field outputs without field inputs",
       [](OptionsForm& f) { f.files[kFieldOutputsFile] = "fo.txt"; },
       "field data input and output files must both be specified\n"},
      {"more field inputs than code inputs",
       [](OptionsForm& f) {
         f.files[kFieldInputsFile] = "fi.txt";
         f.files[kFieldOutputsFile] = "fo.txt";
         // Five field inputs against four code inputs is refused, while the next case's 4 against
         // 4 passes: the limit is "at most", not "below".
         f.nfieldinputs = 5;
       },
       "number of field inputs is greater than number of code inputs\n"},
      {"as many field inputs as code inputs",
       [](OptionsForm& f) {
         f.files[kFieldInputsFile] = "fi.txt";
         f.files[kFieldOutputsFile] = "fo.txt";
         f.nfieldinputs = 4;
       },
       ""},
      // The field inputs are among the code inputs whatever files are named.
      {"field count above the inputs without field files",
       [](OptionsForm& f) { f.nfieldinputs = f.ninputs + 1; },
       "number of field inputs is greater than number of code inputs\n"},
      {"field count within the inputs without field files",
       [](OptionsForm& f) { f.nfieldinputs = f.ninputs; }, ""},
      // Result files that would overwrite a file the project reads.
      {"main effects file is the code inputs file",
       [](OptionsForm& f) {
         f.maineff = true;
         // A grid size of 5 is at least 2, so the grid check cannot be the failure reported and
         // the file clash is.
         f.gridsize = 5;
         // The chained assignment gives both rows the same name, in.txt, which the message then
         // quotes.
         f.files[kMainEffectsFile] = f.files[kCodeInputsFile] = "in.txt";
       },
       "the main effects file in.txt is also the code inputs file\n"},
      {"predictions file is the prediction inputs file by another spelling",
       [](OptionsForm& f) {
         f.files[kPredInputsFile] = "p.txt";
         // "./p.txt" and "p.txt" are different strings but the same file. The refusal shows that
         // the comparison treats them as one path, and that the message quotes the spelling of the
         // predictions file.
         f.files[kPredictionsFile] = "./p.txt";
       },
       "the predictions file ./p.txt is also the prediction inputs file\n"},
      {"code outputs file named like a fixed result file",
       [](OptionsForm& f) { f.files[kCodeOutputsFile] = "theta_out.dat"; },
       "the result file theta_out.dat is also the code outputs file\n"},
      {"joint effects grid beyond its limit",
       [](OptionsForm& f) {
         f.jointeff = true;
         f.files[kJointEffectsFile] = "j.txt";
         // One above the joint-grid limit, so the case fails on the limit alone; the expected
         // message names the limit.
         f.gridsize = kMaxJointGridSize + 1;
       },
       "with joint effects the effects grid size may be at most 50\n"},
      {"prediction inputs without predictions file",
       [](OptionsForm& f) {
         f.files[kPredInputsFile] = "p.txt";
         // Prediction inputs with no file to write the predictions to.
         f.files[kPredictionsFile] = "";
       },
       "predictions output file is unspecified\n"},
      {"realisations need no variance file",
       [](OptionsForm& f) { f.files[kPredInputsFile] = "p.txt"; }, ""},
      {"no prediction choice needs a variance file",
       [](OptionsForm& f) {
         f.files[kPredInputsFile] = "p.txt";
         // The baseline prediction choice needs no variance file (see the previous case). With no
         // selection in the choice, a variance file is demanded.
         f.predchoice = kNoSelection;
       },
       "predictions variance file is unspecified\n"},
      {"variance file given",
       [](OptionsForm& f) {
         f.files[kPredInputsFile] = "p.txt";
         f.predchoice = kNoSelection;
         f.files[kPredictionsVFile] = "pv.txt";
       },
       ""},
      {"grid of one point", [](OptionsForm& f) { f.gridsize = 1; },
       "effects grid size must be at least 2\n"},
      {"no grid with main effects",
       [](OptionsForm& f) {
         f.maineff = true;
         // A grid size of 0 fails the same check as 1 while an effect is on. The next case shows
         // it passes once both effects are off.
         f.gridsize = 0;
       },
       "effects grid size must be at least 2\n"},
      {"no grid without effects",
       [](OptionsForm& f) {
         f.maineff = false;
         f.jointeff = false;
         f.gridsize = 0;
       },
       ""},
      // With field data the chain runs: its samples must fit the iterations
      // kept, in the run's words with the field's label.
      {"field data, more realisations than the chain keeps",
       [](OptionsForm& f) {
         f.files[kFieldInputsFile] = "fi.txt";
         f.files[kFieldOutputsFile] = "fo.txt";
         f.iterThousands = 1;
         f.burn = 500;
         f.thin = 1;
         // Worked numbers: 1 thousand iterations give 1000, and minus the burn-in of 500 that
         // leaves 500, divided by a thinning of 1 gives 500 kept samples. Asking for 600
         // realisations exceeds that.
         f.nsamp = 600;
       },
       "the Function Realisations (600) must be at most (iterations - burn-in) / thinning = "
       "(1000 - 500) / 1 = 500\n"},
      {"field data, as many realisations as the chain keeps",
       [](OptionsForm& f) {
         f.files[kFieldInputsFile] = "fi.txt";
         f.files[kFieldOutputsFile] = "fo.txt";
         f.iterThousands = 1;
         f.burn = 500;
         f.thin = 1;
         // Exactly 500 realisations against 500 kept samples passes, so the bound is inclusive.
         f.nsamp = 500;
       },
       ""},
      {"field data, burn-in not below the iterations",
       [](OptionsForm& f) {
         f.files[kFieldInputsFile] = "fi.txt";
         f.files[kFieldOutputsFile] = "fo.txt";
         f.iterThousands = 2;
         // Two thousand iterations, 2000, against a burn-in of 2000. Equal values are refused
         // because the iterations must be strictly greater.
         f.burn = 2000;
       },
       "the iterations (2000) must be more than the burn-in (2000)\n"},
      {"no field data and the MCMC switch off: no chain, no limit from it",
       [](OptionsForm& f) {
         f.iterThousands = 1;
         f.burn = 500;
         f.thin = 1;
         // The same numbers as the refused field case, but with no field files named. They pass,
         // so the chain limits apply only with field data.
         f.nsamp = 600;
       },
       ""},
  };
  // Each case gets its own form copied from the settings, so one case's edit never reaches the
  // next. ValidationReason only reads the form.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OptionsForm form = FormFromSettings();
    c.edit(form);
    EXPECT_EQ(ValidationReason(form).ToStdString(), c.reason);
  }
}

TEST_F(OptionsLogicTest, JointEffectsNeedAllInputsOrTwoInputs) {
  // With joint effects on, the selection must hold row 0 ("All inputs") or at least two rows that
  // exist. Row 6 lies beyond the four inputs and does not count, so {2, 6} is one row. With joint
  // effects off, any selection is sufficient.
  struct Case {
    bool jointeff;
    std::vector<int> rows;
    bool sufficient;
  };
  const Case cases[] = {
      {true, {2}, false},         {true, {}, false},  {true, {0}, true},
      {true, {1, 3}, true},       {false, {2}, true}, {true, {2, 6}, false},  // 6 is gone
      {true, {1, 2, 3, 4}, true},
  };
  for (const Case& c : cases) {
    // The trace shows the flag and the number of rows only.
    SCOPED_TRACE(testing::Message() << "jointeff " << c.jointeff << " rows " << c.rows.size());
    OptionsForm form = FormFromSettings();
    form.jointeff = c.jointeff;
    form.joint = c.rows;
    EXPECT_EQ(JointSelectionSufficient(form), c.sufficient);
  }
}

// ---- Changes ---------------------------------------------------------------

TEST_F(OptionsLogicTest, ChangesAndThoseThatInvalidateTheFit) {
  // any is what AnyChanges should say, and hypers is what RequiresNewHypers should say. The table
  // splits edits into those that touch the model or its data (nugget, prior mean, counts, output
  // column, data files), which need new hyperparameters, and the rest, which count only as
  // changes.
  struct Case {
    const char* what;
    std::function<void(OptionsForm&)> edit;
    bool any;
    bool hypers;
  };
  const Case cases[] = {
      {"nothing", [](OptionsForm&) {}, false, false},
      {"nugget", [](OptionsForm& f) { f.addnugget = !f.addnugget; }, true, true},
      {"prior mean", [](OptionsForm& f) { f.regchoice = 1 - f.regchoice; }, true, true},
      {"number of inputs", [](OptionsForm& f) { f.ninputs = 3; }, true, true},
      {"output column", [](OptionsForm& f) { f.outputcolumn = 2; }, true, true},
      {"field inputs", [](OptionsForm& f) { f.nfieldinputs = 2; }, true, true},
      {"code inputs file", [](OptionsForm& f) { f.files[kCodeInputsFile] = "x"; }, true, true},
      {"code outputs file", [](OptionsForm& f) { f.files[kCodeOutputsFile] = "x"; }, true, true},
      {"field inputs file", [](OptionsForm& f) { f.files[kFieldInputsFile] = "x"; }, true, true},
      {"field outputs file", [](OptionsForm& f) { f.files[kFieldOutputsFile] = "x"; }, true, true},
      {"main effects file", [](OptionsForm& f) { f.files[kMainEffectsFile] = "x"; }, true, false},
      {"predictions file", [](OptionsForm& f) { f.files[kPredictionsFile] = "x"; }, true, false},
      {"sum effects", [](OptionsForm& f) { f.sumeffects = !f.sumeffects; }, true, false},
      {"uncertainty analysis", [](OptionsForm& f) { f.ua = !f.ua; }, true, false},
      {"uncertainty kind", [](OptionsForm& f) { f.uncertchoice = O::kAllUniform; }, true, false},
      {"cross validation", [](OptionsForm& f) { f.cvchoice = O::kHoldOutLast; }, true, false},
      {"no prediction choice", [](OptionsForm& f) { f.predchoice = kNoSelection; }, true, false},
      {"iterations", [](OptionsForm& f) { f.iterThousands = 20; }, true, false},
      {"burn-in", [](OptionsForm& f) { f.burn = 7; }, true, false},
      {"thinning", [](OptionsForm& f) { f.thin = 7; }, true, false},
      {"realisations", [](OptionsForm& f) { f.nsamp = 7; }, true, false},
      {"grid", [](OptionsForm& f) { f.gridsize = 7; }, true, false},
      {"one name", [](OptionsForm& f) { f.names[3] = "z"; }, true, false},
      {"empty stored name shown as X2", [](OptionsForm& f) { f.names[1] = "X2"; }, false, false},
      {"joint selection", [](OptionsForm& f) { f.joint = {0}; }, true, false},
      {"joint selection of a row that is gone",
       [](OptionsForm& f) {
         // Row 9 lies beyond the four inputs and is dropped. That leaves 1 and 3, the stored
         // selection, so this counts as no change. Likewise the name "X2" matches the empty stored
         // name of input 2.
         f.joint = {1, 3, 9};
       },
       false, false},
  };
  // Both functions are asked about the same edited form, so every row checks the pair of answers
  // together.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OptionsForm form = FormFromSettings();
    c.edit(form);
    EXPECT_EQ(AnyChanges(form), c.any);
    EXPECT_EQ(RequiresNewHypers(form), c.hypers);
  }
}

// Some stored values cannot be shown by their controls. The form shows a clamped or truncated
// value instead, and the OK step must keep the stored value unless the user moved that control.
TEST_F(OptionsLogicTest, ValuesTheControlsCannotShowAreKeptWhenUntouched) {
  // Shown as 41 thousand in the form; the 500 is lost only in the form.
  O::iter = 41500;                     // not whole thousands
  // The form shows 10000 for it (see below).
  O::burn = 20000;                     // beyond the burn-in control
  // The form shows 1 for it.
  O::nfieldinputs = 0;                 // below the field-inputs control
  // The form shows -1, meaning no entry is selected.
  O::predchoice = O::kMeansVariances;  // no entry in the choice
  // A known-normal setting with one known input. The form shows uncertainty choice 0 for it, and
  // the apply resets the known count.
  O::inputuncertchoice = O::kKnownNormal;
  O::_nknown = 1;
  OptionsForm form = FormFromSettings();
  EXPECT_EQ(form.iterThousands, 41);
  EXPECT_EQ(form.burn, 10000);
  EXPECT_EQ(form.nfieldinputs, 1);
  EXPECT_EQ(form.predchoice, -1);
  EXPECT_EQ(form.uncertchoice, 0);
  // The clamped values were not moved, so nothing that the fit depends on counts as changed.
  EXPECT_FALSE(RequiresNewHypers(form));
  // The choice without a selection and the uncertainty kind count as changes.
  EXPECT_TRUE(AnyChanges(form));
  // After the apply, the three clamped settings keep their stored values. The choices take the
  // form's values: predchoice is stored as 1, the uncertainty choice as 0 and the known count as
  // 0. The project is modified, but the fit stays valid.
  ASSERT_TRUE(OkCancellingUncertainty(form));
  EXPECT_EQ(O::iter, 41500);
  EXPECT_EQ(O::burn, 20000);
  EXPECT_EQ(O::nfieldinputs, 0);
  EXPECT_EQ(O::predchoice, 1);
  EXPECT_EQ(O::inputuncertchoice, 0);
  EXPECT_EQ(O::_nknown, 0);
  EXPECT_TRUE(O::isModified);
  EXPECT_TRUE(NorvoParameters::_gotglobalmax);

  // Once the user moves a control, its value is stored.
  form = FormFromSettings();
  // Once moved, the control wins: 42 thousand is stored as 42000 and the burn-in as 9000.
  form.iterThousands = 42;
  form.burn = 9000;
  ASSERT_TRUE(OkCancellingUncertainty(form));
  EXPECT_EQ(O::iter, 42000);
  EXPECT_EQ(O::burn, 9000);
}

// ---- Apply -----------------------------------------------------------------

TEST_F(OptionsLogicTest, ApplyMarksWhatTheChangeMakesOutOfDate) {
  // For each edit the case gives three things: whether the fit flag survives, whether the
  // cross-validation flag survives, and whether the project ends up modified.
  struct Case {
    const char* what;
    std::function<void(OptionsForm&)> edit;
    bool fitKept;
    bool cvKept;
    bool modified;
  };
  const Case cases[] = {
      {"nothing", [](OptionsForm&) {}, true, true, false},
      {"code outputs file", [](OptionsForm& f) { f.files[kCodeOutputsFile] = "o2.txt"; }, false,
       false, true},
      {"cross validation", [](OptionsForm& f) { f.cvchoice = O::kLeaveOneOut; }, true, false, true},
      {"predictions file", [](OptionsForm& f) { f.files[kPredictionsFile] = "p2.out"; }, true, true,
       true},
      {"linear prior mean", [](OptionsForm& f) { f.regchoice = O::kLinearMean; }, false, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh restores the baseline, because each case's apply step changes the settings.
    Fresh();
    // The prior mean is set to constant before the form is read, so switching to linear is a real
    // change.
    O::regchoice = O::kConstantMean;
    OptionsForm form = FormFromSettings();
    c.edit(form);
    ASSERT_TRUE(OkCancellingUncertainty(form));
    EXPECT_EQ(NorvoParameters::_gotglobalmax, c.fitKept);
    EXPECT_EQ(O::donecrossvalidations, c.cvKept);
    EXPECT_EQ(O::isModified, c.modified);
    // None of these edits fails a check, so the apply runs without any box.
    EXPECT_TRUE(recorder.Boxes().empty());
  }
}

TEST_F(OptionsLogicTest, ApplyStoresEveryOption) {
  // Six inputs keep the names n1 to n6 and the joint rows up to 6 within range.
  O::ninputs = 6;
  OptionsForm form = FormFromSettings();
  form.addnugget = true;
  form.sumeffects = false;
  form.maineff = false;
  form.jointeff = true;
  form.ua = false;
  form.uncertchoice = O::kAllUniform;
  form.regchoice = O::kLinearMean;
  form.outputcolumn = 3;
  form.nfieldinputs = 2;
  form.cvchoice = O::kHoldOutLast;
  form.iterThousands = 12;
  form.burn = 500;
  form.thin = 4;
  form.nsamp = 30;
  form.gridsize = 9;
  // One text per file row, in the row order of form.files. The assertions below pair each text
  // with the setting it lands in.
  const char* files[kFileRows] = {"ci", "co", "fi", "fo", "pi", "mh", "me", "je", "pr", "pv"};
  for (int k = 0; k < kFileRows; ++k) form.files[k] = files[k];
  form.names = {"n1", "n2", "n3", "n4", "n5", "n6"};
  form.joint = {2, 5, 6};
  // On failure, the boxes are printed, to show which check refused the form.
  ASSERT_TRUE(OkCancellingUncertainty(form)) << ::testing::PrintToString(recorder.Boxes());
  EXPECT_TRUE(O::addnugget);
  EXPECT_FALSE(O::sumeffects);
  EXPECT_FALSE(O::maineff);
  EXPECT_TRUE(O::jointeff);
  EXPECT_FALSE(O::ua);
  // Choices are stored as plain integers in the settings.
  EXPECT_EQ(O::inputuncertchoice, 1);
  EXPECT_EQ(O::regchoice, 1);
  // With a linear mean and six inputs there are 7 regression terms, that is one plus one per
  // input. Switching back to a constant mean gives 1 (see the end of this test).
  EXPECT_EQ(O::nreg, 7);
  // Output column 3 is stored as outputchoice 2, one lower.
  EXPECT_EQ(O::outputchoice, 2);
  EXPECT_EQ(O::nfieldinputs, 2);
  EXPECT_EQ(O::cvchoice, 2);
  EXPECT_EQ(O::iter, 12000);
  EXPECT_EQ(O::burn, 500);
  EXPECT_EQ(O::thin, 4);
  EXPECT_EQ(O::nsamp, 30);
  EXPECT_EQ(O::gridsize, 9);
  EXPECT_EQ(O::InputDataFile, "ci");
  EXPECT_EQ(O::OutputDataFile, "co");
  EXPECT_EQ(O::FieldInputDataFile, "fi");
  EXPECT_EQ(O::FieldOutputDataFile, "fo");
  EXPECT_EQ(O::PredInputFile, "pi");
  EXPECT_EQ(O::MHFile, "mh");
  EXPECT_EQ(O::MainEffectsFile, "me");
  EXPECT_EQ(O::JointEffectsFile, "je");
  EXPECT_EQ(O::PredictionsFile, "pr");
  EXPECT_EQ(O::PredictionsVFile, "pv");
  EXPECT_EQ(O::inputnames[5], "n6");
  ASSERT_EQ(O::_n_jointselections, 3);
  EXPECT_EQ(O::_jointselections[2], 6);
  EXPECT_TRUE(O::isModified);
  // The prior mean, the counts and the data files all changed, so the fit is marked as out of
  // date.
  EXPECT_FALSE(NorvoParameters::_gotglobalmax);

  // Back to a constant mean: one regression term.
  form = FormFromSettings();
  form.regchoice = O::kConstantMean;
  ASSERT_TRUE(OkCancellingUncertainty(form));
  EXPECT_EQ(O::nreg, 1);
}

// A form value of 0 thousand leaves the iterations at their start value, 41000 here.
TEST_F(OptionsLogicTest, IterationsOfZeroLeaveTheSettingAlone) {
  OptionsForm form = FormFromSettings();
  form.iterThousands = 0;
  ASSERT_TRUE(OkCancellingUncertainty(form));
  EXPECT_EQ(O::iter, 41000);
}

// TransferTempVals writes the form into the settings. Joint rows beyond the new input count are
// dropped. An empty working list falls back to the stored list, filtered the same way. When no row
// survives, row 0 ("All inputs") is stored.
TEST_F(OptionsLogicTest, StoredJointSelectionOnlyNamesExistingRows) {
  struct Case {
    const char* what;
    int ninputs;
    std::vector<int> working;
    std::vector<int> stored;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"inputs lowered from 5 to 3", 3, {1, 2, 3, 4, 5}, {1, 2}, {1, 2, 3}},
      {"all 30 inputs", 30, {}, {}, {}},
      {"nothing selected keeps the stored list", 4, {}, {1, 3}, {1, 3}},
      {"nothing selected, stored rows gone", 2, {}, {1, 3}, {1}},
      {"nothing selected, every stored row gone", 2, {}, {3, 4}, {0}},
      {"working and stored rows all gone", 2, {5}, {4}, {0}},
      {"nothing selected, nothing stored", 3, {}, {}, {}},
      {"all inputs", 4, {0}, {1, 3}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    std::vector<int> working = c.working;
    // Rows 1 to 30 are all kept when there are 30 inputs, which checks that the stored list holds
    // a full selection.
    if (c.ninputs == 30) {
      for (int r = 1; r <= 30; ++r) working.push_back(r);
    }
    // The stored list is written straight into the settings before the form is read, so that it is
    // the list an empty selection falls back to.
    O::_n_jointselections = static_cast<int>(c.stored.size());
    for (size_t i = 0; i < c.stored.size(); ++i) O::_jointselections[i] = c.stored[i];
    OptionsForm form = FormFromSettings();
    form.ninputs = c.ninputs;
    // The names are padded with "n" so that there are as many of them as the new input count.
    form.names.resize(c.ninputs, "n");
    form.joint = working;
    TransferTempVals(form);
    std::vector<int> expected = c.ninputs == 30 ? working : c.expected;
    // The stored array is copied into a vector so it can be compared with the expected rows.
    std::vector<int> stored(O::_jointselections, O::_jointselections + O::_n_jointselections);
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(O::ninputs, c.ninputs);
  }
}

// ---- The OK step -----------------------------------------------------------

TEST_F(OptionsLogicTest, OkStepShowsValidationThenJointMessageAndStoresNothing) {
  // Joint effects are on in the settings, so the form has them on. The single row 2 is then too
  // few and fails the joint check.
  O::jointeff = true;
  OptionsForm form = FormFromSettings();
  form.files[kCodeInputsFile] = "";
  form.joint = {2};
  form.burn = 77;
  EXPECT_FALSE(OkCancellingUncertainty(form));
  // Both boxes are shown, the project errors first and then the joint message, before the step
  // returns false.
  const std::vector<std::string> expected = {
      "PROJECT ERRORS:\ncode input file is not specified\n",
      "select at least 2 inputs for joint effects calculations\n(on the Options page, click the "
      "rows of \"Inputs to include in joint effects\" that you want, or \"All inputs\"; a click "
      "selects a row or, clicked again, deselects it)"};
  EXPECT_EQ(recorder.Boxes(), expected);
  // The burn-in edit of 77 is not stored; the start value 1000 remains, as do the files and the
  // modified flag.
  EXPECT_EQ(O::burn, 1000);
  EXPECT_EQ(O::InputDataFile, "inputs.txt");
  EXPECT_FALSE(O::isModified);
}

// The uncertainty dialog runs before validation. Values it confirms are stored even though the
// rest of the OK step is refused.
TEST_F(OptionsLogicTest, ConfirmedUncertaintyIsStoredEvenWhenValidationFails) {
  OptionsForm form = FormFromSettings();
  form.files[kCodeInputsFile] = "";
  form.ninputs = 2;
  form.names.resize(2);
  // Kind 0 is the dialog for means and variances, chosen by the baseline's all-normal setting.
  // Uniform ranges arrive as kind 1 (see UniformBoundsMustNotBeReversed).
  const bool applied = OptionsOkStep(form, [](int kind) {
    EXPECT_EQ(kind, 0);
    return Answer({1.5, 2.5}, {0.25, 0.5});
  });
  EXPECT_FALSE(applied);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"PROJECT ERRORS:\ncode input file is not specified\n"});
  EXPECT_EQ(O::mean[0], 1.5);
  EXPECT_EQ(O::mean[1], 2.5);
  EXPECT_EQ(O::variance[0], 0.25);
  EXPECT_TRUE(O::isModified);
  // The form's two inputs were not stored, so the apply step did not run.
  EXPECT_EQ(O::ninputs, 4);  // nothing of the apply step
}

// A refused entry stores none of the uncertainty values. Validation still runs and adds its own
// box after the uncertainty box, and nothing is applied.
TEST_F(OptionsLogicTest, InvalidUncertaintyStoresNothingButValidationStillRuns) {
  O::mean[0] = 9;
  OptionsForm form = FormFromSettings();
  form.files[kCodeOutputsFile] = "";
  form.burn = 5;
  UncertaintyAnswer a = Answer({1, 2, 3, 4}, {1, -0.5, 1, 1});
  a.secondOk[1] = false;  // the dialog's getter refuses a negative variance
  EXPECT_FALSE(OptionsOkStep(form, [&](int) { return a; }));
  const std::vector<std::string> expected = {
      "Invalid means & variances entered: Input X2 has the mean 2 and the variance -0.5: a normal "
      "input needs a finite mean and a positive variance",
      "PROJECT ERRORS:\ncode output file is not specified\n"};
  EXPECT_EQ(recorder.Boxes(), expected);
  // Stored mean, burn-in and modified flag are all untouched.
  EXPECT_EQ(O::mean[0], 9);
  EXPECT_EQ(O::burn, 1000);
  EXPECT_FALSE(O::isModified);
}

// Even when the form itself is valid, a refused uncertainty entry stops the apply.
TEST_F(OptionsLogicTest, InvalidUncertaintyAloneStopsTheApply) {
  OptionsForm form = FormFromSettings();
  form.burn = 5;
  UncertaintyAnswer a = Answer({1, 2, 3, 4}, {1, 1, 1, 1});
  a.firstOk[3] = false;
  // The box quotes the text as typed. ParseEntry refuses a comma decimal such as "4,5".
  a.firstText = {"1", "2", "3", "4,5"};
  // Names come with the answer. Text that fails to parse is reported as "input d: ...", in lower
  // case, while rule failures read "Input X2 has ...".
  a.names = {"a", "X2", "c", "d"};
  EXPECT_FALSE(OptionsOkStep(form, [&](int) { return a; }));
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Invalid means & variances entered: input "
                                                       "d: the mean \"4,5\" is not a number"});
  EXPECT_EQ(O::burn, 1000);
}

// For uniform inputs the minimum must lie strictly below the maximum: 2 to 1 and 1 to 1 are
// refused, while -3 to 4 is accepted.
TEST_F(OptionsLogicTest, UniformBoundsMustNotBeReversed) {
  struct Case {
    double lo, hi;
    bool valid;
  };
  for (const Case& c : {Case{2, 1, false}, Case{1, 1, false}, Case{-3, 4, true}}) {
    SCOPED_TRACE(testing::Message() << c.lo << " " << c.hi);
    Fresh();
    recorder.Clear();
    // A known count of 2 shows that the count is reset to 0 whether or not the entries are
    // accepted.
    O::_nknown = 2;
    OptionsForm form = FormFromSettings();
    form.uncertchoice = O::kAllUniform;
    const bool applied = OptionsOkStep(form, [&](int kind) {
      EXPECT_EQ(kind, 1);
      // Only input 2 (index 1) gets the bounds under test; the other inputs get the valid range 0
      // to 1.
      return Answer({0, c.lo, 0, 0}, {1, c.hi, 1, 1});
    });
    EXPECT_EQ(applied, c.valid);
    EXPECT_EQ(O::_nknown, 0);  // also after invalid entries
    if (c.valid) {
      EXPECT_EQ(O::Umin[1], c.lo);
      EXPECT_EQ(O::Umax[1], c.hi);
      EXPECT_EQ(O::inputuncertchoice, 1);
    } else {
      // Every case bound is a whole number, so the integer text matches the message's "2 to 1" and
      // "1 to 1".
      const std::string range =
          std::to_string(static_cast<int>(c.lo)) + " to " + std::to_string(static_cast<int>(c.hi));
      EXPECT_EQ(recorder.Boxes(),
                std::vector<std::string>{"Invalid ranges entered: Input X2 has the range " + range +
                                         ": a uniform input needs a minimum below its maximum"});
      // The refused lower bound is not stored, and Umin[1] keeps 0.
      EXPECT_EQ(O::Umin[1], 0);
    }
  }
}

// The boxes of refused entries: the first words, then the first failing
// input by its name, its text as typed and the rule it breaks; a normal law
// is judged as the run judges it.
TEST_F(OptionsLogicTest, RefusedUncertaintyNamesTheInputTheTextAndTheRule) {
  // kind 0 means means and variances, and kind 1 means uniform ranges. An empty box means the
  // entries are accepted.
  struct Case {
    const char* what;
    int kind;
    std::vector<const char*> first, second;  // texts; a value where the text is one
    const char* box;
  };
  const Case cases[] = {
      {"valid normal", 0, {"0", "-3"}, {"1", "1e-3"}, ""},
      {"mean not a number",
       0,
       {"abc", "1"},
       {"1", "1"},
       "Invalid means & variances entered: input a: the mean \"abc\" is not a number"},
      {"variance empty",
       0,
       {"1", "1"},
       {"1", ""},
       "Invalid means & variances entered: input b: the variance \"\" is not a number"},
      {"variance 0 with mean 0",
       0,
       {"0", "1"},
       {"0", "1"},
       "Invalid means & variances entered: Input a has the mean 0 and the variance 0: a normal "
       "input needs a finite mean and a positive variance"},
      {"negative variance, second input",
       0,
       {"1", "2"},
       {"1", "-0.25"},
       "Invalid means & variances entered: Input b has the mean 2 and the variance -0.25: a "
       "normal input needs a finite mean and a positive variance"},
      {"valid ranges", 1, {"0", "-1"}, {"1", "-0.5"}, ""},
      {"equal bounds, as a run refuses them",
       1,
       {"0", "1"},
       {"1", "1"},
       "Invalid ranges entered: Input b has the range 1 to 1: a uniform input needs a minimum "
       "below its maximum"},
      {"minimum not a number",
       1,
       {"abc", "0"},
       {"1", "1"},
       "Invalid ranges entered: input a: the minimum \"abc\" is not a number"},
      {"maximum not a number",
       1,
       {"0", "0"},
       {"1", "1 2"},
       "Invalid ranges entered: input b: the maximum \"1 2\" is not a number"},
      {"minimum above the maximum",
       1,
       {"0", "5"},
       {"1", "4"},
       "Invalid ranges entered: Input b has the range 5 to 4: a uniform input needs a minimum "
       "below its maximum"},
  };
  // Each case is built the way the dialog would build it: the values and ok flags come from
  // ParseEntry, and the typed texts are kept for the messages.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UncertaintyAnswer a;
    a.confirmed = true;
    a.names = {"a", "b"};
    for (size_t i = 0; i < 2; ++i) {
      double v = 0, w = 0;
      const bool ok1 = ParseEntry(c.first[i], &v), ok2 = ParseEntry(c.second[i], &w);
      a.first.push_back(v);
      a.second.push_back(w);
      a.firstOk.push_back(ok1);
      // The means-and-variances dialog refuses a negative variance itself.
      a.secondOk.push_back(ok2 && !(c.kind == 0 && w < 0));
      a.firstText.push_back(c.first[i]);
      a.secondText.push_back(c.second[i]);
    }
    // UncertaintyProblem only composes the message. StoreUncertainty succeeds exactly when no box
    // is expected and shows that same message as its only box.
    EXPECT_EQ(UncertaintyProblem(c.kind, a).ToStdString(), c.box);
    recorder.Clear();
    EXPECT_EQ(StoreUncertainty(c.kind, a), *c.box == 0);
    EXPECT_EQ(recorder.Boxes(),
              *c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
  }
}

// A new project's values are those the record starts with: means and
// variances 0, bounds 0 and 1; any input set otherwise makes them the user's.
TEST_F(OptionsLogicTest, UncertaintyAtNewProjectValues) {
  // The start values are written explicitly after the reset, so the test rests on the values it
  // sets and not on the reset.
  ResetProcessState();
  for (int i = 0; i < kMaxInputs; ++i) {
    O::mean[i] = O::variance[i] = O::Umin[i] = 0.0;
    O::Umax[i] = 1.0;
  }
  // The second argument is how many inputs are examined, and 30 covers them all.
  EXPECT_TRUE(UncertaintyAtNewProjectValues(O::kAllNormal, 30));
  EXPECT_TRUE(UncertaintyAtNewProjectValues(O::kAllUniform, 30));
  // Input 3's variance is seen when three inputs are examined but not when two are. Uniform kind
  // looks only at the bounds, so it stays at the new-project values.
  O::variance[2] = 0.5;
  EXPECT_FALSE(UncertaintyAtNewProjectValues(O::kAllNormal, 3));
  EXPECT_TRUE(UncertaintyAtNewProjectValues(O::kAllNormal, 2));  // input 3 not among them
  EXPECT_TRUE(UncertaintyAtNewProjectValues(O::kAllUniform, 3));
  // A changed maximum on input 1 counts for uniform kind; so does a changed minimum on input 2
  // once the maximum is restored.
  O::Umax[0] = 2.0;
  EXPECT_FALSE(UncertaintyAtNewProjectValues(O::kAllUniform, 1));
  O::Umax[0] = 1.0;
  O::Umin[1] = -1.0;
  EXPECT_FALSE(UncertaintyAtNewProjectValues(O::kAllUniform, 2));
  // A mean other than 0 makes the normal values the user's.
  O::mean[0] = 1.0;
  EXPECT_FALSE(UncertaintyAtNewProjectValues(O::kAllNormal, 1));
}

// A cancelled dialog keeps the stored mean and variance, but the other edits still apply: the
// burn-in of 12 is stored, the form's choice 0 replaces known-normal, and the known count becomes
// 0.
TEST_F(OptionsLogicTest, CancelledUncertaintyKeepsValuesAndStillApplies) {
  O::mean[0] = 3;
  O::variance[0] = 4;
  O::_nknown = 1;
  O::inputuncertchoice = O::kKnownNormal;
  OptionsForm form = FormFromSettings();
  form.burn = 12;
  EXPECT_TRUE(OkCancellingUncertainty(form));
  EXPECT_EQ(O::mean[0], 3);
  EXPECT_EQ(O::variance[0], 4);
  EXPECT_EQ(O::burn, 12);
  EXPECT_EQ(O::inputuncertchoice, 0);
  EXPECT_EQ(O::_nknown, 0);
}

// The answer's mean comes from EntryText and ParseEntry, which reproduce the stored double
// exactly. The answer therefore equals the stored values and the project stays unmodified.
TEST_F(OptionsLogicTest, UnchangedUncertaintyLeavesTheProjectUnmodified) {
  O::mean[0] = 0.123456789;
  // All four variances are set to 1 so that they match the answer's second values.
  for (int i = 0; i < 4; ++i) O::variance[i] = 1.0;
  OptionsForm form = FormFromSettings();
  double m = 0;
  ASSERT_TRUE(ParseEntry(EntryText(O::mean[0]), &m));
  EXPECT_TRUE(OptionsOkStep(form, [&](int) { return Answer({m, 0, 0, 0}, {1, 1, 1, 1}); }));
  EXPECT_EQ(O::mean[0], 0.123456789);
  EXPECT_FALSE(O::isModified);
}

TEST_F(OptionsLogicTest, PredictionChoiceWithoutEntryDemandsVarianceFile) {
  // This choice has no entry in the control, so the form shows no selection and validation demands
  // a variance file.
  O::predchoice = O::kMeansVariances;
  O::PredInputFile = "p.txt";
  OptionsForm form = FormFromSettings();
  EXPECT_FALSE(OkCancellingUncertainty(form));
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{
                                  "PROJECT ERRORS:\npredictions variance file is unspecified\n"});
  recorder.Clear();
  // With a variance file named, the same form applies, and the stored choice comes out as 1.
  form.files[kPredictionsVFile] = "pv.out";
  EXPECT_TRUE(OkCancellingUncertainty(form));
  EXPECT_EQ(O::predchoice, 1);
  EXPECT_TRUE(O::isModified);
}

// ---- Entries and counts ----------------------------------------------------

TEST(OptionsEntries, NumbersMustBeWhole) {
  // ParseEntry takes a finite decimal that may start with blanks or a tab but not end with them,
  // and whose text must be used up. A sign, a leading "." and a trailing "." are allowed. Empty
  // text, commas, inf, nan, an overflowing 1e999, hex and a bare exponent are refused.
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"0", true, 0},    {"-1", true, -1},    {"1e-3", true, 1e-3}, {"  2.5", true, 2.5},
      {"\t7", true, 7},  {"+.5", true, 0.5},  {"3.", true, 3},      {"2.5 ", false, 0},
      {"", false, 0},    {"abc", false, 0},   {"1,5", false, 0},    {"inf", false, 0},
      {"nan", false, 0}, {"1e999", false, 0}, {"0x10", false, 0},   {"1e", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double v = 0;
    EXPECT_EQ(ParseEntry(c.text, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

// EntryText gives the plain short text for simple values. For every value, including 1/3, the text
// reads back through ParseEntry to the identical double.
TEST(OptionsEntries, TextOfAValueReadsBackExactly) {
  struct Case {
    double value;
    const char* text;  // nullptr: any text that reads back
  };
  const Case cases[] = {
      {0.5, "0.5"},      {6.25, "6.25"}, {0, "0"}, {1e-3, "0.001"}, {0.123456789, "0.123456789"},
      {1.0 / 3, nullptr}};
  for (const Case& c : cases) {
    const wxString text = EntryText(c.value);
    SCOPED_TRACE(text.ToStdString());
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
    double back = 0;
    ASSERT_TRUE(ParseEntry(text, &back));
    EXPECT_EQ(back, c.value);
  }
}

// Text that is not a whole number, or that is 0, negative, has trailing characters or exceeds the
// int range, counts as 1 input. Whole counts above 30 are capped at 30: 45 and 2147483647 both
// give 30, while 2147483648 gives 1.
TEST(OptionsEntries, TypedInputCount) {
  struct Case {
    const char* text;
    int count;
  };
  const Case cases[] = {
      {"abc", 1}, {"", 1},    {"0", 1},           {"-7", 1},         {"45", 30},
      {"7", 7},   {"30", 30}, {"2147483647", 30}, {"2147483648", 1}, {"99999999999999999999", 1},
      {"3x", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TypedInputCount(c.text), c.count);
  }
}

// Row 0 is "All inputs" and is kept apart from the single rows. Clicking it with rows 1 and 3 set
// clears them, giving {T,F,F,F}. Clicking row 2 then clears row 0, giving {F,F,T,F}.
TEST(OptionsEntries, JointListClickKeepsAllInputsApart) {
  std::vector<bool> rows = {false, true, false, true};
  rows[0] = true;
  JointListClick(0, &rows);
  EXPECT_EQ(rows, (std::vector<bool>{true, false, false, false}));
  rows[2] = true;
  JointListClick(2, &rows);
  EXPECT_EQ(rows, (std::vector<bool>{false, false, true, false}));
}

// The input count is the number of blank- or tab-separated fields on the first line. Each failure
// shows one box: a missing file, an empty file, or a count outside 1 to 30.
TEST_F(OptionsLogicTest, InputCountFromTheFirstLine) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no file
    bool ok;
    int count;
    const char* box;
  };
  const Case cases[] = {
      {"names separated by a blank and a tab", "alpha beta\tgamma\n1 2 3\n", true, 3, ""},
      {"numbers separated by runs of blanks", "1   2  3     4 5  6\n", true, 6, ""},
      {"no such file", nullptr, false, 0,
       "Error opening inputs file in.txt: No such file or directory"},
      {"empty file", "", false, 0, "ERROR: code input file has no points"},
      {"blank first line", "   \n1 2\n", false, 0,
       "The first line of the code inputs file in.txt holds 0 values; the number of code "
       "inputs must be 1 to 30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.Clear();
    // The file is removed first, so the missing-file case finds none and no case reads an earlier
    // case's content.
    std::remove("in.txt");
    if (c.content) WriteText("in.txt", c.content);
    int count = -1;
    EXPECT_EQ(InputCountFromFile("in.txt", &count), c.ok);
    if (c.ok) {
      EXPECT_EQ(count, c.count);
      EXPECT_TRUE(recorder.Boxes().empty());
    } else {
      EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{c.box});
    }
  }
  recorder.Clear();
  int count = 0;
  // An empty file name gets its own message.
  EXPECT_FALSE(InputCountFromFile("", &count));
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Code inputs file has not been specified"});

  std::string wide;
  // A first line of 31 values is one over the limit of 30.
  for (int i = 0; i < 31; ++i) wide += "1 ";
  WriteText("wide.txt", wide + "\n");
  recorder.Clear();
  EXPECT_FALSE(InputCountFromFile("wide.txt", &count));
  EXPECT_TRUE(recorder.HasSubstring("box", "holds 31 values"));
}

TEST_F(OptionsLogicTest, DefaultsFromTheCodeInputRanges) {
  // Worked numbers for the normal defaults. Column 1 spans 0 to 10, giving the mean 5, the
  // midpoint, and the variance (10/4)² = 6.25. Column 2 spans 2 to 4, giving 3 and (2/4)² = 0.25.
  // Column 3 is constant at 5, giving variance 0.
  WriteText("in.txt", "0 2 5\n10 4 5\n3 3 5\n");
  std::vector<double> first, second;
  ASSERT_TRUE(UncertaintyDefaults("in.txt", 3, 0, &first, &second));
  EXPECT_EQ(first, (std::vector<double>{5, 3, 5}));
  EXPECT_EQ(second, (std::vector<double>{6.25, 0.25, 0}));
  // The uniform defaults are each column's minimum and maximum.
  ASSERT_TRUE(UncertaintyDefaults("in.txt", 3, 1, &first, &second));
  EXPECT_EQ(first, (std::vector<double>{0, 2, 5}));
  EXPECT_EQ(second, (std::vector<double>{10, 4, 5}));

  recorder.Clear();
  // Asking for 2 inputs from a file with 3 columns is refused with a box.
  EXPECT_FALSE(UncertaintyDefaults("in.txt", 2, 0, &first, &second));
  EXPECT_TRUE(recorder.Has(
      "box", "ERROR: The project specifies 2 code inputs but the data file has 3 columns"));
  recorder.Clear();
  // An empty file name is refused with its own message.
  EXPECT_FALSE(UncertaintyDefaults("", 3, 0, &first, &second));
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Filename for code inputs has not been specified"});
}

}  // namespace
}  // namespace yol
