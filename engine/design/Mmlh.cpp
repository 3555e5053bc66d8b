#include "engine/design/Mmlh.h"

#include "seam/TextWriter.h"
#include "engine/Progress.h"
#include "numerics/format.h"
#include "numerics/random.h"
#include "seam/Display.h"

#include <chrono>
#include <cmath>
#include <cstdio>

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

int SearchLevels(int npoints, int ninputs, int stopcount, Progress& progress,
                 std::vector<int>& levels, SearchTrace* trace, const SecondsClock& clock) {
  const int n = npoints;
  const int d = ninputs;
  Random rnd;

  // Initial design: each column a random permutation of the levels.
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

  const int npairs = n * (n - 1) / 2;
  std::vector<int> packed(npairs);
  const int criterion = min_criterion(levels.data(), n, d, npairs, packed.data());
  progress.SetValue(0, criterion);
  int smallest = -criterion;

  // Column-major levels, the full symmetric distance matrix and the counts.
  std::vector<int> column(static_cast<size_t>(n) * d);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < d; ++j)
      column[static_cast<size_t>(j) * n + i] = levels[static_cast<size_t>(i) * d + j];
  std::vector<int> dist(static_cast<size_t>(n) * n, 0);
  const int largest = d * (n - 1) * (n - 1);
  std::vector<int> count(static_cast<size_t>(largest) + 1, 0);
  for (int a = 0, p = 0; a < n - 1; ++a) {
    for (int b = a + 1; b < n; ++b, ++p) {
      dist[static_cast<size_t>(a) * n + b] = packed[p];
      dist[static_cast<size_t>(b) * n + a] = packed[p];
      ++count[packed[p]];
    }
  }
  std::vector<int> delta(n, 0);

  long long trials = 0;
  int counter = 1;
  int shown = smallest;  // the criterion the progress window shows
  double lastYield = clock();
  while (counter < stopcount) {
    // The clock is read every 64 trials, which costs next to nothing.
    if ((trials & 63) == 63) {
      const double now = clock();
      if (now - lastYield >= kYieldInterval) {
        if (shown != smallest) progress.SetValue(0, -smallest);
        shown = smallest;
        progress.SetValue(1, counter * 100.0 / 1000000.0);
        Show().SafeYield();
        lastYield = clock();
      }
    }
    const int c = rnd.runii(0, d - 1);
    const int r1 = rnd.runii(0, n - 1);
    int r2;
    do {
      r2 = rnd.runii(0, n - 1);
    } while (r2 == r1);
    ++trials;

    // After the exchange, row r1 has level l2 and row r2 level l1 in column c:
    // the distance of r1 to row k grows by (l2 - l1)(l2 + l1 - 2 a) with a the
    // level of k, that of r2 shrinks by as much; the pair (r1, r2) keeps its own.
    int* col = &column[static_cast<size_t>(c) * n];
    const int l1 = col[r1];
    const int l2 = col[r2];
    const int step = l2 - l1;
    const int sum = l2 + l1;
    const int* d1 = &dist[static_cast<size_t>(r1) * n];
    const int* d2 = &dist[static_cast<size_t>(r2) * n];
    bool improves = true;
    int leaving = 0;  // changed pairs now at the smallest distance
    for (int k = 0; k < n; ++k) {
      if (k == r1 || k == r2) continue;
      const int change = step * (sum - 2 * col[k]);
      if (d1[k] + change <= smallest || d2[k] - change <= smallest) {
        improves = false;
        break;
      }
      leaving += (d1[k] == smallest) + (d2[k] == smallest);
      delta[k] = change;
    }
    // The unchanged pairs must leave the smallest distance empty too.
    if (improves && count[smallest] > leaving) improves = false;

    if (!improves) {
      ++counter;
      continue;
    }
    for (int k = 0; k < n; ++k) {
      if (k == r1 || k == r2) continue;
      int& a1 = dist[static_cast<size_t>(r1) * n + k];
      int& a2 = dist[static_cast<size_t>(r2) * n + k];
      --count[a1];
      --count[a2];
      a1 += delta[k];
      a2 -= delta[k];
      ++count[a1];
      ++count[a2];
      dist[static_cast<size_t>(k) * n + r1] = a1;
      dist[static_cast<size_t>(k) * n + r2] = a2;
    }
    col[r1] = l2;
    col[r2] = l1;
    while (count[smallest] == 0) ++smallest;
    if (trace) trace->accepted.push_back(trials);
    counter = 1;
  }
  if (trace) trace->trials = trials;
  if (shown != smallest) progress.SetValue(0, -smallest);

  for (int i = 0; i < n; ++i)
    for (int j = 0; j < d; ++j)
      levels[static_cast<size_t>(i) * d + j] = column[static_cast<size_t>(j) * n + i];
  return smallest;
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
