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
  void SetUp() override {
    CoreTest::SetUp();
    O::InputDataFile = "in.txt";
    O::OutputDataFile = "out.txt";
  }
};

TEST_F(ProjectCheckTest, TableOfRules) {
  struct Case {
    const char* what;
    std::function<void()> set;
    bool valid;
  } cases[] = {
      {"minimal project", [] {}, true},
      {"no inputs file", [] { O::InputDataFile = ""; }, false},
      {"no outputs file", [] { O::OutputDataFile = ""; }, false},
      {"chain 300/100/10 nsamp 20", [] { O::usemcmc = true; O::iter = 300; O::burn = 100; O::thin = 10; O::nsamp = 20; }, true},
      {"chain nsamp 21", [] { O::usemcmc = true; O::iter = 300; O::burn = 100; O::thin = 10; O::nsamp = 21; }, false},
      {"chain thin 11 truncates to 18", [] { O::usemcmc = true; O::iter = 300; O::burn = 100; O::thin = 11; O::nsamp = 20; }, false},
      {"chain iter equal to burn", [] { O::usemcmc = true; O::iter = 100; O::burn = 100; O::nsamp = 0; }, false},
      {"chain thin 0", [] { O::usemcmc = true; O::thin = 0; }, false},
      {"chain without tuning file", [] { O::usemcmc = true; O::MHFile = ""; }, false},
      {"no chain: counts not looked at", [] { O::iter = 1; O::burn = 5; O::thin = 0; O::MHFile = ""; }, true},
      {"main effects without file", [] { O::maineff = true; O::MainEffectsFile = ""; }, false},
      {"no main effects, empty file", [] { O::maineff = false; O::MainEffectsFile = ""; }, true},
      {"joint effects without file", [] { O::jointeff = true; O::JointEffectsFile = ""; }, false},
      {"field inputs without outputs", [] { O::FieldInputDataFile = "f.txt"; }, false},
      {"field outputs without inputs", [] { O::FieldOutputDataFile = "f.txt"; }, false},
      {"field inputs beyond inputs", [] { O::FieldInputDataFile = "f"; O::FieldOutputDataFile = "g"; O::ninputs = 2; O::nfieldinputs = 3; }, false},
      {"same counts without field files", [] { O::ninputs = 2; O::nfieldinputs = 3; }, false},
      {"outputchoice 32", [] { O::outputchoice = 32; }, true},
      {"outputchoice 33", [] { O::outputchoice = 33; }, false},
      {"outputchoice -1", [] { O::outputchoice = -1; }, false},
      {"predictions need their file", [] { O::PredInputFile = "p"; O::PredictionsFile = ""; }, false},
      {"realisations need no variance file", [] { O::PredInputFile = "p"; O::predchoice = 0; O::PredictionsVFile = ""; }, true},
      {"means need the variance file", [] { O::PredInputFile = "p"; O::predchoice = 1; O::PredictionsVFile = ""; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetProcessState();
    O::InputDataFile = "in.txt";
    O::OutputDataFile = "out.txt";
    c.set();
    EXPECT_EQ(projectValidityCheck(), c.valid);
    EXPECT_EQ(O::OptionsValid, c.valid);
  }
}

}  // namespace
}  // namespace yol::test
