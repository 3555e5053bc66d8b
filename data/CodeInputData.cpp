/*
 * Holds a design of N points in dim inputs as a row-major table with per-input minima and maxima.
 * The design can be read from a data file, written back, exported as result files, standardised in
 * place and copied to the clipboard. GetDistances builds, on demand, a table of squared per-input
 * differences between every pair of points; it is sized N*N*dim and reused while that size holds.
 * Read calls Clear first, so a new read never mixes with the old set.
 */
#include "data/CodeInputData.h"

#include "data/Counted.h"
#include "data/TableFile.h"
#include "seam/DataFileReader.h"
#include "numerics/format.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <algorithm>
#include <cstdio>

namespace yol {

CodeInputData::CodeInputData() = default;

// This constructor allocates only the ranges; it allocates no points and no difference table.
CodeInputData::CodeInputData(int d) : dim(d > 0 ? d : 0) {
  max = NewDoubles(dim, "the design's ranges");
  min = NewDoubles(dim, "the design's ranges");
}

// Negative sizes become zero. The difference table grows with the square of N: 400 points in 30
// inputs take 4.8 million doubles.
CodeInputData::CodeInputData(int n, int d) : N(n > 0 ? n : 0), dim(d > 0 ? d : 0) {
  max = NewDoubles(dim, "the design's ranges");
  min = NewDoubles(dim, "the design's ranges");
  points = NewDoubles(static_cast<size_t>(N) * dim, "the design points");
  distancesSize_ = static_cast<long long>(N) * N * dim;
  distances = NewDoubles(distancesSize_, "the design's difference table");
}

void CodeInputData::Clear() {
  max.reset();
  min.reset();
  points.reset();
  distances.reset();
  distancesSize_ = 0;
  N = 0;
  dim = 0;
  hasHeader = false;
  header.clear();
  standardised_ = false;
}

int CodeInputData::Read(const wxString& path, int expected, bool useProjectCount) {
  // With the project flag, a zero count takes the project's input count. A count that is still
  // zero lets any nonzero column count pass.
  if (useProjectCount && expected == 0) expected = NorvoOptions::ninputs;

  datafile::ReaderSpec layout =
      datafile::InputsLayout("code input file", kMaxCodePoints, kMaxInputs);
  layout.openBox = "Error opening inputs file " + path;
  layout.headerLimitLog = "ERROR: exceeded maximum number of inputs in header file";
  // The first check to fail shows its box and rejects the file.
  layout.columnTests = [expected](int C) {
    if (expected > 0 && C != expected) {
      Show().MessageBox(wxString::Format(
          "ERROR: The project specifies %d code inputs but the data file has %d columns", expected,
          C));
      return false;
    }
    if (C == 0) {
      Show().MessageBox("ERROR: code inputs file has no columns");
      return false;
    }
    return true;
  };
  layout.successLog = [&path](int n, int C) {
    return "opened " + path + " with " + Counted(n, "point") + " and " + Counted(C, "input");
  };

  datafile::Table table;
  Clear();
  const int n = datafile::ReadTable(path, layout, &table);
  // A result of zero returns with the set already cleared, because Clear ran before the read.
  if (n == 0) return 0;

  N = table.points;
  dim = table.columns;
  // The points take the reader's values as they come, so their layout is the reader's
  // point-by-input order.
  points = NewDoubles(table.values.size(), "the design points");
  std::copy(table.values.begin(), table.values.end(), points.get());
  max = NewDoubles(dim, "the design's ranges");
  min = NewDoubles(dim, "the design's ranges");
  std::copy(table.max.begin(), table.max.end(), max.get());
  std::copy(table.min.begin(), table.min.end(), min.get());
  hasHeader = table.hasHeader;
  header = table.header;
  return N;
}

bool CodeInputData::Write(const wxString& path) const {
  if (!points) {
    Show().MessageBox("Error: nothing to write in CodeInputData::Write");
    return false;
  }
  // The user's own values: the earlier file stays until the new one is complete.
  return WriteTable(path, hasHeader ? &header : nullptr, points.get(), N, dim,
                    {"Error opening inputs file " + path, "Error writing inputs file " + path});
}

bool CodeInputData::Export() const {
  // The ranges as read: the minima on the first line, the maxima on the second.
  const double* ranges[] = {min.get(), max.get()};
  // Two rows of dim values, with row i fetched from ranges by the lambda.
  if (!WriteTable("emulator_minmax.txt", nullptr, 2, dim, [&ranges](int i) { return ranges[i]; },
                  {"cannot write result file emulator_minmax.txt",
                   "cannot write result file emulator_minmax.txt"}))
    return false;
  // The training file's first line gives the point count, the input count and the project's
  // regression count.
  const wxString sizes = wxString::Format("%d %d %d", N, dim, NorvoOptions::nreg);
  return WriteTable("emulator_training_inputs.txt", &sizes, points.get(), N, dim,
                    {"cannot write result file emulator_training_inputs.txt",
                     "cannot write result file emulator_training_inputs.txt"});
}

void CodeInputData::GetDistances() {
  const long long size = static_cast<long long>(N) * N * dim;
  // The table is reallocated only when it is missing or its size has changed; otherwise it is
  // overwritten in place.
  if (!distances || distancesSize_ != size) {
    distances = NewDoubles(size, "the design's difference table");
    distancesSize_ = size;
  }
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      for (int k = 0; k < dim; ++k) {
        const double d = points[i * dim + k] - points[j * dim + k];
        // Entry (i, j, k) sits at (i*N + j)*dim + k. The table is symmetric in i and j, and zero
        // wherever i equals j.
        distances[(static_cast<long long>(i) * N + j) * dim + k] = d * d;
      }
}

void CodeInputData::Standardise() {
  if (!points) {
    Show().MessageBox("Error: nothing to standardise in CodeInputData::Standardise");
    return;
  }
  // The flag keeps a second call from rescaling values that are already scaled. Clear resets it,
  // so a new read is standardised again.
  if (standardised_) return;
  for (int i = 0; i < N; ++i)
    for (int k = 0; k < dim; ++k)
      points[i * dim + k] = StandardiseValue(points[i * dim + k], min[k], max[k]);
  standardised_ = true;
  Show().LogLine("Working with standardised [0, 1] input points");
}

wxString DesignClipboardText(const double* values, int n, int dim) {
  wxString text;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < dim; ++k) {
      if (k > 0) text += '\t';
      // Columns are separated by tabs, and each point ends its line.
      text += FormatExact(values[i * dim + k], "%g");
    }
    text += '\n';
  }
  return text;
}

bool CodeInputData::CopyToClipboard() const {
  if (!points) {
    Show().MessageBox("Error: nothing to copy to clipboard");
    return false;
  }
  Show().CopyToClipboard(DesignClipboardText(points.get(), N, dim));
  return true;
}

}  // namespace yol
