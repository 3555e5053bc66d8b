// The parameters of one analysis: the Gaussian-process emulator of the code,
// the calibration parameters theta, the model discrepancy ("bias") and the
// observation error; the correlation and covariance builders, the log
// posterior densities, the two-stage maximisation of the hyperparameters, the
// code emulator averaged over theta at the field points, and the fit cache
// shared by every parameter set of the process.
//
// Notation: c inputs, the last d of them field inputs and the first q = c - d
// the calibration parameters; n code runs, nf distinct field points,
// N = n + nf. A squared-difference table D of M points in k coordinates holds
// (x_il - x_jl)^2 at (i M + j) k + l; the code and field correlations are
// built from the points themselves, stored one input at a time (ColumnDesign).
#pragma once

#include "engine/fit/HyperParams.h"
#include "numerics/ColumnDesign.h"
#include "numerics/Matrix.h"
#include "numerics/ParallelLoop.h"
#include "numerics/SpdFactor.h"
#include "seam/Limits.h"

#include <wx/datetime.h>
#include <wx/string.h>

#include <memory>
#include <vector>

class wxWindow;

namespace yol {

// The work arguments of one maximisation stage, handed unchanged through the
// search to the objective. Stage 1 (code emulator): X the n code points,
// A and Ainv the correlation matrix and its inverse, H the regression basis,
// HAH = H' Ainv H and its inverse. Stage 2 (bias): X = Z the nf field points,
// A = B the bias correlation, Ainv = V^-1, H = Hb, HAH = Hb' V^-1 Hb. The
// search's A holds its upper triangle only (the one the factor reads).
// The search works from the factors alone (afactor of A, or of V, and
// hfactor of HAH); Ainv, AinvH and HAHinv are filled at the estimates.
struct FitWork {
  const ColumnDesign* X = nullptr;
  Matrix* A = nullptr;
  Matrix* Ainv = nullptr;
  Matrix* H = nullptr;
  Matrix* Ht = nullptr;
  Matrix* HAH = nullptr;
  Matrix* HAHinv = nullptr;
  Matrix* AinvH = nullptr;  // Ainv H, for HAH = H' (Ainv H)
  const HyperParams* hp = nullptr;
  int n = 0;  // points: code runs (stage 1) or field points (stage 2)
  int k = 0;  // coordinates: c (stage 1) or d (stage 2)
  const double* y = nullptr;
  double* e = nullptr;  // residuals: e (stage 1) or resid (stage 2)
  double* r = nullptr;  // n values
  double* s = nullptr;  // nreg or nfreg values
  bool nugget = false;
  // "correlation matrix is not positive-definite" has been shown as a box
  // in this search; later occurrences are log lines.
  bool pdboxshown = false;
  SpdFactor afactor;
  SpdFactor hfactor;
  // Stage 1: the regression coefficients at the last trial point (H.cols values).
  std::vector<double> mu;
  // The loop that the correlation matrix, its factor and its half-solves run
  // on (see MakeFitWork); none: each in the calling thread.
  ParallelLoop* loop = nullptr;
  std::shared_ptr<ParallelLoop> pool;  // what loop points to, when it is owned here
};

// One point of the code fit: the roughnesses r_k (the first c entries) and
// the two precisions, tau and tau_n, that the code correlation matrix and the
// stage-1 densities read. The search hands each trial point to them as a
// value; the parameter set takes the estimates once, at the end of the stage,
// so that nothing read from the set during or after a search is a trial point.
struct CodeTrial {
  double roughness[kMaxInputs] = {};
  double precision = 0.0;
  double nprecision = 0.0;
};

// The fit cache's one record: the best estimates of the last maximisation
// and the stamps of the four data files they were fitted to.
struct FitCache {
  bool got = false;  // the record holds a usable fit
  double precision = 0.0;
  double nprecision = 0.0;  // with the nugget only
  double bias_precision = 0.0;
  double error_precision = 0.0;
  double roughness[kMaxInputs] = {};
  double mu[31] = {};
  double bias_roughness[kMaxInputs] = {};
  double bias_mu[31] = {};
  // The toolkit's invalid date until a fit.
  wxDateTime inputs, outputs, fieldinputs, fieldoutputs;
};

class NorvoParameters {
 public:
  // The full parameter set. d = NorvoOptions::nfieldinputs and
  // nfreg = NorvoOptions::nfieldreg are read now; nfield is the number of
  // distinct field points (0 without field data).
  NorvoParameters(int ninputs, int nreg, int nfield, double ssquared, int dimoutput,
                  int dimfieldoutput);
  // The code emulator only (the hold-out refit): no field part.
  NorvoParameters(int ninputs, int nreg, int dimoutput);
  ~NorvoParameters();
  NorvoParameters(const NorvoParameters&) = delete;
  NorvoParameters& operator=(const NorvoParameters&) = delete;

