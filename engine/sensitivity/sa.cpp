#include "engine/sensitivity/sa.h"

#include "data/CodeInputData.h"
#include "data/CodeOutputData.h"
#include "engine/fit/NorvoParameters.h"
#include "engine/results/ResultFile.h"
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

Sa::~Sa() = default;

Sa::Sa(int nreg, CodeInputData& design, bool& failed)
    : gridsize(0), npairs(0), ninputs_(design.dim) {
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
                         Sa::PairScratch& w, double* cov) {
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

// A pair (i, j) of inputs as the steps of its joint effect read it: the
// emulator's halves h, the inputs' expectation factors laws, the ncode runs
// X (ncode x c), the regression terms (reginds, nreg), the input means mu,
// the coefficients beta and sigma2, and the grid of u points.
struct PairSetUp {
  const EmulatorHalves& h;
  const std::vector<CorrExpectation>& laws;
  const double* X;
  int ncode, c, i, j;
  const int* reginds;
  int nreg;
  const double* mu;
  const double* beta;
  double sigma2;
  const double* grid;
  int u;
};

// The interaction of the pair (sumeffects false): its conditional mean less
// the posterior means of the two centred main effects and the overall mean
// EM; tminus the other inputs' average (ProductOverOtherInputs), w.ci and
// w.cj the grid correlations (GridCorrelations). Column k of ti (ncode x u)
// is the correlation vector of input i at grid[k], the others averaged; the
// same for tj.
void CentreJointMean(const PairSetUp& pair, double EM, const double* tminus, Sa::PairScratch& w,
                     double* mean) {
  const EmulatorHalves& h = pair.h;
  const std::vector<CorrExpectation>& laws = pair.laws;
  const double* X = pair.X;
  const int ncode = pair.ncode, c = pair.c, i = pair.i, j = pair.j, nreg = pair.nreg, u = pair.u;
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
    MeanRegTerms(nreg, pair.reginds, pair.mu, i, pair.grid[k], -1, 0, &hi_[k * nreg]);
    MeanRegTerms(nreg, pair.reginds, pair.mu, j, pair.grid[k], -1, 0, &hj[k * nreg]);
    mi[k] = Dot(&hi_[k * nreg], pair.beta, nreg);
    mj[k] = Dot(&hj[k * nreg], pair.beta, nreg);
  }
  PosteriorMoments(h, ti.data(), hi_.data(), u, pair.sigma2, mi.data(), nullptr, w.s);
  PosteriorMoments(h, tj.data(), hj.data(), u, pair.sigma2, mj.data(), nullptr, w.s);
  for (int k = 0; k < u; ++k)
    for (int l = 0; l < u; ++l) mean[k * u + l] = mean[k * u + l] - mi[k] - mj[l] + EM;
}

}  // namespace

void Sa::jointij_reg(const EmulatorHalves& h, NorvoParameters* params, int ncode, double* X,
                     double* mean, double* cov, double EM, double* tminus, double* tgrid, int i,
                     int j, bool sumeffects, int* reginds, int nreg, int c, double* mu, double* v,
                     double* lo, double* hi, PairScratch* scratch) {
  const int u = gridsize;
  const int u2 = u * u;
  const double* r = params->roughness.get();
  const double* beta = params->muparams.get();
  const double sigma2 = 1 / params->precision;
  const auto laws = LawsByCode(r, mu, v, lo, hi, c);

  PairScratch own;
  PairScratch& w = scratch ? *scratch : own;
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
  PosteriorMomentsInPlace(h, tgrid, hbar.data(), u2, sigma2, mean, cov, true, &w.moments);
  if (!sumeffects) {
    const PairSetUp pair{h,       laws, X,  ncode, c,      i,          j,
                         reginds, nreg, mu, beta,  sigma2, grid.get(), u};
    CentreJointMean(pair, EM, tminus, w, mean);
  }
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
                                                   double sd_out, PairScratch* scratch) {
  if (pair < 0 || pair >= npairs) Fatal("exceeded maximum number of joint effects");
  if (count <= 0) return {};
  const int u2 = gridsize * gridsize;
  // Round h is mean + L z_h: row h of Z L' once the means are in place.
  PairScratch own;
  std::vector<double>& out = (scratch ? *scratch : own).out;
  out.resize(static_cast<size_t>(count) * u2);
  for (int h = 0; h < count; ++h)
    std::copy(mean, mean + u2, out.begin() + static_cast<long>(h) * u2);
  Gemm(false, true, count, u2, u2, 1.0, z, L, 1.0, out.data());
  return RoundLines(pair, out, count, mu_out, sd_out);
}

std::vector<std::string> Sa::JointRealisationLines(int pair, const double* mean,
                                                   const PivotedFactor& L, const double* z,
                                                   int count, double mu_out, double sd_out,
                                                   PairScratch* scratch) {
  if (pair < 0 || pair >= npairs) Fatal("exceeded maximum number of joint effects");
  if (count <= 0) return {};
  const int u2 = gridsize * gridsize;
  const int r = L.rank;
  // Round h is mean + sum over the pivots k of column k times z_h[order[k]]:
  // row h of Zc C, Zc (count x r) the deviates of the pivots, C (r x u^2)
  // the columns.
  PairScratch own;
  std::vector<double>&out = (scratch ? *scratch : own).out, &zc = (scratch ? *scratch : own).zc;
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
                    const std::function<void(int)>& written, ResultSeries* series) const {
  if (lines.empty()) return;
  ResultFile out(file, "the effect curves",
                 first ? ResultFile::Part::kFirst : ResultFile::Part::kNext, series);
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

void Sa::WriteRow(const wxString& file, const double* row, int count, bool first,
                  ResultSeries* series) const {
  ResultFile out(file, "the effect curves",
                 first ? ResultFile::Part::kFirst : ResultFile::Part::kNext, series);
  for (int k = 0; k < count; ++k) out.PutValue(row[k], "%lg ");
  out.Put("\n");
}

void Sa::dwriteM(const wxString& file, int i, bool first, ResultSeries* series) {
  WriteRow(file, maineffects.get() + static_cast<long>(i) * gridsize, gridsize, first, series);
}

void Sa::dwriteJ(const wxString& file, int pair, bool first, ResultSeries* series) {
  const int u2 = gridsize * gridsize;
  WriteRow(file, jointeffects.get() + static_cast<long>(pair) * u2, u2, first, series);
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

}  // namespace yol
