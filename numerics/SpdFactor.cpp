// The factorisation by LAPACK (dpotrf, dpotri, dsyevr) and the BLAS (dtrsm,
// dsyrk, dgemm). Every array handed to them is column-major; a row-major
// matrix of n rows and m columns is, read column-major, its transpose with
// leading dimension m, so right-sided operations on it need no copy.
#include "numerics/SpdFactor.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

extern "C" {
// Fortran interfaces; the trailing arguments are the lengths of the
// character arguments.
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a,
             const int* lda, const double* vl, const double* vu, const int* il, const int* iu,
             const double* abstol, int* m, double* w, double* z, const int* ldz, int* isuppz,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info, std::size_t,
             std::size_t, std::size_t);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b,
            const int* ldb, std::size_t, std::size_t, std::size_t, std::size_t);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* beta, double* c, const int* ldc,
            std::size_t, std::size_t);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t, std::size_t);
void dsygst_(const int* itype, const char* uplo, const int* n, double* a, const int* lda,
             const double* b, const int* ldb, int* info, std::size_t);
void openblas_set_num_threads(int);
// The library's allocator of its work buffers: one buffer, taken (mapped
// where no free one is mapped yet) and given back.
void* blas_memory_alloc(int);
void blas_memory_free(void*);
}

namespace yol {
namespace {

// The library reads its number of threads from the environment once, as it
// is loaded, and starts that many less one at once (one a processor when
// it is not set). This runs before any library's initialisation (the
// executable's pre-initialisation): where OPENBLAS_NUM_THREADS is not 1, the
// program runs itself again, the same executable (/proc/self/exe) with the
// same arguments, in the same environment with OPENBLAS_NUM_THREADS=1 and a
// mark that it has done so, which keeps it from doing so twice. Where that
// cannot be done, the program goes on as it is, and the library's threads,
// if they started, are left unused below.
const char kNumThreads[] = "OPENBLAS_NUM_THREADS=";
const char kOneThread[] = "OPENBLAS_NUM_THREADS=1";
const char kRunAgain[] = "YOLVANE_BLAS_ONE_THREAD=1";

void OneBlasThreadFromTheStart(int, char** argv, char** envp) {
  if (!argv || !argv[0] || !envp) return;
  std::size_t count = 0;
  for (char** e = envp; *e; ++e, ++count) {
    if (std::strcmp(*e, kOneThread) == 0 || std::strcmp(*e, kRunAgain) == 0) return;
  }
  // The environment less any other OPENBLAS_NUM_THREADS, with the two set.
  char** env = static_cast<char**>(__builtin_alloca((count + 3) * sizeof(char*)));
  std::size_t n = 0;
  for (char** e = envp; *e; ++e)
    if (std::strncmp(*e, kNumThreads, sizeof kNumThreads - 1) != 0) env[n++] = *e;
  env[n++] = const_cast<char*>(kOneThread);
  env[n++] = const_cast<char*>(kRunAgain);
  env[n] = nullptr;
  execve("/proc/self/exe", argv, env);
}
__attribute__((section(".preinit_array"),
               used)) void (*const one_blas_thread_at_start)(int, char**,
                                                             char**) = OneBlasThreadFromTheStart;

// Where the library started threads after all, it is told to use none.
struct OneBlasThread {
  OneBlasThread() { openblas_set_num_threads(1); }
} one_blas_thread;

// How many of the library's buffers ReserveBlasBuffers has seen mapped. It
// is process-wide state because the buffers it stands for are the library's
// own, kept for the process's life whichever run mapped them.
std::mutex reserve_mutex;
int reserved_buffers = 0;

const double kOne = 1.0;
const double kZero = 0.0;

// Copies the lower triangle of a column-major square array to its upper one.
void MirrorLower(double* a, int n) {
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i)
      a[static_cast<std::size_t>(i) * n + j] = a[static_cast<std::size_t>(j) * n + i];
}

// Copies the triangle j >= i of the row-major a (the lower triangle of the
// column-major one, all that dpotrf and dsyevr "L" read) into out, sized n x n;
// the other triangle of out is left unset. False when a copied value is not
// finite.
bool CopyTriangle(const double* a, int n, std::vector<double>& out) {
  out.resize(static_cast<std::size_t>(n) * n);
  bool finite = true;
  for (int j = 0; j < n; ++j) {
    const double* from = a + static_cast<std::size_t>(j) * n;
    double* to = out.data() + static_cast<std::size_t>(j) * n;
    for (int i = j; i < n; ++i) {
      to[i] = from[i];
      finite &= std::isfinite(from[i]);
    }
  }
  return finite;
}

}  // namespace

