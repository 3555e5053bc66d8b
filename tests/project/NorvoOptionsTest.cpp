#include "project/NorvoOptions.h"

#include "tests/support/CoreTest.h"

namespace yol {
namespace {

using O = NorvoOptions;

class NorvoOptionsTest : public test::CoreTest {};

TEST_F(NorvoOptionsTest, ProgramStartValues) {
  EXPECT_FALSE(O::addnugget);
  EXPECT_TRUE(O::sumeffects);
  EXPECT_EQ(O::ninputs, 1);
  EXPECT_EQ(O::iter, 41000);
  EXPECT_EQ(O::Umax[0], 0.0);
  EXPECT_TRUE(O::PredictionsVFile.empty());
  EXPECT_EQ(O::MHFile, "mhinfo.txt");
  EXPECT_EQ(O::BiasPredictionsFile, "bias_predictions.out");
  EXPECT_EQ(O::reginds[5], 0);
}

}  // namespace
}  // namespace yol
