/*
 * Computes posterior summaries of a Gaussian-process emulator for sensitivity analysis: the
 * overall mean and its variance, main and joint effects on a grid (posterior mean and covariance),
 * random realisations of those effects, and variance shares from conditional second moments.
 * Per-input correlation integrals come from CorrExpectation laws, chosen either from the stored
 * per-input distribution codes or from an uncertainty choice. The class keeps shared state: the
 * grid, tmat (filled by SetTmat and read by overallmean_reg, SetSmat and ConditionalM2),
 * qmat/smat/pmat (filled by SetQmat, SetSmat and SetPmat before EstimateM2), the effect arrays and
 * a cache of correlation tables. SetTmat must therefore run before any of its readers, and the
 * three setters before EstimateM2.
 */
#include "engine/sa.h"


#include "data/CodeInputData.h"
#include "data/CodeOutputData.h"
#include "engine/NorvoParameters.h"
#include "engine/ResultFile.h"
#include "engine/Parallel.h"
#include "engine/expectations.h"
#include "engine/products.h"
#include "numerics/format.h"
#include "numerics/random.h"
#include "numerics/stats.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

namespace yol {
namespace {

// Array allocation that returns null instead of throwing when memory runs out, so callers test the
// pointer; a negative count is clamped to zero.
template <typename T>
std::unique_ptr<T[]> Allocate(long count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count > 0 ? count : 0]);
}

// tr(A B) for square A, B of order n, row-major: sum over a, b of A_ab B_ba.
double TraceOfProduct(const double* a, const double* b, int n) {
  double s = 0;
  // Indices are widened to long so that i n + j cannot overflow int when n is large.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) s += a[static_cast<long>(i) * n + j] * b[static_cast<long>(j) * n + i];
  return s;
}

// The posterior second moment from the integrals Q (q x q), S (q x N) and
// P (N x N) and the prior-correlation integral U:
//   beta' Q beta + g' P g + 2 beta' S g + sigma2 [U - tr(A^-1 P) + tr(W Q)
//   - tr(W S A^-1 H) - tr(W H' A^-1 S') + tr(W H' A^-1 P A^-1 H)].
// The traces are formed from q x q products: tr(A^-1 P) elementwise,
// S A^-1 H = S ainvh, H' A^-1 S' its transpose, H' A^-1 P A^-1 H =
// ainvh' (P ainvh).
double SecondMoment(const double* Q, const double* S, const double* P, double U, double sigma2,
                    const double* beta, const double* g, const double* W, const double* ainv,
                    const double* ainvh, int N, int q) {
  double bqb = 0;
  for (int a = 0; a < q; ++a)
    for (int b = 0; b < q; ++b) bqb += beta[a] * Q[a * q + b] * beta[b];
  // g' P g is formed as the dot product of g with pg = P g.
  std::vector<double> pg(N);
  MatMul(P, N, N, g, 1, pg.data());
  const double gpg = Dot(g, pg.data(), N);
  double bsg = 0;
  // Row a of S, length N, dotted with g gives (S g)_a, so bsg = beta' S g.
  for (int a = 0; a < q; ++a) bsg += beta[a] * Dot(S + static_cast<long>(a) * N, g, N);

  double trap = 0;
  // An elementwise sum equals tr(A^-1 P) because every P built here is symmetric.
  for (long a = 0; a < static_cast<long>(N) * N; ++a) trap += ainv[a] * P[a];
  const double trwq = TraceOfProduct(W, Q, q);
  // sah = S ainvh is q x q, with S q x N and ainvh N x q.
  std::vector<double> sah(static_cast<size_t>(q) * q);
  MatMul(S, q, N, ainvh, q, sah.data());
  const double trwsah = TraceOfProduct(W, sah.data(), q);
  double trwhas = 0;  // tr(W (S ainvh)')
  for (int a = 0; a < q; ++a)
    for (int b = 0; b < q; ++b) trwhas += W[a * q + b] * sah[a * q + b];
  std::vector<double> pah(static_cast<size_t>(N) * q), hapah(static_cast<size_t>(q) * q);
  MatMul(P, N, N, ainvh, q, pah.data());
  // The first operand is transposed, giving hapah = ainvh' (P ainvh), which is q x q.
  Gemm(true, false, q, q, N, 1.0, ainvh, pah.data(), 0.0, hapah.data());
  const double trwhapah = TraceOfProduct(W, hapah.data(), q);
  return bqb + gpg + 2 * bsg + sigma2 * (U - trap + trwq - trwsah - trwhas + trwhapah);
}

}  // namespace

// Cache of per-input correlation integrals, keyed by the laws, the design values and the
// dimensions N and c; d and e are rebuilt only when one of these keys changes.
struct Sa::Tables {
  std::vector<CorrExpectation> laws;
  std::vector<double> design;
  int N = 0;
  int c = 0;
  std::vector<double> d;  // input k: N x N block at k N^2
  std::vector<double> e;  // E_k(x_nk) at n c + k
};

Sa::~Sa() = default;