int ReserveBlasBuffers(int threads) {
  std::lock_guard<std::mutex> lock(reserve_mutex);
  if (threads <= reserved_buffers) return reserved_buffers;
  // The buffers are taken at once, so that each beyond those already mapped
  // is mapped; given back, they stay mapped for the calls that follow.
  std::vector<void*> held;
  const std::size_t probe = static_cast<std::size_t>(kBlasBufferBytes + kBlasBufferMargin);
  for (int k = 0; k < threads; ++k) {
    if (k >= reserved_buffers) {
      void* room = mmap(nullptr, probe, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (room == MAP_FAILED) break;
      munmap(room, probe);
    }
    held.push_back(blas_memory_alloc(0));
  }
  for (void* buffer : held) blas_memory_free(buffer);
  reserved_buffers = std::max(reserved_buffers, static_cast<int>(held.size()));
  return reserved_buffers;
}

double SpdFactor::CorrelationJitter(const double* a, int n, int count) {
  if (count < 0 || count > n) count = n;
  if (count == 0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += a[static_cast<std::size_t>(i) * n + i];
  return kJitterScale * sum / count;
}

bool SpdFactor::Factor(const double* a, int n, double jitter, int jittered) {
  return Factor(a, n, jitter, jittered, nullptr);
}

int SpdFactor::Cholesky(ParallelLoop* loop) {
  int n = n_;
  int info = 0;
  if (!loop || n < kLoopOrder) {
    dpotrf_("L", &n, factor_.data(), &n, &info, 1);
    return info;
  }
  // Right-looking by blocks: block b holds rows and columns [b kBlock,
  // min((b + 1) kBlock, n)).
  const std::size_t N = static_cast<std::size_t>(n);
  const int blocks = (n + kBlock - 1) / kBlock;
  auto size = [n](int b) { return std::min(kBlock, n - b * kBlock); };
  auto at = [this, N](int row, int col) {
    return factor_.data() + static_cast<std::size_t>(col) * kBlock * N +
           static_cast<std::size_t>(row) * kBlock;
  };
  const double minus = -1.0;
  for (int k = 0; k < blocks; ++k) {
    int kb = size(k);
    double* lkk = at(k, k);
    dpotrf_("L", &kb, lkk, &n, &info, 1);
    if (info != 0) return k * kBlock + info;
    const int below = blocks - k - 1;
    if (below == 0) break;
    // The panel: L_ik = A_ik L_kk^-T.
    loop->Run(below, [&](int t) {
      const int i = k + 1 + t;
      int ib = size(i);
      dtrsm_("R", "L", "T", "N", &ib, &kb, &kOne, lkk, &n, at(i, k), &n, 1, 1, 1, 1);
    });
    // The trailing blocks (i, j), k < j <= i, numbered row by row.
    loop->Run(below * (below + 1) / 2, [&](int t) {
      int r = 0;
      while ((r + 1) * (r + 2) / 2 <= t) ++r;
      const int i = k + 1 + r, j = k + 1 + t - r * (r + 1) / 2;
      int ib = size(i), jb = size(j);
      if (i == j)
        dsyrk_("L", "N", &ib, &kb, &minus, at(i, k), &n, &kOne, at(i, i), &n, 1, 1);
      else
        dgemm_("N", "T", &ib, &jb, &kb, &minus, at(i, k), &n, at(j, k), &n, &kOne, at(i, j), &n, 1,
               1);
    });
  }
  return 0;
}

bool SpdFactor::Factor(const double* a, int n, double jitter, int jittered, ParallelLoop* loop) {
  headlead_ = -1;
  kept_ = 0;
  n_ = n;
  rank_ = 0;
  ok_ = false;
  pseudo_ = false;
  logdet_ = 0.0;
  if (!CopyTriangle(a, n, factor_)) {
    logdet_ = std::numeric_limits<double>::quiet_NaN();
    return false;
  }
  if (jittered < 0 || jittered > n) jittered = n;
  for (int i = 0; i < jittered; ++i) factor_[static_cast<std::size_t>(i) * n + i] += jitter;
  ok_ = true;
  if (n == 0) return true;
  if (Cholesky(loop) == 0) {
    // Only the lower triangle of factor_ is ever read (dtrsm, dpotri "L").
    rank_ = n;
    for (int i = 0; i < n; ++i) {
      if (i == jittered) HoldHead(i);
      logdet_ += 2.0 * std::log(factor_[static_cast<std::size_t>(i) * n + i]);
    }
    return true;
  }
  // The fallback starts again from the matrix.
  CopyTriangle(a, n, work_);
  for (int i = 0; i < jittered; ++i) work_[static_cast<std::size_t>(i) * n + i] += jitter;
  Eigen();
  return false;
}

bool SpdFactor::FactorTrailing(const double* a, int n, int lead, double jitter) {
  if (!ok_ || pseudo_ || n_ != n || rank_ != n || lead <= 0 || lead >= n)
    return Factor(a, n, jitter, lead);
  const int m = n - lead;
  const std::size_t N = static_cast<std::size_t>(n);
  double* f = factor_.data();
  // Rows lead .. n-1 of the lower triangle (column-major) from the triangle
  // j >= i of the row-major a; none of them is jittered.
  bool finite = true;
  for (int j = 0; j < n; ++j) {
    const double* from = a + j * N;
    double* to = f + j * N;
    for (int i = std::max(j, lead); i < n; ++i) {
      to[i] = from[i];
      finite &= std::isfinite(from[i]);
    }
  }
  if (!finite) return Factor(a, n, jitter, lead);
  // L21 (m x lead, at row lead, leading dimension n) = A21 L11^-T.
  double* l21 = f + lead;
  double* l22 = f + lead * N + lead;
  dtrsm_("R", "L", "T", "N", &m, &lead, &kOne, f, &n, l21, &n, 1, 1, 1, 1);
  // A22 - L21 L21', then its factor L22.
  const double minus = -1.0;
  dsyrk_("L", "N", &m, &lead, &minus, l21, &n, &kOne, l22, &n, 1, 1);
  int info = 0;
  dpotrf_("L", &m, l22, &n, &info, 1);
  if (info != 0) return Factor(a, n, jitter, lead);
  // The leading block's terms are those of the factor that left L11, and the
  // sum takes them in the same order: the same value as summed anew.
  int i = 0;
  logdet_ = 0.0;
  if (headlead_ == lead) {
    logdet_ = headlogdet_;
    i = lead;
  }
  for (; i < n; ++i) {
    if (i == lead) HoldHead(i);
    logdet_ += 2.0 * std::log(f[i * N + i]);
  }
  kept_ = lead;
  return true;
}

void SpdFactor::HalfSolveTrailing(const double* head, const double* b2, int nrhs, int lead,
                                  double* out) const {
  int n = n_, m = n_ - lead;
  if (m <= 0 || nrhs <= 0) return;
  std::copy(b2, b2 + static_cast<std::size_t>(m) * nrhs, out);
  const double* f = factor_.data();
  const double minus = -1.0;
  // Read column-major, out' (nrhs x m) = (b2' - head' L21') L22^-T.
  if (lead > 0)
    dgemm_("N", "T", &nrhs, &m, &lead, &minus, head, &nrhs, f + lead, &n, &kOne, out, &nrhs, 1, 1);
  dtrsm_("R", "L", "T", "N", &nrhs, &m, &kOne, f + static_cast<std::size_t>(lead) * n + lead, &n,
         out, &nrhs, 1, 1, 1, 1);
}

namespace {

// All eigenvalues (ascending) and eigenvectors (column-major) of the
// symmetric a (destroyed); false on failure.
bool SymmetricEigen(std::vector<double>& a, int n, std::vector<double>& w, std::vector<double>& z) {
  w.assign(n, 0.0);
  z.assign(static_cast<std::size_t>(n) * n, 0.0);
  std::vector<int> isuppz(2 * static_cast<std::size_t>(n));
  const double vl = 0.0, vu = 0.0, abstol = 0.0;
  const int il = 0, iu = 0;
  int m = 0, info = 0, lwork = -1, liwork = -1, iworkq = 0;
  double workq = 0.0;
  dsyevr_("V", "A", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &m, w.data(), z.data(), &n,
          isuppz.data(), &workq, &lwork, &iworkq, &liwork, &info, 1, 1, 1);
  lwork = static_cast<int>(workq);
  liwork = iworkq;
  std::vector<double> work(std::max(lwork, 1));
  std::vector<int> iwork(std::max(liwork, 1));
  dsyevr_("V", "A", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &m, w.data(), z.data(), &n,
          isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
  return info == 0 && m == n;
}

}  // namespace

int SpdFactor::GramFactor(const double* a, int n, std::vector<double>& F) {
  F.clear();
  if (n == 0) return 0;
  std::vector<double> copy(a, a + static_cast<std::size_t>(n) * n), w, z;
  if (!SymmetricEigen(copy, n, w, z)) return 0;
  const double tol = n * std::numeric_limits<double>::epsilon() * std::max(w[n - 1], 0.0);
  std::vector<int> kept;
  for (int k = 0; k < n; ++k)
    if (w[k] > tol) kept.push_back(k);
  const int r = static_cast<int>(kept.size());
  F.assign(static_cast<std::size_t>(n) * r, 0.0);
  for (int c = 0; c < r; ++c) {
    const int k = kept[c];
    const double s = std::sqrt(w[k]);
    for (int i = 0; i < n; ++i)
      F[static_cast<std::size_t>(i) * r + c] = z[static_cast<std::size_t>(k) * n + i] * s;
  }
  return r;
}

void SpdFactor::Eigen() {
  pseudo_ = true;
  const int n = n_;
  std::vector<double> w, z;
  const bool done = SymmetricEigen(work_, n, w, z);
  work_.clear();
  factor_.clear();
  if (!done) {
    logdet_ = std::numeric_limits<double>::quiet_NaN();
    ok_ = false;
    return;
  }
  // Ascending eigenvalues: the largest is the last.
  const double tol = n * std::numeric_limits<double>::epsilon() * std::max(w[n - 1], 0.0);
  factor_.reserve(static_cast<std::size_t>(n) * n);
  for (int k = 0; k < n; ++k) {
    if (!(w[k] > tol)) continue;
    logdet_ += std::log(w[k]);
    const double s = 1.0 / std::sqrt(w[k]);
    const double* col = z.data() + static_cast<std::size_t>(k) * n;
    for (int i = 0; i < n; ++i) factor_.push_back(col[i] * s);
    ++rank_;
  }
}

void SpdFactor::HalfSolve(const double* b, int nrhs, double* out) const {
  const int n = n_;
  if (n == 0 || nrhs == 0) return;
  if (!pseudo_) {
    // out = L^-1 b; read column-major, out' = b' L^-T.
    std::copy(b, b + static_cast<std::size_t>(n) * nrhs, out);
    dtrsm_("R", "L", "T", "N", &nrhs, &n, &kOne, factor_.data(), &n, out, &nrhs, 1, 1, 1, 1);
    return;
  }
  if (rank_ == 0) return;
  // out' (nrhs x rank) = b' Z.
  dgemm_("N", "N", &nrhs, &rank_, &n, &kOne, b, &nrhs, factor_.data(), &n, &kZero, out, &nrhs, 1,
         1);
}

void SpdFactor::HalfSolve(const double* b, int nrhs, double* out, ParallelLoop* loop) const {
  const int n = n_;
  if (!loop || pseudo_ || nrhs <= kColumns) {
    HalfSolve(b, nrhs, out);
    return;
  }
  if (n == 0) return;
  // Each piece gathers its columns, solves them and puts them back.
  const std::size_t p = static_cast<std::size_t>(nrhs);
  loop->Run((nrhs + kColumns - 1) / kColumns, [&](int piece) {
    const int c0 = piece * kColumns;
    int m = std::min(kColumns, nrhs - c0);
    std::vector<double> cols(static_cast<std::size_t>(m) * n);
    for (int i = 0; i < n; ++i)
      std::copy(b + i * p + c0, b + i * p + c0 + m, cols.data() + static_cast<std::size_t>(i) * m);
    dtrsm_("R", "L", "T", "N", &m, &n, &kOne, factor_.data(), &n, cols.data(), &m, 1, 1, 1, 1);
    for (int i = 0; i < n; ++i)
      std::copy(cols.data() + static_cast<std::size_t>(i) * m,
                cols.data() + static_cast<std::size_t>(i + 1) * m, out + i * p + c0);
  });
}

void SpdFactor::HalfSolveInPlace(double* b, int nrhs) const {
  const int n = n_;
  if (n == 0 || nrhs == 0) return;
  if (!pseudo_) {
    dtrsm_("R", "L", "T", "N", &nrhs, &n, &kOne, factor_.data(), &n, b, &nrhs, 1, 1, 1, 1);
    return;
  }
  std::vector<double> half(static_cast<std::size_t>(rank_) * nrhs);
  HalfSolve(b, nrhs, half.data());
  std::copy(half.begin(), half.end(), b);
}

void SpdFactor::Solve(double* b, int nrhs) const {
  const int n = n_;
  if (n == 0 || nrhs == 0) return;
  if (!pseudo_) {
    // b' A^-1 = b' L^-T L^-1.
    dtrsm_("R", "L", "T", "N", &nrhs, &n, &kOne, factor_.data(), &n, b, &nrhs, 1, 1, 1, 1);
    dtrsm_("R", "L", "N", "N", &nrhs, &n, &kOne, factor_.data(), &n, b, &nrhs, 1, 1, 1, 1);
    return;
  }
  if (rank_ == 0) {
    std::fill(b, b + static_cast<std::size_t>(n) * nrhs, 0.0);
    return;
  }
  std::vector<double> half(static_cast<std::size_t>(rank_) * nrhs);
  HalfSolve(b, nrhs, half.data());
  // b' (nrhs x n) = half' Z'.
  dgemm_("N", "T", &nrhs, &n, &rank_, &kOne, half.data(), &nrhs, factor_.data(), &n, &kZero, b,
         &nrhs, 1, 1);
}

double SpdFactor::QuadForm(const double* x) const {
  std::vector<double> h(rank_);
  HalfSolve(x, 1, h.data());
  double sum = 0.0;
  for (double v : h) sum += v * v;
  return sum;
}

double SpdFactor::Form(const double* x, const double* y) const {
  std::vector<double> hx(rank_), hy(rank_);
  HalfSolve(x, 1, hx.data());
  HalfSolve(y, 1, hy.data());
  double sum = 0.0;
  for (int k = 0; k < rank_; ++k) sum += hx[k] * hy[k];
  return sum;
}

void SpdFactor::CrossForm(const Matrix& B, Matrix& out, ParallelLoop* loop) const {
  const int m = B.cols;
  double* o = out.elements.get();
  std::fill(o, o + static_cast<std::size_t>(m) * m, 0.0);
  if (rank_ == 0 || m == 0) return;
  std::vector<double> half(static_cast<std::size_t>(rank_) * m);
  HalfSolve(B.elements.get(), m, half.data(), loop);
  // half read column-major is half' (m x rank): out = half' half.
  dsyrk_("L", "N", &m, &rank_, &kOne, half.data(), &m, &kZero, o, &m, 1, 1);
  MirrorLower(o, m);
}

void SpdFactor::Sandwich(const double* p, double* out) const {
  const int n = n_;
  if (rank_ == 0) return;
  if (!pseudo_) {
    // L^-1 P L^-T by two triangular solves on a copy of P.
    std::copy(p, p + static_cast<std::size_t>(n) * n, out);
    dtrsm_("L", "L", "N", "N", &n, &n, &kOne, factor_.data(), &n, out, &n, 1, 1, 1, 1);
    dtrsm_("R", "L", "T", "N", &n, &n, &kOne, factor_.data(), &n, out, &n, 1, 1, 1, 1);
  } else {
    std::vector<double> pz(static_cast<std::size_t>(n) * rank_);
    dgemm_("N", "N", &n, &rank_, &n, &kOne, p, &n, factor_.data(), &n, &kZero, pz.data(), &n, 1, 1);
    dgemm_("T", "N", &rank_, &rank_, &n, &kOne, factor_.data(), &n, pz.data(), &n, &kZero, out,
           &rank_, 1, 1);
  }
  MirrorLower(out, rank_);
}

void SpdFactor::SandwichTriangle(double* p) const {
  const int n = n_;
  if (rank_ == 0) return;
  if (!pseudo_) {
    // L^-1 P L^-T on the lower (column-major) triangle, the factor's own.
    const int itype = 1;
    int info = 0;
    dsygst_(&itype, "L", &n, p, &n, factor_.data(), &n, &info, 1);
    return;
  }
  // The fallback's products need the whole of P.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j)
      p[static_cast<std::size_t>(i) * n + j] = p[static_cast<std::size_t>(j) * n + i];
  std::vector<double> out(static_cast<std::size_t>(rank_) * rank_);
  Sandwich(p, out.data());
  for (int a = 0; a < rank_; ++a)
    for (int b = a; b < rank_; ++b)
      p[static_cast<std::size_t>(a) * n + b] = out[static_cast<std::size_t>(a) * rank_ + b];
}

void SpdFactor::Inverse(Matrix& out) const {
  const int n = n_;
  double* o = out.elements.get();
  if (n == 0) return;
  if (!pseudo_) {
    std::copy(factor_.begin(), factor_.end(), o);
    int info = 0;
    dpotri_("L", &n, o, &n, &info, 1);
    MirrorLower(o, n);
    return;
  }
  std::fill(o, o + static_cast<std::size_t>(n) * n, 0.0);
  if (rank_ == 0) return;
  // Z Z' with Z column-major n x rank.
  dsyrk_("L", "N", &n, &rank_, &kOne, factor_.data(), &n, &kZero, o, &n, 1, 1);
  MirrorLower(o, n);
}

// Long double products: the factor's values are exact in long double, and
// every sum is taken in it. Each column of a product is formed by the same
// arithmetic whatever other columns are formed with it.
void SpdFactor::HalfSolve(const long double* b, int nrhs, long double* out) const {
  HalfSolveColumns(b, nrhs, out, 0, nrhs);
}

void SpdFactor::HalfSolveColumns(const long double* b, int nrhs, long double* out, int first,
                                 int last) const {
  const int n = n_;
  const std::size_t p = static_cast<std::size_t>(nrhs);
  const std::size_t c0 = static_cast<std::size_t>(first), c1 = static_cast<std::size_t>(last);
  if (n == 0 || nrhs == 0 || rank_ == 0 || c1 <= c0) return;
  const double* f = factor_.data();
  if (!pseudo_) {
    // Forward substitution L out = b, row i from the rows before it.
    std::vector<long double> sum(c1 - c0);
    for (int i = 0; i < n; ++i) {
      std::copy(b + i * p + c0, b + i * p + c1, sum.begin());
      for (int j = 0; j < i; ++j) {
        const long double lij = f[static_cast<std::size_t>(j) * n + i];
        const long double* oj = out + j * p;
        for (std::size_t c = c0; c < c1; ++c) sum[c - c0] -= lij * oj[c];
      }
      const long double lii = f[static_cast<std::size_t>(i) * n + i];
      for (std::size_t c = c0; c < c1; ++c) out[i * p + c] = sum[c - c0] / lii;
    }
    return;
  }
  for (int k = 0; k < rank_; ++k) std::fill(out + k * p + c0, out + k * p + c1, 0.0L);
  for (int k = 0; k < rank_; ++k) {
    const double* z = f + static_cast<std::size_t>(k) * n;
    long double* ok = out + k * p;
    for (int i = 0; i < n; ++i) {
      const long double zi = z[i];
      for (std::size_t c = c0; c < c1; ++c) ok[c] += zi * b[i * p + c];
    }
  }
}

void SpdFactor::HalfApply(const long double* z, int nrhs, long double* out) const {
  HalfApplyColumns(z, nrhs, out, 0, nrhs);
}

void SpdFactor::HalfApplyColumns(const long double* z, int nrhs, long double* out, int first,
                                 int last) const {
  const int n = n_;
  const std::size_t p = static_cast<std::size_t>(nrhs);
  const std::size_t c0 = static_cast<std::size_t>(first), c1 = static_cast<std::size_t>(last);
  if (n == 0 || nrhs == 0 || c1 <= c0) return;
  const double* f = factor_.data();
  if (!pseudo_) {
    // Back substitution L' out = z, column i of L below its diagonal.
    std::vector<long double> sum(c1 - c0);
    for (int i = n - 1; i >= 0; --i) {
      std::copy(z + i * p + c0, z + i * p + c1, sum.begin());
      const double* col = f + static_cast<std::size_t>(i) * n;
      for (int j = i + 1; j < n; ++j) {
        const long double lji = col[j];
        const long double* oj = out + j * p;
        for (std::size_t c = c0; c < c1; ++c) sum[c - c0] -= lji * oj[c];
      }
      for (std::size_t c = c0; c < c1; ++c) out[i * p + c] = sum[c - c0] / col[i];
    }
    return;
  }
  for (int i = 0; i < n; ++i) std::fill(out + i * p + c0, out + i * p + c1, 0.0L);
  for (int k = 0; k < rank_; ++k) {
    const double* zk = f + static_cast<std::size_t>(k) * n;
    for (int i = 0; i < n; ++i) {
      const long double v = zk[i];
      for (std::size_t c = c0; c < c1; ++c) out[i * p + c] += v * z[k * p + c];
    }
  }
}

void SpdFactor::Inverse(long double* out) const {
  InverseWork work = StartInverse();
  InverseColumns(work, 0, n_);
  InverseRows(work, out, 0, n_);
  FinishInverse(out);
}

// Z' (rank x n) from the identity, then Z Z' on one triangle, mirrored;
// for the Cholesky factor Z' = L^-1 is lower triangular.
SpdFactor::InverseWork SpdFactor::StartInverse() const {
  const std::size_t N = static_cast<std::size_t>(n_);
  InverseWork work;
  if (n_ == 0 || rank_ == 0) return work;
  work.eye.assign(N * N, 0.0L);
  work.zt.resize(static_cast<std::size_t>(rank_) * N);
  for (std::size_t i = 0; i < N; ++i) work.eye[i * N + i] = 1;
  return work;
}

void SpdFactor::InverseColumns(InverseWork& work, int first, int last) const {
  if (work.zt.empty()) return;
  HalfSolveColumns(work.eye.data(), n_, work.zt.data(), first, last);
}

void SpdFactor::InverseRows(const InverseWork& work, long double* out, int first, int last) const {
  const std::size_t N = static_cast<std::size_t>(n_);
  for (int a = first; a < last; ++a) std::fill(out + a * N, out + (a + 1) * N, 0.0L);
  if (work.zt.empty()) return;
  for (int k = 0; k < rank_; ++k) {
    const long double* row = work.zt.data() + k * N;
    const int end = pseudo_ ? n_ - 1 : k;
    for (int a = first; a <= end && a < last; ++a) {
      const long double za = row[a];
      if (za == 0) continue;
      long double* o = out + a * N;
      for (int b = a; b <= end; ++b) o[b] += za * row[b];
    }
  }
}

void SpdFactor::FinishInverse(long double* out) const {
  const std::size_t N = static_cast<std::size_t>(n_);
  for (int a = 0; a < n_; ++a)
    for (int b = 0; b < a; ++b) out[a * N + b] = out[b * N + a];
}

}  // namespace yol
