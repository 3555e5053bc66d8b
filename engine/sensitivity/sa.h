// Closed-form sensitivity and uncertainty analysis of the fitted emulator of
// the code: the posterior mean and variance of the expected output over the
// input distribution, the main effect of each input and the joint effect of
// each pair of inputs on a grid of [0, 1] with random realisations of those
// curves, their files and plots, and the variance shares (expected variance
// of the output and of its conditional means given one input, a pair, or
// every input but one).
//
// Inputs are independent and each normal, uniform, or fixed at a value, so
// that every integral over the input distribution is a product of the
// one-dimensional expectations of engine/integrals/expectations.h. Everything is on the
// emulator's scale (inputs on [0, 1], the output standardised) except the
// scaled realisations, their files and the plots.
//
// Notation (docs/method.md): c inputs; n code runs (ncode here), the design
// points x_1 .. x_n, indexed by n and m in the loops; nreg regression terms
// h(x) (term m is 1 when reginds[m] is 0, else input reginds[m] - 1);
// roughness r_k, input means mu, variances v and uniform bounds lo, hi;
// beta = the first nreg regression coefficients, sigma2 = 1 / precision. The
// design's own field N (CodeInputData) is its number of points, ncode. Every form with A^-1 or
// W = (H' A^-1 H)^-1 goes through the half-solves of EmulatorHalves
// (engine/integrals/products.h), so that no large weight A^-1 (y - H beta) multiplies
// a rounded integral and every variance is a sum of non-negative parts.
#pragma once

#include "engine/services/ServedParallel.h"
#include "engine/integrals/products.h"
#include "numerics/Matrix.h"

#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace yol {

class NorvoParameters;
class CodeInputData;
class CodeOutputData;
class CorrExpectation;
struct PivotedFactor;
class ResultSeries;

class Sa {
 public:
  // Distribution codes of the inputs.
  static constexpr int DIST_UNIFORM = 0;
  static constexpr int DIST_NORMAL = 1;
  static constexpr int DIST_KNOWN = 2;

  // Storage for the design's n points and c inputs, the effect grid of
  // NorvoOptions::gridsize points and the effect stores; the distribution
  // codes from NorvoOptions::inputuncertchoice. Ends the program when failed
  // is set on entry or any allocation fails.
  Sa(int nreg, CodeInputData& design, bool& failed);
  ~Sa();
  Sa(const Sa&) = delete;
  Sa& operator=(const Sa&) = delete;

  // T_n = E corr(X, x_n) over the input distribution, for every design point.
  void SetTmat(CodeInputData& design, NorvoParameters& params, double* mu, double* v, double* lo,
               double* hi);

  // The posterior mean EM of the expected output; its posterior variance
  // VarM goes to *variance. Reads T (SetTmat).
  double overallmean_reg(const EmulatorHalves& h, NorvoParameters* params, int ncode, int* reginds,
                         int nreg, int c, double* variance, double* mu, double* v, double* lo,
                         double* hi);

  // Posterior mean (u values) and covariance (u x u) of input i's main
  // effect on the grid; with sumeffects false the mean is centred by EM.
  // tminus (n) and tgrid (n x u, column k for grid point k) are work arrays.
  void meani_reg(const EmulatorHalves& h, NorvoParameters* params, int ncode, double* X,
                 double* mean, double* cov, double EM, double* tminus, double* tgrid, int i,
                 bool sumeffects, int* reginds, int nreg, int c, double* mu, double* v, double* lo,
                 double* hi);

  // The work arrays of one joint effect and of its realisation lines, for a
  // caller that forms many: a worker that keeps its own from pair to pair
  // saves the fresh pages of a few megabytes a pair. Resized, never cleared
  // (every value read is written first).
  struct PairScratch {
    std::vector<double> hbar, ci, cj, ki, kj, s, ti, tj, out, zc;
    MomentsWork moments;
  };

  // The same for the pair (i, j) on the u x u grid, point k u + l standing
  // for x_i = grid[k], x_j = grid[l]; tgrid (n x u^2) is a work array whose
  // values are not kept. With sumeffects false the mean is the interaction:
  // the conditional mean less the two centred main effects and EM. The work
  // arrays are those of scratch, else the call's own.
  void jointij_reg(const EmulatorHalves& h, NorvoParameters* params, int ncode, double* X,
                   double* mean, double* cov, double EM, double* tminus, double* tgrid, int i,
                   int j, bool sumeffects, int* reginds, int nreg, int c, double* mu, double* v,
                   double* lo, double* hi, PairScratch* scratch = nullptr);