// Allocates the grid, the effect arrays, the scratch buffer and the S, P, Q, T matrices. It then
// fills the grid evenly on [0, 1] (u = 5 gives 0, 0.25, 0.5, 0.75, 1) and sets one distribution
// code for every input. If failed is already set on entry, it calls Fatal at once. Matrix
// constructors report failure through the same flag.
Sa::Sa(int nreg, CodeInputData& design, bool& failed)
    : gridsize(0), npairs(0), ninputs_(design.dim), npoints_(design.N) {
  if (failed) Fatal("out of memory: cannot allocate sensitivity analysis memory");
  const int c = design.dim;
  const int N = design.N;
  const int q = nreg;
  // The number of inputs whose pairs get joint effects, as the run resolves
  // the selection list: a list that begins with "all inputs" (0), or a
  // single entry, stands for every input.
  const int nsel = NorvoOptions::_n_jointselections;
  // Example: with c = 5, the selection list {0} or any one-entry list gives B = 5, while the list
  // {2, 4, 5} gives B = 3; an empty list gives B = 0, so there are no pairs.
  const int B = (nsel == 1 || (nsel >= 1 && NorvoOptions::_jointselections[0] == 0)) ? c : nsel;
  const int u = NorvoOptions::gridsize;
  gridsize = u;

  grid = Allocate<double>(u);
  if (!grid) {
    failed = true;
    Fatal("Error: out of memory assigning memory for maineffects");
  }
  if (NorvoOptions::maineff || NorvoOptions::jointeff) {
    maineffects = Allocate<double>(static_cast<long>(c) * u);
    if (!maineffects) {
      failed = true;
      Fatal("Error: out of memory assigning memory for maineffects");
    }
  }
  inputdist = Allocate<int>(c);
  if (!inputdist) {
    failed = true;
    Fatal("Error: out of memory assigning memory for maineffects");
  }
  if (NorvoOptions::jointeff) {
    // Each unordered pair of selected inputs gets one u x u block: B = 5 gives 10 pairs, B = 1
    // gives none.
    npairs = B * (B - 1) / 2;
    jointeffects = Allocate<double>(static_cast<long>(u) * u * npairs);
    if (!jointeffects) {
      failed = true;
      Fatal("Error: out of memory assigning memory for jointeffects");
    }
  } else {
    npairs = 0;
  }
  work = Allocate<double>(static_cast<long>(u) * u);
  if (!work) {
    failed = true;
    Fatal("Error: out of memory assigning memory for maineffects");
  }
  // The Matrix constructors set failed on allocation failure, and the final check below turns that
  // into Fatal.
  smat = std::make_unique<Matrix>(q, N, failed);
  if (failed) Show().MessageBox("out of memory after smat");
  pmat = std::make_unique<Matrix>(N, N, failed);
  qmat = std::make_unique<Matrix>(q, q, failed);
  tmat = Allocate<double>(N);
  if (!tmat) failed = true;

  // A one-point grid sits at the middle of the range.
  for (int k = 0; k < u; ++k) grid[k] = u == 1 ? 0.5 : k / (u - 1.0);

  // Choices 0 and 3 map to normal, 1 and 4 to uniform, 2 to known; an unrecognised choice keeps
  // the normal code.
  int code = DIST_NORMAL;
  switch (NorvoOptions::inputuncertchoice) {
    case 0:
    case 3:
      code = DIST_NORMAL;
      break;
    case 1:
    case 4:
      code = DIST_UNIFORM;
      break;
    case 2:
      code = DIST_KNOWN;
      break;
    default:
      // The sensitivity phases refuse such a choice; the expectations of the
      // fit phase are taken as for normal inputs.
      Show().LogLine("Bad uncertainty type in Sa()");
      break;
  }
  // Every input gets the same code, so LawsByCode treats all inputs alike.
  for (int k = 0; k < c; ++k) inputdist[k] = code;

  // This one check covers the Matrix and tmat allocations, which set failed without calling Fatal
  // themselves.
  if (failed) Fatal("Error: Not enough memory to do sensitivity analysis");
}

// Builds one law per input from the stored distribution codes: uniform laws use lo and hi, and all
// others are normal laws using v.
std::vector<CorrExpectation> Sa::LawsByCode(const double* r, const double* mu,
                                            const double* v, const double* lo,
                                            const double* hi, int c) const {
  std::vector<CorrExpectation> laws;
  laws.reserve(c);
  for (int k = 0; k < c; ++k) {
    // Inputs at or beyond ninputs_ have no stored code and fall back to a normal law.
    const bool uniform = k < ninputs_ && inputdist[k] == DIST_UNIFORM;
    laws.push_back(uniform ? CorrExpectation::Uniform(r[k], mu[k], lo[k], hi[k])
                           : CorrExpectation::Normal(r[k], mu[k], v[k]));
  }
  return laws;
}

// Like LawsByCode, but the choice applies one family to all inputs: choices 1 and 4 give uniform
// laws, any other choice gives normal laws.
std::vector<CorrExpectation> Sa::LawsByChoice(int choice, const double* r, const double* mu,
                                              const double* v, const double* lo,
                                              const double* hi, int c) const {
  const bool uniform = choice == 1 || choice == 4;
  std::vector<CorrExpectation> laws;
  laws.reserve(c);
  for (int k = 0; k < c; ++k)
    laws.push_back(uniform ? CorrExpectation::Uniform(r[k], mu[k], lo[k], hi[k])
                           : CorrExpectation::Normal(r[k], mu[k], v[k]));
  return laws;
}