 private:
  bool failed_ = false;  // an allocation of this set failed (reported already)
  int nbias_ = 0;        // d at construction: entries of bias_roughness
  int nuggetbound_ = 0;  // NuggetBound()
  int errorbound_ = 0;   // ErrorBound()

 public:
  std::unique_ptr<double[]> roughness;  // r_k, c values
  double precision;                     // tau = 1 / sigma^2
  double nprecision;                    // tau_n: tau / tau_n joins the diagonal with the nugget
  std::unique_ptr<double[]> muparams;   // dimoutput x nreg regression coefficients
  std::unique_ptr<double[]> sigma;      // dimoutput x dimoutput, (0, 0) = 1 / tau
  double rho;                           // code-to-reality scale, 1.0
  std::unique_ptr<double[]> bias_roughness;  // beta_j, d values
  double bias_precision;                     // tau_b
  double error_precision;                    // tau_e
  std::unique_ptr<double[]> bias_muparams;   // nfreg x dimfieldoutput
  std::unique_ptr<double[]> bias_sigma;      // dimfieldoutput^2, (0, 0) = 1 / tau_b
  std::unique_ptr<double[]> theta;           // q calibration parameters on [0, 1]
  std::unique_ptr<double[]> data_muparams;   // dimfieldoutput x (nreg + nfreg)
  int dimoutput;
  int nreg;
  int ninputs;
  Matrix codeFieldCov;                      // nf x nf: code emulator covariance at the field points
  std::unique_ptr<double[]> codeFieldMean;  // nf: code emulator mean at the field points
  Matrix fieldV;                            // nf x nf: stage-2 covariance
  std::unique_ptr<double[]> fieldFit;       // nf: stage-2 fitted field mean
  int nfield;
  int dimfieldoutput;
  double ssquared;  // within-replicate sum of squares of the field outputs, standardised by the run
  // The rest of the field data's replicate statistics, which every step reads
  // from here: nreps_j observations behind the mean at field point j (nfield
  // entries, one each until the run sets them) and sumnreps observations in
  // all before the reduction (nfield until then). A mean of nreps_j
  // observations has the error variance 1 / (tau_e nreps_j).
  std::vector<int> nreps;
  int sumnreps;
  int nfreg;
  // The objective that the search minimises: ObjectiveFn2 in stage 1 without
  // the nugget, ObjectiveFnNugget with it, ObjectiveFn_bias in stage 2.
  double (NorvoParameters::*objective)(const double* x, FitWork& work) = nullptr;

  // True when an allocation of this set failed (its box was shown).
  bool Failed() const { return failed_; }

  // --- The fit cache, one record for the process (stage 1 writes its code
  // part and the code files' stamps, stage 2 the rest), and its fields under
  // the names the program uses.
  static FitCache fitcache;
  static bool& _gotglobalmax;
  static double& _globalmaxprecision;
  static double& _globalmaxnprecision;
  static double& _globalmaxbias_precision;
  static double& _globalmaxerror_precision;
  static double (&_globalmaxroughness)[kMaxInputs];
  static double (&_globalmaxmu)[31];
  static double (&_globalmaxbias_roughness)[kMaxInputs];
  static double (&_globalmaxbias_mu)[31];
  static wxDateTime& _fittimeinputs;
  static wxDateTime& _fittimeoutputs;
  static wxDateTime& _fittimefieldinputs;
  static wxDateTime& _fittimefieldoutputs;

