#include "numerics/Matrix.h"

#include "tests/support/CoreTest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace yol {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

using test::CoreTest;

// A matrix filled from a row-major list of values.
std::unique_ptr<Matrix> Make(int rows, int cols, const std::vector<double>& values) {
  bool failed = false;
  auto m = std::make_unique<Matrix>(rows, cols, failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(values.size(), static_cast<std::size_t>(rows) * cols);
  for (std::size_t i = 0; i < values.size(); ++i) m->elements[i] = values[i];
  return m;
}

std::vector<double> Values(const Matrix& m) {
  return std::vector<double>(m.elements.get(), m.elements.get() + m.rows * m.cols);
}

// Matrices computed by numpy (tests/data/files/make_matrix_fixtures.py).
struct Fixture {
  int rows = 0, cols = 0;
  std::vector<double> values;
};

const std::map<std::string, Fixture>& Fixtures() {
  static const std::map<std::string, Fixture> fixtures = [] {
    std::map<std::string, Fixture> all;
    std::ifstream in(test::TestDataDir() + "/matrix_fixtures.txt");
    std::string name;
    Fixture f;
    while (in >> name >> f.rows >> f.cols) {
      f.values.resize(static_cast<std::size_t>(f.rows) * f.cols);
      for (double& v : f.values) in >> v;
      all[name] = f;
    }
    return all;
  }();
  return fixtures;
}

std::unique_ptr<Matrix> FromFixture(const std::string& name) {
  auto it = Fixtures().find(name);
  EXPECT_NE(it, Fixtures().end()) << name;
  if (it == Fixtures().end()) return Make(0, 0, {});
  return Make(it->second.rows, it->second.cols, it->second.values);
}

double Scalar(const std::string& name) { return Fixtures().at(name).values.at(0); }

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                double tol) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], tol) << "element " << i;
}

// A = U diag(w) V' from the decomposition of a raw m x n matrix.
std::vector<double> Recompose(const std::vector<double>& u, const std::vector<double>& w,
                              const std::vector<double>& v, int m, int n) {
  std::vector<double> a(static_cast<std::size_t>(m) * n, 0.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) a[i * n + j] += u[i * n + k] * w[k] * v[j * n + k];
  return a;
}

// Deterministic irregular values in (-2, 2).
std::vector<double> Irregular(int count, double seed) {
  std::vector<double> v(count);
  for (int i = 0; i < count; ++i) v[i] = 2.0 * std::sin(seed * (i + 1) + 0.3 * i * i);
  return v;
}

// ---------------------------------------------------------------- storage

using MatrixStorage = CoreTest;