// Returns the cached tables when N, c, the laws and all N c design values match; otherwise it
// rebuilds them. The returned reference stays valid only until a rebuild replaces tables_.
const Sa::Tables& Sa::TablesFor(const std::vector<CorrExpectation>& laws, int N, int c,
                                const double* X) {
  const long nx = static_cast<long>(N) * c;
  // The design comparison runs only after N and c match, so the cached design is known to hold nx
  // values.
  if (tables_ && tables_->N == N && tables_->c == c && tables_->laws == laws &&
      std::equal(X, X + nx, tables_->design.begin()))
    return *tables_;
  auto t = std::make_unique<Tables>();
  t->laws = laws;
  t->design.assign(X, X + nx);
  t->N = N;
  t->c = c;
  t->d.resize(static_cast<size_t>(c) * N * N);
  t->e.resize(static_cast<size_t>(nx));
  for (int k = 0; k < c; ++k) {
    double* dk = t->d.data() + static_cast<long>(k) * N * N;
    for (int n = 0; n < N; ++n) {
      const double a = X[static_cast<long>(n) * c + k];
      t->e[static_cast<long>(n) * c + k] = laws[k].E(a);
      // D is evaluated once per unordered pair of points, with m starting at n, and stored in both
      // triangles, so each block is symmetric.
      for (int m = n; m < N; ++m)
        dk[static_cast<long>(n) * N + m] = dk[static_cast<long>(m) * N + n] =
            laws[k].D(a, X[static_cast<long>(m) * c + k]);
    }
  }
  // Replacing tables_ frees the old tables, so any reference returned earlier becomes invalid.
  tables_ = std::move(t);
  return *tables_;
}

// tmat[n] is the product over inputs of E_k at design point n, using the stored codes. Example:
// with two inputs, tmat[n] = E_0(x_n0) E_1(x_n1).
void Sa::SetTmat(CodeInputData& design, NorvoParameters& params, double* mu, double* v,
                 double* lo, double* hi) {
  const int c = design.dim;
  const auto laws = LawsByCode(params.roughness.get(), mu, v, lo, hi, c);
  for (int n = 0; n < design.N; ++n) {
    double t = 1;
    for (int k = 0; k < c; ++k) t *= laws[k].E(design.points[static_cast<long>(n) * c + k]);
    tmat[n] = t;
  }
}

// Returns the posterior mean of the overall mean, em = beta' eh + tmat' g, and writes its variance
// sigma2 (U - T' A^-1 T + R' W R) with R = eh - ainvh' T and W = inv_hainvh. sigma2 is 1 /
// precision. tmat must be set first.
double Sa::overallmean_reg(double* g, NorvoParameters* params, int N, int* reginds, int q,
                           int c, const Matrix& ainv, const Matrix& ainvh,
                           const Matrix& inv_hainvh, double* variance, double* mu, double* v,
                           double* lo, double* hi) {
  const double* T = tmat.get();
  const double* beta = params->muparams.get();
  const double sigma2 = 1 / params->precision;
  std::vector<double> eh(q);
  // A regressor index of 0 is the constant term; any other index m stands for input m - 1, whose
  // expectation is mu[m - 1].
  for (int m = 0; m < q; ++m) eh[m] = reginds[m] == 0 ? 1.0 : mu[reginds[m] - 1];
  double em = 0;
  for (int m = 0; m < q; ++m) em += beta[m] * eh[m];
  em += Dot(T, g, N);

  const auto laws = LawsByCode(params->roughness.get(), mu, v, lo, hi, c);
  double U = 1;
  for (int k = 0; k < c; ++k) U *= laws[k].U();
  // ainvh is N x q row-major, so the inner loop forms (ainvh' T)_m.
  std::vector<double> R(q);
  for (int m = 0; m < q; ++m) {
    double s = 0;
    for (int n = 0; n < N; ++n) s += ainvh.elements[n * q + m] * T[n];
    R[m] = eh[m] - s;
  }
  // at = A^-1 T gives the T' A^-1 T term of the variance below; U is the product of the per-input
  // U integrals.
  std::vector<double> at(N);
  MatMul(ainv.elements.get(), N, N, T, 1, at.data());
  double rwr = 0;
  for (int a = 0; a < q; ++a)
    for (int b = 0; b < q; ++b) rwr += R[a] * inv_hainvh.elements[a * q + b] * R[b];
  *variance = sigma2 * (U - Dot(T, at.data(), N) + rwr);
  return em;
}

// Fills the regressors at an effect grid point. The constant term is 1, the term for input i is x,
// the term for input j is y (only when j >= 0), and every other input term is replaced by its
// mean.
void Sa::MeanRegTerms(int q, const int* reginds, const double* mu, int i, double x, int j,
                      double y, double* h) const {
  for (int m = 0; m < q; ++m) {
    if (reginds[m] == 0)
      h[m] = 1.0;
    else if (reginds[m] == i + 1)
      h[m] = x;
    else if (j >= 0 && reginds[m] == j + 1)
      h[m] = y;
    else
      h[m] = mu[reginds[m] - 1];
  }
}