  // One Student-t(df) realisation mean + L z of input i's main effect into
  // row i of the main-effect store (L: u x u factor of its covariance).
  void GenerateMRealisation(int i, double* mean, double* L, double df);
  // Row i to output units: mu_out + sd_out v, or sd_out v when effects are
  // centred.
  void ScaleMRealisation(int i, double mu_out, double sd_out);
  // Row i as one line "%lg " per value; first replaces the file. The lines
  // of every writer of the effects are parts of the file in series, else
  // written straight to the file (ResultFile).
  void dwriteM(const wxString& file, int i, bool first, ResultSeries* series = nullptr);
  // The same for row pair of the joint-effect store; a pair number not
  // below npairs ends the program.
  void GenerateJRealisation(double* mean, double* L, int pair, double df);
  void ScaleJRealisation(int pair, double mu_out, double sd_out);
  void dwriteJ(const wxString& file, int pair, bool first, ResultSeries* series = nullptr);
  // count rounds of GenerateJRealisation, ScaleJRealisation and dwriteJ in
  // three steps: the deviates of every round, drawn in the same order
  // (count x u^2 into z); the rounds' lines, the products with the factor
  // formed at once (row pair of the store ends as the last round; pairs may
  // be taken side by side, each with a scratch of its own, else the call's
  // own); and the writing of the lines (first for the first only,
  // written(h) after line h).
  void DrawJointDeviates(double df, int count, double* z) const;
  std::vector<std::string> JointRealisationLines(int pair, const double* mean, const double* L,
                                                 const double* z, int count, double mu_out,
                                                 double sd_out, PairScratch* scratch = nullptr);
  // The same rounds from the pivot columns of the factor, the products
  // taken over its rank only.
  std::vector<std::string> JointRealisationLines(int pair, const double* mean,
                                                 const PivotedFactor& L, const double* z, int count,
                                                 double mu_out, double sd_out,
                                                 PairScratch* scratch = nullptr);
  void WriteLines(const wxString& file, const std::vector<std::string>& lines, bool first,
                  const std::function<void(int)>& written, ResultSeries* series = nullptr) const;

  // Sets up and draws input i's main-effect plot box; EMout is the overall
  // mean in output units, col the analysed output column.
  void PlotFirstMain(int i, const wxString& label, CodeInputData& design, CodeOutputData& outputs,
                     double EMout, int col);
  // Draws row i of the main-effect store into input i's box.
  void PlotMain(int i, CodeInputData& design);

  // --- Variance shares (VarianceShares.cpp). choice is
  // NorvoOptions::inputuncertchoice: 0 or 3
  // normal inputs, 1 or 4 uniform inputs; regression term m > 0 is input
  // m - 1.
  // The line "100 (1 - V_-i / EV)" of "uncertainty_totaleffects_out.dat"
  // ("%lf ", replacing the file when first, appending otherwise).
  void WriteTotalEffect(double Vnoti, double EV, bool first, ResultSeries* series = nullptr);
  // The posterior expectation of the variance of the conditional mean given
  // each set of inputs, V_J = E* Var_XJ E[f | X_J] (sets[s][k] true when
  // input k is in J; every input: the output variance EV), taken side by
  // side. V_J is the variance over X_J of the posterior mean plus sigma2
  // times the expected variance over X_J of the posterior deviation, each
  // formed from covariances over X_J (never as a difference of second
  // moments) and each at least 0. The forms are taken in long double: with
  // an ill-conditioned correlation matrix their weights A^-1 e are large.
  // Given serve, the work runs on worker threads while the calling thread
  // is served (ServedParallelFor); when serve stops it, the result is empty.
  std::vector<double> EstimateVarSets(const std::vector<std::vector<bool>>& sets,
                                      NorvoParameters& params, const EmulatorHalves& h, int ncode,
                                      int nreg, int c, double* mu, double* v, double* lo,
                                      double* hi, double* X, int choice,
                                      const ServeCaller& serve = {});
  // The same sets, then for each input i of interacting the variance of its
  // interactions with the others, EV - V_i - V_-i, formed as a covariance of
  // its own (at least 0, so that the total effect V_i + it is never below
  // the main effect V_i).
  std::vector<double> EstimateVarSets(const std::vector<std::vector<bool>>& sets,
                                      const std::vector<int>& interacting, NorvoParameters& params,
                                      const EmulatorHalves& h, int ncode, int nreg, int c,
                                      double* mu, double* v, double* lo, double* hi, double* X,
                                      int choice, const ServeCaller& serve = {});

  // The sets of the uncertainty analysis in the order EstimateVarSets takes
  // them from the run: every input (EV), then {i} for each input of given,
  // then {i, j} for each pair of pairs; the run passes given again as the
  // inputs whose interactions follow.
  static std::vector<std::vector<bool>> UncertaintySets(
      int c, const std::vector<int>& given, const std::vector<std::pair<int, int>>& pairs);

