// Space-filling designs of code input points inside per-input ranges: a
// maximin Latin hypercube searched by random level exchanges, or the first
// points of an LP-tau low-discrepancy sequence.
#pragma once

#include "engine/services/RunStop.h"

#include <functional>
#include <string>
#include <vector>

namespace yol {

class Progress;

enum DesignType { MMLH_DESIGN = 0, LPTAU_DESIGN = 1 };

// The box of a maximin request with fewer than 2 points (or no input).
extern const char* const kMaximinTooFewPointsBox;

// LP-tau state, carried from one call to the next: the index and dimension of
// the last point computed and its 30-bit integer coordinates.
extern int PRVNUM;
extern int PRVDIM;
extern int MASKV[51];
// For bit i and dimension j, the exclusive-or of the direction numbers
// v_0 .. v_i of dimension j, each a 30-bit integer.
extern const int (&DIRECT)[30][51];

// The n-th point (0-based) of the LP-tau sequence in dim dimensions, into
// x[0 .. dim - 1]. Refuses n outside 0 .. 2^30 - 1 or dim outside 1 .. 51
// with a box, leaving x and the state untouched.
bool lptau(int n, int dim, double* x);

// Squared distances of all point pairs of an integer design (point-major),
// in the order (0, 1), (0, 2), ..., (n - 2, n - 1), into dist; the result is
// minus the smallest of the first npairs of them.
int min_criterion(int* design, int n, int dim, int npairs, int* dist);

class Mmlh {
 public:
  // Generates the design of npoints x ninputs points.
  Mmlh(int npoints, int ninputs, const double* mins, const double* maxs, DesignType type);

  // Writes the design file: one line per point, " %f" per input.
  bool Write(const std::string& path, int npoints, int ninputs);

  // False when the request was refused and no design was generated.
  bool Generated() const { return generated_; }

  std::vector<double> points;  // point-major, in the units of the ranges
  std::vector<double> mins;
  std::vector<double> ranges;  // maximum minus minimum

 private:
  bool generated_ = false;
};

namespace mmlh_detail {

// Trials run by the search past the last improvement before it stops.
constexpr int kStopCount = 1000000;

// Accepted trials of a search, numbered from 1 over the whole search, and the
// number of trials run.
struct SearchTrace {
  std::vector<long long> accepted;
  long long trials = 0;
};

// Seconds of a monotonic clock; the search reads it to pace its yields.
using SecondsClock = std::function<double()>;
double SteadySeconds();
// The search lets pending events through (and shows its progress) once
// kPacedYieldInterval seconds have passed since it last did, whatever number
// of trials that took: a yield costs far more than a trial.

// The maximin search on integer levels from the stream's current state: the
// initial random permutations and the exchange trials, stopping when the
// counter of trials without improvement reaches stopcount. levels receives the
// point-major design; the result is its smallest squared pair distance. The
// progress rows show the criterion (at the start, at each yield and at the
// end) and the share of the 1,000,000 trials (at each yield).
int SearchLevels(int npoints, int ninputs, int stopcount, Progress& progress,
                 std::vector<int>& levels, SearchTrace* trace = nullptr,
                 const SecondsClock& clock = SteadySeconds);

}  // namespace mmlh_detail

}  // namespace yol