// The covariance sigma2 [K_kl U - t_k' A^-1 t_l + (h_k - ainvh' t_k)' W
// (h_l - ainvh' t_l)] of the points of an effect grid, from the products
// (T A^-1) T' and (R W) R' with R = Hbar - T ainvh. cov holds the prior term
// K_kl U on entry; the result is symmetric, its upper triangle taken for both.
namespace {
void EffectCovariance(int npts, int N, int q, const double* tgrid, const double* hbar,
                      const double* ainv, const double* ainvh, const double* W, double sigma2,
                      double* cov) {
  std::unique_ptr<double[]> tainv(new double[static_cast<size_t>(npts) * N]);
  Gemm(false, false, npts, N, N, 1.0, tgrid, ainv, 0.0, tainv.get());
  std::vector<double> R(hbar, hbar + static_cast<size_t>(npts) * q),
      RW(static_cast<size_t>(npts) * q);
  // beta = 1 accumulates into R, which starts as hbar, so R = hbar - tgrid ainvh.
  Gemm(false, false, npts, q, N, -1.0, tgrid, ainvh, 1.0, R.data());
  Gemm(false, false, npts, q, q, 1.0, R.data(), W, 0.0, RW.data());
  // These two calls subtract (T A^-1) T' from the prior term in cov and add (R W) R'.
  Gemm(false, true, npts, npts, N, -1.0, tainv.get(), tgrid, 1.0, cov);
  Gemm(false, true, npts, npts, q, 1.0, RW.data(), R.data(), 1.0, cov);
  // Only the upper triangle, diagonal included, is scaled; it then overwrites the lower triangle,
  // so cov is exactly symmetric.
  for (int a = 0; a < npts; ++a) {
    double* row = cov + static_cast<long>(a) * npts;
    row[a] *= sigma2;
    for (int b = a + 1; b < npts; ++b) {
      row[b] *= sigma2;
      cov[static_cast<long>(b) * npts + a] = row[b];
    }
  }
}

// tminus[n]: the product over the inputs other than i and j (j < 0: other than
// i) of E at design point n, the correlation averaged over those inputs.
void ProductOverOtherInputs(const std::vector<CorrExpectation>& laws, const double* X, int N,
                            int c, int i, int j, double* tminus) {
  for (int n = 0; n < N; ++n) {
    double t = 1;
    for (int k = 0; k < c; ++k)
      if (k != i && k != j) t *= laws[k].E(X[static_cast<long>(n) * c + k]);
    tminus[n] = t;
  }
}
}  // namespace

// Posterior mean and covariance of the main effect of input i at the u grid values. The caller's
// buffers must hold tminus N, tgrid u N, mean u and cov u u values. When sumeffects is false, the
// mean is centred by subtracting EM.
void Sa::meani_reg(double* g, double* ainv, NorvoParameters* params, int N, double* X,
                   double* mean, double* cov, double EM, double* tminus, double* tgrid, int i,
                   bool sumeffects, int* reginds, int q, int c, const Matrix& ainvh,
                   const Matrix& inv_hainvh, double* mu, double* v, double* lo, double* hi) {
  const int u = gridsize;
  const double* r = params->roughness.get();
  const double* beta = params->muparams.get();
  const double sigma2 = 1 / params->precision;
  const auto laws = LawsByCode(r, mu, v, lo, hi, c);

  // tminus holds the correlation averaged over every input except i, which is shared by all grid
  // rows.
  ProductOverOtherInputs(laws, X, N, c, i, -1, tminus);
  std::vector<double> hbar(static_cast<size_t>(u) * q);
  for (int k = 0; k < u; ++k) MeanRegTerms(q, reginds, mu, i, grid[k], -1, 0, &hbar[k * q]);
  double Ui = 1;
  for (int k = 0; k < c; ++k)
    if (k != i) Ui *= laws[k].U();
  // Row k of tgrid is the correlation between grid value k of input i and each design point, times
  // tminus. Grid values are subtracted directly from the design coordinates, so both use the
  // grid's scale.
  for (int k = 0; k < u; ++k)
    for (int n = 0; n < N; ++n) {
      const double d = X[static_cast<long>(n) * c + i] - grid[k];
      tgrid[static_cast<long>(k) * N + n] = std::exp(-r[i] * d * d) * tminus[n];
    }
  for (int k = 0; k < u; ++k) {
    double m = 0;
    for (int a = 0; a < q; ++a) m += hbar[k * q + a] * beta[a];
    mean[k] = m + Dot(tgrid + static_cast<long>(k) * N, g, N);
    // The centred effect has the overall mean removed.
    if (!sumeffects) mean[k] -= EM;
  }
  // The prior term is the input-i correlation between grid values times the product of U over the
  // other inputs; EffectCovariance then subtracts and adds the data terms.
  for (int k = 0; k < u; ++k)
    for (int l = 0; l < u; ++l) {
      const double d = grid[k] - grid[l];
      cov[k * u + l] = std::exp(-r[i] * d * d) * Ui;
    }
  EffectCovariance(u, N, q, tgrid, hbar.data(), ainv, ainvh.elements.get(),
                   inv_hainvh.elements.get(), sigma2, cov);
}

