// The code emulator at the field points, against the closed form computed
// pair by pair as written (P, E, Q and R per pair and their traces), against
// plain kriging where theta is fixed, and against Monte Carlo over theta.
#include "engine/fit/NorvoParameters.h"

#include "project/NorvoOptions.h"
#include "tests/engine/FitFixtures.h"
#include "tests/support/CoreTest.h"

#include <cmath>
#include <random>
#include <vector>

// LAPACK's symmetric eigenvalue routine, declared by hand with the two trailing hidden lengths of
// its character arguments, each passed as 1 at the call.
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
                       double* w, double* work, const int* lwork, int* info, std::size_t,
                       std::size_t);

namespace yol::test {
namespace {

using NorvoParametersFieldTest = CoreTest;

// A fitted code emulator on n points of c inputs, the last d of them field inputs.
struct Emulator {
  // q = c - d is the count of leading theta inputs; nreg is the basis length; nf is the count of
  // field points.
  int n, c, d, q, nreg, nf;
  // x holds n rows of c coordinates and z holds nf rows of d field coordinates. mean and var give
  // theta's normal distribution per leading input. g is A^-1 (y - H mu), the kriging weights.
  std::vector<double> x, y, z, mean, var, g;
  std::unique_ptr<NorvoParameters> p;
  std::unique_ptr<Matrix> A, Ainv, H, Ht, AinvH, HAH, W;
  SpdFactor Af;

  Emulator(int n_, int c_, int d_, int nreg_, std::vector<double> z_, std::vector<double> mean_,
           std::vector<double> var_, unsigned seed)
      : n(n_), c(c_), d(d_), q(c_ - d_), nreg(nreg_), z(std::move(z_)), mean(std::move(mean_)),
        var(std::move(var_)) {
    // The max keeps d = 0 from dividing by zero. Three values with d = 1 give nf = 3, and six with
    // d = 2 give nf = 3.
    nf = static_cast<int>(z.size()) / std::max(d, 1);
    NorvoOptions::nfieldinputs = d;
    x = LatinPoints(n, c, seed);
    for (int i = 0; i < n; ++i) {
      const double* xi = &x[i * c];
      // The output depends on the first input, a theta whenever q >= 1, and on the last input, a
      // field input. The cross term makes the two interact.
      y.push_back(std::sin(2.0 * xi[0]) + xi[c - 1] * xi[c - 1] + 0.3 * xi[0] * xi[c - 1]);
    }
    p = std::make_unique<NorvoParameters>(c, nreg, nf, 0.0, 1, 1);
    // Roughnesses 1.5, 2.2, 2.9, … differ per input, so reading the wrong index changes the
    // results.
    for (int k = 0; k < c; ++k) p->roughness[k] = 1.5 + 0.7 * k;
    p->precision = 2.5;
    A = NewMatrix(n, n);
    Ainv = NewMatrix(n, n);
    H = ToMatrix(Basis(x, n, c, nreg));
    Ht = NewMatrix(nreg, n);
    H->transpose(*Ht);
    AinvH = NewMatrix(n, nreg);
    HAH = NewMatrix(nreg, nreg);
    W = NewMatrix(nreg, nreg);
    Prepare();
  }

  // The emulator's matrices at the current roughnesses, from the factor of
  // the correlation matrix (with its jitter) as the analysis builds them.
  void Prepare() {
    // Prepare can be called again after x, y or the roughnesses change. Every matrix below is
    // rebuilt from A in this order.
    p->GenerateCorrMat(*A, ColumnDesign(x.data(), n, c), false);
    SpdFactor HAHf;
    Af.Factor(*A, SpdFactor::CorrelationJitter(A->elements.get(), n));
    Af.Inverse(*Ainv);
    *AinvH = *H;
    Af.Solve(AinvH->elements.get(), nreg);
    Af.CrossForm(*H, *HAH);
    HAHf.Factor(*HAH);
    // W is the inverse of HAH and serves as the basis weight matrix in every covariance below.
    HAHf.Inverse(*W);
    std::vector<double> ay = y;
    Af.Solve(ay.data());
    const std::vector<double> s = Apply(ToDense(*Ht), ay);
    const std::vector<double> mu = Apply(ToDense(*W), s);
    for (int k = 0; k < nreg; ++k) p->muparams[k] = mu[k];
    const std::vector<double> fit = Apply(ToDense(*H), mu);
    std::vector<double> e(n);
    for (int i = 0; i < n; ++i) e[i] = y[i] - fit[i];
    // g is solved from the residuals against the fitted basis, not from y, so KrigMean adds
    // h(w)·mu and t(w)·g without double counting.
    g = e;
    Af.Solve(g.data());
  }

