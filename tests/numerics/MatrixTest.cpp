/*
 * Tests for the matrix type's storage, products, pivoted Cholesky factor and text writer, each run
 * in the CoreTest fixture, whose recorder captures logs and message boxes. Matrices are built by
 * Make from row-major values and read back by Values. Most tests also check that the recorder saw
 * nothing, or exactly the expected box or log line, so a change to a message text or to when it is
 * shown fails here. The allocation-failure tests skip under the address sanitizer.
 */
#include "numerics/Matrix.h"

#include "tests/numerics/MatrixTestUtil.h"
#include "tests/support/CoreTest.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace yol {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer its own allocator refuses the huge requests below, so the matrix's
// own failure path is never reached; those tests skip.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

using test::CoreTest;
using test::ExpectNear;
using test::FromFixture;
using test::Irregular;
using test::Make;
using test::Values;

// ---------------------------------------------------------------- storage

using MatrixStorage = CoreTest;

// The constructor only ever sets the flag it is given by reference. A flag that is already true
// stays true, so several constructions can share one flag and the caller checks it once.
TEST_F(MatrixStorage, ConstructionNeverClearsTheFailureFlag) {
  bool failed = true;
  Matrix m(2, 3, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(m.rows, 2);
  EXPECT_EQ(m.cols, 3);
  ASSERT_NE(m.elements, nullptr);
  EXPECT_TRUE(recorder.calls.empty());
}

// One flag serves both matrices: the first allocation succeeds and the second, 2^29 x 2^30 doubles
// at 8 bytes each, fails. Failure leaves a null array and writes one log line, not a box.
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

// Assigning from a 2 x 3 matrix to a 1 x 2 target takes the source's counts and values into an
// array of the target's own, so a later write to either matrix leaves the other as it was.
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

// The target's 9 elements can hold the source's 4, so it keeps its array; only the counts and the
// first four values change.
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

// Assignment to itself is caught before any copy: a warning box is shown and the values stay as
// they were.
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
  // The counts are raised after construction, so the source still owns a single element.
  // Assignment reads only these counts, sizes its allocation from them, fails and shows a box.
  source.rows = 1 << 29;
  source.cols = 1 << 30;
  auto target = Make(1, 2, {5, 6});
  const double* before = target->elements.get();
  *target = source;
  // The counts go back to the 1 x 1 the source was built with, matching its one-element array.
  source.rows = source.cols = 1;
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{
                                  "Error: cannot allocate memory for Matrix elements assignment"});
  EXPECT_EQ(target->elements.get(), before);
  EXPECT_EQ(target->rows, 1);
  EXPECT_EQ(target->cols, 2);
  EXPECT_EQ(Values(*target), (std::vector<double>{5, 6}));
}

// ---------------------------------------------------------------- products

using MatrixProducts = CoreTest;

// Worked entry: row 0 of M times column 0 of B is 1*2 + (-2)*0 + 3*1.5 = 6.5.
TEST_F(MatrixProducts, ProductsAgreeWithTheDirectSums) {
  auto M = Make(2, 3, {1, -2, 3, 0.5, 4, -1});
  auto B = Make(3, 2, {2, 1, 0, -3, 1.5, 2});
  auto C = Make(2, 4, {1, 0, 2, -1, 3, 1, 0, 0.25});
  auto MB = Make(2, 2, {0, 0, 0, 0});
  M->multiply(*B, *MB);
  EXPECT_EQ(Values(*MB), (std::vector<double>{6.5, 13, -0.5, -13.5}));

  double raw[2];
  const double x3[3] = {1, 2, -1};
  // The raw form treats x3 as a 3 x 1 column: 1 - 4 - 3 = -6 and 0.5 + 8 + 1 = 9.5.
  M->multiply(x3, 3, 1, raw);
  EXPECT_EQ(raw[0], -6);
  EXPECT_EQ(raw[1], 9.5);

  auto MBC = Make(2, 4, {9, 9, 9, 9, 9, 9, 9, 9});
  M->multiply(*B, *C, *MBC);
  std::vector<double> direct(8, 0.0);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 2; ++k)
        direct[i * 4 + j] += Values(*MB)[i * 2 + k] * Values(*C)[k * 4 + j];
  ExpectNear(Values(*MBC), direct, 1e-12);

  const double x2[2] = {2, -1};
  // The bilinear form x2' M x3 weights those two row products by 2 and -1: 2*(-6) - 9.5.
  EXPECT_DOUBLE_EQ(M->multiply(x2, x3), 2 * (1 - 4 - 3) - (0.5 + 8 + 1));
  EXPECT_TRUE(recorder.calls.empty());
}

// Exact equality holds only while the products add terms in these loop orders. For the triple
// product that is k outer and l inner, one rounded triple at a time; reordering the sums changes
// the last bits.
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

