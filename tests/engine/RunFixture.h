// Small projects written into the scratch directory for the tests of the
// data preparation and the analysis run: a design, the code's outputs on it
// and, for calibration, field observations made from the code.
#pragma once

#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"

#include <dirent.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace yol::test {

inline double Code(double a, double b) { return std::sin(3.0 * a) + 0.5 * b * b; }

inline int Gcd(int a, int b) { return b == 0 ? a : Gcd(b, a % b); }

// A Latin-hypercube-like design of n points on [lo, hi] in each input: input
// k visits the n strata with a step coprime with n, each step a different one.
inline std::vector<std::vector<double>> Design(int n, int dim, double lo, double hi) {
  std::vector<std::vector<double>> x(n, std::vector<double>(dim));
  int step = 1;
  for (int k = 0; k < dim; ++k) {
    for (int i = 0; i < n; ++i) x[i][k] = lo + (hi - lo) * ((i * step + k) % n + 0.5) / n;
    do ++step;
    while (Gcd(step, n) != 1 && step < n);
  }
  return x;
}

inline std::string Rows(const std::vector<std::vector<double>>& rows) {
  std::ostringstream out;
  out.precision(17);
  for (const auto& r : rows) {
    for (double v : r) out << v << " ";
    out << "\n";
  }
  return out.str();
}

inline std::vector<double> ReadNumbers(const std::string& path) {
  std::ifstream in(path);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

class RunProjectTest : public CoreTest {
 protected:
  using O = NorvoOptions;

  // A code-only project of n runs in two inputs on [0, 2], linear prior mean.
  void CodeProject(int n, int cvchoice = O::kNoCrossValidation) {
    auto x = Design(n, 2, 0.0, 2.0);
    std::vector<std::vector<double>> y;
    for (const auto& p : x) y.push_back({Code(p[0], p[1])});
    WriteText("inputs.txt", Rows(x));
    WriteText("outputs.txt", Rows(y));
    O::ninputs = 2;
    O::nfieldinputs = 2;
    O::regchoice = O::kLinearMean;
    O::nreg = 3;
    O::inputuncertchoice = O::kAllUniform;
    O::Umin[0] = O::Umin[1] = 0.0;
    O::Umax[0] = O::Umax[1] = 2.0;
    O::maineff = O::jointeff = O::ua = false;
    O::cvchoice = cvchoice;
    O::InputDataFile = "inputs.txt";
    O::OutputDataFile = "outputs.txt";
    O::Initialise();
  }

  // Adds field data: inputs 0 is theta, input 1 the field input.
  void FieldProject(int n, int nf) {
    CodeProject(n);
    O::nfieldinputs = 1;
    std::vector<std::vector<double>> fx, fy;
    for (int j = 0; j < nf; ++j) {
      const double xf = 2.0 * (j + 0.5) / nf;
      fx.push_back({xf});
      fy.push_back({Code(0.8, xf) + 0.01 * ((j % 3) - 1)});
    }
    WriteText("fieldin.txt", Rows(fx));
    WriteText("fieldout.txt", Rows(fy));
    O::FieldInputDataFile = "fieldin.txt";
    O::FieldOutputDataFile = "fieldout.txt";
  }

  // Every regular file of the scratch directory with its text (links are
  // read through).
  using Files = std::map<std::string, std::string>;
  Files Snapshot() const {
    Files files;
    if (DIR* d = opendir(scratch.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        struct stat st;
        if (name != "." && name != ".." && stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
          files[name] = ReadText(name);
      }
      closedir(d);
    }
    return files;
  }

  static bool Exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
  }
  static void Touch(const char* path, int seconds_later) {
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    utimbuf t{st.st_atime, st.st_mtime + seconds_later};
    ASSERT_EQ(utime(path, &t), 0);
  }
};

}  // namespace yol::test
