// The variance shares of the sensitivity analysis (Sa, sa.h): the expected
// variance of the output and of its conditional means given a set of
// inputs, from the per-input tables of one call and the emulator's weights
// in long double.
#include "engine/sensitivity/sa.h"

#include "engine/fit/NorvoParameters.h"
#include "engine/integrals/expectations.h"
#include "engine/integrals/products.h"
#include "engine/results/ResultFile.h"
#include "engine/services/Parallel.h"
#include "engine/services/ServedParallel.h"
#include "numerics/Matrix.h"
#include "numerics/RefinedSolve.h"
#include "project/NorvoOptions.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace yol {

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
  std::vector<long double> gb, ainv, W;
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

// What one thread reuses from set to set: sized by the first set it takes,
// never cleared (every value read is written first).
struct Sa::SetScratch {
  std::vector<long double> S, cg, xc, covr;
  std::vector<double> Cd, cb, bcb;
};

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

// The pieces of the inverse, formed side by side: blocks of this many
// columns of Z' and of this many rows of A^-1. Every piece gives the bits of
// the whole product.
constexpr int kInverseColumns = 16, kRows = 8;

int Blocks(int count, int size) { return (count + size - 1) / size; }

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
  // its own part. The factor is that of A to rounding only: where the
  // emulator holds A, the solutions gb are refined against it
  // (numerics/RefinedSolve.h).
  const std::vector<long double> eh = solves ? WeightRhs(h, ncode) : std::vector<long double>();
  std::unique_ptr<RefinedSolve> weights;
  if (solves) {
    weights = std::make_unique<RefinedSolve>(*h.a, p, eh.data(), t->gb.data());
    if (!h.a->Pseudo() && static_cast<int>(h.amat.size()) == ncode * ncode)
      weights->RefineAgainst(h.amat.data(), h.jitter);
  }
  SpdFactor::InverseWork inverse = solves ? h.a->StartInverse() : SpdFactor::InverseWork();
  const std::vector<int> bounds = TablePieces(ncode);
  const int ntables = c * kTablePieces;
  const int ninverse = solves ? Blocks(ncode, kInverseColumns) : 0;
  const int nsolve = solves ? weights->Pieces() : 0;
  const long packed = t->Packed();
  // Every loop runs beside the caller's turns; a stop drops the tables.
  const RefinedSolve::Loop loop = [&serve](int count, const std::function<void(int)>& body) {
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
      weights->SolvePiece(item);
      return;
    }
    item -= nsolve;
    for (int n = item * kRows; n < std::min(ncode, (item + 1) * kRows); ++n)
      for (int k = 0; k < c; ++k) t->t[n] *= laws[k].EExtended(X[static_cast<long>(n) * c + k]);
  });
  if (!tabled) return nullptr;
  if (solves) {
    // The refinement's first round beside the rows of the inverse, then its
    // other rounds.
    const int nrows = Blocks(ncode, kRows), npieces = weights->Refines() ? weights->Pieces() : 0;
    const bool inverted = loop(npieces + nrows, [&](int item) {
      if (item < npieces) {
        weights->RoundPiece(item);
        return;
      }
      const int first = (item - npieces) * kRows;
      h.a->InverseRows(inverse, t->ainv.data(), first, std::min(ncode, first + kRows));
    });
    if (!inverted) return nullptr;
    h.a->FinishInverse(t->ainv.data());
    inverse = SpdFactor::InverseWork();
    if (!weights->FinishRounds(loop)) return nullptr;
  }
  if (!SumOverInputs(c, packed, t->rho.get(), serve)) return nullptr;
  t->bd.resize(static_cast<size_t>(ncode) * nreg);
  for (int n = 0; n < ncode; ++n)
    for (int m = 0; m < nreg; ++m)
      t->bd[static_cast<size_t>(n) * nreg + m] =
          static_cast<double>(t->gb[static_cast<size_t>(n) * p + 1 + m]);
  if (nreg > 0 && h.w && h.w->Rank() > 0) {
    t->W.assign(static_cast<size_t>(nreg) * nreg, 0.0L);
    h.w->Inverse(t->W.data());
  }
  return t;
}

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
                                      SetScratch& scratch) {
  using LD = long double;
  const int p = nreg + 1;
  // The sum over J from the sum over every input less the others when J
  // holds most of them; one or two inputs from their expm1 tables.
  const bool fromAll = beyond < 0 && static_cast<int>(ks.size()) > c / 2;
  const int nks = beyond < 0 ? static_cast<int>(ks.size()) : 0;
  const bool fromTables = beyond < 0 && (nks == 1 || nks == 2) && !fromAll;
  scratch.S.resize(ncode);
  scratch.cg.assign(ncode, 0.0L);
  scratch.Cd.resize(static_cast<size_t>(ncode) * ncode);
  LD tr = 0;
  for (int n = 0; n < ncode; ++n) {
    LD* S = scratch.S.data();  // S[m - n] for m >= n: expm1 of the exponent
    ExpColumn(ks, out, beyond, fromTables, fromAll, t, n, ncode, c, S);
    const LD tn = t.t[n], gn = t.gb[static_cast<size_t>(n) * p];
    const LD* ain = t.ainv.data() + static_cast<size_t>(n) * ncode;
    double* cd = scratch.Cd.data() + static_cast<size_t>(n) * ncode;
    const LD cnn = tn * tn * S[0];
    cd[n] = static_cast<double>(cnn);
    LD cgn = cnn * gn, off = 0;
    for (int m = n + 1; m < ncode; ++m) {
      const LD cnm = tn * t.t[m] * S[m - n];
      cd[m] = static_cast<double>(cnm);
      off += ain[m] * cnm;
      cgn += cnm * t.gb[static_cast<size_t>(m) * p];
      scratch.cg[m] += cnm * gn;
    }
    scratch.cg[n] += cgn;
    tr += ain[n] * cnn + 2 * off;
  }
  return tr;
}

