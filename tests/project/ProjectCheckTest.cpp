/*
 * Checks the project validity rules through three views that must agree: what projectValidityCheck
 * returns, the OptionsValid flag it leaves in NorvoOptions, and whether ProjectInvalidReason is
 * empty. Each table case starts from reset process state with the two data files named, then
 * applies its own setter, so no case's settings reach the next. The cases cover the chain counts,
 * which are checked when usemcmc is on or field data files are named. They also cover the limits
 * on iterations, samples and joint grid size, the result files each option needs, and result file
 * names that clash with the project's own files. A second test compares the exact reason texts,
 * including a clash with a project file passed in by name.
 */
#include "project/ProjectCheck.h"
#include "project/NorvoOptions.h"
#include "seam/ProcessState.h"
#include "tests/support/CoreTest.h"

#include <functional>

namespace yol::test {
namespace {

using O = NorvoOptions;

class ProjectCheckTest : public CoreTest {
 protected:
  // Without the two data file names even the minimal project is refused, so every test starts with
  // them set on top of the base setup.
  void SetUp() override {
    CoreTest::SetUp();  // the settings are fresh here
    NameTheDataFiles();
  }
  // Fresh settings that name the two data files a valid project needs.
  static void StartFromValidProject() {
    // The table tests run every case inside one test body, so only this reset clears what the
    // previous case's setter changed.
    ResetProcessState();
    NameTheDataFiles();
  }
  // Field data files (which make the chain run) with usemcmc off.
  static void Field() {
    // usemcmc is turned off to show that the field files alone bring in the chain rules. Both
    // field files are named, since one without the other is refused on its own.
    O::usemcmc = false;
    O::FieldInputDataFile = "fi.txt";
    O::FieldOutputDataFile = "fo.txt";
  }
  static void NameTheDataFiles() {
    O::InputDataFile = "in.txt";
    O::OutputDataFile = "out.txt";
  }
};

TEST_F(ProjectCheckTest, TableOfRules) {
  // Each row's setter runs on a valid project, so its expected result isolates the one rule it
  // touches.
  struct Case {
    const char* what;
    std::function<void()> set;
    bool valid;
  } cases[] = {
      {"minimal project", [] {}, true},
      {"no inputs file", [] { O::InputDataFile = ""; }, false},
      {"no outputs file", [] { O::OutputDataFile = ""; }, false},
      {"chain 300/100/10 nsamp 20",
       [] {
         O::usemcmc = true;
         O::iter = 300;
         O::burn = 100;
         O::thin = 10;
         // (300 - 100) / 10 = 20 samples are kept, so nsamp 20 is exactly at the bound.
         O::nsamp = 20;
       },
       true},
      {"chain nsamp 21",
       [] {
         O::usemcmc = true;
         O::iter = 300;
         O::burn = 100;
         O::thin = 10;
         // One sample more than the 20 kept.
         O::nsamp = 21;
       },
       false},
      {"chain thin 11 truncates to 18",
       [] {
         O::usemcmc = true;
         O::iter = 300;
         O::burn = 100;
         // (300 - 100) / 11 is 18 by integer division, so 20 samples are too many.
         O::thin = 11;
         O::nsamp = 20;
       },
       false},
      {"chain iter equal to burn",
       [] {
         O::usemcmc = true;
         // The chain must keep iterations beyond burn-in and equality leaves none. nsamp 0 keeps
         // the sample bound from being the cause.
         O::iter = 100;
         O::burn = 100;
         O::nsamp = 0;
       },
       false},
      {"chain thin 0",
       [] {
         O::usemcmc = true;
         O::thin = 0;
       },
       false},
      {"chain without tuning file",
       [] {
         O::usemcmc = true;
         O::MHFile = "";
       },
       false},
      {"no chain: counts not looked at",
       [] {
         // With usemcmc as reset and no field files, counts that break every chain rule still
         // pass, so those rules run only when the chain does.
         O::iter = 1;
         O::burn = 5;
         O::thin = 0;
         O::MHFile = "";
       },
       true},
      // With field data the chain runs whatever usemcmc says, and so do its rules.
      {"field data: default counts", [] { Field(); }, true},
      {"field data: iterations 0",
       [] {
         Field();
         O::iter = 0;
         O::burn = 0;
         O::nsamp = 0;
       },
       false},
      {"field data: iterations equal to burn",
       [] {
         Field();
         O::iter = O::burn = 1000;
         O::nsamp = 0;
       },
       false},
      {"field data: iterations below burn",
       [] {
         Field();
         O::iter = 1;
         O::burn = 5;
         O::nsamp = 0;
       },
       false},
      {"field data: thin 0",
       [] {
         Field();
         O::thin = 0;
       },
       false},
      {"field data: thin 2^31-1, no samples",
       [] {
         Field();
         // nsamp 0 makes the thinning bound, not the sample bound, the cause: the chain must keep
         // at least one sample.
         O::thin = 2147483647;
         O::nsamp = 0;
       },
       false},
      {"field data: thin equal to iter - burn",
       [] {
         Field();
         // Per the case name, iter - burn is 40000 here, so thin 40000 keeps exactly one sample
         // and nsamp 1 fits.
         O::thin = 40000;
         O::nsamp = 1;
       },
       true},
      {"field data: burn 2^31-1",
       [] {
         Field();
         // No int iteration count can exceed this burn-in, so the chain keeps nothing.
         O::burn = 2147483647;
       },
       false},
      {"field data: nsamp 4001 of 4000 kept",
       [] {
         Field();
         // Per the case name the default counts keep 4000 samples, and one more is refused.
         O::nsamp = 4001;
       },
       false},
      {"field data: iterations beyond the limit",
       [] {
         Field();
         // burn 0 and nsamp 1 leave the iteration limit as the only rule broken.
         O::iter = 2147483647;
         O::burn = 0;
         O::nsamp = 1;
       },
       false},
      {"field data: no tuning file",
       [] {
         Field();
         O::MHFile = "";
       },
       false},
      {"field data: tuning file over the code inputs",
       [] {
         Field();
         // The tuning file may not share its name with the code inputs file.
         O::MHFile = "in.txt";
       },
       false},
      // The samples set the number of realisations of effects and predictions too.
      {"no chain: samples beyond the limit with main effects",
       [] {
         O::maineff = true;
         // Without the chain the samples still count the realisations of main effects, so the
         // sample limit applies.
         O::nsamp = 2147483647;
       },
       false},
      {"no chain: samples beyond the limit with joint effects",
       [] {
         O::maineff = false;
         O::jointeff = true;
         O::nsamp = kMaxSamples + 1;
       },
       false},
      {"no chain: samples beyond the limit with predicted realisations",
       [] {
         O::maineff = false;
         O::PredInputFile = "p";
         O::predchoice = O::kRealisations;
         O::nsamp = kMaxSamples + 1;
       },
       false},
      {"no chain: samples at the limit with main effects",
       [] {
         O::maineff = true;
         // kMaxSamples itself is allowed, so the limit is inclusive.
         O::nsamp = kMaxSamples;
       },
       true},
      {"no chain: unused samples not looked at",
       [] {
         O::maineff = O::jointeff = false;
         O::PredInputFile = "p";
         O::predchoice = O::kMeansVariances;
         O::PredictionsVFile = "v";
         // Means and variances need no realisations, so with no effects the sample count is not
         // checked even at the int maximum.
         O::nsamp = 2147483647;
       },
       true},
      {"main effects without file",
       [] {
         O::maineff = true;
         O::MainEffectsFile = "";
       },
       false},
      {"no main effects, empty file",
       [] {
         O::maineff = false;
         O::MainEffectsFile = "";
       },
       true},
      {"joint effects without file",
       [] {
         O::jointeff = true;
         O::JointEffectsFile = "";
       },
       false},
      {"field inputs without outputs", [] { O::FieldInputDataFile = "f.txt"; }, false},
      {"field outputs without inputs", [] { O::FieldOutputDataFile = "f.txt"; }, false},
      {"field inputs beyond inputs",
       [] {
         O::FieldInputDataFile = "f";
         O::FieldOutputDataFile = "g";
         O::ninputs = 2;
         // More field inputs than code inputs is refused.
         O::nfieldinputs = 3;
       },
       false},
      {"same counts without field files",
       [] {
         O::ninputs = 2;
         // The field input count is compared with the code input count even when no field files
         // are named.
         O::nfieldinputs = 3;
       },
       false},
      {"outputchoice 32", [] { O::outputchoice = 32; }, true},
      {"outputchoice 33", [] { O::outputchoice = 33; }, false},
      {"outputchoice -1", [] { O::outputchoice = -1; }, false},
      {"predictions need their file",
       [] {
         O::PredInputFile = "p";
         // Naming prediction inputs requires the predictions file.
         O::PredictionsFile = "";
       },
       false},
      {"realisations need no variance file",
       [] {
         O::PredInputFile = "p";
         O::predchoice = O::kRealisations;
         // Only the means-and-variances choice needs the variance file, as the next case shows.
         O::PredictionsVFile = "";
       },
       true},
      {"means need the variance file",
       [] {
         O::PredInputFile = "p";
         O::predchoice = O::kMeansVariances;
         O::PredictionsVFile = "";
       },
       false},
      // Counts whose work or output cannot be done.
      {"iterations at the limit",
       [] {
         O::usemcmc = true;
         // kMaxIterations itself passes; the reasons test gives it as 10000000.
         O::iter = kMaxIterations;
         O::burn = 0;
         O::nsamp = 10;
       },
       true},
      {"iterations beyond the limit",
       [] {
         O::usemcmc = true;
         O::iter = 2147483647;
         O::burn = 0;
         O::nsamp = 10;
       },
       false},
      {"samples beyond the limit",
       [] {
         O::usemcmc = true;
         O::iter = 2000000;
         O::burn = 0;
         O::nsamp = kMaxSamples + 1;
       },
       false},
      {"joint grid at the limit",
       [] {
         O::jointeff = true;
         O::gridsize = kMaxJointGridSize;
       },
       true},
      {"joint grid beyond the limit",
       [] {
         O::jointeff = true;
         // 215 exceeds the joint grid limit of 50 given in the reasons test, yet the next case
         // shows main effects alone accept it.
         O::gridsize = 215;
       },
       false},
      {"main grid of 215 without joint effects",
       [] {
         O::maineff = true;
         O::gridsize = 215;
       },
       true},
      {"no grid with main effects",
       [] {
         O::maineff = true;
         // A zero grid is refused only when effects are wanted, as the next case shows.
         O::gridsize = 0;
       },
       false},
      {"no grid without effects",
       [] {
         O::maineff = O::jointeff = false;
         O::gridsize = 0;
       },
       true},
      // Result files over the project's own files.
      {"main effects over the code inputs",
       [] {
         O::maineff = true;
         O::MainEffectsFile = "in.txt";
       },
       false},
      {"predictions over the prediction inputs",
       [] {
         O::PredInputFile = "p";
         // "./p" still counts as the prediction inputs file "p", so the clash check does not rest
         // on the spelling of the path.
         O::PredictionsFile = "./p";
       },
       false},
      {"tuning file over the code outputs",
       [] {
         O::usemcmc = true;
         O::iter = 300;
         O::burn = 100;
         O::nsamp = 1;
         // The counts are set to pass the chain rules so that the clash is the only cause.
         O::MHFile = "out.txt";
       },
       false},
      {"code inputs named as a fixed result file", [] { O::InputDataFile = "cvpredmeans.txt"; },
       false},
      {"main effects file named as the joint effects file",
       [] {
         O::maineff = O::jointeff = true;
         // Two result files with one name clash with each other, not only with the project's
         // inputs.
         O::MainEffectsFile = O::JointEffectsFile = "e.txt";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartFromValidProject();
    c.set();
    // All three views are compared, so a check whose flag or reason disagrees with its return
    // value fails here.
    EXPECT_EQ(projectValidityCheck(), c.valid);
    EXPECT_EQ(O::OptionsValid, c.valid);
    EXPECT_EQ(ProjectInvalidReason().empty(), c.valid);
  }
}

// Each refusal says its cause, the limit where there is one.
TEST_F(ProjectCheckTest, ReasonsNameTheCauseAndTheLimit) {
  struct Case {
    const char* what;
    std::function<void()> set;
    std::string reason;
  } cases[] = {
      {"iterations",
       [] {
         O::usemcmc = true;
         // burn 0 and nsamp 1 leave only the iteration limit broken, so the reason names 10000000.
         O::iter = 2147483647;
         O::burn = 0;
         O::nsamp = 1;
       },
       "the number of iterations may be at most 10000000"},
      {"samples",
       [] {
         O::usemcmc = true;
         O::iter = 2000000;
         O::burn = 0;
         O::nsamp = 200000;
       },
       "the Function Realisations may be at most 100000"},
      {"joint grid",
       [] {
         O::jointeff = true;
         O::gridsize = 215;
       },
       "with joint effects the effects grid size may be at most 50"},
      // The chain's consistency rules name the values and the rule.
      {"samples beyond the kept iterations",
       [] {
         O::usemcmc = true;
         O::iter = 41000;
         O::burn = 1000;
         O::thin = 200;
         // (41000 - 1000) / 200 = 200 samples kept, one fewer than asked. The reason spells out
         // this computation.
         O::nsamp = 201;
       },
       "the Function Realisations (201) must be at most (iterations - burn-in) / thinning = (41000 "
       "- 1000) / "
       "200 = 200"},
      {"iterations at the burn-in, usemcmc off with field data",
       [] {
         Field();
         O::iter = 1;
         // usemcmc is off, yet field data brings in the burn-in rule.
         O::burn = 1000;
       },
       "the iterations (1) must be more than the burn-in (1000)"},
      {"thinning 0",
       [] {
         Field();
         O::thin = 0;
       },
       "the thinning interval (0) must be at least 1"},
      {"thinning beyond the chain",
       [] {
         Field();
         O::iter = 600;
         O::burn = 100;
         O::thin = 2147483647;
         // 600 - 100 = 500 iterations after burn-in, far below this thinning. nsamp 0 keeps the
         // sample rule quiet.
         O::nsamp = 0;
       },
       "the thinning interval (2147483647) must be at most iterations - burn-in = 600 - 100 = "
       "500, so that the chain keeps a sample"},
      {"samples without the chain",
       [] {
         O::maineff = true;
         // The sample limit without the chain gives the same text as with it.
         O::nsamp = 2147483647;
       },
       "the Function Realisations may be at most 100000"},
      {"field inputs",
       [] {
         O::ninputs = 2;
         O::nfieldinputs = 3;
       },
       "the number of field inputs is greater than the number of code inputs"},
      {"collision",
       [] {
         O::maineff = true;
         // The reason names the file and the project file it clashes with.
         O::MainEffectsFile = "out.txt";
       },
       "the main effects file out.txt is also the code outputs file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartFromValidProject();
    c.set();
    EXPECT_EQ(ProjectInvalidReason().ToStdString(), c.reason);
  }
  // The project's own file is one of the files a result must not replace.
  StartFromValidProject();
  O::maineff = true;
  O::MainEffectsFile = "my.prj";
  EXPECT_TRUE(projectValidityCheck());
  // The project file name is known only when passed in. Without it, my.prj clashes with nothing
  // and the project passes.
  EXPECT_FALSE(projectValidityCheck("my.prj"));
  EXPECT_EQ(ProjectInvalidReason("my.prj").ToStdString(),
            "the main effects file my.prj is also the project file");
}

}  // namespace
}  // namespace yol::test
