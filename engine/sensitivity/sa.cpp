#include "engine/sensitivity/sa.h"

#include "data/CodeInputData.h"
#include "data/CodeOutputData.h"
#include "engine/fit/NorvoParameters.h"
#include "engine/results/ResultFile.h"
#include "engine/services/Parallel.h"
#include "engine/services/ServedParallel.h"
#include "engine/prediction/PivotedFactor.h"
#include "engine/integrals/expectations.h"
#include "engine/integrals/products.h"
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
#include <utility>

namespace yol {
namespace {

template <typename T>
std::unique_ptr<T[]> Allocate(long count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count > 0 ? count : 0]);
}

}  // namespace

struct Sa::Tables {
  int ncode = 0;
  int c = 0;
  int nreg = 0;
  // Input k: LogRatio_k(x_nk, x_mk) for m >= n, column n after column n - 1
  // (n (n + 1) / 2 values an input, at k times that), and their sum over
  // every input at c times that. Long double: the forms below weight these
  // values with A^-1 e, whose entries grow large and alternate in sign as A
  // nears singularity, so that the rounding of a double table would be
  // their leading error.
  std::unique_ptr<long double[]> rho;  // not cleared: every value is written first
  // expm1 of input k's LogRatio_k triangle (k < c), for the sets of one or
  // two inputs.
  std::unique_ptr<long double[]> em1;
  std::vector<double> ms;      // MeanShift_k(x_nk) at n c + k
  std::vector<long double> t;  // t_n = prod over k of E_k(x_nk)
  // The emulator in long double on the double factor: row n of gb holds g_n
  // = (A^-1 e)_n, then (A^-1 H)_n (nreg + 1 values); ainv = A^-1 (n x n) and W
  // = (H' A^-1 H)^-1 (nreg x nreg, empty without regression terms).
  std::vector<long double> gb, ainv, w;
  std::vector<double> bd;  // A^-1 H in double (n x nreg)

  long Packed() const { return static_cast<long>(ncode) * (ncode + 1) / 2; }
  // Column n of input k's triangle (k = c: the sum over the inputs), indexed
  // by m = n .. ncode - 1.
  long Offset(int k, int n) const {
    return k * Packed() + static_cast<long>(n) * ncode - static_cast<long>(n) * (n - 1) / 2 - n;
  }
  const long double* Column(int k, int n) const { return rho.get() + Offset(k, n); }
  const long double* Expm1Column(int k, int n) const { return em1.get() + Offset(k, n); }
};

// The work arrays of one joint effect, kept by each thread for the pairs it
// takes: resized, never cleared (every value read is written first).
namespace {
struct JointScratch {
  std::vector<double> hbar, ci, cj, ki, kj, s, ti, tj;
};
}  // namespace

// What one thread reuses from set to set: sized by the first set it takes,
// never cleared (every value read is written first).
struct Sa::SetScratch {
  std::vector<long double> S, cg, xc, covr;
  std::vector<double> Cd, cb, bcb;
};

Sa::~Sa() = default;

Sa::Sa(int nreg, CodeInputData& design, bool& failed)
    : gridsize(0), npairs(0), ninputs_(design.dim), npoints_(design.N) {
  if (failed) Fatal("out of memory: cannot allocate sensitivity analysis memory");
  const int c = design.dim;
  const int ncode = design.N;
  (void)nreg;
  // The number of inputs whose pairs get joint effects, as the run resolves
  // the selection list: a list that begins with "all inputs" (0), or a
  // single entry, stands for every input.
  const int nsel = NorvoOptions::_n_jointselections;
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
  tmat = Allocate<double>(ncode);
  if (!tmat) failed = true;

  // A one-point grid sits at the middle of the range.
  for (int k = 0; k < u; ++k) grid[k] = u == 1 ? 0.5 : k / (u - 1.0);

  int code = DIST_NORMAL;
  switch (NorvoOptions::inputuncertchoice) {
    case NorvoOptions::kAllNormal:
    case NorvoOptions::kKnownNormal:
      code = DIST_NORMAL;
      break;
    case NorvoOptions::kAllUniform:
    case NorvoOptions::kKnownUniform:
      code = DIST_UNIFORM;
      break;
    case NorvoOptions::kAllKnown:
      code = DIST_KNOWN;
      break;
    default:
      // The sensitivity phases refuse such a choice; the expectations of the
      // fit phase are taken as for normal inputs.
      Show().LogLine("Bad uncertainty type in Sa()");
      break;
  }
  for (int k = 0; k < c; ++k) inputdist[k] = code;

  if (failed) Fatal("Error: Not enough memory to do sensitivity analysis");
}

std::vector<CorrExpectation> Sa::LawsByCode(const double* r, const double* mu, const double* v,
                                            const double* lo, const double* hi, int c) const {
  std::vector<CorrExpectation> laws;
  laws.reserve(c);
  for (int k = 0; k < c; ++k) {
    const bool uniform = k < ninputs_ && inputdist[k] == DIST_UNIFORM;
    laws.push_back(uniform ? CorrExpectation::Uniform(r[k], mu[k], lo[k], hi[k])
                           : CorrExpectation::Normal(r[k], mu[k], v[k]));
  }
  return laws;
}

std::vector<CorrExpectation> Sa::LawsByChoice(int choice, const double* r, const double* mu,
                                              const double* v, const double* lo, const double* hi,
                                              int c) const {
  const bool uniform = NorvoOptions::UniformInputs(choice);
  std::vector<CorrExpectation> laws;
  laws.reserve(c);
  for (int k = 0; k < c; ++k)
    laws.push_back(uniform ? CorrExpectation::Uniform(r[k], mu[k], lo[k], hi[k])
                           : CorrExpectation::Normal(r[k], mu[k], v[k]));
  return laws;
}

