/*
 * Reads prediction points through the shared table reader, with a column check tied to the
 * project's input count, and copies the rows into points. Later, it rescales each column once to
 * the unit range using given minima and maxima.
 */
#include "data/PredInputData.h"

#include "data/CodeInputData.h"
#include "data/Counted.h"
#include "seam/DataFileReader.h"
#include "seam/Display.h"

#include <algorithm>

namespace yol {

int PredInputData::Read(const wxString& path) {
  const int expected = diminput;
  datafile::ReaderSpec layout =
      datafile::InputsLayout("prediction inputs file", kMaxPredPoints, kMaxInputs);
  layout.openBox = "Error opening prediction inputs file " + path;
  layout.headerLimitLog = "ERROR: exceeded maximum number of inputs in header file";
  layout.columnTests = [expected](int C) {
    if (C != expected) {
      Show().MessageBox(wxString::Format(
          "ERROR: The project specifies %d inputs but the prediction inputs file has %d columns",
          expected, C));
      return false;
    }
    // The zero-column box is reached only when diminput itself is 0, since any other mismatch
    // returns first.
    if (C == 0) {
      Show().MessageBox("ERROR: prediction inputs file has no columns");
      return false;
    }
    return true;
  };
  layout.successLog = [&path](int n, int C) {
    return "opened " + path + " for prediction, with " + Counted(n, "point") + " and " +
           Counted(C, "input");
  };

  datafile::Table table;
  // The old points are cleared and the standardised flag reset before reading, so a failed read
  // leaves no points and a successful one can be standardised again.
  points.reset();
  numpoints = 0;
  standardised_ = false;
  if (datafile::ReadTable(path, layout, &table) == 0) return 0;
  numpoints = table.points;
  points = NewDoubles(table.values.size(), "the prediction points");
  std::copy(table.values.begin(), table.values.end(), points.get());
  return numpoints;
}

void PredInputData::Standardise(const double* min, const double* max) {
  if (!points || !min || !max || standardised_) return;
  standardised_ = true;
  for (int i = 0; i < numpoints; ++i)
    for (int j = 0; j < diminput; ++j)
      points[i * diminput + j] = StandardiseValue(points[i * diminput + j], min[j], max[j]);
}

}  // namespace yol
