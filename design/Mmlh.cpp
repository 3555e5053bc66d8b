#include "design/Mmlh.h"

#include "seam/TextWriter.h"
#include "engine/services/Progress.h"
#include "numerics/format.h"
#include "numerics/random.h"
#include "seam/Display.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace yol {

namespace mmlh_detail {

// The search keeps, besides the levels, every pair's squared distance and a
// count of the pairs at each squared distance. An exchange in column c between
// rows r1 and r2 changes only the distances of those two rows to the others
// (by the same amount with opposite signs), so a trial is judged from those
// 2 (N - 2) changes alone and applied only when it improves the design. The
// draws, the accepted trials and the result are those of recomputing the
// whole criterion of every trial design.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

// The initial design, point-major: each column a random permutation of the
// levels 0 .. n - 1, drawn column by column.
void RandomPermutations(int n, int d, Random& rnd, std::vector<int>& levels) {
  levels.assign(static_cast<size_t>(n) * d, 0);
  std::vector<int> list;
  for (int j = 0; j < d; ++j) {
    list.resize(n);
    for (int i = 0; i < n; ++i) list[i] = i;
    for (int i = 0; i < n; ++i) {
      const int r = rnd.runii(0, n - 1 - i);
      levels[static_cast<size_t>(i) * d + j] = list[r];
      list.erase(list.begin() + r);
    }
  }
}

// The design as the search keeps it: column-major levels, the full symmetric
// matrix of the pairs' squared distances, the count of pairs at each squared
// distance and the smallest distance held.
class ExchangeState {
 public:
  // From the point-major levels and the packed pair distances of
  // min_criterion, whose smallest is initial.
  ExchangeState(const std::vector<int>& levels, const std::vector<int>& packed, int n, int d,
                int initial)
      : smallest(initial), n_(n), column_(static_cast<size_t>(n) * d),
        dist_(static_cast<size_t>(n) * n, 0),
        count_(static_cast<size_t>(d) * (n - 1) * (n - 1) + 1, 0), delta_(n, 0) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < d; ++j)
        column_[static_cast<size_t>(j) * n + i] = levels[static_cast<size_t>(i) * d + j];
    for (int a = 0, p = 0; a < n - 1; ++a) {
      for (int b = a + 1; b < n; ++b, ++p) {
        dist_[static_cast<size_t>(a) * n + b] = packed[p];
        dist_[static_cast<size_t>(b) * n + a] = packed[p];
        ++count_[packed[p]];
      }
    }
  }

  // True when exchanging the levels of rows r1 and r2 in column c leaves no
  // pair at the smallest distance or below; the changes of the distances of
  // r1 to the other rows are then in delta_.
  //
  // After the exchange, row r1 has level l2 and row r2 level l1 in column c:
  // the distance of r1 to row k grows by (l2 - l1)(l2 + l1 - 2 a) with a the
  // level of k, that of r2 shrinks by as much; the pair (r1, r2) keeps its own.
  bool Improves(int c, int r1, int r2) {
    const int* col = &column_[static_cast<size_t>(c) * n_];
    const int l1 = col[r1];
    const int l2 = col[r2];
    const int step = l2 - l1;
    const int sum = l2 + l1;
    const int* d1 = &dist_[static_cast<size_t>(r1) * n_];
    const int* d2 = &dist_[static_cast<size_t>(r2) * n_];
    int leaving = 0;  // changed pairs now at the smallest distance
    for (int k = 0; k < n_; ++k) {
      if (k == r1 || k == r2) continue;
      const int change = step * (sum - 2 * col[k]);
      if (d1[k] + change <= smallest || d2[k] - change <= smallest) return false;
      leaving += (d1[k] == smallest) + (d2[k] == smallest);
      delta_[k] = change;
    }
    // The unchanged pairs must leave the smallest distance empty too.
    return count_[smallest] <= leaving;
  }

  // Makes the exchange that Improves accepted.
  void Apply(int c, int r1, int r2) {
    int* col = &column_[static_cast<size_t>(c) * n_];
    for (int k = 0; k < n_; ++k) {
      if (k == r1 || k == r2) continue;
      int& a1 = dist_[static_cast<size_t>(r1) * n_ + k];
      int& a2 = dist_[static_cast<size_t>(r2) * n_ + k];
      --count_[a1];
      --count_[a2];
      a1 += delta_[k];
      a2 -= delta_[k];
      ++count_[a1];
      ++count_[a2];
      dist_[static_cast<size_t>(k) * n_ + r1] = a1;
      dist_[static_cast<size_t>(k) * n_ + r2] = a2;
    }
    std::swap(col[r1], col[r2]);
    while (count_[smallest] == 0) ++smallest;
  }

  // The levels, point-major, into levels (of n x d).
  void CopyLevels(std::vector<int>& levels) const {
    const int d = static_cast<int>(column_.size() / n_);
    for (int i = 0; i < n_; ++i)
      for (int j = 0; j < d; ++j)
        levels[static_cast<size_t>(i) * d + j] = column_[static_cast<size_t>(j) * n_ + i];
  }

  int smallest;

 private:
  int n_;
  std::vector<int> column_, dist_, count_, delta_;
};

// The search's progress window and its yields, paced by the clock.
struct SearchPacing {
  Progress& progress;
  const SecondsClock& clock;
  int shown;         // the criterion the progress window shows
  double lastYield;  // when pending events were last let through