// With no rows the loop never reads the left vector, so a null pointer is accepted and the sum
// stays 0.
TEST_F(MatrixProducts, BilinearFormOfAMatrixWithoutRowsIsZero) {
  bool failed = false;
  Matrix empty(0, 3, failed);
  const double y[3] = {1, 2, 3};
  EXPECT_EQ(empty.multiply(nullptr, y), 0.0);
}

// Each case breaks one conformity rule: the inner counts, or the output's rows or columns. The box
// names the routine, and an output filled with 7 must still hold only 7s afterwards.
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
    SCOPED_TRACE(testing::Message() << c.mr << "x" << c.mc << " " << c.br << "x" << c.bc << " "
                                    << c.cr << "x" << c.cc << " " << c.dr);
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

  // The raw-pointer product with a 2 x 1 right factor against M's 3 columns reports routine 2 and
  // leaves C untouched.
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

TEST_F(MatrixProducts, Transpose) {
  auto M = Make(2, 3, {1, 2, 3, 4, 5, 6});
  auto T = Make(3, 2, {0, 0, 0, 0, 0, 0});
  M->transpose(*T);
  EXPECT_EQ(Values(*T), (std::vector<double>{1, 4, 2, 5, 3, 6}));
}

// ---------------------------------------------------------------- pivoted Cholesky

using MatrixCholesky = CoreTest;

// Every field starts at a value the factorisation must overwrite (9, or a rank of -1), so an entry
// it skips shows up in the checks.
struct Factor {
  std::vector<double> L;
  std::vector<int> order;
  int rank = -1;
};

// chol_pivot reads A's first n x n elements with stride n. It writes L as n x n row-major, the
// pivot order and the rank.
Factor Factorise(const Matrix& A, int n, double tol) {
  Factor f;
  f.L.assign(n * n, 9.0);
  f.order.assign(n, 9);
  A.chol_pivot(f.L.data(), f.order.data(), &f.rank, tol, n);
  return f;
}

// L keeps each column in its original position, so L L' rebuilds A directly, without undoing the
// pivot order.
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

// The diagonals are 1.25, 5, 0.18, 5 and 1; row 1's 1 + 4 = 5 ties with row 3's 4 + 1 = 5, and the
// lower index 1 goes first.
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
  // Order slots past the rank hold -1.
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
  // The third case shows that a zero diagonal gives rank 0 even under a negative tolerance.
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
  // Diagonals 2, 3, 3, 1: the tied 3s go in index order 1, 2, then 2 and 1 follow by size.
  auto A = Make(4, 4, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1});
  Factor f = Factorise(*A, 4, 1e-5);
  EXPECT_EQ(f.rank, 4);
  EXPECT_EQ(f.order, (std::vector<int>{1, 2, 0, 3}));
  ExpectNear(
      f.L, {std::sqrt(2.0), 0, 0, 0, 0, std::sqrt(3.0), 0, 0, 0, 0, std::sqrt(3.0), 0, 0, 0, 0, 1},
      0.0);
}

TEST_F(MatrixCholesky, ReadsTheFirstNByNElementsWithStrideN) {
  // A 3 x 3 object factorised with n = 2 reads elements 0..3 as [[4, 2], [2, 5]].
  auto A = Make(3, 3, {4, 2, 2, 5, 9, 9, 9, 9, 9});
  Factor f = Factorise(*A, 2, 1e-5);
  EXPECT_EQ(f.rank, 2);
  // 5 > 4, so index 1 is the first pivot.
  EXPECT_EQ(f.order, (std::vector<int>{1, 0}));
  // Cholesky's backward error, (n + 1) eps |L| |L'|, and the product's own
  // rounding: about 5 eps x 5 = 3e-15 here; ten times that.
  ExpectNear(Reproduce(f, 2), {4, 2, 2, 5}, 3e-14);
}

// ---------------------------------------------------------------- writer

using MatrixWrite = CoreTest;

// "%lg" where it reads back to the value, else the shortest text that does:
// the exported inverses of an ill-conditioned correlation matrix need every digit.
TEST_F(MatrixWrite, RowsOfValuesEachFollowedByABlank) {
  auto M = Make(2, 3, {1, 2.5, -3, 1e-7, 123456.7, 0.1 + 0.2});
  // write returns 1 when the file was written.
  EXPECT_EQ(M->write("m.txt"), 1);
  EXPECT_EQ(ReadText("m.txt"), "1 2.5 -3 \n1e-07 123456.7 0.30000000000000004 \n");
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(MatrixWrite, UnopenableFileShowsItsBoxAndReturnsZero) {
  auto M = Make(1, 1, {1});
  // A file that cannot be opened gives 0 and one box carrying the path and the system's error
  // text.
  EXPECT_EQ(M->write("no/such/dir/m.txt"), 0);
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{
                                  "cannot open file no/such/dir/m.txt: No such file or directory"});
}

}  // namespace
}  // namespace yol
