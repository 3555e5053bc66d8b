// P6 of the analysis run: leave-one-out or hold-out cross-validation of the
// code emulator, its accuracy in the log and the results record, and the
// predictions in "cvpredmeans.txt" and "cvpredvars.txt".
#include "engine/run/AnalysisRun.h"

#include "engine/results/ResultFile.h"
#include "engine/prediction/LeaveOneOut.h"
#include "numerics/format.h"
#include "engine/results/ResultsText.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <cmath>
#include <cstdio>

namespace yol {
namespace {

using O = NorvoOptions;

// Accuracy sums over the predictions, all on the standardised scale.
struct CvStats {
  double sse = 0, ssre = 0, ssse = 0, maxse = 0, minvar = 0, maxvar = 0;
  int imaxse = 0;

  void Add(int p, double m, double v, double y, double mu, double sd) {
    const double e = m - y;
    sse += e * e;
    const double re = e * sd / (y * sd + mu);
    ssre += re * re;
    const double se = e / std::sqrt(v);
    ssse += se * se;
    if (std::fabs(se) > maxse) {
      maxse = std::fabs(se);
      imaxse = p;
    }
    if (p == 0) {
      minvar = maxvar = v;
    } else if (v < minvar) {
      minvar = v;
    } else if (v > maxvar) {
      maxvar = v;
    }
  }
};

// With the nugget a left-out value is an observation of the code, its own
// noise included: its variance is the code's predictive variance plus the
// nugget variance 1 / tau_n, and that is the variance that standardises
// its error and that "cvpredvars.txt" holds. Without the nugget the two
// are the same.
void AddNuggetVariance(const NorvoParameters& p, std::vector<double>& var) {
  if (!O::addnugget || !(p.nprecision > 0.0)) return;
  for (double& v : var) v += 1.0 / p.nprecision;
}

// One value per line; "Written" is logged only for a file that was written
// in full (else its box has been shown and the run stops).
bool WriteAndLog(const char* path, const std::vector<double>& values, const wxString& quantity,
                 const wxString& done) {
  if (!WriteColumn(path, values, quantity, "%lg\n")) return false;
  Show().LogLine(done + path);
  return true;
}

// The accuracy of the ncv predictions in the log and the record, and the
// predictions in the output's units in the two files; false when a file was
// not written.
bool ReportCrossValidation(const CvStats& st, int ncv, double mu, double sd,
                           const std::vector<double>& cvmean, const std::vector<double>& cvvar,
                           ModelReport& report) {
  const double rmse = std::sqrt(st.sse / ncv) * sd;
  const double rmsre = 100.0 * std::sqrt(st.ssre / ncv);
  const double rmsse = std::sqrt(st.ssse / ncv);
  Show().LogLine("Cross Validation Root Mean-Squared Error = " + G(rmse));
  Show().LogLine("Cross Validation Root Mean-Squared Relative Error = " + G(rmsre) + " percent");
  Show().LogLine("Cross Validation Root Mean-Squared Standardised Error = " + G(rmsse));
  Show().LogLine("Largest standardised error is " + G(st.maxse) + " for data point " +
                 wxString::Format("%d", st.imaxse + 1));
  Show().LogLine("Cross Validation variances range from " + G(st.minvar * sd * sd) + " to " +
                 G(st.maxvar * sd * sd));
  report.AddCVRMSE(rmse, rmsre, rmsse);
  // The record holds the data point's number as the log line names it (from
  // 1), so the summary page and the printed report name the same point.
  report.AddCVmaxSE(st.maxse, st.imaxse + 1);

  std::vector<double> means(ncv), vars(ncv);
  for (int p = 0; p < ncv; ++p) {
    means[p] = cvmean[p] * sd + mu;
    vars[p] = sd * sd * cvvar[p];
  }
  return WriteAndLog("cvpredmeans.txt", means, "the cross-validation means",
                     "Written cross-validation means to file ") &&
         WriteAndLog("cvpredvars.txt", vars, "the cross-validation variances",
                     "Written cross-validation variances to file ");
}

}  // namespace

// Every left-out prediction of the leave-one-out from the full factor's
// inverse, by the identities of the left-out fit.
void AnalysisRun::LeaveOneOutFromFactor(std::vector<double>& cvmean, std::vector<double>& cvvar) {
  std::vector<double> ys(in.ncode), aii(in.ncode);
  const double jitter = SpdFactor::CorrelationJitter(code.c0->elements.get(), in.ncode);
  for (int i = 0; i < in.ncode; ++i) {
    ys[i] = Y(i);
    aii[i] = code.c0->elements[static_cast<size_t>(i) * in.ncode + i] + jitter;
  }
  const int fallbacks =
      LeaveOneOutByIdentities(*code.ainv, *code.ainvh, *code.muprec, ys.data(), code.g.data(),
                              aii.data(), in.params.precision, cvmean, cvvar);
  for (int k = 0; k < fallbacks; ++k)
    Show().LogLine("WARNING: small condition number for cv_muprec");
  AddNuggetVariance(in.params, cvvar);
}

// The training set of a cross-validation that refactorises or refits: the
// points, outputs and regression rows of the ntrain training runs, the factor
// of their correlation matrix cv_c0 and the generalised least squares fit the
// predictions take. Allocated with the run's failed flag.
struct AnalysisRun::CvTraining {
  CvTraining(int runs, int inputs, int terms, bool& failed)
      : ntrain(runs), ninputs(inputs), nreg(terms), cvpoints(static_cast<size_t>(runs) * inputs),
        cvy(runs), cvdiff(runs), cvg(runs), cvwork(runs), cvH(runs, terms, failed),
        cvHt(terms, runs, failed), cv_c0(runs, runs, failed), cv_c0inv(runs, runs, failed),
        cv_ainvh(runs, terms, failed), cv_muprec(terms, terms, failed),
        cv_inv_hainvh(terms, terms, failed), cvstore(1, failed), cvh(1, terms, failed), r(runs),
        s(terms) {}