  // The stamp of a file: its modification time in whole seconds times 1000.
  // An empty name or a file that cannot be examined gives the one fixed
  // "no time" stamp (the toolkit's invalid date), compared like any other.
  static wxDateTime FileTime(const wxString& path);
  // True when the cache holds a fit (_gotglobalmax) and the current stamps
  // of FieldInputDataFile, FieldOutputDataFile, InputDataFile and
  // OutputDataFile, examined in that order up to the first difference,
  // equal the recorded ones.
  static bool FitCacheCurrent();

  // Loads the cached best estimates into this set.
  void Getglobal();

  // The set's own code parameters (roughness, precision, nprecision) as a
  // trial point.
  CodeTrial CodeParameters() const;

  // --- Correlation and covariance.
  // A_ij = exp(-sum_l r_l (x_il - x_jl)^2) over the X.k inputs of the
  // A.rows = X.n points of X; with the nugget and nprecision > 0 the
  // diagonal is 1 + precision / nprecision. Both triangles.
  void GenerateCorrMat(Matrix& A, const ColumnDesign& X, bool nugget);
  // The same, its upper triangle (j >= i) only: the lower is left as it was.
  // With a loop, the rows in pieces of kCorrRows are its items; each row is
  // formed as without one, to the last bit.
  void GenerateCorrUpper(Matrix& A, const ColumnDesign& X, bool nugget,
                         ParallelLoop* loop = nullptr);
  // The same at the trial point t instead of the set's parameters.
  static void GenerateCorrUpper(Matrix& A, const ColumnDesign& X, const CodeTrial& t, bool nugget,
                                ParallelLoop* loop = nullptr);
  static constexpr int kCorrRows = 8;
  // The same with bias_roughness over the field points Z, no nugget.
  void GenerateBiasCorrMat(Matrix& B, const ColumnDesign& Z);
  // Joint covariance of the code runs (0..n-1) and field points (n..N-1), in
  // units of 1 / tau, and its factor Vf (the code block with the correlation
  // jitter); first = q; the field points' replicate counts are nreps.
  void GenerateDataCovMat(Matrix& V, SpdFactor& Vf, int n, int N, const double* D, int k,
                          int first);
  // Recomputes the field-with-code block after a change of theta, and Vf,
  // which must hold the factor of a V with the same code block (as
  // GenerateDataCovMat or an earlier update leaves it): the code block's
  // factor is kept, the field rows are factorised again (by blocks).
  void UpdateDataCovMat12(Matrix& V, SpdFactor& Vf, int n, int N, const double* D, int k);
  // The same two from the points: X the n code points (c inputs), Z the nf
  // field points (d inputs), the field points' calibration coordinates
  // being theta. The field-with-code block is a_i(theta) e_if (CrossKernel):
  // e is formed by GenerateDataCovMat, and by an update whose designs or
  // roughnesses differ from the last call's; a theta costs n exps and
  // n nf products. N = n + nf.
  void GenerateDataCovMat(Matrix& V, SpdFactor& Vf, const ColumnDesign& X, const ColumnDesign& Z);
  void UpdateDataCovMat12(Matrix& V, SpdFactor& Vf, const ColumnDesign& X, const ColumnDesign& Z);

