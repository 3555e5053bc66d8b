// The chain on a joint covariance of code runs and field points whose
// candidates solve only the field rows of the regression's half-solve,
// keeping the code rows' from the current factor (as the analysis run's
// target does), against the same chain solving every row: the same
// candidates, the same acceptances, the same thetas.
#include "engine/chain/McmcSampler.h"
#include "engine/fit/NorvoParameters.h"
#include "numerics/random.h"
#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace yol::test {
namespace {

// n code runs of two calibration parameters and one field input, nf field
// points; the regression basis is a constant for the code and one for the
// bias (field rows only). The log posterior is -(ln|V| + Q) / 2.
class JointTarget : public ChainTarget {
 public:
  static constexpr int n = 60, nf = 12, N = n + nf, q = 2, c = 3;

  JointTarget(bool trailing, double* theta)
      : trailing_(trailing), params_(c, 1, nf, 0.0, 1, 1), cur_(N, N, failed_),
        cand_(N, N, failed_), H_(N, 2, failed_), HVH_(2, 2, failed_) {
    std::vector<double> x(static_cast<size_t>(n) * c), z(nf);
    for (int i = 0; i < n * c; ++i) x[i] = std::fmod(0.7548776662 * (i + 1) * (i % 3 + 1), 1.0);
    for (int f = 0; f < nf; ++f) z[f] = (f + 0.5) / nf;
    X_ = ColumnDesign(x.data(), n, c);
    Z_ = ColumnDesign(z.data(), nf, 1);
    for (int k = 0; k < c; ++k) params_.roughness[k] = 2.0 + k;
    params_.precision = 1.0;
    params_.bias_precision = 4.0;
    params_.error_precision = 30.0;
    theta_ = theta;
    for (int k = 0; k < q; ++k) params_.theta[k] = theta[k];
    for (int i = 0; i < N; ++i) {
      y_.push_back(i < n ? std::sin(3 * x[i * c]) + x[i * c + 2] : std::cos(2 * z[i - n]) + 0.3);
      H_.elements[i * 2] = 1.0;
      H_.elements[i * 2 + 1] = i < n ? 0.0 : 1.0;
    }
    params_.nreps.assign(nf, 1);
    params_.GenerateDataCovMat(cur_, curf_, X_, Z_);
    curf_.CrossForm(H_, HVH_);
    W_.Factor(HVH_);
    cand_ = cur_;
    candf_ = curf_;
    KeepHead();
  }

  double Evaluate(int) override {
    for (int k = 0; k < q; ++k) params_.theta[k] = theta_[k];
    params_.UpdateDataCovMat12(cand_, candf_, X_, Z_);
    candhead_ = candhead_ && candf_.KeptLead() == n;
    std::vector<double> mu(2), resid(N);
    const double Q =
        trailing_ && candhead_
            ? NorvoParameters::HalfSolvedGls(candf_, y_.data(), H_, W_, head_, n, mu.data(),
                                             resid.data())
            : NorvoParameters::HalfSolvedGls(candf_, y_.data(), H_, W_, mu.data(), resid.data());
    last_ = -0.5 * (candf_.LogDet() + Q);
    return last_;
  }
  void Accept(int k) override {
    std::swap(cur_.elements, cand_.elements);
    std::swap(curf_, candf_);
    std::swap(curhead_, candhead_);
    accepted.push_back({k, theta_[k]});
    values.push_back(last_);
  }
  void Reject(int) override {}
  double Restart() override {
    for (int k = 0; k < q; ++k) params_.theta[k] = theta_[k];
    params_.UpdateDataCovMat12(cur_, curf_, X_, Z_);
    std::vector<double> mu(2), resid(N);
    const double Q =
        NorvoParameters::HalfSolvedGls(curf_, y_.data(), H_, W_, mu.data(), resid.data());
    cand_ = cur_;
    candf_ = curf_;
    KeepHead();
    return -0.5 * (curf_.LogDet() + Q);
  }
  void Realise(int) override {}

  std::vector<std::pair<int, double>> accepted;
  std::vector<double> values;

 private:
  void KeepHead() {
    head_ = NorvoParameters::GlsHead(curf_, y_.data(), H_, n);
    curhead_ = candhead_ = !curf_.Pseudo();
  }

  bool trailing_;
  bool failed_ = false;
  NorvoParameters params_;
  ColumnDesign X_, Z_;
  Matrix cur_, cand_, H_, HVH_;
  SpdFactor curf_, candf_, W_;
  std::vector<double> y_, head_;
  double* theta_ = nullptr;
  double last_ = 0.0;
  bool curhead_ = false, candhead_ = false;
};

using TrailingSolveChainTest = CoreTest;

TEST_F(TrailingSolveChainTest, SameThetasAsSolvingEveryRow) {
  NorvoOptions::Reset();
  NorvoOptions::nfieldinputs = 1;
  struct Chain {
    std::vector<std::pair<int, double>> accepted;
    std::vector<double> values;
    double theta[2] = {0.4, 0.6};
  } chains[2];
  for (int trailing = 0; trailing < 2; ++trailing) {
    Random().setseed(31);
    Chain& ch = chains[trailing];
    JointTarget target(trailing == 1, ch.theta);
    double lo[2] = {0, 0}, hi[2] = {1, 1};
    ChainSettings s;
    s.iter = 350;
    s.ntheta = JointTarget::q;
    s.lo = lo;
    s.hi = hi;
    MhInfo mh(3, 1);
    mh.theta_propsd[0] = mh.theta_propsd[1] = 0.08;
    double lpost = target.Restart();
    ChainResult r;
    SampleTheta(s, mh, ch.theta, lpost, target, r);
    ch.accepted = target.accepted;
    ch.values = target.values;
  }
  ASSERT_GT(chains[0].accepted.size(), 50u);
  ASSERT_LT(chains[0].accepted.size(), 650u);  // some candidates were refused
  EXPECT_TRUE(chains[1].accepted == chains[0].accepted);
  EXPECT_EQ(chains[1].theta[0], chains[0].theta[0]);
  EXPECT_EQ(chains[1].theta[1], chains[0].theta[1]);
  ASSERT_EQ(chains[1].values.size(), chains[0].values.size());
  for (size_t t = 0; t < chains[0].values.size(); ++t)
    EXPECT_NEAR(chains[1].values[t], chains[0].values[t],
                1e-9 * (1 + std::fabs(chains[0].values[t])));
}

}  // namespace
}  // namespace yol::test