long double Sa::CorrelationForms(const std::vector<int>& mJ, const Tables& t, int ncode, int nreg,
                                 int c, SetScratch& scratch) {
  using LD = long double;
  const int p = nreg + 1;
  const int nj = static_cast<int>(mJ.size());
  LD gcg = 0;
  for (int n = 0; n < ncode; ++n) gcg += t.gb[static_cast<size_t>(n) * p] * scratch.cg[n];
  scratch.xc.assign(static_cast<size_t>(p) * nj, 0.0L);
  for (int n = 0; n < ncode; ++n) {
    const LD* gbn = t.gb.data() + static_cast<size_t>(n) * p;
    for (int j = 0; j < nj; ++j) {
      const LD cth = t.t[n] * t.ms[static_cast<long>(n) * c + mJ[j] - 1];
      for (int a = 0; a < p; ++a) scratch.xc[a * nj + j] += gbn[a] * cth;
    }
  }
  if (!t.W.empty()) {
    scratch.cb.resize(static_cast<size_t>(ncode) * nreg);
    scratch.bcb.resize(static_cast<size_t>(nreg) * nreg);
    SymmetricTimes(ncode, nreg, scratch.Cd.data(), ncode, t.bd.data(), scratch.cb.data());
    Gemm(true, false, nreg, nreg, ncode, 1.0, t.bd.data(), scratch.cb.data(), 0.0,
         scratch.bcb.data());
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
                               const Tables& t, int nreg, SetScratch& scratch) {
  using LD = long double;
  if (t.W.empty()) return 0;
  const int nj = static_cast<int>(mJ.size());
  scratch.covr.assign(static_cast<size_t>(nreg) * nreg, 0.0L);
  for (int a = 0; a < nreg; ++a)
    for (int b = 0; b < nreg; ++b) scratch.covr[a * nreg + b] = scratch.bcb[a * nreg + b];
  for (int j = 0; j < nj; ++j) {
    const int m = mJ[j];
    scratch.covr[m * nreg + m] += laws[m - 1].variance();
    for (int a = 0; a < nreg; ++a) {
      scratch.covr[a * nreg + m] -= scratch.xc[(1 + a) * nj + j];
      scratch.covr[m * nreg + a] -= scratch.xc[(1 + a) * nj + j];
    }
  }
  LD trw = 0;
  for (int a = 0; a < nreg * nreg; ++a) trw += t.W[a] * scratch.covr[a];
  return trw;
}

double Sa::ConditionalVariance(const std::vector<bool>& inJ, int beyond,
                               const std::vector<CorrExpectation>& laws, const Tables& t,
                               const double* beta, double sigma2, int ncode, int nreg, int c,
                               SetScratch& scratch) const {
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
  const LD tr = CorrelationCovariance(ks, out, beyond, t, ncode, nreg, c, scratch);
  // Step 2: g' C g, B' C B and [g | B]' Cth.
  const LD gcg = CorrelationForms(mJ, t, ncode, nreg, c, scratch);
  // Step 3 (docs/method.md): the variance over X_J of the posterior mean h' beta + t' g: the form
  // of beta and g with the covariance of (h, t).
  LD vmean = gcg;
  for (int j = 0; j < nj; ++j) {
    const LD bj = beta[mJ[j]];
    vmean += bj * laws[mJ[j] - 1].variance() * bj + 2 * scratch.xc[j] * bj;
  }
  // Step 4: the expected variance over X_J of the posterior deviation: the
  // prior part, less tr(A^-1 C), plus tr(W Cov(rho)).
  const LD prior = PriorPart(inJ, beyond, out, laws, c);
  const LD trw = RegressionPart(mJ, laws, t, nreg, scratch);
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

void Sa::WriteTotalEffect(double Vnoti, double EV, bool first, ResultSeries* series) {
  const wxString name = "uncertainty_totaleffects_out.dat";
  ResultFile out(name, "the total-effect percentages",
                 first ? ResultFile::Part::kFirst : ResultFile::Part::kNext, series);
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
