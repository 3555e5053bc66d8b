// The parameter set: construction, the fit cache, the correlation and
// covariance builders, the log posterior densities and the vector writer.
#include "engine/fit/NorvoParameters.h"

#include "engine/results/ResultFile.h"

#include "numerics/format.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"
#include "seam/ProcessState.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

namespace yol {

// --- The fit cache.
FitCache NorvoParameters::fitcache;
// Each reference names a field of fitcache itself, not a copy. Writes through these names and
// through fitcache therefore meet in one record, and ResetFitCache's assignment of a fresh
// FitCache clears what all of them read.
bool& NorvoParameters::_gotglobalmax = fitcache.got;
double& NorvoParameters::_globalmaxprecision = fitcache.precision;
double& NorvoParameters::_globalmaxnprecision = fitcache.nprecision;
double& NorvoParameters::_globalmaxbias_precision = fitcache.bias_precision;
double& NorvoParameters::_globalmaxerror_precision = fitcache.error_precision;
double (&NorvoParameters::_globalmaxroughness)[kMaxInputs] = fitcache.roughness;
// Getglobal copies at most 31 entries from mu and bias_mu, the length of these arrays.
double (&NorvoParameters::_globalmaxmu)[31] = fitcache.mu;
double (&NorvoParameters::_globalmaxbias_roughness)[kMaxInputs] = fitcache.bias_roughness;
double (&NorvoParameters::_globalmaxbias_mu)[31] = fitcache.bias_mu;
wxDateTime& NorvoParameters::_fittimeinputs = fitcache.inputs;
wxDateTime& NorvoParameters::_fittimeoutputs = fitcache.outputs;
wxDateTime& NorvoParameters::_fittimefieldinputs = fitcache.fieldinputs;
wxDateTime& NorvoParameters::_fittimefieldoutputs = fitcache.fieldoutputs;

namespace {

// The fresh record has got false and four invalid stamps, so FitCacheCurrent stays false until a
// fit stores again.
void ResetFitCache() { NorvoParameters::fitcache = FitCache(); }

StateResetRegistration reg(&ResetFitCache);

// An owned array of count values set to fill, or null after the box.
std::unique_ptr<double[]> NewArray(int count, double fill, const char* box, bool& failed) {
  // nothrow new gives null instead of throwing, and a negative count is taken as 0. A zero count
  // still yields a non-null pointer, so the box appears only on a real allocation failure.
  std::unique_ptr<double[]> a(new (std::nothrow) double[std::max(count, 0)]);
  if (!a) {
    // failed is only ever set, so one failure among several arrays marks the whole set Failed(),
    // while each failing array shows its own box.
    Show().MessageBox(box);
    failed = true;
    return a;
  }
  std::fill(a.get(), a.get() + std::max(count, 0), fill);
  return a;
}

// A square array of order m with diag on the diagonal and 0 elsewhere.
std::unique_ptr<double[]> NewDiagonal(int m, double diag, const char* box, bool& failed) {
  std::unique_ptr<double[]> a = NewArray(m * m, 0.0, box, failed);
  // A failed allocation leaves a null pointer, and the diagonal is skipped.
  if (a)
    for (int i = 0; i < m; ++i) a[i * m + i] = diag;
  return a;
}

// The Gamma log-prior terms sum_k ((a_k - 1) ln x_k - b_k x_k); a shape of
// exactly 1 contributes no logarithm (also at x_k = 0).
double GammaPriorTerms(const double* x, const std::vector<double>& shape,
                       const std::vector<double>& rate, int count) {
  double sum = 0.0;
  for (int k = 0; k < count; ++k) {
    const double a1 = shape[k] - 1.0;
    // Skipping the logarithm at shape 1 avoids 0 times ln 0 at x = 0. Example with the default
    // Gamma(1, 0.01) at x = 3: the term is -0.03; a shape of 2 would add ln 3 = 1.0986.
    sum += (a1 == 0.0 ? 0.0 : a1 * std::log(x[k])) - rate[k] * x[k];
  }
  return sum;
}

// exp(-sum over l in [from, to) of r[l - shift] D[base + l]).
inline double Correlation(const double* r, const double* Dij, int from, int to, int shift) {
  double sum = 0.0;
  // The shift lets r start at coordinate shift while Dij is indexed by table coordinate: from =
  // shift = first pairs r[0] with Dij[first].
  for (int l = from; l < to; ++l) sum += r[l - shift] * Dij[l];
  return std::exp(-sum);
}

// Copies the upper triangle of the square A to its lower one.
void MirrorUpper(Matrix& A) {
  const int M = A.rows;
  double* a = A.elements.get();
  for (int i = 0; i < M; ++i)
    for (int j = i + 1; j < M; ++j)
      a[static_cast<size_t>(j) * M + i] = a[static_cast<size_t>(i) * M + j];
}

}  // namespace

// failed_ is declared before the matrices and is already false when codeFieldCov and fieldV report
// into it. nreps starts at one observation per field point and sumnreps at nfield, so the
// replicate terms (sumnreps - nfield) vanish until the run sets them.
NorvoParameters::NorvoParameters(int ninputs_, int nreg_, int nfield_, double ssquared_,
                                 int dimoutput_, int dimfieldoutput_)
    : nbias_(NorvoOptions::nfieldinputs), precision(0.1), nprecision(1.0), rho(1.0),
      bias_precision(1.0), error_precision(1.0), dimoutput(dimoutput_), nreg(nreg_),
      ninputs(ninputs_), codeFieldCov(nfield_, nfield_, failed_), fieldV(nfield_, nfield_, failed_),
      nfield(nfield_), dimfieldoutput(dimfieldoutput_), ssquared(ssquared_),
      nreps(std::max(nfield_, 0), 1), sumnreps(nfield_), nfreg(NorvoOptions::nfieldreg) {
  const char* rough = "Error: cannot allocate memory for roughness parameters";
  const char* mean = "Error: cannot allocate memory for mean parameters";
  const char* sig = "Error: cannot allocate memory for sigma parameters";
  // The start values agree with the precisions: sigma(0, 0) = 10 = 1 / 0.1 and bias_sigma(0, 0) =
  // 1 = 1 / bias_precision. Each roughness starts at 3 and each bias roughness at 1.
  roughness = NewArray(ninputs, 3.0, rough, failed_);
  muparams = NewArray(dimoutput * nreg, 0.0, mean, failed_);
  sigma = NewDiagonal(dimoutput, 10.0, sig, failed_);
  bias_roughness = NewArray(nbias_, 1.0, rough, failed_);
  bias_muparams = NewArray(nfreg * dimfieldoutput, 0.0, mean, failed_);
  bias_sigma = NewDiagonal(dimfieldoutput, 1.0, sig, failed_);
  // theta gets ninputs - d entries. If d exceeded ninputs, NewArray would give an empty array.
  theta = NewArray(ninputs - nbias_, 0.0,
                   "Error: cannot allocate memory for calibration parameters", failed_);
  data_muparams = NewArray(dimfieldoutput * (nreg + nfreg), 0.0,
                           "Error: cannot allocate memory for data mean parameters", failed_);
  codeFieldMean =
      NewArray(nfield, 0.0, "Error: cannot allocate memory for field code mean", failed_);
  fieldFit = NewArray(nfield, 0.0, "Error: cannot allocate memory for field fit", failed_);
}

// Here nbias_ stays 0 and every field array stays null; Getglobal tells the two forms apart by
// bias_roughness being null.
NorvoParameters::NorvoParameters(int ninputs_, int nreg_, int dimoutput_)
    : precision(0.1), nprecision(1.0), rho(1.0), bias_precision(1.0), error_precision(1.0),
      dimoutput(dimoutput_), nreg(nreg_), ninputs(ninputs_), codeFieldCov(0, 0, failed_),
      fieldV(0, 0, failed_), nfield(0), dimfieldoutput(0), ssquared(0.0), sumnreps(0), nfreg(0) {
  roughness =
      NewArray(ninputs, 3.0, "Error: cannot allocate memory for roughness parameters", failed_);
  muparams =
      NewArray(dimoutput * nreg, 0.0, "Error: cannot allocate memory for mean parameters", failed_);
  sigma =
      NewDiagonal(dimoutput, 10.0, "Error: cannot allocate memory for sigma parameters", failed_);
}

NorvoParameters::~NorvoParameters() = default;

wxDateTime NorvoParameters::FileTime(const wxString& path) {
  if (path.empty()) return wxInvalidDateTime;
  // wxLogNull silences the toolkit's log messages for this scope, so a missing or unreadable file
  // yields only the invalid date.
  wxLogNull quiet;  // a file that cannot be examined is not an error here
  const wxFileName name(path);
  if (!name.FileExists()) return wxInvalidDateTime;
  const wxDateTime time = name.GetModificationTime();
  if (!time.IsValid()) return wxInvalidDateTime;
  // Rebuilding from GetTicks drops the sub-second part, so two stamps in the same second compare
  // equal.
  return wxDateTime(static_cast<time_t>(time.GetTicks()));  // whole seconds
}

bool NorvoParameters::FitCacheCurrent() {
  const FitCache& f = fitcache;
  // && stops at the first false term, so without a fit no file is examined.
  return f.got && FileTime(NorvoOptions::FieldInputDataFile) == f.fieldinputs &&
         FileTime(NorvoOptions::FieldOutputDataFile) == f.fieldoutputs &&
         FileTime(NorvoOptions::InputDataFile) == f.inputs &&
         FileTime(NorvoOptions::OutputDataFile) == f.outputs;
}

void NorvoParameters::Getglobal() {
  const FitCache& f = fitcache;
  precision = f.precision;
  // sigma(0, 0) follows the loaded precision; e.g. precision 0.25 gives 4. nprecision is loaded
  // only with the nugget option; otherwise the set keeps its own.
  if (sigma) sigma[0] = 1.0 / precision;
  if (NorvoOptions::addnugget) nprecision = f.nprecision;
  // Both counts bound the copy: the options' input count and this set's array length.
  for (int k = 0; k < std::min(NorvoOptions::ninputs, ninputs); ++k) roughness[k] = f.roughness[k];
  for (int k = 0; k < std::min(nreg, 31); ++k) muparams[k] = f.mu[k];
  if (!bias_roughness) return;  // the code-only set has no field part
  bias_precision = f.bias_precision;
  if (bias_sigma && dimfieldoutput > 0) bias_sigma[0] = 1.0 / bias_precision;
  error_precision = f.error_precision;
  for (int j = 0; j < std::min(NorvoOptions::nfieldinputs, nbias_); ++j)
    bias_roughness[j] = f.bias_roughness[j];
  for (int k = 0; k < std::min(nfreg * dimfieldoutput, 31); ++k) bias_muparams[k] = f.bias_mu[k];
}

CodeTrial NorvoParameters::CodeParameters() const {
  CodeTrial t;
  std::copy(roughness.get(), roughness.get() + std::min(ninputs, kMaxInputs), t.roughness);
  t.precision = precision;
  t.nprecision = nprecision;
  return t;
}

void NorvoParameters::GenerateCorrUpper(Matrix& A, const ColumnDesign& X, bool nugget,
                                        ParallelLoop* loop) {
  GenerateCorrUpper(A, X, CodeParameters(), nugget, loop);
}

void NorvoParameters::GenerateCorrUpper(Matrix& A, const ColumnDesign& X, const CodeTrial& t,
                                        bool nugget, ParallelLoop* loop) {
  const int M = A.rows;
  double* a = A.elements.get();
  const double* r = t.roughness;
  // Row i is written from its diagonal entry onward. row points at A(i, i) and the M - i values
  // are formed in place, so the lower triangle is never touched.
  auto rows = [&](int first, int last) {
    for (int i = first; i < last; ++i) {
      double* row = a + static_cast<size_t>(i) * M + i;  // A_ij for j >= i
      KernelExponent(X, i, i, M - i, 0, X.k, r, 0, row);
      ExpOfMinus(row, M - i);
    }
  };
  // Pieces cover disjoint row ranges, so items write to disjoint memory. For example, M = 20 gives
  // 3 items: rows [0, 8), [8, 16) and [16, 20).
  if (loop)
    loop->Run((M + kCorrRows - 1) / kCorrRows,
              [&](int piece) { rows(piece * kCorrRows, std::min(M, (piece + 1) * kCorrRows)); });
  else
    rows(0, M);
  // The diagonal is overwritten after the rows, giving 1 + g with g = tau / tau_n; e.g. precision
  // 0.1 and nprecision 1 give 1.1. With nprecision 0 or below the diagonal keeps its computed
  // value.
  if (nugget && t.nprecision > 0.0)
    for (int i = 0; i < M; ++i)
      a[static_cast<size_t>(i) * M + i] = 1.0 + t.precision / t.nprecision;
}

void NorvoParameters::GenerateCorrMat(Matrix& A, const ColumnDesign& X, bool nugget) {
  GenerateCorrUpper(A, X, nugget);
  MirrorUpper(A);
}

// Runs in the calling thread. bias_roughness is read for Z.k coordinates, so Z.k must not exceed
// the d entries it holds.
void NorvoParameters::GenerateBiasCorrMat(Matrix& B, const ColumnDesign& Z) {
  const int M = B.rows;
  double* b = B.elements.get();
  for (int i = 0; i < M; ++i) {
    double* row = b + static_cast<size_t>(i) * M + i;
    KernelExponent(Z, i, i, M - i, 0, Z.k, bias_roughness.get(), 0, row);
    ExpOfMinus(row, M - i);
  }
  MirrorUpper(B);
}

void NorvoParameters::GenerateDataCovMat(Matrix& V, SpdFactor& Vf, int n, int N, const double* D,
                                         int k, int first) {
  double* v = V.elements.get();
  const double* r = roughness.get();
  // Field entries are in units of 1 / tau, so the bias variance 1 / tau_b becomes tau / tau_b;
  // e.g. precision 0.1 and bias_precision 1 give 0.1.
  const double biasratio = precision / bias_precision;
  for (int i = 0; i < N; ++i) {
    for (int j = i; j < N; ++j) {
      const double* Dij = D + (static_cast<size_t>(i) * N + j) * k;
      double value;
      if (j < n) {  // code with code, no nugget term
        value = Correlation(r, Dij, 0, k, 0);
      } else if (i < n) {  // code with field
        value = rho * Correlation(r, Dij, 0, k, 0);
      } else {  // field with field: code at the same theta, plus the bias
        // The code part sums only coordinates first to k - 1, with r indexed by table coordinate.
        // The bias part shifts by first, so bias_roughness[0] pairs with coordinate first.
        value = rho * rho * Correlation(r, Dij, first, k, 0) +
                biasratio * Correlation(bias_roughness.get(), Dij, first, k, first);
        // The error variance of a mean of nreps observations, in units of 1 / tau: precision 0.1,
        // error_precision 10 and 2 replicates add 0.005.
        if (i == j) value += precision / (error_precision * nreps[i - n]);
      }
      v[static_cast<size_t>(i) * N + j] = value;
      v[static_cast<size_t>(j) * N + i] = value;
    }
  }
  // The jitter is chosen from the code block, its first n rows. A failed factorisation is only
  // logged.
  if (!Vf.Factor(V, SpdFactor::CorrelationJitter(v, N, n), n))
    Show().LogLine("WARNING: small condition number for data covariance matrix");
}

void NorvoParameters::UpdateDataCovMat12(Matrix& V, SpdFactor& Vf, int n, int N, const double* D,
                                         int k) {
  double* v = V.elements.get();
  const double* r = roughness.get();
  // Only the code-with-field entries are rewritten, from the D passed in, which must already hold
  // the differences at the new theta. The code and field blocks keep their values.
  for (int i = n; i < N; ++i) {
    for (int j = 0; j < n; ++j) {
      const double value = rho * Correlation(r, D + (static_cast<size_t>(i) * N + j) * k, 0, k, 0);
      v[static_cast<size_t>(i) * N + j] = value;
      v[static_cast<size_t>(j) * N + i] = value;
    }
  }
  // The code block is that of the factor's last matrix: only the rows of
  // the field points are factorised again.
  if (!Vf.FactorTrailing(V, n, SpdFactor::CorrelationJitter(v, N, n)))
    Show().LogLine("WARNING: small condition number for updated data covariance matrix");
}

void NorvoParameters::FillCodeFieldBlock(Matrix& V, const ColumnDesign& X, const ColumnDesign& Z) {
  const int n = X.n, N = X.n + Z.n;
  // The cross kernel is rebuilt only when the designs or roughnesses differ from those it holds.
  // Fill, given theta and rho, writes the block at v + n (rows 0 to n - 1, columns n on) and its
  // mirror from row n, both with row stride N.
  if (!codefield_.Matches(X, Z, roughness.get())) codefield_.Set(X, Z, roughness.get());
  double* v = V.elements.get();
  codefield_.Fill(theta.get(), rho, v + n, N, v + static_cast<size_t>(n) * N, N);
}

void NorvoParameters::GenerateDataCovMat(Matrix& V, SpdFactor& Vf, const ColumnDesign& X,
                                         const ColumnDesign& Z) {
  // first = q, the calibration coordinates that X has and Z lacks. For example, X.k = 5 and Z.k =
  // 3 give first = 2, and r + first starts at the field inputs' roughnesses.
  const int n = X.n, nf = Z.n, N = n + nf, first = X.k - Z.k;
  double* v = V.elements.get();
  const double* r = roughness.get();
  const double biasratio = precision / bias_precision;
  // Code with code, no nugget term.
  for (int i = 0; i < n; ++i) {
    double* row = v + static_cast<size_t>(i) * N + i;
    KernelExponent(X, i, i, n - i, 0, X.k, r, 0, row);
    ExpOfMinus(row, n - i);
  }
  // Field with field: the code at the same theta (the field inputs only),
  // plus the bias.
  std::vector<double> bias(nf);
  // bias is sized for the longest upper part (row 0) and reused by every row.
  for (int i = 0; i < nf; ++i) {
    double* row = v + static_cast<size_t>(n + i) * N + n + i;
    KernelExponent(Z, i, i, nf - i, 0, Z.k, r + first, 0, row);
    ExpOfMinus(row, nf - i);
    KernelExponent(Z, i, i, nf - i, 0, Z.k, bias_roughness.get(), 0, bias.data());
    ExpOfMinus(bias.data(), nf - i);
    // The same combination as the table form: rho^2 times the code part plus tau / tau_b times the
    // bias, then the error term added on the diagonal entry row[0].
    for (int t = 0; t < nf - i; ++t) row[t] = rho * rho * row[t] + biasratio * bias[t];
    row[0] += precision / (error_precision * nreps[i]);
  }
  // The mirror runs before the code-with-field block is filled; FillCodeFieldBlock then writes
  // both triangles of that block.
  MirrorUpper(V);
  codefield_.Set(X, Z, r);  // anew: the designs may hold other points now
  FillCodeFieldBlock(V, X, Z);
  if (!Vf.Factor(V, SpdFactor::CorrelationJitter(v, N, n), n))
    Show().LogLine("WARNING: small condition number for data covariance matrix");
}

void NorvoParameters::UpdateDataCovMat12(Matrix& V, SpdFactor& Vf, const ColumnDesign& X,
                                         const ColumnDesign& Z) {
  // codefield_ still matches the designs and roughnesses of the last GenerateDataCovMat, so only
  // Fill runs here unless they changed.
  FillCodeFieldBlock(V, X, Z);
  // As for the table form: only the rows of the field points are factorised again.
  if (!Vf.FactorTrailing(V, X.n, SpdFactor::CorrelationJitter(V.elements.get(), V.rows, X.n)))
    Show().LogLine("WARNING: small condition number for updated data covariance matrix");
}

double NorvoParameters::LogIntBetaPosterior(const SpdFactor& A, const HyperParams& hp, int n, int c,
                                            const double* e, bool /*nugget*/,
                                            const SpdFactor& HAH) {
  return LogIntBetaPosterior(A, hp, n, c, CodeParameters(), e, HAH);
}

double NorvoParameters::LogIntBetaPosterior(const SpdFactor& A, const HyperParams& hp, int n, int c,
                                            const CodeTrial& t, const double* e,
                                            const SpdFactor& HAH) const {
  const double Q = A.QuadForm(e);
  const double logdetAinv = -A.LogDet();
  if (logdetAinv > 1e7) Show().LogLine("det A close to 0");
  double L = GammaPriorTerms(t.roughness, hp.rough_shape, hp.rough_rate, c);
  // The -tau Q term enters at the trial tau. Example: n = 20, nreg = 2 and tau = 0.1 give (n -
  // nreg) ln tau = -41.4.
  L += 0.5 * (logdetAinv + (n - nreg) * std::log(t.precision) - t.precision * Q - HAH.LogDet());
  return L;
}

double NorvoParameters::NuggetRatio(double logratio) {
  // The bounds' logarithms are computed once, and the clamp is applied in log space; e.g. ln g =
  // -30 is raised to ln 1e-10 = -23.03, giving g = 1e-10.
  static const double lo = std::log(kNuggetRatioMin), hi = std::log(kNuggetRatioMax);
  return std::exp(std::clamp(logratio, lo, hi));
}

double NorvoParameters::LogIntBetaSigmaPosterior(const SpdFactor& A, const HyperParams& hp, int n,
                                                 int c, const SpdFactor& HAH) {
  return LogIntBetaSigmaPosterior(A, hp, n, c, CodeParameters(), HAH);
}

double NorvoParameters::LogIntBetaSigmaPosterior(const SpdFactor& A, const HyperParams& hp, int n,
                                                 int c, const CodeTrial& t,
                                                 const SpdFactor& HAH) const {
  const double logdetAinv = -A.LogDet();
  if (logdetAinv > 1e7) Show().LogLine("det A close to 0");
  const double Pr = GammaPriorTerms(t.roughness, hp.rough_shape, hp.rough_rate, c);
  // Unlike LogIntBetaPosterior there is no -tau Q term: with tau proportional to 1 / Q that term
  // is the same constant at every trial point.
  return Pr + 0.5 * (logdetAinv + (n - nreg) * std::log(t.precision) - HAH.LogDet());
}

double NorvoParameters::LogPosterior_bias(const SpdFactor& V, const HyperParams& hp, int d,
                                          const double* resid, const SpdFactor& HbVHb) {
  const double Q = V.QuadForm(resid);
  const double logdetVinv = -V.LogDet();
  if (logdetVinv > 1e7) Show().LogLine("bias det V close to 0");
  const double Pbeta =
      GammaPriorTerms(bias_roughness.get(), hp.bias_rough_shape, hp.bias_rough_rate, d);
  const double ab1 = hp.bias_precision_shape - 1.0;
  const double logtaue = std::log(error_precision);
  // The (a_b - 1) ln tau_b term is skipped at shape 1 for the same reason as in GammaPriorTerms.
  double L = (ab1 == 0.0 ? 0.0 : ab1 * std::log(bias_precision)) -
             hp.bias_precision_rate * bias_precision + Pbeta;
  L += 0.5 * (logdetVinv - HbVHb.LogDet() - Q - error_precision * ssquared);
  // E.g. 5 field points from 12 observations add 3.5 ln tau_e.
  L += 0.5 * (sumnreps - nfield) * logtaue;  // the replicates' own observations
  return L;
}

double NorvoParameters::LogFullPosterior(const SpdFactor& V, int nf, int N, int q,
                                         const double* resid, const double* mean, const double* var,
                                         int type, const SpdFactor& HVH) {
  return LogFullPosterior(V.QuadForm(resid), V, nf, N, q, mean, var, type, HVH);
}

double NorvoParameters::LogFullPosterior(double Q, const SpdFactor& V, int nf, int N, int q,
                                         const double* mean, const double* var, int type,
                                         const SpdFactor& HVH) {
  double prior = 0.0;
  // Types 0 and 3 give each theta an independent normal prior; e.g. theta 0.6, mean 0.5 and var
  // 0.01 add -0.5 (ln 0.01 + 1) = 1.80. Types 1 and 4 add nothing, and any other type shows a box
  // and also adds nothing.
  if (type == 0 || type == 3) {
    for (int k = 0; k < q; ++k) {
      const double dev = theta[k] - mean[k];
      prior -= 0.5 * (std::log(var[k]) + dev * dev / var[k]);
    }
  } else if (type != 1 && type != 4) {
    Show().MessageBox("Called LogFullPosterior with invalid input distributions");
  }
  return prior +
         0.5 * (-HVH.LogDet() + (N - nfreg) * std::log(precision) - V.LogDet() - precision * Q -
                error_precision * ssquared + (sumnreps - nf) * std::log(error_precision));
}

namespace {

// The rows [first, last) of [y H] (row i: y_i, then row i of H), into b.
void GlsRows(const double* y, const Matrix& H, int first, int last, std::vector<double>& b) {
  // Row i of the block lies at offset (i - first) w with w = p + 1: row-major, with y in column 0.
  const int p = H.cols, w = p + 1;
  const double* h = H.elements.get();
  b.resize(static_cast<size_t>(last - first) * w);
  for (int i = first; i < last; ++i) {
    double* row = b.data() + static_cast<size_t>(i - first) * w;
    row[0] = y[i];
    std::copy(h + static_cast<size_t>(i) * p, h + static_cast<size_t>(i + 1) * p, row + 1);
  }
}

// The rest of the fit from z = Z'[y H] (rank x (p + 1)): mu = W^-1 (Z'H)'(Z'y),
// resid = y - H mu; returns |Z'y - (Z'H) mu|^2.
double GlsFromHalf(const std::vector<double>& z, int rank, int N, const double* y, const Matrix& H,
                   const SpdFactor& W, double* mu, double* resid) {
  const int p = H.cols, w = p + 1;
  const double* h = H.elements.get();
  std::fill(mu, mu + p, 0.0);
  // Summing (Z'H)_r' (Z'y)_r over the half-solved rows gives H' V^-1 y, which W.Solve turns into
  // mu in place.
  for (int r = 0; r < rank; ++r) {
    const double* zr = z.data() + static_cast<size_t>(r) * w;
    for (int k = 0; k < p; ++k) mu[k] += zr[1 + k] * zr[0];
  }
  W.Solve(mu);
  // The residuals use the original y and H over all N rows, not the half-solved ones.
  for (int i = 0; i < N; ++i) {
    double s = 0;
    for (int k = 0; k < p; ++k) s += mu[k] * h[static_cast<size_t>(i) * p + k];
    resid[i] = y[i] - s;
  }
  double Q = 0.0;
  // Q is summed over the half-solved rows alone: |Z'y - (Z'H) mu|^2 = resid' V^-1 resid.
  for (int r = 0; r < rank; ++r) {
    const double* zr = z.data() + static_cast<size_t>(r) * w;
    double s = zr[0];
    for (int k = 0; k < p; ++k) s -= zr[1 + k] * mu[k];
    Q += s * s;
  }
  return Q;
}

}  // namespace

double NorvoParameters::HalfSolvedGls(const SpdFactor& V, const double* y, const Matrix& H,
                                      const SpdFactor& W, double* mu, double* resid) {
  // Only Rank() rows of the half-solve are kept, and GlsFromHalf sums over those.
  const int N = V.Order(), w = H.cols + 1, rank = V.Rank();
  std::vector<double> b, z(static_cast<size_t>(rank) * w);
  GlsRows(y, H, 0, N, b);
  V.HalfSolve(b.data(), w, z.data());
  return GlsFromHalf(z, rank, N, y, H, W, mu, resid);
}

std::vector<double> NorvoParameters::GlsHead(const SpdFactor& V, const double* y, const Matrix& H,
                                             int lead) {
  const int N = V.Order(), w = H.cols + 1;
  std::vector<double> b, z(static_cast<size_t>(V.Rank()) * w);
  GlsRows(y, H, 0, N, b);
  V.HalfSolve(b.data(), w, z.data());
  // Rows past lead are dropped. Fewer than lead rows remain when the factor's rank is below lead.
  z.resize(static_cast<size_t>(std::min(lead, V.Rank())) * w);
  return z;
}

double NorvoParameters::HalfSolvedGls(const SpdFactor& V, const double* y, const Matrix& H,
                                      const SpdFactor& W, const std::vector<double>& head, int lead,
                                      double* mu, double* resid) {
  const int N = V.Order(), w = H.cols + 1;
  std::vector<double> b2;
  GlsRows(y, H, lead, N, b2);
  std::vector<double> z(head);
  // head's rows stay as rows [0, lead) of z, and HalfSolveTrailing writes rows lead to N - 1 after
  // them. All N rows then enter GlsFromHalf, unlike the Rank() rows of the other form.
  z.resize(static_cast<size_t>(N) * w);
  V.HalfSolveTrailing(head.data(), b2.data(), w, lead, z.data() + static_cast<size_t>(lead) * w);
  return GlsFromHalf(z, N, N, y, H, W, mu, resid);
}

bool NorvoParameters::dwritevec(const char* path, const double* values, int rows, int cols,
                                bool append) {
  ResultFile file(path, wxString("the values of ") + path, append);
  if (!file.IsOpen()) return false;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) file.PutValue(values[i * cols + j], "%lf ");
    file.Put("\n");
  }
  // The result is that of Close, so a failure there also gives false.
  return file.Close();
}

}  // namespace yol