  // --- Log posterior densities, each from the factors of its matrices
  // (ln|Ainv| = -ln|A| and the quadratic forms by solves).
  // Stage 1 with a given tau and the nugget: the log density over
  // (ln r, ln tau_n, ln tau),
  //   P_r + 1/2 (ln|Ainv| + (n - nreg) ln tau - tau e'Ainv e - ln|HAH|),
  // A = R + g I with g = tau / tau_n (see NuggetRatio). The regression
  // coefficients have a flat prior and are integrated out; tau and tau_n
  // have the scale-free priors dtau / tau and dtau_n / tau_n, flat in the
  // logarithms the search moves, so no Jacobian term joins the sum.
  //   Why it has a maximum: at fixed (r, g) the sum is concave in ln tau,
  // largest at tau = (n - nreg) / Q, where it is
  //   P_r - 1/2 (ln|A| + ln|HAH| + (n - nreg) ln Q) + const.
  // With g in a closed range A's eigenvalues lie in [g, n + g], so ln|A|,
  // ln|HAH| and ln Q are bounded (for Q > 0, outputs not all fitted by the
  // regression), and P_r is bounded above over the roughnesses the objective
  // admits. A "+ ln tau" term would instead grow without limit as tau grows
  // at fixed tau_n (g to infinity: the sum tends to the pure-noise model's
  // finite value), and "+ ln tau_n" likewise as the nugget goes to 0.
  // The nugget flag does not change the value.
  double LogIntBetaPosterior(const SpdFactor& A, const HyperParams& hp, int n, int c,
                             const double* e, bool nugget, const SpdFactor& HAH);
  // The same at the trial point t (its roughnesses and tau).
  double LogIntBetaPosterior(const SpdFactor& A, const HyperParams& hp, int n, int c,
                             const CodeTrial& t, const double* e, const SpdFactor& HAH) const;
  // Stage 1 with tau at its profile value: P_r + 1/2 (ln|Ainv| + (n - nreg) ln tau - ln|HAH|).
  double LogIntBetaSigmaPosterior(const SpdFactor& A, const HyperParams& hp, int n, int c,
                                  const SpdFactor& HAH);
  // The same at the trial point t.
  double LogIntBetaSigmaPosterior(const SpdFactor& A, const HyperParams& hp, int n, int c,
                                  const CodeTrial& t, const SpdFactor& HAH) const;
  // Stage 2: the log posterior density of (beta, tau_b, ln tau_e),
  //   (a_b - 1) ln tau_b - b_b tau_b + P_beta
  //   + 1/2 (ln|Vinv| - ln|HbVHb| - resid'Vinv resid - tau_e ssquared)
  //   + (sumnreps - nf) / 2 ln tau_e,
  // V = B / tau_b + rho^2 codeFieldCov + N^-1 / tau_e, N the diagonal of the
  // replicate counts n_j, sumnreps being the number of field observations
  // before replicate reduction (the term the posterior of theta carries too;
  // it vanishes without replicates). With it and the tau_e ssquared term the
  // sum is the log density of the unreduced observations less the constant
  // 1/2 sum ln n_j (and powers of 2 pi), the within-replicate spread being
  // independent of the means. The bias
  // coefficients have a flat prior and are integrated out; beta and tau_b
  // keep their proper Gamma priors, as densities in beta and tau_b; tau_e has
  // the scale-free prior dtau_e / tau_e, flat in ln tau_e, so no Jacobian
  // term in tau_e joins the sum.
  //   Why it has a maximum in tau_e: as tau_e grows V tends to the
  // covariance without the error term, so the sum tends to that model's
  // finite value less tau_e ssquared / 2 (to minus infinity with replicates
  // whose spread is not 0); as tau_e goes to 0, V ~ N^-1 / tau_e and the sum
  // falls like (sumnreps - nreg_b) / 2 ln tau_e. A "+ ln tau_e" term (a flat
  // prior on tau_e) would instead grow without limit as tau_e grows when
  // there are no replicates, and carry the fit to the edge of its box.
  double LogPosterior_bias(const SpdFactor& V, const HyperParams& hp, int d, const double* resid,
                           const SpdFactor& HbVHb);
  // Log posterior of theta given the fitted hyperparameters: V the joint
  // covariance, HVH = Hfull' V^-1 Hfull (its inverse B enters as -ln|HVH|);
  // the replicates' term (sumnreps - nf) / 2 ln tau_e.
  double LogFullPosterior(const SpdFactor& V, int nf, int N, int q, const double* resid,
                          const double* mean, const double* var, int type, const SpdFactor& HVH);
  // The same with Q = resid' V^-1 resid given.
  double LogFullPosterior(double Q, const SpdFactor& V, int nf, int N, int q, const double* mean,
                          const double* var, int type, const SpdFactor& HVH);
  // The regression fit of y (V.Order() values) on the columns of H with the
  // joint covariance V and W (the factor of a p x p precision, p = H.cols):
  // mu = W^-1 H' V^-1 y, resid = y - H mu; returns resid' V^-1 resid. y and
  // H are half-solved together (one pass over the factor): H' V^-1 y =
  // (Z'H)' (Z'y) and Z' resid = Z'y - (Z'H) mu.
  static double HalfSolvedGls(const SpdFactor& V, const double* y, const Matrix& H,
                              const SpdFactor& W, double* mu, double* resid);
  // The rows [0, lead) of the half-solve of [y H] (lead x (p + 1), row r the
  // half-solved y_r, then that of H's row): they depend on the leading block
  // of V's factor and on the first lead rows of y and H alone.
  static std::vector<double> GlsHead(const SpdFactor& V, const double* y, const Matrix& H,
                                     int lead);
  // HalfSolvedGls with those rows given: only the rows [lead, N) are solved
  // (SpdFactor::HalfSolveTrailing), for a Cholesky factor V whose leading
  // block, and an H and y whose first lead rows, are those of head. The same
  // fit to rounding.
  static double HalfSolvedGls(const SpdFactor& V, const double* y, const Matrix& H,
                              const SpdFactor& W, const std::vector<double>& head, int lead,
                              double* mu, double* resid);