  // Read access.
  int Getgridsize() const { return gridsize; }
  int Getnpairs() const { return npairs; }
  const double* Getgrid() const { return grid.get(); }
  const double* Getmaineffects() const { return maineffects.get(); }
  const double* Getjointeffects() const { return jointeffects.get(); }
  const double* Gettmat() const { return tmat.get(); }
  const int* Getinputdist() const { return inputdist.get(); }

 private:
  // The expectation factors of every input, by the distribution codes
  // (uniform: true for DIST_UNIFORM) or by a choice.
  std::vector<CorrExpectation> LawsByCode(const double* r, const double* mu, const double* v,
                                          const double* lo, const double* hi, int c) const;
  std::vector<CorrExpectation> LawsByChoice(int choice, const double* r, const double* mu,
                                            const double* v, const double* lo, const double* hi,
                                            int c) const;
  // The per-input tables LogRatio_k(x_nk, x_mk) (one triangle of n x n
  // each), MeanShift_k(x_nk) and the averaged correlations t_n, built for a
  // set of factors and a design once per call of EstimateVarSets, and the
  // storage that one thread reuses from set to set.
  struct Tables;
  struct SetScratch;
  // Null when serve stopped it.
  static std::unique_ptr<Tables> MakeTables(const std::vector<CorrExpectation>& laws, int ncode,
                                            int c, const double* X, const EmulatorHalves& h,
                                            const ServeCaller& serve);
  // V_J (inJ[k] true when input k is in J), or with beyond = i >= 0 the
  // variance of the interactions of input i, from the laws and their
  // tables, which it only reads.
  double ConditionalVariance(const std::vector<bool>& inJ, int beyond,
                             const std::vector<CorrExpectation>& laws, const Tables& t,
                             const double* beta, double sigma2, int ncode, int nreg, int c,
                             SetScratch& scratch) const;
  // The steps of ConditionalVariance (docs/method.md), ks the inputs in J
  // and out the others, mJ the regression terms that are inputs in J:
  // 1. the covariance C over X_J of the runs' correlations t(X), C_nm = t_n
  //    t_m expm1(sum over J of LogRatio_k), one column of its triangle at a
  //    time; for the interactions of input i (beyond = i) the part of the
  //    total covariance that neither X_i nor X_-i carries alone, t_n t_m
  //    expm1(LogRatio_i) expm1(the sum over the others). C in double into
  //    scratch.Cd, C g into scratch.cg; returns tr(A^-1 C), in long double.
  static long double CorrelationCovariance(const std::vector<int>& ks, const std::vector<int>& out,
                                           int beyond, const Tables& t, int ncode, int nreg, int c,
                                           SetScratch& scratch);
  //    Column n of the triangle, S[m - n] = expm1 of the exponent for m >=
  //    n, comes from ExpColumn.
  static void ExpColumn(const std::vector<int>& ks, const std::vector<int>& out, int beyond,
                        bool fromTables, bool fromAll, const Tables& t, int n, int ncode, int c,
                        long double* S);
  // 2. B' C B (B = A^-1 H) into scratch.bcb from C in double, whose error the
  //    small W = (H' A^-1 H)^-1 takes down with it, and [g | B]' Cth
  //    (nreg + 1 x nj) into scratch.xc, Cth = Cov(t, h') over X_J, t_n
  //    MeanShift_k(x_nk) for the terms 1 + k of J; returns g' C g.
  static long double CorrelationForms(const std::vector<int>& mJ, const Tables& t, int ncode,
                                      int nreg, int c, SetScratch& scratch);
  // 4. The prior part of the expected posterior variance: U_J - U, and
  //    (1 - U_i)(1 - U_-i) for the interactions, U_-i the product of the
  //    other inputs' U.
  static long double PriorPart(const std::vector<bool>& inJ, int beyond,
                               const std::vector<int>& out,
                               const std::vector<CorrExpectation>& laws, int c);
  //    And tr(W Cov(rho)), rho = h - H' A^-1 t the regression residual,
  //    Cov(rho) = Chh - B' Cth - Cth' B + B' C B.
  static long double RegressionPart(const std::vector<int>& mJ,
                                    const std::vector<CorrExpectation>& laws, const Tables& t,
                                    int nreg, SetScratch& scratch);
  void WriteRow(const wxString& file, const double* row, int count, bool first,
                ResultSeries* series) const;
  // Scales and formats the rounds in out (count x u^2) and keeps the last in
  // row pair of the store.
  std::vector<std::string> RoundLines(int pair, std::vector<double>& out, int count, double mu_out,
                                      double sd_out);

  std::unique_ptr<double[]> grid;
  int gridsize;
  std::unique_ptr<double[]> maineffects;
  std::unique_ptr<double[]> jointeffects;
  std::unique_ptr<double[]> work;
  std::unique_ptr<int[]> inputdist;
  int npairs;
  std::unique_ptr<double[]> tmat;

  int ninputs_;
};

}  // namespace yol