namespace {

// Input k's tables at the ncode runs X (ncode x c), on the columns [first,
// last) of its triangle: its mean shifts (at n c + k of ms), its LogRatio
// triangle (packed values, rk) and the triangle's expm1 (ek).
void FillInputTable(const CorrExpectation& law, int k, int ncode, int c, const double* X, int first,
                    int last, std::vector<double>& ms, long double* rk, long double* ek) {
  for (int n = first; n < last; ++n)
    ms[static_cast<long>(n) * c + k] = law.MeanShift(X[static_cast<long>(n) * c + k]);
  law.LogRatioTriangle(X + k, c, ncode, rk, first, last);
  const long end = CorrExpectation::TriangleColumnStart(ncode, last);
  for (long a = CorrExpectation::TriangleColumnStart(ncode, first); a < end; ++a)
    ek[a] = std::expm1(rk[a]);
}

// The first columns of kTablePieces blocks of a triangle of count points
// that hold about as many values each (bounds[j] to bounds[j + 1]).
constexpr int kTablePieces = 4;
std::vector<int> TablePieces(int count) {
  std::vector<int> bounds(kTablePieces + 1, count);
  bounds[0] = 0;
  const long packed = CorrExpectation::TriangleColumnStart(count, count);
  int n = 0;
  for (int j = 1; j < kTablePieces; ++j) {
    while (n < count && CorrExpectation::TriangleColumnStart(count, n) * kTablePieces < j * packed)
      ++n;
    bounds[j] = n;
  }
  return bounds;
}

// The triangles' sum over the c inputs (into rho at c packed), in the
// inputs' order, in blocks on the workers; false when serve stopped it.
bool SumOverInputs(int c, long packed, long double* rho, const ServeCaller& serve) {
  long double* all = rho + c * packed;
  constexpr long kSumBlock = 16384;
  const auto block = [&](int b, int) {
    const long end = std::min(packed, (b + 1) * kSumBlock);
    for (long a = b * kSumBlock; a < end; ++a) {
      long double sum = 0.0L;
      for (int k = 0; k < c; ++k) sum += rho[k * packed + a];
      all[a] = sum;
    }
  };
  return ServedParallelFor(static_cast<int>((packed + kSumBlock - 1) / kSumBlock), block, serve);
}

// The pieces of the long double solves and of the inverse, formed side by
// side: blocks of this many columns of the right-hand sides or of Z', and of
// this many rows of the residuals or of A^-1. Every piece gives the bits of
// the whole product.
constexpr int kSolveColumns = 4, kInverseColumns = 16, kRows = 8;

int Blocks(int count, int size) { return (count + size - 1) / size; }

// Columns [first, last) of x (ncode x p) = Z (Z' rhs) on the double factor,
// in long double; half is the work of the half-solve.
void SolveColumns(const EmulatorHalves& h, int p, const long double* rhs,
                  std::vector<long double>& half, long double* x, int first, int last) {
  h.a->HalfSolveColumns(rhs, p, half.data(), first, last);
  h.a->HalfApplyColumns(half.data(), p, x, first, last);
}

// The factor is that of A to rounding only: a few rounds of refinement, the
// residuals eh - A gb in long double and their solve Z (Z' r) on the double
// factor, make the solutions gb those of A itself (the factor's error
// shrinks by about cond(A) eps a round). Each column's residual and solve
// are its own: a round goes by blocks of columns side by side, then takes
// its step over every column.
struct Refinement {
  const EmulatorHalves& h;
  const int ncode, p;
  const std::vector<long double>& eh;
  std::vector<long double>& half;  // the work of the half-solve
  std::vector<long double>& gb;
  std::vector<long double> res, dx;

  Refinement(const EmulatorHalves& h, int ncode, int p, const std::vector<long double>& eh,
             std::vector<long double>& half, std::vector<long double>& gb, bool held)
      : h(h), ncode(ncode), p(p), eh(eh), half(half), gb(gb), res(held ? eh.size() : 0),
        dx(held ? eh.size() : 0) {}
  int Pieces() const { return Blocks(p, kSolveColumns); }
  // The residuals and the step dx of the columns of piece b.
  void Piece(int b) {
    const int first = b * kSolveColumns, last = std::min(p, first + kSolveColumns);
    for (int n = 0; n < ncode; ++n) {
      const double* an = h.amat.data() + static_cast<size_t>(n) * ncode;
      long double* rn = res.data() + static_cast<size_t>(n) * p;
      const long double* xn = gb.data() + static_cast<size_t>(n) * p;
      for (int a = first; a < last; ++a)
        rn[a] = eh[static_cast<size_t>(n) * p + a] - h.jitter * xn[a];
      for (int m = 0; m < ncode; ++m) {
        const long double anm = an[m];
        const long double* xm = gb.data() + static_cast<size_t>(m) * p;
        for (int a = first; a < last; ++a) rn[a] -= anm * xm[a];
      }
    }
    SolveColumns(h, p, res.data(), half, dx.data(), first, last);
  }
  // gb += dx once every piece is done: true when the step is below the
  // solutions' rounding.
  bool Step() {
    long double big = 0, step = 0;
    for (size_t a = 0; a < dx.size(); ++a) {
      gb[a] += dx[a];
      big = std::max(big, std::fabs(gb[a]));
      step = std::max(step, std::fabs(dx[a]));
    }
    return step <= 1e-18L * big;
  }
};

// [e | H] (ncode x (nreg + 1)) in long double.
std::vector<long double> WeightRhs(const EmulatorHalves& h, int ncode) {
  const int nreg = h.nreg, p = nreg + 1;
  std::vector<long double> eh(static_cast<size_t>(ncode) * p);
  for (int n = 0; n < ncode; ++n) {
    eh[static_cast<size_t>(n) * p] = h.e[n];
    for (int m = 0; m < nreg; ++m)
      eh[static_cast<size_t>(n) * p + 1 + m] = h.H[static_cast<size_t>(n) * nreg + m];
  }
  return eh;
}

}  // namespace