  // Writes rows lines of cols values "%lf " each; replaces the file, or
  // appends to it. A file that cannot be opened or written is a failure of
  // the run (ResultFile): false after its box.
  static bool dwritevec(const char* path, const double* values, int rows, int cols, bool append);

  // --- Two-stage maximisation.
  // Stage 1: roughness (and with the nugget nprecision and precision, else
  // the profile precision), muparams, sigma(0, 0); A and Ainv at the result;
  // the code part of the fit cache.
  void Maximise(wxWindow* parent, const ColumnDesign& X, Matrix& A, Matrix& Ainv, Matrix& H,
                Matrix& Ht, Matrix& HAH, Matrix& HAHinv, const HyperParams& hp, int n, int c,
                const double* y, double* e, double* r, double* s, bool nugget);
  // Stage 2: bias_roughness, bias_precision, error_precision, bias_muparams,
  // bias_sigma(0, 0); the bias part of the fit cache. Needs codeFieldMean and
  // codeFieldCov, and the replicate statistics ssquared, nreps and sumnreps.
  // Without field points (nf = 0) nothing is fitted: one log line, the start
  // values and the field-file stamps go to the cache.
  void Maximise_bias(wxWindow* parent, const ColumnDesign& Z, Matrix& B, Matrix& Vinv, Matrix& Hb,
                     Matrix& Hbt, Matrix& HbVHb, Matrix& HbVHbinv, const HyperParams& hp, int nf,
                     int d, const double* y, double* resid, double* r, double* s, bool nugget);
  // The stage-1 objective without the nugget: minus the log posterior at
  // x = ln r, tau at its profile value (n - nreg - 2) / Q. The correlation
  // matrix has no nugget term, whatever the work record's flag. Neither this
  // objective nor the two below write to the set: each evaluates its own
  // trial point; muparams and the precisions are the stage's results alone.
  double ObjectiveFn2(const double* x, FitWork& work);

  // The stage-1 objective with the nugget: minus the log posterior at
  // y = (ln r, ln g), tau at its best value (n - nreg) / Q: the smallest value
  // of FullNuggetObjective over ln tau at the same r and g.
  double ObjectiveFnNugget(const double* y, FitWork& work);

  // Minus the stage-1 log posterior with the nugget over all its c + 2
  // coordinates, x = (ln r, ln tau_n, ln tau), tau_n = tau / NuggetRatio(x_{c+1} - x_c):
  // the density whose maximum the nugget search finds through its profile in
  // tau. No search evaluates it; it is the function against which the nugget
  // fit's estimates are checked, point by point.
  double FullNuggetObjective(const double* x, FitWork& work);