// Posterior mean and covariance of the joint effect of inputs i and j on the u x u grid, where
// point k u + l puts i at grid[k] and j at grid[l]. Buffers: tgrid u2 N, mean u2, cov u2 u2. When
// sumeffects is false the result is the interaction: the joint mean minus both main-effect means
// plus EM.
void Sa::jointij_reg(double* g, NorvoParameters* params, int N, double* X, double* mean,
                     double* cov, double EM, double* tminus, double* tgrid, int i, int j,
                     double* ainv, bool sumeffects, int* reginds, int q, int c,
                     const Matrix& ainvh, const Matrix& inv_hainvh, double* mu, double* v,
                     double* lo, double* hi) {
  const int u = gridsize;
  const int u2 = u * u;
  const double* r = params->roughness.get();
  const double* beta = params->muparams.get();
  const double sigma2 = 1 / params->precision;
  const auto laws = LawsByCode(r, mu, v, lo, hi, c);

  ProductOverOtherInputs(laws, X, N, c, i, j, tminus);
  std::vector<double> hbar(static_cast<size_t>(u2) * q);
  // hbar row k u + l matches the tgrid and mean ordering used below.
  for (int k = 0; k < u; ++k)
    for (int l = 0; l < u; ++l)
      MeanRegTerms(q, reginds, mu, i, grid[k], j, grid[l], &hbar[(k * u + l) * q]);
  double Uij = 1;
  for (int k = 0; k < c; ++k)
    if (k != i && k != j) Uij *= laws[k].U();

  // Per-input tables of the correlation with the design at each grid value.
  std::vector<double> ci(static_cast<size_t>(u) * N), cj(static_cast<size_t>(u) * N);
  // ci and cj hold each input's correlation at grid value k separately, so the u2 rows of tgrid
  // are products rather than fresh exponentials.
  for (int k = 0; k < u; ++k)
    for (int n = 0; n < N; ++n) {
      const double di = X[static_cast<long>(n) * c + i] - grid[k];
      const double dj = X[static_cast<long>(n) * c + j] - grid[k];
      ci[static_cast<long>(k) * N + n] = std::exp(-r[i] * di * di);
      cj[static_cast<long>(k) * N + n] = std::exp(-r[j] * dj * dj);
    }
  // Example: with u = 3, row 5 of tgrid is k = 1, l = 2, so it is ci row 1 times tminus times cj
  // row 2.
  for (int k = 0; k < u; ++k)
    for (int l = 0; l < u; ++l) {
      double* ta = tgrid + static_cast<long>(k * u + l) * N;
      const double* a = ci.data() + static_cast<long>(k) * N;
      const double* b = cj.data() + static_cast<long>(l) * N;
      for (int n = 0; n < N; ++n) ta[n] = a[n] * tminus[n] * b[n];
    }
  for (int a = 0; a < u2; ++a) {
    double m = 0;
    for (int b = 0; b < q; ++b) m += hbar[a * q + b] * beta[b];
    mean[a] = m + Dot(tgrid + static_cast<long>(a) * N, g, N);
  }
  if (!sumeffects) {
    // Interaction: the conditional mean less the posterior means of the two
    // centred main effects and the overall mean.
    std::vector<double> ti(N), tj(N), h(q);
    // ti also averages over input j and tj over input i, so the products with ci and cj rebuild
    // the uncentred main effects of i and of j.
    for (int n = 0; n < N; ++n) {
      ti[n] = tminus[n] * laws[j].E(X[static_cast<long>(n) * c + j]);
      tj[n] = tminus[n] * laws[i].E(X[static_cast<long>(n) * c + i]);
    }
    std::vector<double> mi(u), mj(u), row(N);
    for (int k = 0; k < u; ++k) {
      MeanRegTerms(q, reginds, mu, i, grid[k], -1, 0, h.data());
      double m = 0;
      for (int b = 0; b < q; ++b) m += h[b] * beta[b];
      for (int n = 0; n < N; ++n) row[n] = ci[static_cast<long>(k) * N + n] * ti[n];
      mi[k] = m + Dot(row.data(), g, N);
      MeanRegTerms(q, reginds, mu, j, grid[k], -1, 0, h.data());
      m = 0;
      for (int b = 0; b < q; ++b) m += h[b] * beta[b];
      for (int n = 0; n < N; ++n) row[n] = cj[static_cast<long>(k) * N + n] * tj[n];
      mj[k] = m + Dot(row.data(), g, N);
    }
    // The mean of i and the mean of j each include the overall mean once, so subtracting both
    // removes it twice; adding EM restores it once.
    for (int k = 0; k < u; ++k)
      for (int l = 0; l < u; ++l) mean[k * u + l] = mean[k * u + l] - mi[k] - mj[l] + EM;
  }

  std::vector<double> ki(static_cast<size_t>(u) * u), kj(static_cast<size_t>(u) * u);
  for (int k = 0; k < u; ++k)
    for (int l = 0; l < u; ++l) {
      const double d = grid[k] - grid[l];
      ki[k * u + l] = std::exp(-r[i] * d * d);
      kj[k * u + l] = std::exp(-r[j] * d * d);
    }
  // The prior covariance factors as ki(k, k') kj(l, l') Uij, with a = k u + l split into a / u and
  // a % u.
  for (int a = 0; a < u2; ++a) {
    const double* kia = &ki[(a / u) * u];
    const double* kja = &kj[(a % u) * u];
    double* row = cov + static_cast<long>(a) * u2;
    for (int b = 0; b < u2; ++b) row[b] = kia[b / u] * kja[b % u] * Uij;
  }
  EffectCovariance(u2, N, q, tgrid, hbar.data(), ainv, ainvh.elements.get(),
                   inv_hainvh.elements.get(), sigma2, cov);
}

// Draws one multivariate Student-t realisation of the main effect of input i into row i of
// maineffects, using work as scratch. L and df are passed on to rmultt unchanged.
void Sa::GenerateMRealisation(int i, double* mean, double* L, double df) {
  Stats().rmultt(mean, L, gridsize, maineffects.get() + static_cast<long>(i) * gridsize,
                 work.get(), df);
}

// Same as the main-effect draw, for joint-effect block pair; pair must lie in [0, npairs).
void Sa::GenerateJRealisation(double* mean, double* L, int pair, double df) {
  if (pair < 0 || pair >= npairs) Fatal("exceeded maximum number of joint effects");
  const int u2 = gridsize * gridsize;
  Stats().rmultt(mean, L, u2, jointeffects.get() + static_cast<long>(pair) * u2, work.get(),
                 df);
}

namespace {
// With sumeffects set, a value maps to mu_out + sd_out x. Centred effects are only multiplied by
// sd_out, without the offset.
void ScaleRow(double* row, int count, double mu_out, double sd_out) {
  for (int k = 0; k < count; ++k)
    row[k] = NorvoOptions::sumeffects ? mu_out + sd_out * row[k] : sd_out * row[k];
}
}  // namespace