  void Run() {
    // This is the computation under test. It fills codeFieldMean and codeFieldCov from the factor,
    // Ht, W, g and the field points.
    p->get_fieldcodeMV(c, n, x.data(), Af, *Ht, *W, g.data(), mean.data(), var.data(), z.data(), d);
  }
  // The covariance is stored row-major as nf by nf. The tests read only entries with i <= i2.
  double Cov(int i, int i2) const { return p->codeFieldCov.elements[i * nf + i2]; }

  // Kriging at points w1, w2 of c coordinates: posterior mean and covariance.
  std::vector<double> Basis1(const double* w) const {
    std::vector<double> h(nreg);
    // The basis is 1 followed by the first nreg - 1 coordinates. For nreg = 3 and c = 3 that is
    // (1, w0, w1), which drops the last input.
    for (int a = 0; a < nreg; ++a) h[a] = a == 0 ? 1.0 : w[a - 1];
    return h;
  }
  std::vector<double> Corr(const double* w) const {
    std::vector<double> t(n);
    for (int j = 0; j < n; ++j) t[j] = Gauss(w, &x[j * c], p->roughness.get(), c);
    return t;
  }
  double KrigMean(const double* w) const {
    return Dot(Basis1(w), std::vector<double>(p->muparams.get(), p->muparams.get() + nreg)) +
           Dot(Corr(w), g);
  }
  // Universal-kriging covariance: prior correlation, less t1' A^-1 t2, plus the basis residuals h
  // - Ht A^-1 t weighted by W, all scaled by 1 / precision.
  double KrigCov(const double* w1, const double* w2) const {
    const Dense Ai = ToDense(*Ainv), Htd = ToDense(*Ht), Wd = ToDense(*W);
    const std::vector<double> t1 = Corr(w1), t2 = Corr(w2);
    std::vector<double> h1 = Basis1(w1), h2 = Basis1(w2);
    const std::vector<double> a1 = Apply(Htd, Apply(Ai, t1)), a2 = Apply(Htd, Apply(Ai, t2));
    for (int a = 0; a < nreg; ++a) {
      h1[a] -= a1[a];
      h2[a] -= a2[a];
    }
    const double K =
        Gauss(w1, w2, p->roughness.get(), c) - Dot(t1, Apply(Ai, t2)) + Dot(h1, Apply(Wd, h2));
    return K / p->precision;
  }
  // Theta comes first and field point i's d coordinates last, matching the column order of x.
  std::vector<double> Joint(const double* theta, int i) const {
    std::vector<double> w(theta, theta + q);
    for (int l = 0; l < d; ++l) w.push_back(z[i * d + l]);
    return w;
  }

