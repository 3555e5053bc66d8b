// The decompositions of the matrix type: SVD inverse, LU log-determinant, trace.
#include "numerics/Matrix.h"

#include "tests/numerics/MatrixTestUtil.h"
#include "tests/support/CoreTest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace yol {
namespace {

using test::CoreTest;
using test::ExpectNear;
using test::Fixtures;
using test::FromFixture;
using test::Irregular;
using test::Make;
using test::Scalar;
using test::Values;

// A = U diag(w) V' from the decomposition of a raw m x n matrix.
std::vector<double> Recompose(const std::vector<double>& u, const std::vector<double>& w,
                              const std::vector<double>& v, int m, int n) {
  std::vector<double> a(static_cast<std::size_t>(m) * n, 0.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) a[i * n + j] += u[i * n + k] * w[k] * v[j * n + k];
  return a;
}

// ---------------------------------------------------------------- trace

using MatrixTrace = CoreTest;

TEST_F(MatrixTrace, SumOfTheDiagonal) {
  EXPECT_EQ(Make(2, 3, {1, 2, 3, 4, 5, 6})->trace(), 1 + 5);
  // A matrix with more rows than columns: the diagonal ends at the last column.
  EXPECT_EQ(Make(3, 2, {1, 4, 2, 5, 3, 6})->trace(), 1 + 5);
  EXPECT_EQ(Make(3, 3, {1, 9, 9, 9, 2, 9, 9, 9, -4})->trace(), -1);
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
  const Case cases[] = {
      {6, 4, {3, 1, -2, 0.5, 1, 4, 1, -1, 0, 2, 5, 1, 2, -1, 1, 3, 1, 0, -3, 2, 4, 0.5, 1, -2}},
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
  // The inverse, column by column, as svbksb gives it after the drop rule,
  // for orders that grow and shrink from case to case.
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
  // Closed forms: a triangular matrix and a negative determinant. The sum of
  // the logarithms of the pivots rounds each pivot (the second of the 2 x 2
  // by elimination), each logarithm and each sum once, and the reference its
  // logarithm: about 6e-16 here; ten times that.
  EXPECT_NEAR(Make(3, 3, {2, 7, -1, 0, -3, 4, 0, 0, 0.5})->logdet(), std::log(3.0), 6e-15);
  EXPECT_NEAR(Make(2, 2, {1, 2, 3, 4})->logdet(), std::log(2.0), 6e-15);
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

// Determinant by cofactor expansion along the first row, in long double: an
// expectation that shares nothing with elimination.
long double Cofactor(const std::vector<long double>& a, int n) {
  if (n == 1) return a[0];
  long double det = 0.0L;
  std::vector<long double> minor(static_cast<std::size_t>(n - 1) * (n - 1));
  for (int c = 0; c < n; ++c) {
    if (a[c] == 0.0L) continue;
    for (int i = 1; i < n; ++i)
      for (int j = 0, t = 0; j < n; ++j)
        if (j != c) minor[(i - 1) * (n - 1) + t++] = a[i * n + j];
    det += (c % 2 ? -1.0L : 1.0L) * a[c] * Cofactor(minor, n - 1);
  }
  return det;
}

// What the decomposition must satisfy, whatever order it eliminates in:
// - the interchanges of indx, applied in turn to A, give P A = L U (L unit
//   lower, U upper, both read from a), to rounding;
// - d is the parity of those interchanges, and d prod u_jj = det A;
// - implicit partial pivoting: the pivot of column j had the largest candidate
//   scaled by 1 / s_r, s_r = max_k |a_rk| over its original row r, so every
//   multiplier satisfies |l_ij| / s_row(i) <= 1 / s_row(j).
TEST_F(MatrixLu, DecompositionReproducesThePermutedMatrixAndItsDeterminant) {
  for (int n : {1, 2, 5, 8}) {
    SCOPED_TRACE(n);
    std::vector<double> a = Irregular(n * n, 0.37 * n);
    if (n == 5) a[2 * n + 1] = a[3 * n + 1] = 0;  // some exact zeros on the way
    auto M = Make(n, n, a);
    std::vector<double> lu = a;
    std::vector<int> indx(n, -1);
    double d = 0;
    M->ludcmpd(lu.data(), n, indx.data(), &d);

    // Row r of P A is original row perm[r].
    std::vector<int> perm(n);
    for (int r = 0; r < n; ++r) perm[r] = r;
    int swaps = 0;
    for (int j = 0; j < n; ++j) {
      ASSERT_GE(indx[j], j);
      ASSERT_LT(indx[j], n);
      if (indx[j] != j) {
        std::swap(perm[j], perm[indx[j]]);
        ++swaps;
      }
    }
    EXPECT_EQ(d, swaps % 2 ? -1.0 : 1.0);

    double scale = 0;
    for (double v : a) scale = std::max(scale, std::fabs(v));
    long double prod = 1.0L;
    for (int i = 0; i < n; ++i) {
      prod *= lu[i * n + i];
      for (int j = 0; j < n; ++j) {
        long double sum = 0.0L;
        for (int k = 0; k <= std::min(i, j); ++k)
          sum += (k == i ? 1.0L : static_cast<long double>(lu[i * n + k])) * lu[k * n + j];
        EXPECT_NEAR(static_cast<double>(sum), a[perm[i] * n + j], 1e-13 * n * scale)
            << i << "," << j;
      }
    }
    std::vector<long double> al(a.begin(), a.end());
    const long double det = Cofactor(al, n);
    EXPECT_NEAR(static_cast<double>(d * prod), static_cast<double>(det),
                1e-13 * std::fabs(static_cast<double>(det)));
    EXPECT_NEAR(M->logdet(), std::log(std::fabs(static_cast<double>(det))), 1e-13);

    std::vector<double> rowmax(n, 0.0);
    for (int r = 0; r < n; ++r)
      for (int k = 0; k < n; ++k) rowmax[r] = std::max(rowmax[r], std::fabs(a[r * n + k]));
    for (int j = 0; j < n; ++j)
      for (int i = j + 1; i < n; ++i)
        EXPECT_LE(std::fabs(lu[i * n + j]) / rowmax[perm[i]], (1.0 + 1e-14) / rowmax[perm[j]])
            << "multiplier " << i << "," << j;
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
      "\\[box:cannot open file badmatrix\\.txt: Is a directory\\]\\[file:[^]]*\\]\n"
      "\\[box:Singular matrix in routine LUDCMPD\\. Written to badmatrix\\.txt\\]");
}

}  // namespace
}  // namespace yol