  // The nugget-to-signal variance ratio g = tau / tau_n (nugget variance over
  // signal variance) is kept within [kNuggetRatioMin, kNuggetRatioMax], as
  // the roughnesses are kept within [0.0001, 100]. Below the lower bound the
  // nugget is as small as the correlation jitter (the code is deterministic
  // as far as the fit can tell); above the upper one the signal is lost in
  // the noise and the objective no longer changes.
  static constexpr double kNuggetRatioMin = 1e-10;
  static constexpr double kNuggetRatioMax = 1e4;
  // g from ln g, held within the bounds.
  static double NuggetRatio(double logratio);
  // Where the last stage-1 fit with the nugget put g: -1 at its lower bound,
  // +1 at its upper one, 0 inside (or without the nugget).
  int NuggetBound() const { return nuggetbound_; }
  // Where the last stage-2 fit put the error variance 1 / tau_e: -1 at the
  // lower end of its range (tau_e within 1 % of 1e5), +1 at the upper end
  // (tau_e within 1 % of 0.001), 0 inside or without a fit.
  int ErrorBound() const { return errorbound_; }
  // Minus the stage-2 log posterior at x = (ln beta, ln tau_b, ln tau_e), or
  // 1e6 outside the admissible box.
  double ObjectiveFn_bias(const double* x, FitWork& work);
  // The end of one search: its point and the objective there (NaN when no
  // point it met had a value).
  struct SearchEnd {
    std::vector<double> x;
    double value;
    std::vector<wxString> log;  // the search's log lines, kept when it ran on a worker
  };
  // One direction-set search of `objective` from start along the coordinate
  // axes (driver names the stage in the allocation box). Each start of a stage is one such call,
  // independent of the others; the stage compares their ends by value, ties to the earlier start.
  // On a worker the search touches no window and keeps its log lines in the end.
  SearchEnd SearchFrom(wxWindow* parent, const std::vector<double>& start, FitWork& work,
                       const char* driver, bool worker = false);
  // SearchFrom from each start. Several starts run side by side, each search on a worker thread
  // with a parameter set and work record of its own (the window served meanwhile); every
  // evaluation depends on its point alone, so the ends, and the log lines then shown in the
  // order of the starts, are those of the searches run in turn.
  std::vector<SearchEnd> SearchesFrom(wxWindow* parent,
                                      const std::vector<std::vector<double>>& starts, FitWork& work,
                                      const char* driver);
  // The direction-set search of `objective` (see engine/fit/powell.h).
  void powell(wxWindow* parent, double* p, double* xi, int n, double ftol, int* iter, double* fret,
              FitWork& work);

  // --- The code emulator at the field points, averaged over theta.
  // x: the n code points (c coordinates); Af the factor of A (every product
  // with A^-1 is taken from it); Ht = H'; W = (H' A^-1 H)^-1;
  // g = A^-1 (y - H mu); mean, var of the inputs (first q used); z: the nf
  // field points (d coordinates). Fills codeFieldMean and codeFieldCov (both
  // triangles, the same values).
  void get_fieldcodeMV(int c, int n, const double* x, const SpdFactor& Af, Matrix& Ht, Matrix& W,
                       const double* g, const double* mean, const double* var, const double* z,
                       int d);

 private:
  // Stage-2 steps 3 to 5 at the current bias parameters: fieldV and its
  // inverse, bias_muparams, fieldFit and the residuals y - fieldFit.
  void FieldFit(FitWork& work);
  // Stage 1 with the nugget: the search over y = (ln r, ln g), from the
  // start x = (ln r, ln tau_n, ln tau), which takes the estimates.
  void NuggetSearch(wxWindow* parent, double* x, FitWork& work);
  // ObjectiveFnNugget, its trial point (tau at its best value) into t.
  double NuggetProfile(const double* y, FitWork& work, CodeTrial& t);
  // The code part of the fit cache and the two code-file stamps.
  void StoreCodeCache(int c, bool nugget);
  // The bias part of the fit cache and the two field-file stamps.
  void StoreBiasCache(int d);
  // The field-with-code block of V (both triangles) at the current theta.
  void FillCodeFieldBlock(Matrix& V, const ColumnDesign& X, const ColumnDesign& Z);
  CrossKernel codefield_;
  // A copy of from's values for a search on a worker (Failed() when its
  // storage could not be allocated; no box).
  struct SearchTwinTag {};
  NorvoParameters(const NorvoParameters& from, SearchTwinTag);
};

}  // namespace yol
