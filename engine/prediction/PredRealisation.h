// The prediction store: the predictive mean and covariance of the Gaussian
// process at n fixed points, filled for the code emulator alone or for the
// code and the model discrepancy together, from which correlated realisations
// are drawn and written to text files.
//
// Means and covariances are on the standardised output scale; only the
// realisations are mapped to output units, by the shift and scale given to
// GenerateRealisation.
//
// Covariance layouts. After a code-only fill (CalculateMeanCov and the two
// fills over uncertain inputs) the n x n covariance occupies the first n^2
// elements of cov at row length n; only mean 0..n-1 is meaningful. After a
// code-and-bias fill cov is the full 2n x 2n matrix at row length 2n: indices
// 0..n-1 are the code values at the points, n..2n-1 the discrepancy values.
#pragma once

#include "engine/integrals/products.h"
#include "numerics/Matrix.h"
#include "numerics/SpdFactor.h"

#include <wx/string.h>

#include <vector>

namespace yol {

class NorvoParameters;
class CodeInputData;
class FieldInputData;
class ResultSeries;

class PredRealisation {
 public:
  // Storage for n points; a failed allocation of the covariance sets failed.
  PredRealisation(int n, bool& failed);
  PredRealisation(const PredRealisation&) = delete;
  PredRealisation& operator=(const PredRealisation&) = delete;

  // Element i of the mean, the variance of point i and the covariance of
  // points i and j of the code-only layout; a box and 0 for an index outside
  // 0..n-1.
  double Getmean(int i);
  double Getvariance(int i);
  double Getcovariance(int i, int j);

  // Code-only predictive mean and covariance at the n points P (n x dim)
  // from the ncode code runs X (ncode x dim): g = ainv times the residuals of
  // the code outputs, ainv the inverse correlation matrix of the runs, Hp the
  // regression terms at the points (n x nreg), ainvh = ainv H, inv_hainvh =
  // (H' ainv H)^-1; t (n x ncode) receives the correlation vectors. regcorr
  // adds the uncertainty of the regression coefficients. With the factor of
  // the correlation matrix, the forms t_i' A^-1 t_j come from it (half-solves)
  // instead of from ainv: accurate where the matrix is nearly singular.
  void CalculateMeanCov(NorvoParameters& params, double* g, Matrix* ainv, Matrix& Hp, double* t,
                        int ncode, int dim, int nreg, double* X, double* P, const Matrix& ainvh,
                        const Matrix& inv_hainvh, bool regcorr, const SpdFactor* factor = nullptr);

  // The code emulator as PointMoments reads it: the ncode runs X (ncode x
  // dim), g = A^-1 times the residuals of the code outputs, the regression
  // terms of a point from reginds (nreg terms: 0 the constant, r value r - 1
  // of the point), ainvh = A^-1 H, inv_hainvh = (H' A^-1 H)^-1 and the factor
  // of the correlation matrix A.
  struct PointEmulator {
    const NorvoParameters& params;
    const double* g;
    const double* X;
    int ncode, dim, nreg;
    const int* reginds;
    const Matrix& ainvh;
    const Matrix& inv_hainvh;
    const SpdFactor& factor;
  };
  // n points, point i at P + i pstride (dim values read from each).
  struct PointRows {
    const double* P;
    int n, pstride;
  };
  // Code-only predictive mean and variance at each of the points on its
  // own: what a one-point store's CalculateMeanCov with the factor gives at
  // the point; regcorr adds the uncertainty of the regression coefficients.
  // The points' correlation vectors are half-solved in blocks, one
  // triangular solve for many points.
  static void PointMoments(const PointEmulator& em, const PointRows& points, bool regcorr,
                           double* means, double* vars);

  // Joint predictive mean and covariance of the code and the discrepancy at
  // the n points P (n x nfieldinputs) under the combined model at the current
  // theta: g = vinv times the combined residuals (ncode + nfield values),
  // vinv the inverse data covariance in units of precision, Hp (n x nreg) and
  // Hpb (n x nfreg) the code and bias regression terms at the points, vinvh =
  // vinv Hfull, invd = (Hfull' vinv Hfull)^-1; tcode and tbias (n x ntotal)
  // receive the correlation vectors. The distances come from
  // Setpred_data_distances; X and F are not used.
  void CalculateMeanCovCodeBias(NorvoParameters& params, double* g, Matrix* vinv, Matrix& Hp,
                                Matrix& Hpb, double* tcode, double* tbias, int ncode, int nfield,
                                int ninputs, int ntheta, int ndatareg, int nreg, int nfreg,
                                double* X, double* F, double* P, const Matrix& vinvh,
                                const Matrix& invd, bool regcorr);