  // Before a trial: the clock is read every 64 trials, which costs next to
  // nothing, and every kPacedYieldInterval the window shows the search and
  // pending events are let through.
  void BeforeTrial(long long trials, int smallest, int counter) {
    if ((trials & 63) != 63) return;
    const double now = clock();
    if (now - lastYield < kPacedYieldInterval) return;
    ShowCriterion(smallest);
    progress.SetValue(1, counter * 100.0 / 1000000.0);
    Show().SafeYield();
    lastYield = clock();
  }

  void ShowCriterion(int smallest) {
    if (shown != smallest) progress.SetValue(0, -smallest);
    shown = smallest;
  }
};

// A trial's column c and its two distinct rows r1 and r2, in that order.
void DrawTrial(Random& rnd, int n, int d, int& c, int& r1, int& r2) {
  c = rnd.runii(0, d - 1);
  r1 = rnd.runii(0, n - 1);
  do {
    r2 = rnd.runii(0, n - 1);
  } while (r2 == r1);
}

}  // namespace

int SearchLevels(int npoints, int ninputs, int stopcount, Progress& progress,
                 std::vector<int>& levels, SearchTrace* trace, const SecondsClock& clock) {
  const int n = npoints;
  const int d = ninputs;
  Random rnd;
  RandomPermutations(n, d, rnd, levels);

  const int npairs = n * (n - 1) / 2;
  std::vector<int> packed(npairs);
  const int criterion = min_criterion(levels.data(), n, d, npairs, packed.data());
  progress.SetValue(0, criterion);
  ExchangeState state(levels, packed, n, d, -criterion);

  long long trials = 0;
  int counter = 1;
  SearchPacing pacing{progress, clock, state.smallest, clock()};
  while (counter < stopcount) {
    pacing.BeforeTrial(trials, state.smallest, counter);
    int c, r1, r2;
    DrawTrial(rnd, n, d, c, r1, r2);
    ++trials;
    if (!state.Improves(c, r1, r2)) {
      ++counter;
      continue;
    }
    state.Apply(c, r1, r2);
    if (trace) trace->accepted.push_back(trials);
    counter = 1;
  }
  if (trace) trace->trials = trials;
  pacing.ShowCriterion(state.smallest);
  state.CopyLevels(levels);
  return state.smallest;
}

}  // namespace mmlh_detail

const char* const kMaximinTooFewPointsBox =
    "Error: a maximin Latin hypercube needs at least 2 points and 1 input; "
    "no design was generated";

Mmlh::Mmlh(int npoints, int ninputs, const double* minimum, const double* maxs, DesignType type) {
  const int n = npoints > 0 ? npoints : 0;
  const int d = ninputs > 0 ? ninputs : 0;
  points.assign(static_cast<size_t>(n) * d, 0.0);
  mins.assign(minimum, minimum + d);
  ranges.resize(d);
  for (int j = 0; j < d; ++j) ranges[j] = maxs[j] - mins[j];

  if (type == MMLH_DESIGN) {
    // The search exchanges levels between two distinct rows of a column.
    if (npoints < 2 || ninputs < 1) {
      Show().MessageBox(kMaximinTooFewPointsBox);
      return;
    }
    std::vector<int> levels;
    int smallest;
    {
      Progress progress("Generating design points",
                        {"minimising", "searching for improvement (% complete)"});
      Random rnd;
      rnd.setseed(4000);
      smallest = mmlh_detail::SearchLevels(n, d, mmlh_detail::kStopCount, progress, levels);
    }
    Show().LogLine(wxString("minimum euclidean distance ") +
                   wxString::Format("%g", std::sqrt(static_cast<double>(smallest)) / (n - 1)));
    for (size_t k = 0; k < levels.size(); ++k) points[k] = static_cast<double>(levels[k]) / (n - 1);
  } else if (type == LPTAU_DESIGN) {
    for (int i = 0; i < n; ++i) lptau(i, d, &points[static_cast<size_t>(i) * d]);
  } else {
    Show().MessageBox("Error: Bad design type passed to Mmlh");
    return;
  }

  for (int i = 0; i < n; ++i)
    for (int j = 0; j < d; ++j) {
      double& u = points[static_cast<size_t>(i) * d + j];
      u = u * ranges[j] + mins[j];
    }
  generated_ = true;
}

bool Mmlh::Write(const std::string& path, int npoints, int ninputs) {
  // Nothing to write after a refused request (its box has been shown), nor
  // beyond the design that was generated.
  if (!generated_ || npoints < 0 || ninputs < 0 ||
      static_cast<size_t>(npoints) * ninputs > points.size() ||
      static_cast<size_t>(ninputs) > mins.size())
    return false;
  // A generated design replaces the file only once it is complete.
  TextWriter out(wxString(path), TextWriter::Mode::Replace);
  if (!out.IsOpen()) {
    Show().MessageBox("cannot open file " + wxString(path));
    return false;
  }
  const NumberFormat format(" %f");
  std::string line;
  for (int i = 0; i < npoints; ++i) {
    line.clear();
    for (int j = 0; j < ninputs; ++j)
      format.AppendExact(points[static_cast<size_t>(i) * ninputs + j], line);
    line += '\n';
    out.Put(line);
  }
  if (!out.Close()) {
    Show().MessageBox("cannot write the design file " + wxString(path) + ": " + out.Reason());
    return false;
  }
  Show().LogLine(wxString("written design points to ") + wxString(path));
  return true;
}

}  // namespace yol
