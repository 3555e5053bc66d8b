// Phases P2 and P3 of the analysis run: the regression matrices, and the
// emulator fit or the reuse of the cached one with its least-squares quantities.
#include "engine/run/AnalysisRun.h"

#include "engine/results/ResultsText.h"
#include "engine/integrals/products.h"
#include "engine/services/RunStop.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <algorithm>
#include <vector>

namespace yol {
namespace {

using O = NorvoOptions;

// y = M x for a matrix of rows x cols and a vector of cols values.
void Apply(const Matrix& m, const double* x, double* y) {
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
  for (int k = 0; k < size.ntheta; ++k) in.params.theta[k] = in.inmean[k];
  const double* x = in.codeinputs.points.get();
  double* h = code.H->elements.get();
  for (int i = 0; i < in.ncode; ++i)
    RegressionRow(opt.reginds.data(), opt.nreg, x + i * opt.ninputs, h + i * opt.nreg);
  code.H->transpose(*code.Ht);

  const double* f = in.nfield >= 1 ? in.fieldinputs.points.get() : nullptr;
  double* hb = bias.Hb->elements.get();
  for (int j = 0; j < in.nfield; ++j)
    RegressionRow(opt.bias_reginds.data(), opt.nfieldreg, f + j * opt.nfieldinputs,
                  hb + j * opt.nfieldreg);
  bias.Hb->transpose(*bias.Hbt);

  double* hf = comb.Hfull->elements.get();
  const double rho = in.params.rho;
  for (int i = 0; i < in.ncode; ++i) {
    for (int k = 0; k < opt.nreg; ++k) hf[i * size.ndatareg + k] = h[i * opt.nreg + k];
    for (int k = 0; k < opt.nfieldreg; ++k) hf[i * size.ndatareg + opt.nreg + k] = 0.0;
  }
  for (int j = 0; j < in.nfield; ++j) {
    double* row = hf + static_cast<long long>(in.ncode + j) * size.ndatareg;
    for (int k = 0; k < opt.nreg; ++k) {
      const int r = opt.reginds[k];
      if (r == 0)
        row[k] = rho;
      else if (r > size.ntheta)
        row[k] = rho * f[j * opt.nfieldinputs + r - size.ntheta - 1];
      else
        row[k] = rho * in.params.theta[r - 1];
    }
    for (int k = 0; k < opt.nfieldreg; ++k) row[opt.nreg + k] = hb[j * opt.nfieldreg + k];
  }
  comb.Hfull->transpose(*comb.Hfullt);

  if (flag.dopred && flag.realise) {
    double* hpb = pred.Hpb->elements.get();
    for (int i = 0; i < size.npred * opt.nfieldreg; ++i) hpb[i] = 1.0;
    const double* p = in.predinputs.points.get();
    const int pdim = in.predinputs.Getdiminput();
    double* hp = pred.Hp->elements.get();
    for (int i = 0; i < size.npred; ++i)
      for (int k = 0; k < opt.nreg; ++k) {
        const int r = opt.reginds[k];
        double v;
        if (r == 0)
          v = 1.0;
        else if (r > size.ntheta)
          // Prediction points of known inputs may have fewer columns: the
          // input's mean stands in for a coordinate they do not carry.
          v = r - size.ntheta - 1 < pdim ? p[i * pdim + r - size.ntheta - 1] : in.inmean[r - 1];
        else
          v = in.params.theta[r - 1];
        hp[i * opt.nreg + k] = v;
      }
  }
  flag.newfit = !O::donecrossvalidations;
}

// ---------------------------------------------------------------- P3
void AnalysisRun::GlsAtCurrentRoughness() {
  effect.sa->SetTmat(in.codeinputs, in.params, in.inmean, in.invar, in.inmin, in.inmax);
  in.params.GenerateCorrMat(*code.c0, code.codecolumns, opt.addnugget);
  const double jitter = SpdFactor::CorrelationJitter(code.c0->elements.get(), in.ncode);
  if (!code.c0factor.Factor(*code.c0, jitter))
    Show().LogLine("WARNING: small condition number for initial-max c0");
  // The export and the predictions need A^-1 itself; everything else here
  // comes from the factor.
  code.c0factor.Inverse(*code.ainv);
  *code.ainvh = *code.H;
  code.c0factor.Solve(code.ainvh->elements.get(), opt.nreg);
  code.c0factor.CrossForm(*code.H, *code.muprec);
  if (!code.muprecfactor.Factor(*code.muprec))
    Show().LogLine("WARNING: small condition number for initial muprec");
  code.muprecfactor.Inverse(*code.inv_hainvh);
  // muparams = (H' A^-1 H)^-1 H' (A^-1 y)
  const double* y = scaled.ymod[opt.outputchoice].get();
  std::vector<double> ay(y, y + in.ncode);
  code.c0factor.Solve(ay.data());
  Apply(*code.Ht, ay.data(), in.params.muparams.get());
  code.muprecfactor.Solve(in.params.muparams.get());
  double* e = scaled.diff[opt.outputchoice].get();
  const double* h = code.H->elements.get();
  for (int i = 0; i < in.ncode; ++i) {
    double s = 0;
    for (int k = 0; k < opt.nreg; ++k) s += in.params.muparams[k] * h[i * opt.nreg + k];
    e[i] = y[i] - s;
  }
  std::copy(e, e + in.ncode, code.g.begin());
  code.c0factor.Solve(code.g.data());
  code.halves.Set(code.c0factor, code.muprecfactor, e, code.H->elements.get(), in.ncode, opt.nreg);
  code.halves.SetMatrix(code.c0->elements.get(), jitter);
}

// The signal's variance is the one it shows over the runs, not its prior
// variance sigma^2: at long correlation lengths most of sigma^2 is a level
// or a trend that the regression mean takes (a fit to pure noise can give
// sigma^2 hundreds of times the nugget variance and a signal that is flat
// over the runs). The fitted signal at the runs is the posterior mean of the
// code without its noise, y - g A^-1 e (A = R + g I, g the nugget ratio,
// A^-1 e from the factor at the estimates): its spread about its mean,
// against the nugget variance 1 / tau_n, both on the standardised scale.
bool AnalysisRun::NoiseAtLeastTheSignal() const {
  const int n = in.ncode;
  if (n < 2 || !(in.params.nprecision > 0.0)) return false;
  const double g = in.params.precision / in.params.nprecision;
  const double* y = scaled.ymod[opt.outputchoice].get();
  std::vector<double> m(n);
  double mean = 0;
  for (int i = 0; i < n; ++i) {
    m[i] = y[i] - g * code.g[i];
    mean += m[i] / n;
  }
  double ss = 0;
  for (double v : m) ss += (v - mean) * (v - mean);
  return 1.0 / in.params.nprecision >= ss / (n - 1);
}

void AnalysisRun::ReportFit() {
  out.report->AddPrecision(in.params.precision);
  out.report->AddRoughness(opt.ninputs, in.params.roughness.get());
  out.report->AddMuparams(opt.nreg, in.params.muparams.get());
  if (opt.addnugget) out.report->AddNprecision(in.params.nprecision);
  out.report->SetBiasFitted(in.nfield >= 1);
  if (in.nfield < 1) return;
  out.report->AddBiasPrecision(in.params.bias_precision);
  out.report->AddBiasRoughness(opt.nfieldinputs, in.params.bias_roughness.get());
  out.report->AddBiasMuparams(in.params.bias_muparams[0]);
  out.report->AddErrorPrecision(in.params.error_precision);
  out.report->AddRho(in.params.rho);
}

void AnalysisRun::FitOrReuse() {
  if (NorvoParameters::FitCacheCurrent()) {
    in.params.Getglobal();
    Show().LogLine("The emulator fit is unchanged");
    GlsAtCurrentRoughness();
    // The record was cleared when the run began: it takes the reused fit.
    ReportFit();
    return;
  }
  Show().LogLine("Estimating emulator parameters by maximising probability distribution...");
  flag.newfit = true;
  in.params.precision = 1.0;
  in.params.bias_precision = 10.0;
  in.params.Maximise(nullptr, code.codecolumns, *code.c0, *code.ainv, *code.H, *code.Ht,
                     *code.muprec, *code.inv_hainvh, in.hyper, in.ncode, opt.ninputs,
                     scaled.ymod[opt.outputchoice].get(), scaled.diff[opt.outputchoice].get(),
                     code.workr.data(), code.works.data(), opt.addnugget);
  in.params.sigma[0] = 1.0 / in.params.precision;
  GlsAtCurrentRoughness();
  if (in.nfield >= 1)
    in.params.get_fieldcodeMV(opt.ninputs, in.ncode, in.codeinputs.points.get(), code.c0factor,
                              *code.Ht, *code.inv_hainvh, code.g.data(), in.inmean, in.invar,
                              in.fieldinputs.points.get(), opt.nfieldinputs);
  // Without field points the bias stage fits nothing and only records the field files' times.
  in.params.Maximise_bias(nullptr, bias.fieldcolumns, *bias.bias_c0, *bias.bias_c0inv, *bias.Hb,
                          *bias.Hbt, *bias.bias_hvh, *bias.bias_hvhinv, in.hyper, in.nfield,
                          opt.nfieldinputs, FieldY(), comb.data_resid.data(), code.workr.data(),
                          code.works.data(), opt.addnugget);
  in.params.bias_sigma[0] = 1.0 / in.params.bias_precision;

  wxString line = "maximised posterior for emulator parameters: sigma-squared = " +
                  G(1.0 / in.params.precision);
  if (opt.addnugget) line << ", nugget sigma-squared = " << G(1.0 / in.params.nprecision);
  line << ", roughness =";
  for (int k = 0; k < opt.ninputs; ++k) line << " " << G(in.params.roughness[k]);
  Show().LogLine(line);
  if (opt.addnugget && in.params.NuggetBound() < 0)
    Show().LogLine("the nugget is at its lower bound: the code looks deterministic");
  // Noise at least as large as the signal: the fitted signal, and every
  // effect taken from it, is uncertain.
  if (opt.addnugget && NoiseAtLeastTheSignal())
    Show().LogLine(
        "the nugget variance is at least the signal variance: most of the output's variance is "
        "noise, and the effects are uncertain");
  if (in.nfield >= 1) {
    line =
        "maximised posterior for model bias: sigma-squared = " + G(1.0 / in.params.bias_precision) +
        ", error sigma-squared = " + G(1.0 / in.params.error_precision) + ", roughness =";
    for (int k = 0; k < opt.nfieldinputs; ++k) line << " " << G(in.params.bias_roughness[k]);
    Show().LogLine(line);
    if (in.params.ErrorBound() < 0)
      Show().LogLine(
          "the observation error is at its lower bound: the field data show no error beyond the "
          "discrepancy");
    if (in.params.ErrorBound() > 0)
      Show().LogLine(
          "the observation error is at its upper bound: the field data look like noise about the "
          "model");
  }
  ReportFit();

  auto write = [](const char* path, const double* v, int n) {
    if (!RunStopped()) NorvoParameters::dwritevec(path, v, 1, n, false);
  };
  auto write1 = [&](const char* path, double v) { write(path, &v, 1); };
  write("emulator_mu_out.dat", in.params.muparams.get(), opt.nreg);
  write1("emulator_precision_out.dat", in.params.precision);
  write1("emulator_sigmasq_out.dat", 1.0 / in.params.precision);
  if (opt.addnugget) {
    write1("emulator_nprecision_out.dat", in.params.nprecision);
    write1("emulator_nsigmasq_out.dat", 1.0 / in.params.nprecision);
  }
  write("emulator_rough_out.dat", in.params.roughness.get(), opt.ninputs);
  if (in.nfield >= 1) {
    write("bias_mu_out.dat", in.params.bias_muparams.get(), opt.nfieldreg);
    write1("bias_precision_out.dat", in.params.bias_precision);
    write1("error_precision_out.dat", in.params.error_precision);
    write1("bias_sigmasq_out.dat", 1.0 / in.params.bias_precision);
    write1("error_sigmasq_out.dat", 1.0 / in.params.error_precision);
    write("bias_rough_out.dat", in.params.bias_roughness.get(), opt.nfieldinputs);
  }
}

}  // namespace yol
