/*
 * Reads the field inputs table through the shared reader, requiring exactly the project's number
 * of field inputs. It then builds the squared-difference table and standardises the points with
 * the code design's ranges. Standardise needs the code design's min and max already set and treats
 * the field columns as the last dim code columns. GetDistances uses the points as they are when it
 * is called, so calling it after Standardise gives differences of standardised values.
 */
#include "data/FieldInputData.h"

#include "data/CodeInputData.h"
#include "data/Counted.h"
#include "seam/DataFileReader.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <algorithm>

namespace yol {

int FieldInputData::Read(const wxString& path) {
  // The expected count is captured when Read starts, and the column test compares against that
  // value.
  const int expected = NorvoOptions::nfieldinputs;
  datafile::ReaderSpec layout =
      datafile::InputsLayout("field input file", kMaxFieldPoints, kMaxInputs);
  layout.openBox = "Error opening inputs file " + path;
  layout.headerLimitLog =
      "ERROR: exceeded maximum number of inputs in header line of field inputs file";
  layout.columnTests = [expected](int C) {
    if (C != expected) {
      Show().MessageBox(wxString::Format(
          "ERROR: The project specifies %d field inputs but the data file has %d columns", expected,
          C));
      return false;
    }
    // This is reached only when C equals expected, so the box shows only when the project expects
    // 0 field inputs and the first row is empty.
    if (C == 0) {
      Show().MessageBox("ERROR: field inputs file has no columns");
      return false;
    }
    return true;
  };
  layout.successLog = [&path](int n, int C) {
    return "opened " + path + " with " + Counted(n, "point") + " and " + Counted(C, "input");
  };

  datafile::Table table;
  // Resetting before the read leaves N = dim = 0 and no arrays on failure, and clears
  // standardised_ so that the next Standardise acts on the new points.
  points.reset();
  distances.reset();
  max.reset();
  min.reset();
  N = 0;
  dim = 0;
  standardised_ = false;
  hasHeader = false;
  header.clear();
  if (datafile::ReadTable(path, layout, &table) == 0) return 0;
  N = table.points;
  dim = table.columns;
  hasHeader = table.hasHeader;
  header = table.header;
  // The table's column ranges are not kept; min and max are only ever set by Standardise.
  points = NewDoubles(table.values.size(), "the field inputs");
  std::copy(table.values.begin(), table.values.end(), points.get());
  return N;
}

void FieldInputData::GetDistances() {
  if (distances) Show().MessageBox("danger: distances already allocated");
  // The table is sized N * N * dim as size_t: 100 points of 3 inputs give 30000 entries. Entry (i,
  // j, k) equals entry (j, i, k), and entry (i, i, k) is 0.
  distances = NewDoubles(static_cast<size_t>(N) * N * dim, "the field difference table");
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      for (int k = 0; k < dim; ++k) {
        const double d = points[i * dim + k] - points[j * dim + k];
        distances[(static_cast<size_t>(i) * N + j) * dim + k] = d * d;
      }
}

void FieldInputData::Standardise(const CodeInputData& code) {
  const int a = code.dim;
  // Returns with nothing changed when already standardised, when the code ranges are absent, or
  // when the code design has fewer inputs than the field, since column a - dim + j would then be
  // negative.
  if (standardised_ || !code.max || !code.min || a < dim) return;
  max = NewDoubles(a, "the field input ranges");
  min = NewDoubles(a, "the field input ranges");
  std::copy(code.max.get(), code.max.get() + a, max.get());
  std::copy(code.min.get(), code.min.get() + a, min.get());
  if (points) {
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < dim; ++j) {
        // Example: with a = 5 code inputs and dim = 2, field columns 0 and 1 use code columns 3
        // and 4.
        const int c = a - dim + j;
        points[i * dim + j] = StandardiseValue(points[i * dim + j], min[c], max[c]);
      }
  }
  standardised_ = true;
}

void FieldInputData::SetN(int n) {
  // Only shrinking is allowed. The arrays keep their allocation, and only N limits later loops.
  if (n < 0 || n > N) {
    Show().MessageBox("Error: invalid number in FieldInputData::SetN()");
    return;
  }
  N = n;
}

}  // namespace yol