  // The closed form pair by pair, as written: P, E, Q, R and six traces.
  void Direct(std::vector<double>& m_out, Dense& cov_out) const {
    // pf and Zf are the theta-only factors of averaging one or two correlations over N(mean, var).
    // With r = 1.5 and v = 0.02, pf = 1.06^-0.5 ≈ 0.971 and Zf = 1.12^-0.5 ≈ 0.945. Both factors
    // are 1 when every var is 0.
    const double* r = p->roughness.get();
    double pf = 1.0, Zf = 1.0;
    for (int k = 0; k < q; ++k) {
      pf *= std::pow(1.0 + 2.0 * r[k] * var[k], -0.5);
      Zf *= std::pow(1.0 + 4.0 * r[k] * var[k], -0.5);
    }
    // tij is the theta-averaged correlation of field point i with design point j, without the
    // factor pf. The theta part widens 1/r by 2v, and the field part is the plain Gaussian
    // exponent.
    auto tij = [&](int i, int j) {
      double s = 0.0;
      for (int k = 0; k < q; ++k)
        s += std::pow(mean[k] - x[j * c + k], 2) / (1.0 / r[k] + 2.0 * var[k]);
      for (int l = 0; l < d; ++l) s += r[q + l] * std::pow(z[i * d + l] - x[j * c + q + l], 2);
      return std::exp(-s);
    };
    // hbar is the basis at theta = mean and field point i, cut to nreg. Its averaged linear terms
    // equal the means.
    auto hbar = [&](int i) {
      std::vector<double> h;
      h.push_back(1.0);
      for (int k = 0; k < q; ++k) h.push_back(mean[k]);
      for (int l = 0; l < d; ++l) h.push_back(z[i * d + l]);
      h.resize(nreg);
      return h;
    };
    const Dense Ai = ToDense(*Ainv), Htd = ToDense(*Ht), AiH = ToDense(*AinvH), Wd = ToDense(*W);
    auto trace = [](const Dense& M) {
      double s = 0.0;
      for (size_t i = 0; i < M.size(); ++i) s += M[i][i];
      return s;
    };
    // The mean is hbar·mu plus pf times the averaged correlations weighted by g.
    m_out.assign(nf, 0.0);
    cov_out.assign(nf, std::vector<double>(nf, 0.0));
    for (int i = 0; i < nf; ++i) {
      double krig = 0.0;
      for (int j = 0; j < n; ++j) krig += tij(i, j) * g[j];
      m_out[i] = Dot(hbar(i), std::vector<double>(p->muparams.get(), p->muparams.get() + nreg)) +
                 pf * krig;
    }
    // Only the upper triangle is filled; entries below the diagonal stay 0.
    for (int i = 0; i < nf; ++i)
      for (int i2 = i; i2 < nf; ++i2) {
        double s0 = 0.0;
        for (int l = 0; l < d; ++l) s0 += r[q + l] * std::pow(z[i * d + l] - z[i2 * d + l], 2);
        // Both points share one theta, so the theta parts of their prior correlation cancel and
        // only the field distance remains.
        const double c0 = std::exp(-s0);
        Dense P(n, std::vector<double>(n));
        for (int j = 0; j < n; ++j)
          for (int j2 = 0; j2 < n; ++j2) {
            double s = 0.0;
            for (int k = 0; k < q; ++k)
              s += 0.5 * (r[k] * std::pow(x[j * c + k] - x[j2 * c + k], 2) +
                          std::pow(mean[k] - 0.5 * (x[j * c + k] + x[j2 * c + k]), 2) /
                              (1.0 / (4.0 * r[k]) + var[k]));
            for (int l = 0; l < d; ++l)
              s += r[q + l] * (std::pow(z[i2 * d + l] - x[j * c + q + l], 2) +
                               std::pow(z[i * d + l] - x[j2 * c + q + l], 2));
            // P averages the product of two correlations sharing theta, less the factor Zf. The
            // theta exponent is r(xj - xj2)²/2 + (m - midpoint)² / (1/(2r) + 2v).
            P[j][j2] = std::exp(-s);
          }
        // E, rows for z_i2 and columns for z_i.
        Dense E(nreg, std::vector<double>(nreg));
        auto term = [&](int a, int pt) {  // basis term a of point pt, theta at its mean
          if (a == 0) return 1.0;
          if (a <= q) return mean[a - 1];
          return z[pt * d + a - 1 - q];
        };
        for (int a = 0; a < nreg; ++a)
          for (int b = 0; b < nreg; ++b) {
            E[a][b] = term(a, i2) * term(b, i);
            // Distinct thetas are independent and field terms are fixed, so variance enters only
            // on the theta diagonal.
            if (a == b && a >= 1 && a <= q) E[a][b] += var[a - 1];
          }
        Dense Qm(n, std::vector<double>(nreg)), Rm(nreg, std::vector<double>(n));
        for (int j = 0; j < n; ++j)
          for (int a = 0; a < nreg; ++a) {
            double fq, fr;
            if (a == 0) {
              fq = fr = 1.0;
            } else if (a <= q) {
              const double s = 2.0 * r[a - 1] * var[a - 1];
              // Averaging theta times a correlation shifts theta's mean toward xj. For r = 1.5, v
              // = 0.02, x = 0.2 and m = 0.4, s = 0.06 and fq = 0.412 / 1.06 ≈ 0.389.
              fq = fr = (s * x[j * c + a - 1] + mean[a - 1]) / (s + 1.0);
            } else {
              fq = z[i * d + a - 1 - q];
              fr = z[i2 * d + a - 1 - q];
            }
            // Qm pairs the correlations of point i2 with the basis of point i, and Rm the reverse.
            // Each pair carries the shared theta through fq or fr.
            Qm[j][a] = tij(i2, j) * fq;
            Rm[a][j] = tij(i, j) * fr;
          }
        // Each term averages one part of KrigCov over theta. Terms with two correlations carry Zf,
        // terms with one carry pf, and c0 and the W·E term carry neither.
        const Dense AP = Product(Ai, P);
        double K = c0;
        K -= Zf * trace(AP);
        K += Zf * trace(Product(Htd, Product(Product(AP, AiH), Wd)));
        K += trace(Product(Wd, E));
        K -= pf * trace(Product(Wd, Product(Product(Htd, Ai), Qm)));
        K -= pf * trace(Product(Product(AiH, Wd), Rm));
        cov_out[i][i2] = K / p->precision;
      }
  }
};

// z holds nf rows of d. The reference reads only the first q entries of mean and var; the trailing
// entries sit in field slots.
struct FieldCase {
  const char* name;
  int n, c, d, nreg;
  std::vector<double> z, mean, var;
};

// The shared-term computation gives the per-pair closed form to rounding.
TEST_F(NorvoParametersFieldTest, AgreesWithThePerPairClosedForm) {
  // In the fourth case field points 0 and 1 coincide. In the last case q = 0, so pf = Zf = 1.
  const FieldCase cases[] = {
      {"constant mean, two thetas",
       9,
       3,
       1,
       1,
       {0.2, 0.7, 0.45},
       {0.4, 0.6, 0.5},
       {0.02, 0.05, 0.0}},
      {"linear mean, two thetas", 9, 3, 1, 4, {0.2, 0.7, 0.45}, {0.4, 0.6, 0.5}, {0.02, 0.05, 0.0}},
      {"linear mean, two field inputs",
       10,
       3,
       2,
       4,
       {0.1, 0.9, 0.5, 0.5, 0.8, 0.3},
       {0.3, 0.0, 0.0},
       {0.1, 0.0, 0.0}},
      {"two identical field points", 8, 2, 1, 3, {0.35, 0.35, 0.8}, {0.5, 0.0}, {0.03, 0.0}},
      {"no calibration parameters", 8, 2, 2, 3, {0.2, 0.3, 0.6, 0.9}, {0.0, 0.0}, {0.0, 0.0}},
  };
  for (const FieldCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    Emulator em(fc.n, fc.c, fc.d, fc.nreg, fc.z, fc.mean, fc.var, 17);
    em.Run();
    std::vector<double> mean;
    Dense cov;
    em.Direct(mean, cov);
    for (int i = 0; i < em.nf; ++i) {
      EXPECT_NEAR(em.p->codeFieldMean[i], mean[i], 1e-12) << i;
      for (int i2 = i; i2 < em.nf; ++i2)
        EXPECT_NEAR(em.Cov(i, i2), cov[i][i2], 1e-11) << i << "," << i2;
    }
    // Equal points must give equal covariance rows. min and max map each pair to the stored upper
    // triangle: i2 = 0 compares Cov(0,0) with Cov(0,1).
    if (std::string(fc.name) == "two identical field points") {
      for (int i2 = 0; i2 < em.nf; ++i2)
        EXPECT_NEAR(em.Cov(std::min(0, i2), std::max(0, i2)),
                    em.Cov(std::min(1, i2), std::max(1, i2)), 1e-12);
    }
  }
  // The fixture's recorder must have received no calls across all the cases.
  EXPECT_EQ(recorder.calls.size(), 0u);
}

// Relative agreement with the per-pair closed form on larger cases: every
// mean relative to its size, every covariance relative to the geometric mean
// of its two variances (the scale on which a covariance is read).
TEST_F(NorvoParametersFieldTest, AgreesWithThePerPairClosedFormToRelativeRounding) {
  // Ten z values with d = 2 give five field points, and q = 3. The middle theta has variance 0, so
  // fixed and varying thetas mix. The last case has basis (1, θ, first field input).
  const FieldCase cases[] = {
      {"constant mean, three thetas",
       24,
       5,
       2,
       1,
       {0.1, 0.2, 0.4, 0.9, 0.75, 0.5, 0.3, 0.6, 0.95, 0.05},
       {0.3, 0.5, 0.7, 0.0, 0.0},
       {0.04, 0.0, 0.1, 0.0, 0.0}},
      {"linear mean, three thetas",
       24,
       5,
       2,
       6,
       {0.1, 0.2, 0.4, 0.9, 0.75, 0.5, 0.3, 0.6, 0.95, 0.05},
       {0.3, 0.5, 0.7, 0.0, 0.0},
       {0.04, 0.0, 0.1, 0.0, 0.0}},
      {"partial linear mean, one theta",
       15,
       3,
       2,
       3,
       {0.2, 0.8, 0.6, 0.1, 0.45, 0.45},
       {0.6, 0.0, 0.0},
       {0.2, 0.0, 0.0}},
  };
  for (const FieldCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    Emulator em(fc.n, fc.c, fc.d, fc.nreg, fc.z, fc.mean, fc.var, 31);
    em.Run();
    std::vector<double> mean;
    Dense cov;
    em.Direct(mean, cov);
    for (int i = 0; i < em.nf; ++i) {
      EXPECT_LE(std::fabs(em.p->codeFieldMean[i] - mean[i]), 1e-12 * std::fabs(mean[i])) << i;
      for (int i2 = i; i2 < em.nf; ++i2) {
        // Diagonals of the reference scale each pair. The ASSERT stops the case before a zero
        // scale would force an exact match.
        const double scale = std::sqrt(cov[i][i] * cov[i2][i2]);
        ASSERT_GT(scale, 0.0);
        EXPECT_LE(std::fabs(em.Cov(i, i2) - cov[i][i2]), 1e-10 * scale) << i << "," << i2;
      }
    }
  }
}

// With every theta variance 0 (or no theta at all) the results are those of
// kriging at theta = m.
TEST_F(NorvoParametersFieldTest, FixedThetaIsPlainKriging) {
  const FieldCase cases[] = {
      {"zero variances", 10, 3, 1, 4, {0.15, 0.5, 0.95}, {0.3, 0.7, 0.0}, {0.0, 0.0, 0.0}},
      {"no calibration parameters", 8, 2, 2, 3, {0.2, 0.3, 0.6, 0.9, 0.5, 0.5}, {}, {}},
  };
  // The cases are taken by value so the resizes below change only the copy.
  for (FieldCase fc : cases) {
    SCOPED_TRACE(fc.name);
    // Padding to c zeros gives the emulator one mean and variance per input, including when no
    // thetas are listed.
    fc.mean.resize(fc.c, 0.0);
    fc.var.resize(fc.c, 0.0);
    Emulator em(fc.n, fc.c, fc.d, fc.nreg, fc.z, fc.mean, fc.var, 5);
    em.Run();
    for (int i = 0; i < em.nf; ++i) {
      // With zero variance, averaging over theta is kriging at the mean, so Joint places theta at
      // mean.
      const std::vector<double> wi = em.Joint(em.mean.data(), i);
      EXPECT_NEAR(em.p->codeFieldMean[i], em.KrigMean(wi.data()), 1e-12);
      for (int i2 = i; i2 < em.nf; ++i2) {
        const std::vector<double> wi2 = em.Joint(em.mean.data(), i2);
        EXPECT_NEAR(em.Cov(i, i2), em.KrigCov(wi.data(), wi2.data()), 1e-11);
      }
    }
  }
}

// The mean and covariance are the kriging mean and covariance (at one
// shared theta) averaged over theta ~ N(m, v).
TEST_F(NorvoParametersFieldTest, MatchesMonteCarloOverTheta) {
  for (int nreg : {1, 4}) {
    SCOPED_TRACE(nreg);
    // There are two field points and two thetas. The means and variances match the sampling below.
    Emulator em(10, 3, 1, nreg, {0.25, 0.75}, {0.45, 0.55, 0.0}, {0.03, 0.06, 0.0}, 23);
    em.Run();
    // A fixed seed makes the sample, and so the pass or fail outcome, repeatable.
    std::mt19937 gen(2024);
    std::normal_distribution<double> N01(0.0, 1.0);
    const int samples = 20000;
    double sm[2] = {}, sm2[2] = {}, sc[3] = {}, sc2[3] = {};
    for (int s = 0; s < samples; ++s) {
      // One theta draw is shared by both field points, as in the closed form.
      const double theta[2] = {0.45 + std::sqrt(0.03) * N01(gen),
                               0.55 + std::sqrt(0.06) * N01(gen)};
      const std::vector<double> w0 = em.Joint(theta, 0), w1 = em.Joint(theta, 1);
      const double m[2] = {em.KrigMean(w0.data()), em.KrigMean(w1.data())};
      // The order is (0,0), (0,1), (1,1), which matches the checks below.
      const double cv[3] = {em.KrigCov(w0.data(), w0.data()), em.KrigCov(w0.data(), w1.data()),
                            em.KrigCov(w1.data(), w1.data())};
      for (int i = 0; i < 2; ++i) {
        sm[i] += m[i];
        sm2[i] += m[i] * m[i];
      }
      for (int i = 0; i < 3; ++i) {
        sc[i] += cv[i];
        sc2[i] += cv[i] * cv[i];
      }
    }
    auto check = [&](double closed, double sum, double sum2) {
      const double mc = sum / samples;
      // The standard error of the sample mean uses E[x²] - mean². The extra 1e-12 covers a spread
      // of zero.
      const double se = std::sqrt((sum2 / samples - mc * mc) / samples);
      EXPECT_NEAR(closed, mc, 4.0 * se + 1e-12) << "standard error " << se;
    };
    check(em.p->codeFieldMean[0], sm[0], sm2[0]);
    check(em.p->codeFieldMean[1], sm[1], sm2[1]);
    check(em.Cov(0, 0), sc[0], sc2[0]);
    check(em.Cov(0, 1), sc[1], sc2[1]);
    check(em.Cov(1, 1), sc[2], sc2[2]);
  }
}

// A code that is linear in its inputs drives the roughnesses towards 0 and
// the correlation matrix towards singularity; the covariance at the field
// points must stay a covariance: symmetric, and its eigenvalues (LAPACK's
// dsyev) not below -1e-8 of the prior variance 1 / tau. (Built from an
// explicit inverse, the smallest was -1.8e-5 against a largest of 3.7e-5;
// the true covariance here is near 1e-9.)
TEST_F(NorvoParametersFieldTest, NearLinearCodeKeepsTheCovariancePositiveSemiDefinite) {
  std::vector<double> z;
  // Twelve evenly spaced field points run from 1/24 to 23/24.
  for (int i = 0; i < 12; ++i) z.push_back((i + 0.5) / 12.0);
  for (double rough : {0.05, 0.002}) {
    SCOPED_TRACE(rough);
    // With c = 2 and nreg = 2 the basis is (1, θ). The constructor's fit is replaced below.
    Emulator em(40, 2, 1, 2, z, {0.3, 0.0}, {0.01, 0.0}, 29);
    for (int i = 0; i < em.n; ++i) em.y[i] = 2.0 * em.x[i * 2] - em.x[i * 2 + 1];
    for (int k = 0; k < 2; ++k) em.p->roughness[k] = rough;
    // Prepare must run after y and the roughnesses are overwritten. Without it, Run would use the
    // constructor's A, mu and g.
    em.Prepare();
    em.Run();
    const int nf = em.nf;
    // The copy is taken because dsyev overwrites its matrix.
    std::vector<double> a(em.p->codeFieldCov.elements.get(),
                          em.p->codeFieldCov.elements.get() + nf * nf);
    // Symmetry is required bit for bit, not to rounding.
    for (int i = 0; i < nf; ++i)
      for (int j = 0; j < nf; ++j) ASSERT_EQ(a[i * nf + j], a[j * nf + i]);
    std::vector<double> w(nf), work(10 * nf);
    int lwork = 10 * nf, info = 0;
    // "N" asks for eigenvalues only, read from the lower triangle. They come back in ascending
    // order, so w[0] is the smallest.
    dsyev_("N", "L", &nf, a.data(), &nf, w.data(), work.data(), &lwork, &info, 1, 1);
    ASSERT_EQ(info, 0);
    EXPECT_GT(w[nf - 1], 0.0);
    // With precision 2.5, the bound is -4e-9.
    EXPECT_GE(w[0], -1e-8 / em.p->precision) << "largest " << w[nf - 1];
  }
}

TEST_F(NorvoParametersFieldTest, NoFieldPointsLeaveEverythingAlone) {
  // An empty z gives nf = 0. Run must then return without writing or recording anything.
  Emulator em(6, 2, 1, 1, {}, {0.5, 0.0}, {0.01, 0.0}, 3);
  ASSERT_EQ(em.nf, 0);
  em.Run();
  EXPECT_EQ(recorder.calls.size(), 0u);
}

}  // namespace
}  // namespace yol::test