std::unique_ptr<Sa::Tables> Sa::MakeTables(const std::vector<CorrExpectation>& laws, int ncode,
                                           int c, const double* X, const EmulatorHalves& h,
                                           const ServeCaller& serve) {
  auto t = std::make_unique<Tables>();
  t->ncode = ncode;
  t->c = c;
  t->rho.reset(new long double[static_cast<size_t>(c + 1) * t->Packed()]);
  t->em1.reset(new long double[static_cast<size_t>(c) * t->Packed()]);
  t->ms.resize(static_cast<size_t>(ncode) * c);
  t->t.assign(ncode, 1.0L);
  // g and A^-1 H as Z (Z' [e | H]), refined against A where the emulator
  // holds it, A^-1 and W, all in long double; both stay zero without a
  // factor.
  const int nreg = h.nreg, p = nreg + 1;
  t->nreg = nreg;
  t->gb.assign(static_cast<size_t>(ncode) * p, 0.0L);
  t->ainv.assign(static_cast<size_t>(ncode) * ncode, 0.0L);
  const bool solves = h.a && h.rank > 0 && static_cast<int>(h.e.size()) == ncode;
  // The solves and the inverse are long serial chains: they go in pieces
  // that give the bits of the whole, beside the tables of the inputs (the
  // longest items, first, each in blocks of its triangle's columns) and the
  // runs' averaged correlations (blocks of rows): blocks of columns of Z'
  // and of the weights' solve, then blocks of rows of the inverse beside the
  // refinement's first round, then its other rounds. Each piece writes only
  // its own part.
  const std::vector<long double> eh = solves ? WeightRhs(h, ncode) : std::vector<long double>();
  std::vector<long double> half(solves ? static_cast<size_t>(h.rank) * p : 0);
  SpdFactor::InverseWork inverse = solves ? h.a->StartInverse() : SpdFactor::InverseWork();
  const bool refines = solves && !h.a->Pseudo() && static_cast<int>(h.amat.size()) == ncode * ncode;
  Refinement refinement(h, ncode, p, eh, half, t->gb, refines);
  const std::vector<int> bounds = TablePieces(ncode);
  const int ntables = c * kTablePieces;
  const int ninverse = solves ? Blocks(ncode, kInverseColumns) : 0;
  const int nsolve = solves ? Blocks(p, kSolveColumns) : 0;
  const long packed = t->Packed();
  // Every loop runs beside the caller's turns; a stop drops the tables.
  const auto loop = [&serve](int count, const std::function<void(int)>& body) {
    return ServedParallelFor(
        count, [&body](int i, int) { body(i); }, serve);
  };
  const bool tabled = loop(ntables + ninverse + nsolve + Blocks(ncode, kRows), [&](int item) {
    if (item < ntables) {
      const int k = item / kTablePieces, j = item % kTablePieces;
      FillInputTable(laws[k], k, ncode, c, X, bounds[j], bounds[j + 1], t->ms,
                     t->rho.get() + k * packed, t->em1.get() + k * packed);
      return;
    }
    item -= ntables;
    if (item < ninverse) {
      const int first = item * kInverseColumns;
      h.a->InverseColumns(inverse, first, std::min(ncode, first + kInverseColumns));
      return;
    }
    item -= ninverse;
    if (item < nsolve) {
      const int first = item * kSolveColumns, last = std::min(p, first + kSolveColumns);
      SolveColumns(h, p, eh.data(), half, t->gb.data(), first, last);
      return;
    }
    item -= nsolve;
    for (int n = item * kRows; n < std::min(ncode, (item + 1) * kRows); ++n)
      for (int k = 0; k < c; ++k) t->t[n] *= laws[k].EExtended(X[static_cast<long>(n) * c + k]);
  });
  if (!tabled) return nullptr;
  if (solves) {
    const int nrows = Blocks(ncode, kRows), npieces = refines ? refinement.Pieces() : 0;
    const bool inverted = loop(npieces + nrows, [&](int item) {
      if (item < npieces) {
        refinement.Piece(item);
        return;
      }
      const int first = (item - npieces) * kRows;
      h.a->InverseRows(inverse, t->ainv.data(), first, std::min(ncode, first + kRows));
    });
    if (!inverted) return nullptr;
    h.a->FinishInverse(t->ainv.data());
    inverse = SpdFactor::InverseWork();
    if (refines && !refinement.Step())
      for (int round = 1; round < 4; ++round) {
        if (!loop(npieces, [&](int b) { refinement.Piece(b); })) return nullptr;
        if (refinement.Step()) break;
      }
  }
  if (!SumOverInputs(c, packed, t->rho.get(), serve)) return nullptr;
  t->bd.resize(static_cast<size_t>(ncode) * nreg);
  for (int n = 0; n < ncode; ++n)
    for (int m = 0; m < nreg; ++m)
      t->bd[static_cast<size_t>(n) * nreg + m] =
          static_cast<double>(t->gb[static_cast<size_t>(n) * p + 1 + m]);
  if (nreg > 0 && h.w && h.w->Rank() > 0) {
    t->w.assign(static_cast<size_t>(nreg) * nreg, 0.0L);
    h.w->Inverse(t->w.data());
  }
  return t;
}

