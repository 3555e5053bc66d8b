// Phases P2 and P3 of the analysis run: the regression matrices, and the
// emulator fit or the reuse of the cached one with its least-squares quantities.
#include "engine/AnalysisRun.h"

#include "engine/LogRepeats.h"
#include "engine/Progress.h"
#include "engine/ResultFile.h"
#include "engine/RunStop.h"
#include "numerics/format.h"
#include "engine/ResultsText.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>

namespace yol {
namespace {

using O = NorvoOptions;

// y = M x for a matrix of rows x cols and a vector of cols values.
void Apply(const Matrix& m, const double* x, double* y) {
  // Rows are contiguous, m.cols values apart. x needs m.cols values and y needs m.rows.
  for (int i = 0; i < m.rows; ++i) {
    const double* row = m.elements.get() + static_cast<long long>(i) * m.cols;
    double s = 0;
    for (int k = 0; k < m.cols; ++k) s += row[k] * x[k];
    y[i] = s;
  }
}

}  // namespace

// ---------------------------------------------------------------- P2
void AnalysisRun::RegressionMatrices() {
  // theta starts at the calibration inputs' standardised means. The field rows of Hfull and the
  // prediction rows below read it.
  for (int k = 0; k < ntheta; ++k) params.theta[k] = inmean[k];
  const double* x = codeinputs.points.get();
  double* h = H->elements.get();
  for (int i = 0; i < ncode; ++i)
    for (int k = 0; k < nreg; ++k) {
      const int r = O::GetReginds(k);
      // Regression index 0 is the constant term, and index r of 1 or more takes input r-1. With
      // reginds {0, 2}, point i's row is 1 followed by its second input.
      h[i * nreg + k] = r == 0 ? 1.0 : x[i * ninputs + r - 1];
    }
  H->transpose(*Ht);

  // f stays null without field points. Every loop below that reads it then runs zero times.
  const double* f = nfield >= 1 ? fieldinputs.points.get() : nullptr;
  double* hb = Hb->elements.get();
  for (int j = 0; j < nfield; ++j)
    for (int k = 0; k < nfieldreg; ++k) {
      const int r = O::GetBiasReginds(k);
      // Bias indices follow the same rule over the field inputs.
      hb[j * nfieldreg + k] = r == 0 ? 1.0 : f[j * nfieldinputs + r - 1];
    }
  Hb->transpose(*Hbt);

  double* hf = Hfull->elements.get();
  const double rho = params.rho;
  // Code rows copy H and zero the bias columns, since a code run carries no bias term.
  for (int i = 0; i < ncode; ++i) {
    for (int k = 0; k < nreg; ++k) hf[i * ndatareg + k] = h[i * nreg + k];
    for (int k = 0; k < nfieldreg; ++k) hf[i * ndatareg + nreg + k] = 0.0;
  }
  for (int j = 0; j < nfield; ++j) {
    double* row = hf + static_cast<long long>(ncode + j) * ndatareg;
    // Field rows scale the code regressors by rho. An index above ntheta reads field column
    // r-ntheta-1, so ntheta 2 and r 3 read column 0. A calibration index takes the current theta.
    for (int k = 0; k < nreg; ++k) {
      const int r = O::GetReginds(k);
      if (r == 0)
        row[k] = rho;
      else if (r > ntheta)
        row[k] = rho * f[j * nfieldinputs + r - ntheta - 1];
      else
        row[k] = rho * params.theta[r - 1];
    }
    for (int k = 0; k < nfieldreg; ++k) row[nreg + k] = hb[j * nfieldreg + k];
  }
  Hfull->transpose(*Hfullt);

  // Filled only when predictions are realised. Every Hpb entry is 1.
  if (dopred && realise) {
    double* hpb = Hpb->elements.get();
    for (int i = 0; i < npred * nfieldreg; ++i) hpb[i] = 1.0;
    const double* p = predinputs.points.get();
    const int pdim = predinputs.Getdiminput();
    double* hp = Hp->elements.get();
    for (int i = 0; i < npred; ++i)
      for (int k = 0; k < nreg; ++k) {
        const int r = O::GetReginds(k);
        double v;
        if (r == 0)
          v = 1.0;
        else if (r > ntheta)
          // Prediction points of known inputs may have fewer columns: the
          // input's mean stands in for a coordinate they do not carry.
          v = r - ntheta - 1 < pdim ? p[i * pdim + r - ntheta - 1] : inmean[r - 1];
        else
          v = params.theta[r - 1];
        hp[i * nreg + k] = v;
      }
  }
  // The fit counts as new unless cross-validations are marked done. FitOrReuse sets it true
  // whenever it maximises.
  newfit = !O::donecrossvalidations;
}

// ---------------------------------------------------------------- P3
void AnalysisRun::GlsAtCurrentRoughness() {
  sa->SetTmat(codeinputs, params, inmean, invar, inmin, inmax);
  params.GenerateCorrMat(*c0, codecolumns, addnugget);
  // A failed factor only logs a warning; the fit goes on.
  if (!c0factor.Factor(*c0, SpdFactor::CorrelationJitter(c0->elements.get(), ncode)))
    Show().LogLine("WARNING: small condition number for initial-max c0");
  // The export and the predictions need A^-1 itself; everything else here
  // comes from the factor.
  c0factor.Inverse(*ainv);
  *ainvh = *H;
  // All nreg columns of H are solved in one call.
  c0factor.Solve(ainvh->elements.get(), nreg);
  c0factor.CrossForm(*H, *muprec);
  if (!muprecfactor.Factor(*muprec))
    Show().LogLine("WARNING: small condition number for initial muprec");
  muprecfactor.Inverse(*inv_hainvh);
  // muparams = (H' A^-1 H)^-1 H' (A^-1 y)
  const double* y = ymod[outputchoice].get();
  // The copy keeps ymod intact. Ht times A^-1 y is then solved in place by the muprec factor into
  // muparams.
  std::vector<double> ay(y, y + ncode);
  c0factor.Solve(ay.data());
  Apply(*Ht, ay.data(), params.muparams.get());
  muprecfactor.Solve(params.muparams.get());
  // Residuals y - H muparams are written into diff for the chosen output. g then holds A^-1 times
  // them.
  double* e = diff[outputchoice].get();
  const double* h = H->elements.get();
  for (int i = 0; i < ncode; ++i) {
    double s = 0;
    for (int k = 0; k < nreg; ++k) s += params.muparams[k] * h[i * nreg + k];
    e[i] = y[i] - s;
  }
  std::copy(e, e + ncode, g.begin());
  c0factor.Solve(g.data());
  // Runs last, once the factors and residuals are final.
  halves.Set(c0factor, muprecfactor, e, H->elements.get(), ncode, nreg);
}

void AnalysisRun::ReportFit() {
  report->AddPrecision(params.precision);
  report->AddRoughness(ninputs, params.roughness.get());
  report->AddMuparams(nreg, params.muparams.get());
  if (addnugget) report->AddNprecision(params.nprecision);
  report->SetBiasFitted(nfield >= 1);
  // Bias terms are reported only when field points exist.
  if (nfield < 1) return;
  report->AddBiasPrecision(params.bias_precision);
  report->AddBiasRoughness(nfieldinputs, params.bias_roughness.get());
  report->AddBiasMuparams(params.bias_muparams[0]);
  report->AddErrorPrecision(params.error_precision);
  report->AddRho(params.rho);
}

void AnalysisRun::FitOrReuse() {
  // A current cache skips maximisation. The stored parameters are loaded and the GLS step reruns
  // so the factors and residuals match them. No parameter files are written on this path.
  if (NorvoParameters::FitCacheCurrent()) {
    params.Getglobal();
    Show().LogLine("The emulator fit is unchanged");
    GlsAtCurrentRoughness();
    // The record was cleared when the run began: it takes the reused fit.
    ReportFit();
    return;
  }
  Show().LogLine("Estimating emulator parameters by maximising probability distribution...");
  newfit = true;
  // Maximisation starts from precision 1 and bias precision 10.
  params.precision = 1.0;
  params.bias_precision = 10.0;
  params.Maximise(parent, codecolumns, *c0, *ainv, *H, *Ht, *muprec, *inv_hainvh, hyper, ncode,
                  ninputs, ymod[outputchoice].get(), diff[outputchoice].get(), workr.data(),
                  works.data(), addnugget);
  // The stored sigma is the reciprocal precision, the variance logged below.
  params.sigma[0] = 1.0 / params.precision;
  // Must run before get_fieldcodeMV, which reads c0factor, inv_hainvh and g at the fitted
  // roughness.
  GlsAtCurrentRoughness();
  if (nfield >= 1)
    params.get_fieldcodeMV(ninputs, ncode, codeinputs.points.get(), c0factor, *Ht, *inv_hainvh,
                           g.data(), inmean, invar, fieldinputs.points.get(), nfieldinputs);
  // Without field points the bias stage fits nothing and only records the field files' times.
  params.Maximise_bias(parent, fieldcolumns, *bias_c0, *bias_c0inv, *Hb, *Hbt, *bias_hvh,
                       *bias_hvhinv, hyper, nfield, nfieldinputs, fieldmod.data(),
                       data_resid.data(), workr.data(), works.data(), addnugget,
                       fieldoutputs.GetSumnreps());
  params.bias_sigma[0] = 1.0 / params.bias_precision;

  wxString line =
      "maximised posterior for emulator parameters: sigma-squared = " + G(1.0 / params.precision);
  if (addnugget) line << ", nugget sigma-squared = " << G(1.0 / params.nprecision);
  line << ", roughness =";
  for (int k = 0; k < ninputs; ++k) line << " " << G(params.roughness[k]);
  Show().LogLine(line);
  if (nfield >= 1) {
    line = "maximised posterior for model bias: sigma-squared = " + G(1.0 / params.bias_precision) +
           ", error sigma-squared = " + G(1.0 / params.error_precision) + ", roughness =";
    for (int k = 0; k < nfieldinputs; ++k) line << " " << G(params.bias_roughness[k]);
    Show().LogLine(line);
  }
  ReportFit();

  // Once the run has stopped, no further parameter file is written. write1 passes a local's
  // address, which is used only during the call.
  auto write = [](const char* path, const double* v, int n) {
    if (!RunStopped()) NorvoParameters::dwritevec(path, v, 1, n, false);
  };
  auto write1 = [&](const char* path, double v) { write(path, &v, 1); };
  write("emulator_mu_out.dat", params.muparams.get(), nreg);
  write1("emulator_precision_out.dat", params.precision);
  write1("emulator_sigmasq_out.dat", 1.0 / params.precision);
  if (addnugget) {
    write1("emulator_nprecision_out.dat", params.nprecision);
    write1("emulator_nsigmasq_out.dat", 1.0 / params.nprecision);
  }
  write("emulator_rough_out.dat", params.roughness.get(), ninputs);
  // Bias and error files exist only with field data.
  if (nfield >= 1) {
    write("bias_mu_out.dat", params.bias_muparams.get(), nfieldreg);
    write1("bias_precision_out.dat", params.bias_precision);
    write1("error_precision_out.dat", params.error_precision);
    write1("bias_sigmasq_out.dat", 1.0 / params.bias_precision);
    write1("error_sigmasq_out.dat", 1.0 / params.error_precision);
    write("bias_rough_out.dat", params.bias_roughness.get(), nfieldinputs);
  }
}

}  // namespace yol