// Fills count u^2 Student-t deviates with df degrees of freedom, which is one u^2 row per
// realisation; z must hold that many values.
void Sa::DrawJointDeviates(double df, int count, double* z) const {
  Random r;
  const size_t size = static_cast<size_t>(count > 0 ? count : 0) * gridsize * gridsize;
  for (size_t a = 0; a < size; ++a) z[a] = r.rstudent(df);
}

// Builds count realisations of joint effect pair at once from deviates z (count x u2), scales
// each, and formats each as one text line. The last realisation, already scaled, is kept in
// jointeffects.
std::vector<std::string> Sa::JointRealisationLines(int pair, const double* mean, const double* L,
                                                   const double* z, int count, double mu_out,
                                                   double sd_out) {
  if (pair < 0 || pair >= npairs) Fatal("exceeded maximum number of joint effects");
  if (count <= 0) return {};
  const int u2 = gridsize * gridsize;
  // Round h is mean + L z_h: row h of Z L' once the means are in place.
  std::vector<double> out(static_cast<size_t>(count) * u2);
  for (int h = 0; h < count; ++h) std::copy(mean, mean + u2, out.begin() + static_cast<long>(h) * u2);
  // The Gemm computes out = Z L' + out, so row h equals mean + L z_h.
  Gemm(false, true, count, u2, u2, 1.0, z, L, 1.0, out.data());
  std::vector<std::string> lines(count);
  for (int h = 0; h < count; ++h) {
    double* row = out.data() + static_cast<long>(h) * u2;
    ScaleRow(row, u2, mu_out, sd_out);
    lines[h] = FormatResults(row, u2, "%lg ") + '\n';
  }
  // Only the final round is stored: with count = 3, row 2 ends up in the pair's block.
  std::copy(out.end() - u2, out.end(), jointeffects.get() + static_cast<long>(pair) * u2);
  return lines;
}

// Writes one line per entry and calls written with each index after its line. It stops once the
// file is no longer open. With no lines, no file is opened.
void Sa::WriteLines(const wxString& file, const std::vector<std::string>& lines, bool first,
                    const std::function<void(int)>& written) const {
  if (lines.empty()) return;
  ResultFile out(file, "the effect curves",
                 first ? ResultFile::Part::kFirst : ResultFile::Part::kNext);
  for (size_t h = 0; h < lines.size() && out.IsOpen(); ++h) {
    out.PutFormatted(lines[h]);
    written(static_cast<int>(h));
  }
}

// Scales row i of maineffects in place, so each stored row should be scaled only once.
void Sa::ScaleMRealisation(int i, double mu_out, double sd_out) {
  ScaleRow(maineffects.get() + static_cast<long>(i) * gridsize, gridsize, mu_out, sd_out);
}

void Sa::ScaleJRealisation(int pair, double mu_out, double sd_out) {
  const int u2 = gridsize * gridsize;
  ScaleRow(jointeffects.get() + static_cast<long>(pair) * u2, u2, mu_out, sd_out);
}

// Writes count values formatted with %lg and ends the line; first selects the first part of the
// result file.
void Sa::WriteRow(const wxString& file, const double* row, int count, bool first) const {
  ResultFile out(file, "the effect curves",
                 first ? ResultFile::Part::kFirst : ResultFile::Part::kNext);
  for (int k = 0; k < count; ++k) out.PutValue(row[k], "%lg ");
  out.Put("\n");
}

void Sa::dwriteM(const wxString& file, int i, bool first) {
  WriteRow(file, maineffects.get() + static_cast<long>(i) * gridsize, gridsize, first);
}

void Sa::dwriteJ(const wxString& file, int pair, bool first) {
  const int u2 = gridsize * gridsize;
  WriteRow(file, jointeffects.get() + static_cast<long>(pair) * u2, u2, first);
}

// Sets the plot box for input i. The y range is the observed output range, shifted by EMout when
// effects are centred. An input with no name is labelled by its 1-based number (i = 2 gives "X3"),
// and the y label is dropped when there are more than nine inputs.
void Sa::PlotFirstMain(int i, const wxString& label, CodeInputData& design,
                       CodeOutputData& outputs, double EMout, int col) {
  double ymin = outputs.GetMin(col);
  double ymax = outputs.GetMax(col);
  if (!NorvoOptions::sumeffects) {
    ymin -= EMout;
    ymax -= EMout;
  }
  wxString xlabel;
  // The bound check keeps i within the inputnames table.
  if (i >= 0 && i < NorvoOptions::kMaxInputs) xlabel = NorvoOptions::inputnames[i];
  if (xlabel.empty()) xlabel = wxString::Format("X%d", i + 1);
  wxString ylabel = label.empty() ? wxString("output") : label;
  if (NorvoOptions::ninputs > 9) ylabel.clear();
  Show().PlotSetBox(i, design.min[i], design.max[i], ymin, ymax, xlabel, ylabel);
  Show().PlotDrawBox(i);
}

// Plots the stored main effect of input i against the grid mapped back to the input's range.
void Sa::PlotMain(int i, CodeInputData& design) {
  std::vector<PlotPoint> points(gridsize);
  const double lo = design.min[i], hi = design.max[i];
  // Example: lo = 10, hi = 20 and grid value 0.25 give x = 12.5.
  for (int k = 0; k < gridsize; ++k)
    points[k] = {lo + (hi - lo) * grid[k], maineffects[static_cast<long>(i) * gridsize + k]};
  Show().PlotPoints(i, points);
}