TEST_F(MatrixStorage, ConstructionNeverClearsTheFailureFlag) {
  bool failed = true;
  Matrix m(2, 3, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(m.rows, 2);
  EXPECT_EQ(m.cols, 3);
  ASSERT_NE(m.elements, nullptr);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(MatrixStorage, FailedAllocationLogsAndSetsTheFlag) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator refuses the request itself";
  bool failed = false;
  Matrix ok(2, 2, failed);
  Matrix huge(1 << 29, 1 << 30, failed);  // 2^62 bytes
  EXPECT_TRUE(failed);
  EXPECT_EQ(huge.elements, nullptr);
  EXPECT_EQ(recorder.Logs(),
            std::vector<std::string>{"Error: cannot allocate memory for Matrix elements"});
}

TEST_F(MatrixStorage, AssignmentCopiesCountsAndValues) {
  auto source = Make(2, 3, {1, 2, 3, 4, 5, 6});
  auto target = Make(1, 2, {9, 9});
  *target = *source;
  EXPECT_EQ(target->rows, 2);
  EXPECT_EQ(target->cols, 3);
  EXPECT_EQ(Values(*target), Values(*source));
  EXPECT_NE(target->elements.get(), source->elements.get());
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(MatrixStorage, AssignmentKeepsAnArrayLargeEnough) {
  auto source = Make(2, 2, {1, 2, 3, 4});
  auto target = Make(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0});
  const double* before = target->elements.get();
  *target = *source;
  EXPECT_EQ(target->elements.get(), before);
  EXPECT_EQ(target->rows, 2);
  EXPECT_EQ(target->cols, 2);
  EXPECT_EQ(Values(*target), (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(MatrixStorage, AssignmentToSelfWarnsAndChangesNothing) {
  auto m = Make(2, 2, {1, 2, 3, 4});
  Matrix& alias = *m;
  *m = alias;
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Warning: Assignment to self"});
  EXPECT_EQ(Values(*m), (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(MatrixStorage, AssignmentWhoseAllocationFailsLeavesTheTargetAsItWas) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator refuses the request itself";
  // A source whose counts claim more than memory holds: only the counts are read
  // before the allocation fails.
  bool failed = false;
  Matrix source(1, 1, failed);
  source.rows = 1 << 29;
  source.cols = 1 << 30;
  auto target = Make(1, 2, {5, 6});
  const double* before = target->elements.get();
  *target = source;
  source.rows = source.cols = 1;
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Error: cannot allocate memory for Matrix elements assignment"});
  EXPECT_EQ(target->elements.get(), before);
  EXPECT_EQ(target->rows, 1);
  EXPECT_EQ(target->cols, 2);
  EXPECT_EQ(Values(*target), (std::vector<double>{5, 6}));
}

// ---------------------------------------------------------------- products

using MatrixProducts = CoreTest;

TEST_F(MatrixProducts, ProductsAgreeWithTheDirectSums) {
  auto M = Make(2, 3, {1, -2, 3, 0.5, 4, -1});
  auto B = Make(3, 2, {2, 1, 0, -3, 1.5, 2});
  auto C = Make(2, 4, {1, 0, 2, -1, 3, 1, 0, 0.25});
  auto MB = Make(2, 2, {0, 0, 0, 0});
  M->multiply(*B, *MB);
  EXPECT_EQ(Values(*MB), (std::vector<double>{6.5, 13, -0.5, -13.5}));

  double raw[2];
  const double x3[3] = {1, 2, -1};
  M->multiply(x3, 3, 1, raw);
  EXPECT_EQ(raw[0], -6);
  EXPECT_EQ(raw[1], 9.5);

  auto MBC = Make(2, 4, {9, 9, 9, 9, 9, 9, 9, 9});
  M->multiply(*B, *C, *MBC);
  std::vector<double> direct(8, 0.0);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 2; ++k) direct[i * 4 + j] += Values(*MB)[i * 2 + k] * Values(*C)[k * 4 + j];
  ExpectNear(Values(*MBC), direct, 1e-12);

  const double x2[2] = {2, -1};
  EXPECT_DOUBLE_EQ(M->multiply(x2, x3), 2 * (1 - 4 - 3) - (0.5 + 8 + 1));
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(MatrixProducts, RowOrderLoopsGiveTheBitsOfTheDirectSums) {
  const int p = 4, q = 5, r = 3, t = 6;
  auto M = Make(p, q, Irregular(p * q, 1.1));
  auto B = Make(q, r, Irregular(q * r, 2.3));
  auto C = Make(r, t, Irregular(r * t, 0.7));
  auto MB = Make(p, r, std::vector<double>(p * r, 0.0));
  auto MBC = Make(p, t, std::vector<double>(p * t, 0.0));
  M->multiply(*B, *MB);
  M->multiply(*B, *C, *MBC);
  const double* m = M->elements.get();
  const double* b = B->elements.get();
  const double* c = C->elements.get();
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j < r; ++j) {
      double sum = 0.0;
      for (int k = 0; k < q; ++k) sum += m[i * q + k] * b[k * r + j];
      EXPECT_EQ(MB->elements[i * r + j], sum);
    }
    for (int j = 0; j < t; ++j) {
      double sum = 0.0;
      for (int k = 0; k < q; ++k)
        for (int l = 0; l < r; ++l) sum += m[i * q + k] * b[k * r + l] * c[l * t + j];
      EXPECT_EQ(MBC->elements[i * t + j], sum);
    }
  }
}

TEST_F(MatrixProducts, BilinearFormOfAMatrixWithoutRowsIsZero) {
  bool failed = false;
  Matrix empty(0, 3, failed);
  const double y[3] = {1, 2, 3};
  EXPECT_EQ(empty.multiply(nullptr, y), 0.0);
}

TEST_F(MatrixProducts, NonConformingSizesShowTheirBoxAndLeaveTheOutput) {
  struct Case {
    int mr, mc, br, bc, cr, cc, dr, dc;  // dr < 0: the two-factor product
    const char* box;
  };
  const Case cases[] = {
      {2, 3, 2, 2, 2, 2, -1, -1, "matrices don't conform for multiplication, routine 1"},
      {2, 3, 3, 2, 3, 2, -1, -1, "matrices don't conform for multiplication, routine 1"},
      {2, 3, 3, 2, 2, 3, -1, -1, "matrices don't conform for multiplication, routine 1"},
      {2, 3, 2, 2, 2, 1, 2, 1, "matrices don't conform for multiplication, routine 3"},
      {2, 3, 3, 2, 3, 1, 2, 1, "matrices don't conform for multiplication, routine 3"},
      {2, 3, 3, 2, 2, 1, 3, 1, "matrices don't conform for multiplication, routine 3"},
      {2, 3, 3, 2, 2, 1, 2, 2, "matrices don't conform for multiplication, routine 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mr << "x" << c.mc << " " << c.br << "x" << c.bc
                                    << " " << c.cr << "x" << c.cc << " " << c.dr);
    recorder.Clear();
    auto M = Make(c.mr, c.mc, std::vector<double>(c.mr * c.mc, 1.0));
    auto B = Make(c.br, c.bc, std::vector<double>(c.br * c.bc, 1.0));
    auto C = Make(c.cr, c.cc, std::vector<double>(c.cr * c.cc, 7.0));
    if (c.dr < 0) {
      M->multiply(*B, *C);
      EXPECT_EQ(Values(*C), std::vector<double>(c.cr * c.cc, 7.0));
    } else {
      auto D = Make(c.dr, c.dc, std::vector<double>(c.dr * c.dc, 7.0));
      M->multiply(*B, *C, *D);
      EXPECT_EQ(Values(*D), std::vector<double>(c.dr * c.dc, 7.0));
    }
    EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{c.box});
  }

  recorder.Clear();
  auto M = Make(2, 3, {1, 2, 3, 4, 5, 6});
  double B[2] = {1, 1};
  double C[2] = {7, 7};
  M->multiply(B, 2, 1, C);
  EXPECT_EQ(C[0], 7);
  EXPECT_EQ(C[1], 7);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"matrices don't conform for multiplication, routine 2"});
}

TEST_F(MatrixProducts, TransposeAndTrace) {
  auto M = Make(2, 3, {1, 2, 3, 4, 5, 6});
  auto T = Make(3, 2, {0, 0, 0, 0, 0, 0});
  M->transpose(*T);
  EXPECT_EQ(Values(*T), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(M->trace(), 1 + 5);
  // A matrix with more rows than columns: the diagonal ends at the last column.
  EXPECT_EQ(T->trace(), 1 + 5);
  auto S = Make(3, 3, {1, 9, 9, 9, 2, 9, 9, 9, -4});
  EXPECT_EQ(S->trace(), -1);
}

// ---------------------------------------------------------------- SVD

using MatrixSvd = CoreTest;

TEST_F(MatrixSvd, DecompositionOfATallMatrixRecomposes) {
  // A small case, and tall and square ones whose reflections work on row
  // counts that are not multiples of four.
  struct Case {
    int m, n;
    std::vector<double> a;
  };
  const Case cases[] = {{6, 4, {3, 1, -2, 0.5, 1, 4,  1, -1, 0, 2,  5, 1,
                                2, -1, 1, 3,  1, 0, -3, 2, 4, 0.5, 1, -2}},
                        {11, 7, Irregular(77, 0.9)},
                        {13, 13, Irregular(169, 0.6)}};
  auto M = Make(1, 1, {0});
  for (const Case& c : cases) {
    const int m = c.m, n = c.n;
    SCOPED_TRACE(m);
    std::vector<double> u = c.a, w(n), v(n * n);
    M->svdcmp(u.data(), m, n, w.data(), v.data());
    ExpectNear(Recompose(u, w, v, m, n), c.a, 1e-12);
    for (double s : w) EXPECT_GE(s, 0.0);
    for (int p = 0; p < n; ++p)
      for (int q = 0; q < n; ++q) {
        double utu = 0, vtv = 0;
        for (int i = 0; i < m; ++i) utu += u[i * n + p] * u[i * n + q];
        for (int i = 0; i < n; ++i) vtv += v[i * n + p] * v[i * n + q];
        EXPECT_NEAR(utu, p == q ? 1 : 0, 1e-13);
        EXPECT_NEAR(vtv, p == q ? 1 : 0, 1e-13);
      }
  }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(MatrixSvd, NegativeDiagonalGivesPositiveValuesAndNegatedColumns) {
  auto M = Make(1, 1, {0});
  std::vector<double> a = {-2, 0, 0, 0, 3, 0, 0, 0, -0.5}, w(3), v(9);
  std::vector<double> u = a;
  M->svdcmp(u.data(), 3, 3, w.data(), v.data());
  // Unsorted: the values stay in the places of their columns.
  EXPECT_EQ(w, (std::vector<double>{2, 3, 0.5}));
  ExpectNear(Recompose(u, w, v, 3, 3), a, 1e-15);
}

TEST_F(MatrixSvd, FewerRowsThanColumnsEndsTheProgram) {
  auto M = Make(1, 1, {0});
  std::vector<double> a(6, 1.0), w(3), v(9);
  EXPECT_EXIT(M->svdcmp(a.data(), 2, 3, w.data(), v.data()), ::testing::ExitedWithCode(1),
              "You must augment a with extra zero rows");
}

TEST_F(MatrixSvd, AValueThatNeverConvergesStopsAfterThirtySweeps) {
  // Not-a-number never passes the convergence test: the sweeps stop at the cap,
  // the line goes to standard output once per such value, and the search for a
  // split never reads before the first element.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto M = Make(1, 1, {0});
  std::vector<double> a = {nan, 1, 2, 3}, w(2), v(4);
  M->svdcmp(a.data(), 2, 2, w.data(), v.data());
  EXPECT_EQ(recorder.Texts("stdout"),
            std::vector<std::string>{"no convergence in 30 svdcmp iterations\n"});
}

TEST_F(MatrixSvd, InverseMatchesIndependentValues) {
  for (const char* name : {"general", "corr"}) {
    SCOPED_TRACE(name);
    auto A = FromFixture(name);
    const int n = A->rows;
    auto inv = Make(n, n, std::vector<double>(n * n, 0.0));
    EXPECT_FALSE(A->svdinverse(*inv));
    const auto& expected = Fixtures().at(std::string(name) + "_inv").values;
    double scale = 0;
    for (double e : expected) scale = std::max(scale, std::fabs(e));
    ExpectNear(Values(*inv), expected, 1e-10 * scale);
    // A inv = I
    auto product = Make(n, n, std::vector<double>(n * n, 0.0));
    A->multiply(*inv, *product);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        EXPECT_NEAR(product->elements[i * n + j], i == j ? 1 : 0, 1e-10 * scale);
  }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(MatrixSvd, InverseDropsASmallSingularValue) {
  auto A = FromFixture("nearsingular");
  auto inv = Make(4, 4, std::vector<double>(16, 0.0));
  EXPECT_TRUE(A->svdinverse(*inv));
  ExpectNear(Values(*inv), Fixtures().at("nearsingular_pinv").values, 1e-10);
}

TEST_F(MatrixSvd, DropRuleAtExactlyTheLimit) {
  // Diagonal matrices decompose exactly, so the limit 1e-4 x largest is met exactly.
  struct Case {
    double largest, small;
    bool dropped;
  };
  const double at = 1e-4 * 2.5;
  const Case cases[] = {
      {2.5, at, false},
      {2.5, std::nextafter(at, 0.0), true},
      {2.5, std::nextafter(at, 1.0), false},
      {1.0, 1e-4, false},
      {1.0, 0.0, true},  // an exact zero lies below the limit too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.small);
    auto A = Make(3, 3, {c.small, 0, 0, 0, -c.largest, 0, 0, 0, 1});
    auto inv = Make(3, 3, std::vector<double>(9, 5.0));
    EXPECT_EQ(A->svdinverse(*inv), c.dropped);
    const double first = c.dropped ? 0.0 : 1.0 / c.small;
    ExpectNear(Values(*inv), {first, 0, 0, 0, -1.0 / c.largest, 0, 0, 0, 1},
               1e-15 * std::fabs(first) + 1e-15);
  }
}

TEST_F(MatrixSvd, InverseOfTheZeroMatrixIsZeroWithNothingDropped) {
  auto A = Make(3, 3, std::vector<double>(9, 0.0));
  auto inv = Make(3, 3, std::vector<double>(9, 5.0));
  EXPECT_FALSE(A->svdinverse(*inv));
  EXPECT_EQ(Values(*inv), std::vector<double>(9, 0.0));
  EXPECT_EQ(Values(*A), std::vector<double>(9, 0.0));
}

TEST_F(MatrixSvd, InverseIsTheBacksubstitutionOfEachUnitVector) {
  // The inverse, column by column, as svbksb gives it after the drop rule.
  // Orders that grow and shrink from case to case, so that work storage kept
  // between calls must not carry anything over.
  std::vector<std::unique_ptr<Matrix>> cases;
  cases.push_back(Make(37, 37, Irregular(37 * 37, 0.8)));
  cases.push_back(Make(6, 6, Irregular(36, 0.9)));
  cases.push_back(FromFixture("nearsingular"));
  cases.push_back(Make(3, 3, {1, 0, 0, 0, 0, 0, 0, 0, -2}));
  cases.push_back(Make(13, 13, Irregular(169, 0.6)));
  cases.push_back(Make(6, 6, Irregular(36, 0.9)));
  for (const auto& A : cases) {
    const int n = A->rows;
    SCOPED_TRACE(n);
    std::vector<double> u = Values(*A), w(n), v(n * n), b(n), x(n);
    A->svdcmp(u.data(), n, n, w.data(), v.data());
    double wmax = 0;
    for (double s : w) wmax = std::max(wmax, s);
    for (double& s : w)
      if (s < 1e-4 * wmax) s = 0;
    auto inv = Make(n, n, std::vector<double>(n * n, 0.0));
    A->svdinverse(*inv);
    for (int j = 0; j < n; ++j) {
      std::fill(b.begin(), b.end(), 0.0);
      b[j] = 1;
      A->svbksb(u.data(), w.data(), v.data(), n, n, b.data(), x.data());
      for (int i = 0; i < n; ++i) EXPECT_EQ(inv->elements[i * n + j], x[i]) << i << "," << j;
    }
  }
}

TEST_F(MatrixSvd, BacksubstitutionIgnoresZeroSingularValues) {
  auto M = Make(1, 1, {0});
  // U = I, V = I: x_j = b_j / w_j, and 0 where w_j = 0.
  const double u[4] = {1, 0, 0, 1}, v[4] = {1, 0, 0, 1}, w[2] = {2, 0}, b[2] = {3, 4};
  double x[2] = {9, 9};
  M->svbksb(u, w, v, 2, 2, b, x);
  EXPECT_EQ(x[0], 1.5);
  EXPECT_EQ(x[1], 0.0);
}

// ---------------------------------------------------------------- LU

using MatrixLu = CoreTest;

TEST_F(MatrixLu, LogDeterminantMatchesIndependentValues) {
  for (const char* name : {"general", "corr", "negative"}) {
    SCOPED_TRACE(name);
    auto A = FromFixture(name);
    const std::vector<double> before = Values(*A);
    EXPECT_NEAR(A->logdet(), Scalar(std::string(name) + "_logdet"), 1e-12);
    EXPECT_EQ(Values(*A), before);
  }
  // Closed forms: a triangular matrix and a negative determinant.
  EXPECT_NEAR(Make(3, 3, {2, 7, -1, 0, -3, 4, 0, 0, 0.5})->logdet(), std::log(3.0), 1e-15);
  EXPECT_NEAR(Make(2, 2, {1, 2, 3, 4})->logdet(), std::log(2.0), 1e-15);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(MatrixLu, SingularWithoutAZeroRowGivesTheTinyPivot) {
  EXPECT_DOUBLE_EQ(Make(2, 2, {1, 2, 1, 2})->logdet(), std::log(1e-20));
  EXPECT_DOUBLE_EQ(Make(3, 3, {4, 0, 0, 0, 1, 2, 0, 1, 2})->logdet(),
                   std::log(4.0) + std::log(1e-20));
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(MatrixLu, PivotChoice) {
  struct Case {
    std::vector<double> a;
    std::vector<int> indx;
    double d;
    std::vector<double> lu;
  };
  const Case cases[] = {
      // scaled candidates 1/3 and 2/6 are equal: the later row becomes the pivot
      {{1, 3, 2, -6}, {1, 1}, -1, {2, -6, 0.5, 6}},
      // a larger scaled candidate wins wherever it is
      {{2, 1, 1, 3}, {0, 1}, 1, {2, 1, 0.5, 2.5}},
      // a column of zeros picks the last row and its pivot becomes 1e-20
      {{0, 1, 0, 0, 0, 1, 0, 2, 2}, {2, 2, 2}, 1, {1e-20, 2, 2, 0, 1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    const int n = c.indx.size();
    SCOPED_TRACE(n);
    auto M = Make(n, n, c.a);
    std::vector<double> a = c.a;
    std::vector<int> indx(n, -7);
    double d = 0;
    M->ludcmpd(a.data(), n, indx.data(), &d);
    EXPECT_EQ(indx, c.indx);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(a, c.lu);
  }
}

// Crout's column-by-column form with implicit partial pivoting, written out
// directly: the reference for the row-oriented elimination of ludcmpd.
void CroutByColumns(std::vector<double>& a, int n, std::vector<int>& indx, double& d) {
  std::vector<double> vv(n);
  for (int i = 0; i < n; ++i) {
    double big = 0;
    for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(a[i * n + j]));
    vv[i] = 1.0 / big;
  }
  d = 1;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = a[i * n + j];
      for (int k = 0; k < i; ++k) sum -= a[i * n + k] * a[k * n + j];
      a[i * n + j] = sum;
    }
    double big = 0;
    int imax = j;
    for (int i = j; i < n; ++i) {
      double sum = a[i * n + j];
      for (int k = 0; k < j; ++k) sum -= a[i * n + k] * a[k * n + j];
      a[i * n + j] = sum;
      if (vv[i] * std::fabs(sum) >= big) {
        big = vv[i] * std::fabs(sum);
        imax = i;
      }
    }
    if (imax != j) {
      for (int k = 0; k < n; ++k) std::swap(a[imax * n + k], a[j * n + k]);
      d = -d;
      vv[imax] = vv[j];
    }
    indx[j] = imax;
    if (a[j * n + j] == 0) a[j * n + j] = 1e-20;
    if (j != n - 1) {
      const double dum = 1.0 / a[j * n + j];
      for (int i = j + 1; i < n; ++i) a[i * n + j] *= dum;
    }
  }
}

TEST_F(MatrixLu, RowOrientedEliminationGivesTheBitsOfTheColumnForm) {
  for (int n : {1, 2, 5, 9}) {
    SCOPED_TRACE(n);
    std::vector<double> a = Irregular(n * n, 0.37 * n);
    if (n == 5) a[2 * n + 1] = a[3 * n + 1] = 0;  // some exact zeros on the way
    auto M = Make(n, n, a);
    std::vector<double> ours = a, theirs = a;
    std::vector<int> indx(n), indx_ref(n);
    double d = 0, d_ref = 0;
    M->ludcmpd(ours.data(), n, indx.data(), &d);
    CroutByColumns(theirs, n, indx_ref, d_ref);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(indx, indx_ref);
    EXPECT_EQ(d, d_ref);
  }
}

// Shows each box on standard error together with what "badmatrix.txt" holds at
// that moment, so that a death test can see both.
class BoxAndFileDisplay : public test::Recorder {
 public:
  void MessageBox(const wxString& text) override {
    std::string file;
    if (std::FILE* in = std::fopen("badmatrix.txt", "r")) {
      int c;
      while ((c = std::fgetc(in)) != EOF) file += static_cast<char>(c);
      std::fclose(in);
    } else {
      file = "(none)";
    }
    std::fprintf(stderr, "[box:%s][file:%s]\n", static_cast<const char*>(text.utf8_str()),
                 file.c_str());
  }
};

TEST_F(MatrixLu, ZeroRowWritesTheMatrixAndEndsTheProgram) {
  auto A = Make(3, 3, {0.5, -2, 1e-7, 0, 0, 0, 1, 2, 3});
  EXPECT_EXIT(
      {
        BoxAndFileDisplay display;
        SetDisplay(&display);
        A->logdet();
      },
      ::testing::ExitedWithCode(1),
      "\\[box:Singular matrix in routine LUDCMPD\\. Written to badmatrix\\.txt\\]"
      "\\[file:0\\.5 -2 1e-07 \n0 0 0 \n1 2 3 \n\\]");
}

TEST_F(MatrixLu, ZeroRowEndsTheProgramWhenTheFileCannotBeWritten) {
  auto A = Make(2, 2, {1, 2, 0, 0});
  ASSERT_EQ(mkdir("badmatrix.txt", 0700), 0);  // a directory cannot be opened as the file
  EXPECT_EXIT(
      {
        BoxAndFileDisplay display;
        SetDisplay(&display);
        A->logdet();
      },
      ::testing::ExitedWithCode(1),
      "\\[box:cannot open file badmatrix\\.txt\\]\\[file:[^]]*\\]\n"
      "\\[box:Singular matrix in routine LUDCMPD\\. Written to badmatrix\\.txt\\]");
}

// ---------------------------------------------------------------- pivoted Cholesky

using MatrixCholesky = CoreTest;

struct Factor {
  std::vector<double> L;
  std::vector<int> order;
  int rank = -1;
};

Factor Factorise(const Matrix& A, int n, double tol) {
  Factor f;
  f.L.assign(n * n, 9.0);
  f.order.assign(n, 9);
  A.chol_pivot(f.L.data(), f.order.data(), &f.rank, tol, n);
  return f;
}

std::vector<double> Reproduce(const Factor& f, int n) {
  std::vector<double> a(n * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) a[i * n + j] += f.L[i * n + k] * f.L[j * n + k];
  return a;
}

TEST_F(MatrixCholesky, FullRankFactorReproducesTheMatrix) {
  auto A = FromFixture("corr");
  const int n = A->rows;
  Factor f = Factorise(*A, n, 1e-5);
  EXPECT_EQ(f.rank, n);
  ExpectNear(Reproduce(f, n), Values(*A), 1e-13);
  // Equal unit diagonals: the lowest index goes first; then the column whose
  // remaining variance 1 - A_j0^2 is largest.
  EXPECT_EQ(f.order[0], 0);
  int next = 1;
  for (int j = 2; j < n; ++j)
    if (std::fabs(A->elements[j * n]) < std::fabs(A->elements[next * n])) next = j;
  EXPECT_EQ(f.order[1], next);
  // Each column holds zeros in the rows chosen before it: triangular in pivot order.
  std::vector<bool> seen(n, false);
  for (int s = 0; s < n; ++s) {
    ASSERT_TRUE(f.order[s] >= 0 && f.order[s] < n && !seen[f.order[s]]);
    seen[f.order[s]] = true;
    for (int t = 0; t < s; ++t) EXPECT_EQ(f.L[f.order[t] * n + f.order[s]], 0.0);
  }
}

TEST_F(MatrixCholesky, RankDeficientStopsAtTheRank) {
  // A = B B' with B of two columns.
  const int n = 5;
  const double B[n][2] = {{1, 0.5}, {-1, 2}, {0.3, 0.3}, {2, -1}, {0, 1}};
  std::vector<double> a(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i * n + j] = B[i][0] * B[j][0] + B[i][1] * B[j][1];
  auto A = Make(n, n, a);
  Factor f = Factorise(*A, n, 1e-5);
  EXPECT_EQ(f.rank, 2);
  EXPECT_EQ(f.order[0], 1);  // the largest diagonal, 5
  EXPECT_EQ(f.order[2], -1);
  EXPECT_EQ(f.order[3], -1);
  EXPECT_EQ(f.order[4], -1);
  ExpectNear(Reproduce(f, n), a, 1e-13);
  for (int j = 0; j < n; ++j) {
    if (j == f.order[0] || j == f.order[1]) continue;
    for (int i = 0; i < n; ++i) EXPECT_EQ(f.L[i * n + j], 0.0);
  }
}

TEST_F(MatrixCholesky, NothingAboveTheTolerance) {
  // tol is compared with the square root of a diagonal: 1e-12 gives 1e-6 < 1e-5,
  // and 0.25 gives exactly 0.5, which is not above 0.5.
  struct Case {
    double diagonal, tol;
  };
  for (const Case& c : {Case{1e-12, 1e-5}, Case{0.25, 0.5}, Case{0.0, -1.0}}) {
    SCOPED_TRACE(c.diagonal);
    auto A = Make(3, 3, {c.diagonal, 0, 0, 0, c.diagonal, 0, 0, 0, c.diagonal});
    Factor f = Factorise(*A, 3, c.tol);
    EXPECT_EQ(f.rank, 0);
    EXPECT_EQ(f.order, (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(f.L, std::vector<double>(9, 0.0));
  }
}

TEST_F(MatrixCholesky, TiesGoToTheLowestIndex) {
  auto A = Make(4, 4, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1});
  Factor f = Factorise(*A, 4, 1e-5);
  EXPECT_EQ(f.rank, 4);
  EXPECT_EQ(f.order, (std::vector<int>{1, 2, 0, 3}));
  ExpectNear(f.L, {std::sqrt(2.0), 0, 0, 0, 0, std::sqrt(3.0), 0, 0, 0, 0, std::sqrt(3.0), 0, 0, 0, 0, 1},
             0.0);
}

TEST_F(MatrixCholesky, ReadsTheFirstNByNElementsWithStrideN) {
  // A 3 x 3 object factorised with n = 2 reads elements 0..3 as [[4, 2], [2, 5]].
  auto A = Make(3, 3, {4, 2, 2, 5, 9, 9, 9, 9, 9});
  Factor f = Factorise(*A, 2, 1e-5);
  EXPECT_EQ(f.rank, 2);
  EXPECT_EQ(f.order, (std::vector<int>{1, 0}));
  ExpectNear(Reproduce(f, 2), {4, 2, 2, 5}, 1e-15);
}

// ---------------------------------------------------------------- writer

using MatrixWrite = CoreTest;

// "%lg" where it reads back to the value, else the shortest text that does:
// the exported inverses of an ill-conditioned correlation matrix need every digit.
TEST_F(MatrixWrite, RowsOfValuesEachFollowedByABlank) {
  auto M = Make(2, 3, {1, 2.5, -3, 1e-7, 123456.7, 0.1 + 0.2});
  EXPECT_EQ(M->write("m.txt"), 1);
  EXPECT_EQ(ReadText("m.txt"), "1 2.5 -3 \n1e-07 123456.7 0.30000000000000004 \n");
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(MatrixWrite, UnopenableFileShowsItsBoxAndReturnsZero) {
  auto M = Make(1, 1, {1});
  EXPECT_EQ(M->write("no/such/dir/m.txt"), 0);
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"cannot open file no/such/dir/m.txt"});
}

}  // namespace
}  // namespace yol