  // Copies a run of the full data (its output y, its point x and its
  // regression row h) into training position dst.
  void Take(int dst, double y, const double* x, const double* h) {
    cvy[dst] = y;
    for (int k = 0; k < ninputs; ++k) cvpoints[dst * ninputs + k] = x[k];
    for (int k = 0; k < nreg; ++k) cvH.elements[dst * nreg + k] = h[k];
  }

  // The factor of cv_c0 (with the correlation jitter) and the inverse that
  // the predictions take.
  void Factor() {
    if (!cvfactor.Factor(cv_c0, SpdFactor::CorrelationJitter(cv_c0.elements.get(), ntrain)))
      Show().LogLine("WARNING: small condition number for cv_c0");
    cvfactor.Inverse(cv_c0inv);
  }

  // cv_ainvh, cv_muprec and its inverse, residuals and cvg for coefficients beta.
  void Gls(const double* beta) {
    cv_ainvh = cvH;
    cvfactor.Solve(cv_ainvh.elements.get(), nreg);
    cvfactor.CrossForm(cvH, cv_muprec);
    if (!cvmuprecfactor.Factor(cv_muprec))
      Show().LogLine("WARNING: small condition number for cv_muprec");
    cvmuprecfactor.Inverse(cv_inv_hainvh);
    for (int i = 0; i < ntrain; ++i) {
      double fit = 0;
      for (int k = 0; k < nreg; ++k) fit += cvH.elements[i * nreg + k] * beta[k];
      cvdiff[i] = cvy[i] - fit;
    }
    cvg = cvdiff;
    cvfactor.Solve(cvg.data());
  }

  // The standardised mean and variance at a run's point x with regression
  // row h, from the training fit at parameters p.
  void Predict(NorvoParameters& p, const double* h, const double* x, double& mean, double& var) {
    for (int k = 0; k < nreg; ++k) cvh.elements[k] = h[k];
    cvstore.CalculateMeanCov(p, cvg.data(), &cv_c0inv, cvh, cvwork.data(), ntrain, ninputs, nreg,
                             cvpoints.data(), const_cast<double*>(x), cv_ainvh, cv_inv_hainvh, true,
                             &cvfactor);
    mean = cvstore.Getmean(0);
    var = cvstore.Getvariance(0);
  }

