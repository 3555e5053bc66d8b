/*
 * Loads, stores and writes the code's output table. Read hands the file to the shared table reader
 * with output-specific messages and column tests, copies the returned values and column ranges
 * into owned arrays, then renames outputs that still show a default name after the header. Write
 * sends the stored values and kept header back through WriteTable. The cell accessors and range
 * getters check indices against N and dim before touching the arrays. Clear runs before every
 * read, so a failed read leaves the object empty.
 */
#include "data/CodeOutputData.h"

#include "data/Counted.h"
#include "data/TableFile.h"
#include "seam/DataFileReader.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <algorithm>

namespace yol {
namespace {

// The name an output is shown with: its own, or "Y" (first) and "Y<k+1>".
wxString DefaultOutputName(int k) {
  // k is 0-based: output 0 shows as "Y", output 1 as "Y2", output 2 as "Y3".
  return k == 0 ? wxString("Y") : wxString::Format("Y%d", k + 1);
}

}  // namespace

void CodeOutputData::Clear() {
  values.reset();
  min.reset();
  max.reset();
  N = 0;
  dim = 0;
  hasHeader = false;
  header.clear();
}

int CodeOutputData::Read(const wxString& path) {
  // More than 400 runs are refused with the same text, header line or not.
  datafile::ReaderSpec layout = datafile::OutputsLayout("points", kMaxCodeRuns, kMaxCodeOutputs);
  layout.openBox = "Error opening outputs file " + path;
  layout.emptyBox = "Error: no points in output file " + path;
  layout.headerLimitLog = "ERROR: exceeded maximum number of outputs in header file";
  layout.firstRowLog = "Invalid character for first point in file " + path;
  // Runs once the first data row has fixed the column count C, before the point limit is checked;
  // ReadTable returns 0 on false without a box of its own, so each rejection shows its own box
  // here.
  layout.columnTests = [](int C) {
    if (C > kMaxCodeOutputs) {
      Show().MessageBox("ERROR: exceeded maximum number of outputs");
      return false;
    }
    if (C == 0) {
      Show().MessageBox("ERROR: code output file has no columns");
      return false;
    }
    return true;
  };
  layout.successLog = [&path](int n, int C) {
    if (C == 1) return "opened " + path + " with " + Counted(n, "point") + ", single output";
    return "opened " + path + " with " + Counted(n, "point") + ", and " + Counted(C, "output");
  };
  layout.notReadBox = "Outputs file not read";

  datafile::Table table;
  // Clearing first means any failure below returns with N = dim = 0 and no arrays.
  Clear();
  if (datafile::ReadTable(path, layout, &table) == 0) return 0;

  N = table.points;
  dim = table.columns;
  values = NewDoubles(table.values.size(), "the code outputs");
  std::copy(table.values.begin(), table.values.end(), values.get());
  min = NewDoubles(dim, "the code output ranges");
  max = NewDoubles(dim, "the code output ranges");
  std::copy(table.min.begin(), table.min.end(), min.get());
  std::copy(table.max.begin(), table.max.end(), max.get());
  hasHeader = table.hasHeader;
  header = table.header;

  // Outputs still shown with their default name take the header's name
  // (empty without a header line); names the user set are kept.
  for (int k = 0; k < dim; ++k) {
    wxString& name = NorvoOptions::outputnames[k];
    // An empty name counts as the default one, so both an unnamed output and one named "Y2" at k =
    // 1 take the header's name; a header with fewer names than dim leaves the remaining outputs
    // with an empty name.
    const wxString shown = name.empty() ? DefaultOutputName(k) : name;
    if (shown == DefaultOutputName(k))
      name = k < static_cast<int>(table.names.size()) ? table.names[k] : wxString();
  }
  return N;
}

bool CodeOutputData::Write(const wxString& path) const {
  // With no values (never read, or a failed read) nothing is written and the box says so.
  if (!values) {
    Show().MessageBox("nothing to write in CodeOutputData::Write");
    return false;
  }
  // The user's own values: the earlier file stays until the new one is complete.
  if (!WriteTable(path, hasHeader ? &header : nullptr, values.get(), N, dim,
                  {"Error opening outputs file " + path, "Error writing outputs file " + path}))
    return false;
  Show().LogLine("written code outputs file " + path);
  return true;
}

double CodeOutputData::GetPoint(int row, int col) const {
  if (!ValidCell(row, col)) {
    Show().MessageBox("Error: invalid point requested in CodeOutputData::GetPoint");
    return 0;
  }
  // Row-major index: with dim = 3, row 2 column 1 is values[7].
  return values[row * dim + col];
}

bool CodeOutputData::SetPoint(int row, int col, double v) {
  if (!ValidCell(row, col)) {
    Show().MessageBox("Error: invalid point requested in CodeOutputData::SetPoint");
    return false;
  }
  // Only the cell changes; GetMin and GetMax go on reporting the range as read.
  values[row * dim + col] = v;
  return true;
}

double CodeOutputData::GetMax(int k) const {
  // The array is checked as well as k, so after a failed read this gives the box and 0.
  if (!max || k < 0 || k >= dim) {
    Show().MessageBox("Error: invalid output dimension in CodeOutputData::GetMax");
    return 0;
  }
  return max[k];
}

double CodeOutputData::GetMin(int k) const {
  if (!min || k < 0 || k >= dim) {
    Show().MessageBox("Error: invalid output dimension in CodeOutputData::GetMin");
    return 0;
  }
  return min[k];
}

}  // namespace yol
