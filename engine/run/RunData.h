// What one analysis is run on: the data sets read from the project's files,
// checked and mapped to the [0, 1] scale of the code design, the MH record,
// the priors, the parameter set, the inputs' uncertainty on the design scale
// and the result arrays. The Run command and the headless runner both build
// it with PrepareRunData and hand it to the analysis.
#pragma once

#include "data/CodeInputData.h"
#include "data/CodeOutputData.h"
#include "data/FieldInputData.h"
#include "data/FieldOutputData.h"
#include "data/FolderLock.h"
#include "data/PredInputData.h"
#include "engine/fit/HyperParams.h"
#include "engine/chain/MhInfo.h"
#include "engine/fit/NorvoParameters.h"
#include "engine/run/RunEstimate.h"
#include "engine/run/RunInputs.h"

#include <memory>
#include <optional>
#include <vector>

namespace yol {

// The 0-based inputs whose pairs get joint effects: every input when the
// first selection is 0 ("All inputs"), else the selected 1-based inputs less
// one. Selections beyond the number of inputs, or naming no input, are left out.
std::vector<int> JointEffectInputs();

struct RunData {
  // Runs the project check first (with projectFile, the project's own file
  // when it has one); only when it passes are the objects sized by the
  // settings record, otherwise they stay empty. Result arrays zeroed and the
  // first main-effect percentage at -1 (no uncertainty analysis yet).
  explicit RunData(const wxString& projectFile = wxString());

  wxString invalid;           // why the project check failed; empty when it passed
  std::vector<int> jointsel;  // empty when joint effects are off
  MhInfo mhinfo;
  HyperParams hyper;
  CodeInputData codeinputs;
  CodeOutputData codeoutputs;
  FieldInputData fieldinputs;
  FieldOutputData fieldoutputs;
  PredInputData predinputs;

  std::vector<double> mainpercent, totalpercent, jointpercent;
  // The variances of the main and total shares, zeroed: no analysis writes them.
  std::vector<double> mainvar, totalvar;

  int ncode = 0;      // points of the code inputs
  int noutrows = 0;   // rows of the code outputs
  int nfield = 0;     // distinct field points; 0 without field data
  int nfieldout = 0;  // field observations after the reduction
  int npred = 0;      // prediction points
  // An input file was refused with its box and the run goes on without it
  // (the prediction inputs): the run will not write all of its result files.
  bool inputrefused = false;

  // The inputs' uncertainty on the [0, 1] scale of the code design.
  std::vector<double> inmean, invar, inmin, inmax;

  std::unique_ptr<NorvoParameters> params;

  // The capacity the run is checked against before it starts: the
  // machine's own (ThisMachine) when empty, else figures given for it (by a
  // test, or the runner told the memory available).
  std::optional<MachineCapacity> capacity;

  // The current folder's lock, where the result files go, taken by
  // PrepareRunData and held until the run's data go (released at once when
  // the preparation refuses the run).
  std::unique_ptr<FolderLock> folderlock;
};

// Checks the project, takes the lock of the current folder (refused with a
// box while another analysis writes there), reads every data file (a box
// per failure), stops on
// inconsistent data, standardises the prediction points, maps the inputs'
// uncertainty to the design scale, prepares the plot window and builds the
// parameter set. False when the run must stop; the boxes have been shown.
bool PrepareRunData(RunData& data);

// The prepared data as the analysis is given them, and its result arrays
// with the record as what it hands back.
RunInputs InputsOf(RunData& data);
RunOutputs OutputsOf(RunData& data, ModelReport& report);

}  // namespace yol