  const int ntrain, ninputs, nreg;
  std::vector<double> cvpoints;
  std::vector<double> cvy, cvdiff, cvg, cvwork;
  Matrix cvH, cvHt;
  Matrix cv_c0, cv_c0inv;
  Matrix cv_ainvh;
  Matrix cv_muprec, cv_inv_hainvh;
  PredRealisation cvstore;
  Matrix cvh;
  std::vector<double> r, s;  // work vectors of the refit
  SpdFactor cvfactor, cvmuprecfactor;
};

// Leave-one-out with each training set's own factor: the training
// correlation matrix at the full fit's parameters is the full one without
// row and column i.
void AnalysisRun::LeaveOneOutByRefactoring(CvTraining& t, std::vector<double>& cvmean,
                                           std::vector<double>& cvvar) {
  const double* x = in.codeinputs.points.get();
  const double* h = code.H->elements.get();
  const double* a = code.c0->elements.get();
  const int ntrain = t.ntrain;
  for (int i = 0; i < in.ncode; ++i) {
    for (int j = 0, k = 0; j < in.ncode; ++j)
      if (j != i) t.Take(k++, Y(j), x + j * opt.ninputs, h + j * opt.nreg);
    t.cvH.transpose(t.cvHt);
    for (int j = 0, tj = 0; j < in.ncode; ++j) {
      if (j == i) continue;
      for (int k = 0, tk = 0; k < in.ncode; ++k) {
        if (k == i) continue;
        t.cv_c0.elements[tj * ntrain + tk++] = a[j * in.ncode + k];
      }
      ++tj;
    }
    t.Factor();
    t.Gls(in.params.muparams.get());
    t.Predict(in.params, h + i * opt.nreg, x + i * opt.ninputs, cvmean[i], cvvar[i]);
  }
  AddNuggetVariance(in.params, cvvar);
}

// The hold-out: the emulator refitted on the first ntrain runs predicts the
// last nhold.
void AnalysisRun::HoldOutByRefit(CvTraining& t, int nhold, std::vector<double>& cvmean,
                                 std::vector<double>& cvvar) {
  const double* x = in.codeinputs.points.get();
  const double* h = code.H->elements.get();
  const int ntrain = t.ntrain;
  for (int j = 0; j < ntrain; ++j) t.Take(j, Y(j), x + j * opt.ninputs, h + j * opt.nreg);
  t.cvH.transpose(t.cvHt);
  const ColumnDesign cvcolumns(t.cvpoints.data(), ntrain, opt.ninputs);
  NorvoParameters cvparams(opt.ninputs, opt.nreg, 1);
  cvparams.Maximise(nullptr, cvcolumns, t.cv_c0, t.cv_c0inv, t.cvH, t.cvHt, t.cv_muprec,
                    t.cv_inv_hainvh, in.hyper, ntrain, opt.ninputs, t.cvy.data(), t.cvdiff.data(),
                    t.r.data(), t.s.data(), opt.addnugget);
  // The cache now holds the training fit: the next run fits the full data again.
  NorvoParameters::_gotglobalmax = false;
  cvparams.GenerateCorrMat(t.cv_c0, cvcolumns, opt.addnugget);
  t.Factor();
  t.Gls(cvparams.muparams.get());
  for (int p = 0; p < nhold; ++p) {
    const int run = ntrain + p;
    t.Predict(cvparams, h + run * opt.nreg, x + run * opt.ninputs, cvmean[p], cvvar[p]);
  }
  AddNuggetVariance(cvparams, cvvar);
}

void AnalysisRun::CrossValidation() {
  if (opt.cvchoice == O::kNoCrossValidation) return;
  if (opt.cvchoice > O::kHoldOutLast) {
    Show().LogLine("Invalid Cross-Validation choice");
    return;
  }
  if (!flag.newfit) {
    Show().LogLine("The emulator cross validations are unchanged");
    return;
  }
  const int oc = opt.outputchoice;
  const double mu = scaled.outmean[oc], sd = scaled.outsd[oc];
  const int nhold = opt.cvchoice == O::kLeaveOneOut ? 1 : HoldOutCount(in.ncode);
  const int ncv = opt.cvchoice == O::kLeaveOneOut ? in.ncode : nhold;
  const int ntrain = in.ncode - nhold;
  if (opt.cvchoice == O::kHoldOutLast && ntrain < opt.nreg + 3) {
    // The refit needs as many training runs as the main fit does.
    Show().LogLine(wxString::Format(
        "The hold-out cross validation cannot be done: the number of training runs (%d) must be "
        "greater than 2 + the number of regression parameters",
        ntrain));
    return;
  }

  // Leave-one-out from the full factor reads only the full fit's matrices:
  // the training sets' arrays are had only by the paths that refit or
  // refactorise.
  const bool fromfull =
      opt.cvchoice == O::kLeaveOneOut && code.c0factor.Ok() && !code.c0factor.Pseudo();
  CvTraining training(fromfull ? 0 : ntrain, opt.ninputs, opt.nreg, flag.failed);
  std::vector<double> cvmean(ncv), cvvar(ncv);
  if (flag.failed) return;

  if (fromfull)
    LeaveOneOutFromFactor(cvmean, cvvar);
  else if (opt.cvchoice == O::kLeaveOneOut)
    LeaveOneOutByRefactoring(training, cvmean, cvvar);
  else
    HoldOutByRefit(training, nhold, cvmean, cvvar);

  // The accuracy sums in the order of the predictions; the hold-out
  // predicts the last nhold runs.
  CvStats st;
  const int first = opt.cvchoice == O::kLeaveOneOut ? 0 : ntrain;
  for (int p = 0; p < ncv; ++p) st.Add(p, cvmean[p], cvvar[p], Y(first + p), mu, sd);
  if (ReportCrossValidation(st, ncv, mu, sd, cvmean, cvvar, *out.report))
    O::donecrossvalidations = true;
}

}  // namespace yol