  // Code-only mean and covariance at points that give values for the known
  // inputs only (n x nknown, in the order of known, which is increasing),
  // the output averaged over the other inputs: normal with means mean and
  // variances var, or uniform on [lo, hi]. Every form with A^-1 comes from
  // the emulator's half-solves h; work (ncode) and t (n x ncode) are
  // overwritten. sumeffects (normal) and var (uniform) are not used.
  void uncert_norm_pred(const EmulatorHalves& h, NorvoParameters* params, int ncode, double* X,
                        double* work, double* t, int nknown, int* known, double* P, double* mean,
                        double* var, bool sumeffects, int* reginds, int nreg, int ninputs,
                        bool regcorr);
  // The uniform form also logs every correlation value, mean and covariance
  // element it forms; the lines go to the log in batches.
  void uncert_uniform_pred(const EmulatorHalves& h, NorvoParameters* params, int ncode, double* X,
                           double* work, double* t, int nknown, int* known, double* P, double* mean,
                           double* var, double* lo, double* hi, int* reginds, int nreg, int ninputs,
                           bool regcorr);

  // One realisation from the last fill: Student t(df) deviates when useT,
  // standard normal otherwise, through the pivoted Cholesky factor (tolerance
  // 1e-5) of the covariance; code values become shift + scale x value, bias
  // values scale x value.
  void GenerateRealisation(bool useT, double df, double shift, double scale);

  // The code part of the last realisation as one line of file: replaces the
  // file when index is 0, appends otherwise; the lines are parts of the file
  // in series, else written straight to the file (ResultFile).
  void Write(const wxString& file, int index, ResultSeries* series = nullptr);
  // The code part to codefile, then the bias part to biasfile, one line each.
  void Write(const wxString& codefile, const wxString& biasfile, int index,
             ResultSeries* series = nullptr);

  // Distances between the points P (n x nfieldinputs, at the current theta)
  // and the data points of the combined model; returns ncode + nfield, or 0
  // when the store has no points.
  int Setpred_data_distances(double* theta, double* P, CodeInputData& codeinputs,
                             FieldInputData& fieldinputs);
  // After theta changed: refreshes the calibration-parameter columns of the
  // code-run rows; returns ncode.
  int Updatepred_data_distances(double* theta, int ntheta, int ninputs, int ncode, int ntotal,
                                CodeInputData& codeinputs);

  // Read access for the caller's checks.
  int Getgridsize() const { return gridsize; }
  const Matrix& Getcov() const { return cov; }
  const double* Getrealisation() const { return realisation.data(); }
  const double* Getcoderealisation() const { return code_realisation.data(); }
  const double* Getbiasrealisation() const { return bias_realisation.data(); }
  int Getrank() const { return rank; }

 private:
  enum class Fill { kNone, kCode, kCodeBias };

  // Mean and covariance over uncertain inputs, shared by both forms.
  void FillUncertain(bool uniform, const EmulatorHalves& h, NorvoParameters* params, int ncode,
                     double* X, double* work, double* t, int nknown, int* known, double* P,
                     double* mean, double* var, double* lo, double* hi, int* reginds, int nreg,
                     int ninputs, bool regcorr);
  void WriteLine(const wxString& file, int index, const double* values, ResultSeries* series);

  int gridsize;
  std::vector<double> mean;
  Matrix cov;
  std::vector<double> realisation;
  std::vector<double> code_realisation;
  std::vector<double> bias_realisation;
  std::vector<double> pred_data_distances;  // empty until Setpred_data_distances
  std::vector<double> work;
  std::vector<double> chol;
  std::vector<int> pivot;
  int rank;  // the rank of the pivoted factor in chol

  Fill fill_ = Fill::kNone;
  // The factor in chol belongs to the covariance of the last fill.
  bool factored_ = false;
};

}  // namespace yol