void Sa::SetTmat(CodeInputData& design, NorvoParameters& params, double* mu, double* v, double* lo,
                 double* hi) {
  const int c = design.dim;
  const auto laws = LawsByCode(params.roughness.get(), mu, v, lo, hi, c);
  for (int n = 0; n < design.N; ++n) {
    double t = 1;
    for (int k = 0; k < c; ++k) t *= laws[k].E(design.points[static_cast<long>(n) * c + k]);
    tmat[n] = t;
  }
}

double Sa::overallmean_reg(const EmulatorHalves& h, NorvoParameters* params, int ncode,
                           int* reginds, int nreg, int c, double* variance, double* mu, double* v,
                           double* lo, double* hi) {
  const double* beta = params->muparams.get();
  const double sigma2 = 1 / params->precision;
  std::vector<double> eh(nreg);
  RegressionRow(reginds, nreg, mu, eh.data());
  double em = 0;
  for (int m = 0; m < nreg; ++m) em += beta[m] * eh[m];
  const auto laws = LawsByCode(params->roughness.get(), mu, v, lo, hi, c);
  double U = 1;
  for (int k = 0; k < c; ++k) U *= laws[k].U();
  // The average over the inputs is the linear functional of correlation
  // vector T and regression terms E h(X).
  std::vector<double> s;
  double var = U;
  PosteriorMoments(h, tmat.get(), eh.data(), 1, sigma2, &em, &var, s);
  (void)ncode;
  *variance = var;
  return em;
}