// --- Variance shares.

void Sa::SetQmat(int q, double* mu, double* v) {
  // Q = E[h h'] for h = (1, x_1, ..., x_{q-1}) with independent inputs: off-diagonal entries are
  // products of means, diagonal entries are mu^2 + v. Example: q = 3, mu = (2, 3), v = (1, 4)
  // gives rows (1, 2, 3), (2, 5, 6), (3, 6, 13).
  double* Q = qmat->elements.get();
  Q[0] = 1;
  for (int m = 1; m < q; ++m) {
    Q[m] = Q[m * q] = mu[m - 1];
    Q[m * q + m] = mu[m - 1] * mu[m - 1] + v[m - 1];
    for (int m2 = m + 1; m2 < q; ++m2) Q[m * q + m2] = Q[m2 * q + m] = mu[m - 1] * mu[m2 - 1];
  }
}

// S row 0 is tmat, and row m multiplies tmat by M of input m - 1 at each design point. This relies
// on tmat from SetTmat; regressor m is taken to be input m - 1.
void Sa::SetSmat(int q, NorvoParameters& params, double* mu, double* v, double* lo,
                 double* hi, int N, int c, double* X, int choice) {
  const auto laws = LawsByChoice(choice, params.roughness.get(), mu, v, lo, hi, c);
  double* S = smat->elements.get();
  for (int n = 0; n < N; ++n) S[n] = tmat[n];
  for (int m = 1; m < q; ++m)
    for (int n = 0; n < N; ++n)
      S[static_cast<long>(m) * N + n] = tmat[n] * laws[m - 1].M(X[static_cast<long>(n) * c + m - 1]);
}

// P is the elementwise product over inputs of the cached D blocks. Example: with c = 2, P_nm =
// D_0(x_n0, x_m0) D_1(x_n1, x_m1).
void Sa::SetPmat(NorvoParameters& params, double* mu, double* v, double* lo, double* hi, int N,
                 int c, double* X, int choice) {
  const auto laws = LawsByChoice(choice, params.roughness.get(), mu, v, lo, hi, c);
  const Tables& t = TablesFor(laws, N, c, X);
  double* P = pmat->elements.get();
  const long nn = static_cast<long>(N) * N;
  // Starting at 1 makes P the product of the c blocks; with c = 0 it stays all ones.
  for (long a = 0; a < nn; ++a) P[a] = 1;
  for (int k = 0; k < c; ++k) {
    const double* dk = t.d.data() + k * nn;
    for (long a = 0; a < nn; ++a) P[a] *= dk[a];
  }
}

// Combines the stored qmat, smat and pmat with U = 1, so SetQmat, SetSmat and SetPmat must run
// first.
double Sa::EstimateM2(NorvoParameters& params, double* g, Matrix& inv_hainvh, Matrix& ainv,
                      Matrix& ainvh, Matrix&, int N, int q, double sigma2) {
  return SecondMoment(qmat->elements.get(), smat->elements.get(), pmat->elements.get(), 1.0, sigma2,
                      params.muparams.get(), g, inv_hainvh.elements.get(), ainv.elements.get(),
                      ainvh.elements.get(), N, q);
}

// Builds the laws and cached tables for the choice and forwards to the table-based overload.
double Sa::ConditionalM2(const std::vector<bool>& inJ, NorvoParameters& params, double* g,
                         Matrix& inv_hainvh, Matrix& ainv, Matrix& ainvh, int N, int q, int c,
                         double* mu, double* v, double* lo, double* hi, double* X,
                         int choice) {
  const auto laws = LawsByChoice(choice, params.roughness.get(), mu, v, lo, hi, c);
  const Tables& t = TablesFor(laws, N, c, X);
  return ConditionalM2(inJ, laws, t, params, g, inv_hainvh, ainv, ainvh, N, q, c, mu, v, X);
}

// Second moment of the posterior mean conditioned on the inputs in J. Inputs outside J enter
// through their means, and their correlation is averaged into e and U. inJ is indexed by input, so
// it needs c entries, and regressor m reads entry m - 1.
double Sa::ConditionalM2(const std::vector<bool>& inJ, const std::vector<CorrExpectation>& laws,
                         const Tables& t, NorvoParameters& params, double* g,
                         Matrix& inv_hainvh, Matrix& ainv, Matrix& ainvh, int N, int q, int c,
                         double* mu, double* v, double* X) const {
  std::vector<double> Q(static_cast<size_t>(q) * q);
  Q[0] = 1;
  for (int m = 1; m < q; ++m) {
    const int k = m - 1;
    Q[m] = Q[m * q] = mu[k];
    // An input outside J is fixed at its mean, so it adds no variance to Q.
    Q[m * q + m] = mu[k] * mu[k] + (inJ[k] ? v[k] : 0.0);
    for (int m2 = m + 1; m2 < q; ++m2) Q[m * q + m2] = Q[m2 * q + m] = mu[k] * mu[m2 - 1];
  }
  std::vector<double> S(static_cast<size_t>(q) * N);
  for (int n = 0; n < N; ++n) S[n] = tmat[n];
  for (int m = 1; m < q; ++m) {
    const int k = m - 1;
    // Outside J, M is replaced by the input mean, matching Q.
    for (int n = 0; n < N; ++n)
      S[static_cast<long>(m) * N + n] =
          tmat[n] * (inJ[k] ? laws[k].M(X[static_cast<long>(n) * c + k]) : mu[k]);
  }
  // P_J[n][n'] = e_n e_n' prod over k in J of D_k(x_nk, x_n'k), e_n the
  // product of E_k(x_nk) over the inputs outside J.
  std::vector<double> e(N, 1.0);
  // U multiplies only over inputs outside J. Example: c = 3 and J = {0} give U = U_1 U_2, e_n =
  // E_1(x_n1) E_2(x_n2) and P_nm = e_n e_m D_0(x_n0, x_m0).
  double U = 1;
  for (int k = 0; k < c; ++k) {
    if (inJ[k]) continue;
    U *= laws[k].U();
    for (int n = 0; n < N; ++n) e[n] *= t.e[static_cast<long>(n) * c + k];
  }
  const long nn = static_cast<long>(N) * N;
  std::vector<double> P(nn);
  for (int n = 0; n < N; ++n)
    for (int m = 0; m < N; ++m) P[static_cast<long>(n) * N + m] = e[n] * e[m];
  for (int k = 0; k < c; ++k) {
    if (!inJ[k]) continue;
    const double* dk = t.d.data() + k * nn;
    for (long a = 0; a < nn; ++a) P[a] *= dk[a];
  }
  // sigma2 is taken as 1 / precision from params.
  return SecondMoment(Q.data(), S.data(), P.data(), U, 1 / params.precision,
                      params.muparams.get(), g, inv_hainvh.elements.get(), ainv.elements.get(),
                      ainvh.elements.get(), N, q);
}

