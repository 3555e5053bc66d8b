// The settings record of the current project: every option of an analysis,
// the project's data and result file names, input and output names, input
// uncertainty, effect selections, the regression-term tables and a few state
// flags. All members are static: there is one record per process, and it is
// never instantiated. Load and Save read and write the positional project file
// (101 lines, one value or list per line).
#pragma once

#include "seam/Display.h"
#include "seam/Limits.h"

#include <wx/string.h>

#include <memory>

namespace yol {

class NorvoOptions {
 public:
  // Slots of the output names and of the regression-term tables (indices
  // 0..30); the input-indexed arrays and lists have kMaxInputs
  // (seam/Limits.h).
  static constexpr int kMaxOutputs = 33;
  static constexpr int kMaxReg = 31;

  NorvoOptions() {}
  ~NorvoOptions() {}

  // Sets reginds[k] and bias_reginds[k] to k, clears isModified, and puts the
  // joint selection back to "all inputs" when only one entry is in use.
  static void Initialise();
  // The new-project values.
  static void Reset();
  // Reads the project file at path (a leading UTF-8 byte-order mark skipped).
  // The whole file is checked before anything
  // is stored: a file that is unreadable, short, malformed or holds a value
  // out of its range leaves the record exactly as it was and gives false.
  // The name argument is not used.
  static bool Load(const wxString& path, const wxString& name);
  // The same; a refusal's reason (the line and what was expected there, or
  // why the file could not be read) goes to why, when given.
  static bool Load(const wxString& path, const wxString& name, wxString* why);
  // Writes the project file at path: a temporary file beside it, renamed over
  // it once complete. False (and the old file intact) when it cannot be
  // written or when a name holds a line break. The name argument is not used.
  static bool Save(const wxString& path, const wxString& name);

  // A copy of every value the project file carries (and of nreg), so that a
  // command can put the record back as it was.
  struct Kept;
  static std::shared_ptr<const Kept> Keep();
  static void Restore(const Kept& kept);

  static int GetReginds(int k) {
    if (k < 0 || k > nreg || k >= kMaxReg) Fatal("Error: invalid index in GetReginds");
    return reginds[k];
  }
  static int GetBiasReginds(int k) {
    if (k < 0 || k > nfieldreg || k >= kMaxReg) Fatal("Error: invalid index in GetBiasReginds");
    return bias_reginds[k];
  }
  static int GetKnowninputs(int i) {
    if (i >= 0 && i < _nknown && i < kMaxInputs) return _knowninputs[i];
    Show().LogLine("ERROR: tried to get illegal knowninputs item");
    return 0;
  }
  static void SetKnowninputs(int i, int v) {
    if (i >= 0 && i < _nknown && i < kMaxInputs) {
      _knowninputs[i] = v;
      return;
    }
    Show().LogLine("ERROR: tried to set illegal knowninputs item");
  }
  static int GetJointselections(int i) {
    if (i >= 0 && i < kMaxInputs) return _jointselections[i];
    return 0;
  }
  static void SetJointselections(int i, int v) {
    if (i >= 0 && i < kMaxInputs) _jointselections[i] = v;
  }

  // Codes of inputuncertchoice: how the inputs' uncertainty is given.
  enum UncertChoice : int {
    kAllNormal = 0,     // every input normal (means and variances)
    kAllUniform = 1,    // every input uniform (ranges)
    kAllKnown = 2,      // every input known
    kKnownNormal = 3,   // some inputs known, the rest normal
    kKnownUniform = 4,  // some inputs known, the rest uniform
  };
  // The inputs that are not known are uniform (else normal).
  static constexpr bool UniformInputs(int choice) {
    return choice == kAllUniform || choice == kKnownUniform;
  }
  // Some inputs are known and the rest uncertain.
  static constexpr bool SomeKnown(int choice) {
    return choice == kKnownNormal || choice == kKnownUniform;
  }
  // Codes of regchoice: the prior mean of the emulator.
  enum RegChoice : int {
    kConstantMean = 0,  // a constant
    kLinearMean = 1,    // a linear term for each input
  };
  // Codes of predchoice: what the predictions are.
  enum PredChoice : int {
    kRealisations = 0,    // function realisations (correlated points)
    kMeansVariances = 1,  // independent means and variances
  };
  // Codes of cvchoice: the cross-validation of the emulator.
  enum CvChoice : int {
    kNoCrossValidation = 0,
    kLeaveOneOut = 1,
    kHoldOutLast = 2,  // the last 20 percent of the runs held out
  };

  // Analysis switches.
  static bool addnugget;   // the code emulator's correlation has a nugget term
  static bool sumeffects;  // main and joint effects include the overall mean
  static bool autotune;    // Project > Tune MH
  static bool usemcmc;     // kept in the project file only
  static bool maineff;     // compute main effects
  static bool jointeff;    // compute joint effects of _jointselections
  static bool ua;          // compute the uncertainty analysis
  // addnugget as it was before the last Load of a file of at least 100 lines.
  static bool t_addnugget;

  static int ninputs;            // code inputs, 1..30
  static int nfieldinputs;       // field inputs: the last nfieldinputs code inputs
  static int inputuncertchoice;  // an UncertChoice
  static int regchoice;          // a RegChoice
  static int predchoice;         // a PredChoice
  static int cvchoice;           // a CvChoice
  static int iter;               // MCMC iterations
  static int burn;               // MCMC burn-in
  static int thin;               // MCMC thinning interval
  static int nsamp;              // function realisations
  static int gridsize;           // grid points per input for the effects
  static int noutputs;           // code outputs whose names are kept
  static int outputchoice;       // 0-based code-output column analysed
  static int nreg;               // regression terms of the emulator mean
  static int nfieldreg;          // regression terms of the discrepancy mean

  static bool OptionsValid;          // result of the last consistency check
  static bool isModified;            // unsaved changes
  static bool donecrossvalidations;  // cross-validation results are current

  static int _n_jointselections;            // entries used in _jointselections
  static int _jointselections[kMaxInputs];  // 0 all inputs, k input k (1-based)
  static int _nknown;                       // entries used in _knowninputs
  static int _knowninputs[kMaxInputs];      // 0-based known inputs

  static int reginds[kMaxReg];       // emulator-mean regression terms
  static int bias_reginds[kMaxReg];  // discrepancy-mean regression terms

  static double mean[kMaxInputs];      // input means (normal uncertainty)
  static double variance[kMaxInputs];  // input variances (normal uncertainty)
  static double Umin[kMaxInputs];      // lower bounds (uniform uncertainty)
  static double Umax[kMaxInputs];      // upper bounds (uniform uncertainty)

  static wxString inputnames[kMaxInputs];
  static wxString outputnames[kMaxOutputs];

  static wxString InputDataFile;
  static wxString OutputDataFile;
  static wxString FieldInputDataFile;
  static wxString FieldOutputDataFile;
  static wxString PredInputFile;
  static wxString MHFile;
  static wxString MainEffectsFile;
  static wxString JointEffectsFile;
  static wxString PredictionsFile;
  static wxString PredictionsVFile;
  static wxString BiasPredictionsFile;
};

}  // namespace yol