namespace {
// E h_m at input i held at x (and input j at y when j >= 0).
void MeanRegTerms(int nreg, const int* reginds, const double* mu, int i, double x, int j, double y,
                  double* h) {
  for (int m = 0; m < nreg; ++m) {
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

// tminus[n]: the product over the inputs other than i and j (j < 0: other than
// i) of E at design point n, the correlation averaged over those inputs.
void ProductOverOtherInputs(const std::vector<CorrExpectation>& laws, const double* X, int ncode,
                            int c, int i, int j, double* tminus) {
  for (int n = 0; n < ncode; ++n) {
    double t = 1;
    for (int k = 0; k < c; ++k)
      if (k != i && k != j) t *= laws[k].E(X[static_cast<long>(n) * c + k]);
    tminus[n] = t;
  }
}
}  // namespace

void Sa::meani_reg(const EmulatorHalves& h, NorvoParameters* params, int ncode, double* X,
                   double* mean, double* cov, double EM, double* tminus, double* tgrid, int i,
                   bool sumeffects, int* reginds, int nreg, int c, double* mu, double* v,
                   double* lo, double* hi) {
  const int u = gridsize;
  const double* r = params->roughness.get();
  const double* beta = params->muparams.get();
  const double sigma2 = 1 / params->precision;
  const auto laws = LawsByCode(r, mu, v, lo, hi, c);

  ProductOverOtherInputs(laws, X, ncode, c, i, -1, tminus);
  std::vector<double> hbar(static_cast<size_t>(u) * nreg);
  for (int k = 0; k < u; ++k) MeanRegTerms(nreg, reginds, mu, i, grid[k], -1, 0, &hbar[k * nreg]);
  double Ui = 1;
  for (int k = 0; k < c; ++k)
    if (k != i) Ui *= laws[k].U();
  // Column k of tgrid (n x u): the correlation vector of grid point k.
  for (int n = 0; n < ncode; ++n)
    for (int k = 0; k < u; ++k) {
      const double dx = X[static_cast<long>(n) * c + i] - grid[k];
      tgrid[static_cast<long>(n) * u + k] = std::exp(-r[i] * dx * dx) * tminus[n];
    }
  for (int k = 0; k < u; ++k) mean[k] = Dot(&hbar[k * nreg], beta, nreg);
  for (int k = 0; k < u; ++k)
    for (int l = 0; l < u; ++l) {
      const double dx = grid[k] - grid[l];
      cov[k * u + l] = std::exp(-r[i] * dx * dx) * Ui;
    }
  std::vector<double> s;
  PosteriorMoments(h, tgrid, hbar.data(), u, sigma2, mean, cov, s);
  if (!sumeffects)
    for (int k = 0; k < u; ++k) mean[k] -= EM;
}

namespace {

// The correlation of each run with each grid value of input k: ck (ncode x
// u), run n's row at n u.
void GridCorrelations(const double* X, int ncode, int c, int k, double rk, const double* grid,
                      int u, std::vector<double>& ck) {
  ck.resize(static_cast<size_t>(u) * ncode);
  for (int n = 0; n < ncode; ++n)
    for (int g = 0; g < u; ++g) {
      const double dx = X[static_cast<long>(n) * c + k] - grid[g];
      ck[static_cast<long>(n) * u + g] = std::exp(-rk * dx * dx);
    }
}

// Column k u + l of tgrid (ncode x u^2): the correlation vector of the grid
// point (grid[k], grid[l]) of the pair, ci(k) cj(l) times the other inputs'
// average tminus.
void PairGridVectors(const std::vector<double>& ci, const std::vector<double>& cj,
                     const double* tminus, int ncode, int u, double* tgrid) {
  const int u2 = u * u;
  for (int n = 0; n < ncode; ++n) {
    const double* a = ci.data() + static_cast<long>(n) * u;
    const double* b = cj.data() + static_cast<long>(n) * u;
    double* ta = tgrid + static_cast<long>(n) * u2;
    for (int k = 0; k < u; ++k) {
      const double ak = a[k] * tminus[n];
      for (int l = 0; l < u; ++l) ta[k * u + l] = ak * b[l];
    }
  }
}

// The prior covariance K_i K_j U_ij of the pair on the grid (cov: u^2 x
// u^2), its lower triangle only (the posterior covariance is formed there
// and mirrored); K_i, K_j the grid's correlations in each input.
void PairPriorCovariance(double ri, double rj, const double* grid, int u, double Uij,
                         JointScratch& w, double* cov) {
  const int u2 = u * u;
  std::vector<double>&ki = w.ki, &kj = w.kj;
  ki.resize(static_cast<size_t>(u) * u);
  kj.resize(static_cast<size_t>(u) * u);
  for (int k = 0; k < u; ++k)
    for (int l = 0; l < u; ++l) {
      const double dx = grid[k] - grid[l];
      ki[k * u + l] = std::exp(-ri * dx * dx);
      kj[k * u + l] = std::exp(-rj * dx * dx);
    }
  for (int a = 0; a < u2; ++a) {
    const double* kia = &ki[(a / u) * u];
    const double* kja = &kj[(a % u) * u];
    double* row = cov + static_cast<long>(a) * u2;
    for (int bk = 0; bk <= a / u; ++bk) {
      const double f = kia[bk] * Uij;
      const int lend = bk < a / u ? u : a % u + 1;
      double* out = row + bk * u;
      for (int bl = 0; bl < lend; ++bl) out[bl] = f * kja[bl];
    }
  }
}

// The interaction of the pair (sumeffects false): its conditional mean less
// the posterior means of the two centred main effects and the overall mean
// EM. Column k of ti (ncode x u) is the correlation vector of input i at
// grid[k], the others averaged; the same for tj.
void CentreJointMean(const EmulatorHalves& h, const std::vector<CorrExpectation>& laws,
                     const double* X, int ncode, int c, int i, int j, const int* reginds, int nreg,
                     const double* mu, const double* beta, double sigma2, double EM,
                     const double* tminus, const double* grid, int u, JointScratch& w,
                     double* mean) {
  std::vector<double>&ti = w.ti, &tj = w.tj;
  ti.resize(static_cast<size_t>(ncode) * u);
  tj.resize(static_cast<size_t>(ncode) * u);
  for (int n = 0; n < ncode; ++n) {
    const double ei = tminus[n] * laws[j].E(X[static_cast<long>(n) * c + j]);
    const double ej = tminus[n] * laws[i].E(X[static_cast<long>(n) * c + i]);
    for (int k = 0; k < u; ++k) {
      ti[static_cast<long>(n) * u + k] = w.ci[static_cast<long>(n) * u + k] * ei;
      tj[static_cast<long>(n) * u + k] = w.cj[static_cast<long>(n) * u + k] * ej;
    }
  }
  std::vector<double> hi_(static_cast<size_t>(u) * nreg), hj(static_cast<size_t>(u) * nreg), mi(u),
      mj(u);
  for (int k = 0; k < u; ++k) {
    MeanRegTerms(nreg, reginds, mu, i, grid[k], -1, 0, &hi_[k * nreg]);
    MeanRegTerms(nreg, reginds, mu, j, grid[k], -1, 0, &hj[k * nreg]);
    mi[k] = Dot(&hi_[k * nreg], beta, nreg);
    mj[k] = Dot(&hj[k * nreg], beta, nreg);
  }
  PosteriorMoments(h, ti.data(), hi_.data(), u, sigma2, mi.data(), nullptr, w.s);
  PosteriorMoments(h, tj.data(), hj.data(), u, sigma2, mj.data(), nullptr, w.s);
  for (int k = 0; k < u; ++k)
    for (int l = 0; l < u; ++l) mean[k * u + l] = mean[k * u + l] - mi[k] - mj[l] + EM;
}

}  // namespace

void Sa::jointij_reg(const EmulatorHalves& h, NorvoParameters* params, int ncode, double* X,
                     double* mean, double* cov, double EM, double* tminus, double* tgrid, int i,
                     int j, bool sumeffects, int* reginds, int nreg, int c, double* mu, double* v,
                     double* lo, double* hi) {
  const int u = gridsize;
  const int u2 = u * u;
  const double* r = params->roughness.get();
  const double* beta = params->muparams.get();
  const double sigma2 = 1 / params->precision;
  const auto laws = LawsByCode(r, mu, v, lo, hi, c);

  // A pair's work arrays are a few megabytes: each worker keeps its own for
  // every pair it takes (fresh pages cost more than the products here).
  thread_local JointScratch w;
  // The prior mean: the regression terms at each grid point.
  ProductOverOtherInputs(laws, X, ncode, c, i, j, tminus);
  std::vector<double>& hbar = w.hbar;
  hbar.resize(static_cast<size_t>(u2) * nreg);
  for (int k = 0; k < u; ++k)
    for (int l = 0; l < u; ++l)
      MeanRegTerms(nreg, reginds, mu, i, grid[k], j, grid[l], &hbar[(k * u + l) * nreg]);
  for (int a = 0; a < u2; ++a) mean[a] = Dot(&hbar[a * nreg], beta, nreg);
  // The correlation vectors of the grid points and the prior covariance.
  GridCorrelations(X, ncode, c, i, r[i], grid.get(), u, w.ci);
  GridCorrelations(X, ncode, c, j, r[j], grid.get(), u, w.cj);
  PairGridVectors(w.ci, w.cj, tminus, ncode, u, tgrid);
  double Uij = 1;
  for (int k = 0; k < c; ++k)
    if (k != i && k != j) Uij *= laws[k].U();
  PairPriorCovariance(r[i], r[j], grid.get(), u, Uij, w, cov);
  // The posterior moments; tgrid is not read again: its half-solves take
  // its place.
  PosteriorMomentsInPlace(h, tgrid, hbar.data(), u2, sigma2, mean, cov);
  if (!sumeffects)
    CentreJointMean(h, laws, X, ncode, c, i, j, reginds, nreg, mu, beta, sigma2, EM, tminus,
                    grid.get(), u, w, mean);
}

void Sa::GenerateMRealisation(int i, double* mean, double* L, double df) {
  Stats().rmultt(mean, L, gridsize, maineffects.get() + static_cast<long>(i) * gridsize, work.get(),
                 df);
}

void Sa::GenerateJRealisation(double* mean, double* L, int pair, double df) {
  if (pair < 0 || pair >= npairs) Fatal("exceeded maximum number of joint effects");
  const int u2 = gridsize * gridsize;
  Stats().rmultt(mean, L, u2, jointeffects.get() + static_cast<long>(pair) * u2, work.get(), df);
}

namespace {
void ScaleRow(double* row, int count, double mu_out, double sd_out) {
  for (int k = 0; k < count; ++k)
    row[k] = NorvoOptions::sumeffects ? mu_out + sd_out * row[k] : sd_out * row[k];
}
}  // namespace

void Sa::DrawJointDeviates(double df, int count, double* z) const {
  Random r;
  const size_t size = static_cast<size_t>(count > 0 ? count : 0) * gridsize * gridsize;
  for (size_t a = 0; a < size; ++a) z[a] = r.rstudent(df);
}

std::vector<std::string> Sa::JointRealisationLines(int pair, const double* mean, const double* L,
                                                   const double* z, int count, double mu_out,
                                                   double sd_out) {
  if (pair < 0 || pair >= npairs) Fatal("exceeded maximum number of joint effects");
  if (count <= 0) return {};
  const int u2 = gridsize * gridsize;
  // Round h is mean + L z_h: row h of Z L' once the means are in place.
  thread_local std::vector<double> out;
  out.resize(static_cast<size_t>(count) * u2);
  for (int h = 0; h < count; ++h)
    std::copy(mean, mean + u2, out.begin() + static_cast<long>(h) * u2);
  Gemm(false, true, count, u2, u2, 1.0, z, L, 1.0, out.data());
  return RoundLines(pair, out, count, mu_out, sd_out);
}

std::vector<std::string> Sa::JointRealisationLines(int pair, const double* mean,
                                                   const PivotedFactor& L, const double* z,
                                                   int count, double mu_out, double sd_out) {
  if (pair < 0 || pair >= npairs) Fatal("exceeded maximum number of joint effects");
  if (count <= 0) return {};
  const int u2 = gridsize * gridsize;
  const int r = L.rank;
  // Round h is mean + sum over the pivots k of column k times z_h[order[k]]:
  // row h of Zc C, Zc (count x r) the deviates of the pivots, C (r x u^2)
  // the columns.
  thread_local std::vector<double> out, zc;
  out.resize(static_cast<size_t>(count) * u2);
  zc.resize(static_cast<size_t>(count) * r);
  for (int h = 0; h < count; ++h) {
    std::copy(mean, mean + u2, out.begin() + static_cast<long>(h) * u2);
    for (int k = 0; k < r; ++k)
      zc[static_cast<long>(h) * r + k] = z[static_cast<long>(h) * u2 + L.order[k]];
  }
  Gemm(false, false, count, u2, r, 1.0, zc.data(), L.cols.data(), 1.0, out.data());
  return RoundLines(pair, out, count, mu_out, sd_out);
}

std::vector<std::string> Sa::RoundLines(int pair, std::vector<double>& out, int count,
                                        double mu_out, double sd_out) {
  const int u2 = gridsize * gridsize;
  std::vector<std::string> lines(count);
  for (int h = 0; h < count; ++h) {
    double* row = out.data() + static_cast<long>(h) * u2;
    ScaleRow(row, u2, mu_out, sd_out);
    lines[h] = FormatResults(row, u2, "%lg ") + '\n';
  }
  std::copy(out.begin() + static_cast<long>(count - 1) * u2,
            out.begin() + static_cast<long>(count) * u2,
            jointeffects.get() + static_cast<long>(pair) * u2);
  return lines;
}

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

void Sa::ScaleMRealisation(int i, double mu_out, double sd_out) {
  ScaleRow(maineffects.get() + static_cast<long>(i) * gridsize, gridsize, mu_out, sd_out);
}

void Sa::ScaleJRealisation(int pair, double mu_out, double sd_out) {
  const int u2 = gridsize * gridsize;
  ScaleRow(jointeffects.get() + static_cast<long>(pair) * u2, u2, mu_out, sd_out);
}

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

void Sa::PlotFirstMain(int i, const wxString& label, CodeInputData& design, CodeOutputData& outputs,
                       double EMout, int col) {
  double ymin = outputs.GetMin(col);
  double ymax = outputs.GetMax(col);
  if (!NorvoOptions::sumeffects) {
    ymin -= EMout;
    ymax -= EMout;
  }
  wxString xlabel;
  if (i >= 0 && i < kMaxInputs) xlabel = NorvoOptions::inputnames[i];
  if (xlabel.empty()) xlabel = wxString::Format("X%d", i + 1);
  wxString ylabel = label.empty() ? wxString("output") : label;
  if (NorvoOptions::ninputs > 9) ylabel.clear();
  Show().PlotSetBox(i, design.min[i], design.max[i], ymin, ymax, xlabel, ylabel);
  Show().PlotDrawBox(i);
}

void Sa::PlotMain(int i, CodeInputData& design) {
  std::vector<PlotPoint> points(gridsize);
  const double lo = design.min[i], hi = design.max[i];
  for (int k = 0; k < gridsize; ++k)
    points[k] = {lo + (hi - lo) * grid[k], maineffects[static_cast<long>(i) * gridsize + k]};
  Show().PlotPoints(i, points);
}

// --- Variance shares.

void Sa::ExpColumn(const std::vector<int>& ks, const std::vector<int>& out, int beyond,
                   bool fromTables, bool fromAll, const Tables& t, int n, int ncode, int c,
                   long double* S) {
  using LD = long double;
  const int len = ncode - n;
  const int nks = static_cast<int>(ks.size());
  if (fromTables) {
    // expm1(a + b) = expm1(a) + expm1(b) + expm1(a) expm1(b).
    const LD* ea = t.Expm1Column(ks[0], n) + n;
    if (nks == 1) {
      std::copy(ea, ea + len, S);
    } else {
      const LD* eb = t.Expm1Column(ks[1], n) + n;
      for (int a = 0; a < len; ++a) S[a] = ea[a] + eb[a] + ea[a] * eb[a];
    }
    return;
  }
  if (beyond >= 0 || fromAll) {
    const LD* all = t.Column(c, n);
    std::copy(all + n, all + ncode, S);
    for (int k : (beyond >= 0 ? std::vector<int>{beyond} : out)) {
      const LD* rk = t.Column(k, n);
      for (int m = n; m < ncode; ++m) S[m - n] -= rk[m];
    }
  } else {
    std::fill(S, S + len, 0.0L);
    for (int k : ks) {
      const LD* rk = t.Column(k, n);
      for (int m = n; m < ncode; ++m) S[m - n] += rk[m];
    }
  }
  for (int a = 0; a < len; ++a) S[a] = std::expm1(S[a]);
  if (beyond >= 0) {
    const LD* ei = t.Expm1Column(beyond, n) + n;
    for (int a = 0; a < len; ++a) S[a] *= ei[a];
  }
}

long double Sa::CorrelationCovariance(const std::vector<int>& ks, const std::vector<int>& out,
                                      int beyond, const Tables& t, int ncode, int nreg, int c,
                                      SetScratch& w) {
  using LD = long double;
  const int p = nreg + 1;
  // The sum over J from the sum over every input less the others when J
  // holds most of them; one or two inputs from their expm1 tables.
  const bool fromAll = beyond < 0 && static_cast<int>(ks.size()) > c / 2;
  const int nks = beyond < 0 ? static_cast<int>(ks.size()) : 0;
  const bool fromTables = beyond < 0 && (nks == 1 || nks == 2) && !fromAll;
  w.S.resize(ncode);
  w.cg.assign(ncode, 0.0L);
  w.Cd.resize(static_cast<size_t>(ncode) * ncode);
  LD tr = 0;
  for (int n = 0; n < ncode; ++n) {
    LD* S = w.S.data();  // S[m - n] for m >= n: expm1 of the exponent
    ExpColumn(ks, out, beyond, fromTables, fromAll, t, n, ncode, c, S);
    const LD tn = t.t[n], gn = t.gb[static_cast<size_t>(n) * p];
    const LD* ain = t.ainv.data() + static_cast<size_t>(n) * ncode;
    double* cd = w.Cd.data() + static_cast<size_t>(n) * ncode;
    const LD cnn = tn * tn * S[0];
    cd[n] = static_cast<double>(cnn);
    LD cgn = cnn * gn, off = 0;
    for (int m = n + 1; m < ncode; ++m) {
      const LD cnm = tn * t.t[m] * S[m - n];
      cd[m] = static_cast<double>(cnm);
      off += ain[m] * cnm;
      cgn += cnm * t.gb[static_cast<size_t>(m) * p];
      w.cg[m] += cnm * gn;
    }
    w.cg[n] += cgn;
    tr += ain[n] * cnn + 2 * off;
  }
  return tr;
}

long double Sa::CorrelationForms(const std::vector<int>& mJ, const Tables& t, int ncode, int nreg,
                                 int c, SetScratch& w) {
  using LD = long double;
  const int p = nreg + 1;
  const int nj = static_cast<int>(mJ.size());
  LD gcg = 0;
  for (int n = 0; n < ncode; ++n) gcg += t.gb[static_cast<size_t>(n) * p] * w.cg[n];
  w.xc.assign(static_cast<size_t>(p) * nj, 0.0L);
  for (int n = 0; n < ncode; ++n) {
    const LD* gbn = t.gb.data() + static_cast<size_t>(n) * p;
    for (int j = 0; j < nj; ++j) {
      const LD cth = t.t[n] * t.ms[static_cast<long>(n) * c + mJ[j] - 1];
      for (int a = 0; a < p; ++a) w.xc[a * nj + j] += gbn[a] * cth;
    }
  }
  if (!t.w.empty()) {
    w.cb.resize(static_cast<size_t>(ncode) * nreg);
    w.bcb.resize(static_cast<size_t>(nreg) * nreg);
    SymmetricTimes(ncode, nreg, w.Cd.data(), ncode, t.bd.data(), w.cb.data());
    Gemm(true, false, nreg, nreg, ncode, 1.0, t.bd.data(), w.cb.data(), 0.0, w.bcb.data());
  }
  return gcg;
}

long double Sa::PriorPart(const std::vector<bool>& inJ, int beyond, const std::vector<int>& out,
                          const std::vector<CorrExpectation>& laws, int c) {
  using LD = long double;
  if (beyond >= 0) {
    LD logOthers = 0;
    for (int k : out)
      if (k != beyond) logOthers += std::log1p(static_cast<LD>(laws[k].Um1()));
    return static_cast<LD>(laws[beyond].Um1()) * std::expm1(logOthers);
  }
  LD UJ = 1, logJ = 0;
  for (int k = 0; k < c; ++k) {
    if (inJ[k])
      logJ += std::log1p(static_cast<LD>(laws[k].Um1()));
    else
      UJ *= laws[k].U();
  }
  return -UJ * std::expm1(logJ);
}

long double Sa::RegressionPart(const std::vector<int>& mJ, const std::vector<CorrExpectation>& laws,
                               const Tables& t, int nreg, SetScratch& w) {
  using LD = long double;
  if (t.w.empty()) return 0;
  const int nj = static_cast<int>(mJ.size());
  w.covr.assign(static_cast<size_t>(nreg) * nreg, 0.0L);
  for (int a = 0; a < nreg; ++a)
    for (int b = 0; b < nreg; ++b) w.covr[a * nreg + b] = w.bcb[a * nreg + b];
  for (int j = 0; j < nj; ++j) {
    const int m = mJ[j];
    w.covr[m * nreg + m] += laws[m - 1].variance();
    for (int a = 0; a < nreg; ++a) {
      w.covr[a * nreg + m] -= w.xc[(1 + a) * nj + j];
      w.covr[m * nreg + a] -= w.xc[(1 + a) * nj + j];
    }
  }
  LD trw = 0;
  for (int a = 0; a < nreg * nreg; ++a) trw += t.w[a] * w.covr[a];
  return trw;
}

double Sa::ConditionalVariance(const std::vector<bool>& inJ, int beyond,
                               const std::vector<CorrExpectation>& laws, const Tables& t,
                               const double* beta, double sigma2, int ncode, int nreg, int c,
                               SetScratch& w) const {
  using LD = long double;
  // The inputs in J, and the regression terms that are inputs in J (none
  // for the interactions, whose mean and regression parts cancel).
  std::vector<int> ks, out, mJ;
  for (int k = 0; k < c; ++k) (beyond < 0 && inJ[k] ? ks : out).push_back(k);
  if (beyond < 0)
    for (int m = 1; m < nreg; ++m)
      if (m - 1 < c && inJ[m - 1]) mJ.push_back(m);
  const int nj = static_cast<int>(mJ.size());
  // Step 1 (docs/method.md): the covariance C of the runs' correlations, with
  // tr(A^-1 C) and C g.
  const LD tr = CorrelationCovariance(ks, out, beyond, t, ncode, nreg, c, w);
  // Step 2: g' C g, B' C B and [g | B]' Cth.
  const LD gcg = CorrelationForms(mJ, t, ncode, nreg, c, w);
  // Step 3 (docs/method.md): the variance over X_J of the posterior mean h' beta + t' g: the form
  // of beta and g with the covariance of (h, t).
  LD vmean = gcg;
  for (int j = 0; j < nj; ++j) {
    const LD bj = beta[mJ[j]];
    vmean += bj * laws[mJ[j] - 1].variance() * bj + 2 * w.xc[j] * bj;
  }
  // Step 4: the expected variance over X_J of the posterior deviation: the
  // prior part, less tr(A^-1 C), plus tr(W Cov(rho)).
  const LD prior = PriorPart(inJ, beyond, out, laws, c);
  const LD trw = RegressionPart(mJ, laws, t, nreg, w);
  const LD vpost = prior - tr + trw;
  return static_cast<double>(std::max(vmean, 0.0L) + sigma2 * std::max(vpost, 0.0L));
}

std::vector<std::vector<bool>> Sa::UncertaintySets(int c, const std::vector<int>& given,
                                                   const std::vector<std::pair<int, int>>& pairs) {
  std::vector<std::vector<bool>> sets(1, std::vector<bool>(c, true));
  for (int i : given) {
    sets.emplace_back(c, false);
    sets.back()[i] = true;
  }
  for (const auto& [i, j] : pairs) {
    sets.emplace_back(c, false);
    sets.back()[i] = sets.back()[j] = true;
  }
  return sets;
}

void Sa::WriteTotalEffect(double Vnoti, double EV, bool first) {
  const wxString name = "uncertainty_totaleffects_out.dat";
  ResultFile out(name, "the total-effect percentages",
                 first ? ResultFile::Part::kFirst : ResultFile::Part::kNext);
  out.PutValue(100 * (1 - Vnoti / EV), "%lf ");
}

std::vector<double> Sa::EstimateVarSets(const std::vector<std::vector<bool>>& sets,
                                        NorvoParameters& params, const EmulatorHalves& h, int ncode,
                                        int nreg, int c, double* mu, double* v, double* lo,
                                        double* hi, double* X, int choice,
                                        const ServeCaller& serve) {
  return EstimateVarSets(sets, {}, params, h, ncode, nreg, c, mu, v, lo, hi, X, choice, serve);
}

std::vector<double> Sa::EstimateVarSets(const std::vector<std::vector<bool>>& sets,
                                        const std::vector<int>& interacting,
                                        NorvoParameters& params, const EmulatorHalves& h, int ncode,
                                        int nreg, int c, double* mu, double* v, double* lo,
                                        double* hi, double* X, int choice,
                                        const ServeCaller& serve) {
  const auto laws = LawsByChoice(choice, params.roughness.get(), mu, v, lo, hi, c);
  const std::unique_ptr<Tables> t = MakeTables(laws, ncode, c, X, h, serve);
  if (!t) return {};
  const int nsets = static_cast<int>(sets.size());
  const int count = nsets + static_cast<int>(interacting.size());
  std::vector<double> V(count);
  const double sigma2 = 1 / params.precision;
  std::vector<SetScratch> scratch(ThreadsFor(count));
  const std::vector<bool> none;
  const auto estimate = [&](int s, int worker) {
    const bool set = s < nsets;
    V[s] = ConditionalVariance(set ? sets[s] : none, set ? -1 : interacting[s - nsets], laws, *t,
                               params.muparams.get(), sigma2, ncode, nreg, c, scratch[worker]);
  };
  if (!ServedParallelFor(count, estimate, serve)) return {};
  return V;
}

}  // namespace yol