// Main-effect variance of input i: the conditional second moment given input i alone, minus VarM
// and EM^2. A negative result is clamped to zero.
double Sa::EstimateVari(double EM, double VarM, NorvoParameters& params, double* g,
                        Matrix& inv_hainvh, Matrix& ainv, Matrix& ainvh, Matrix&, int N,
                        int q, int i, int c, double* mu, double* v, double* lo, double* hi,
                        double* X, int choice) {
  std::vector<bool> inJ(c, false);
  inJ[i] = true;
  const double V = ConditionalM2(inJ, params, g, inv_hainvh, ainv, ainvh, N, q, c, mu, v, lo,
                                 hi, X, choice) -
                   VarM - EM * EM;
  // Clamping keeps the reported share at zero or above.
  return V < 0 ? 0 : V;
}

double Sa::EstimateVarij(double EM, double VarM, NorvoParameters& params, double* g,
                         Matrix& inv_hainvh, Matrix& ainv, Matrix& ainvh, Matrix&, int N,
                         int q, int i, int j, int c, double* mu, double* v, double* lo,
                         double* hi, double* X, int choice) {
  std::vector<bool> inJ(c, false);
  inJ[i] = inJ[j] = true;
  const double V = ConditionalM2(inJ, params, g, inv_hainvh, ainv, ainvh, N, q, c, mu, v, lo,
                                 hi, X, choice) -
                   VarM - EM * EM;
  return V < 0 ? 0 : V;
}

// Conditions on every input except i. The clamped variance V is returned, and 100 (1 - V / EV) is
// written as the total-effect percentage.
double Sa::EstimateTotali(double EM, double VarM, NorvoParameters& params, double* g,
                          Matrix& inv_hainvh, Matrix& ainv, Matrix& ainvh, Matrix&, int N,
                          int q, int i, int c, double* mu, double* v, double* lo, double* hi,
                          double* X, int choice, double EV, bool first) {
  // J holds all inputs but i, so the result is the variance explained without input i.
  std::vector<bool> inJ(c, true);
  inJ[i] = false;
  double V = ConditionalM2(inJ, params, g, inv_hainvh, ainv, ainvh, N, q, c, mu, v, lo, hi, X,
                           choice) -
             VarM - EM * EM;
  if (V < 0) V = 0;
  // Example: V = 30 and EV = 120 write 75.
  WriteTotalEffect(V, EV, first);
  return V;
}

// Appends one total-effect percentage, formatted with %lf, to a fixed result file; first selects
// the first part.
void Sa::WriteTotalEffect(double Vnoti, double EV, bool first) {
  const wxString name = "uncertainty_totaleffects_out.dat";
  ResultFile out(name, "the total-effect percentages",
                 first ? ResultFile::Part::kFirst : ResultFile::Part::kNext);
  out.PutValue(100 * (1 - Vnoti / EV), "%lf ");
}

// Variance for each input set, each clamped at zero. Laws and tables are built once before the
// parallel loop, so no task rebuilds the cache. Each set needs c entries.
std::vector<double> Sa::EstimateVarSets(const std::vector<std::vector<bool>>& sets, double EM,
                                        double VarM, NorvoParameters& params, double* g,
                                        Matrix& inv_hainvh, Matrix& ainv, Matrix& ainvh, int N,
                                        int q, int c, double* mu, double* v, double* lo,
                                        double* hi, double* X, int choice) {
  const auto laws = LawsByChoice(choice, params.roughness.get(), mu, v, lo, hi, c);
  const Tables& t = TablesFor(laws, N, c, X);
  const int count = static_cast<int>(sets.size());
  std::vector<double> V(count);
  // Each task writes only its own V[s] and reads the shared tables.
  ParallelFor(count, [&](int s) {
    const double m2 =
        ConditionalM2(sets[s], laws, t, params, g, inv_hainvh, ainv, ainvh, N, q, c, mu, v, X);
    V[s] = std::max(m2 - VarM - EM * EM, 0.0);
  });
  return V;
}

}  // namespace yol
