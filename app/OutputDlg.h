// The modeless window that shows the code outputs in an editable table and
// saves them.
#pragma once

#include "app/DataWindow.h"
#include "data/CodeOutputData.h"

namespace yol {

class OutputDlg : public DataWindow {
 public:
  // Reads the code outputs at path (the full path); on an empty path or a
  // failed read the window holds no data and has no table.
  OutputDlg(DataWindowHost* host, const wxString& path);
  ~OutputDlg() override;

  int GetN() const { return data.GetN(); }

  const CodeOutputData& GetData() const { return data; }

 private:
  int ReadData(const wxString& path) override { return data.Read(path); }
  bool WriteData(const wxString& path) override { return data.Write(path); }
  const double* Values() const override { return data.values.get(); }
  int Rows() const override { return data.N; }
  int Columns() const override { return data.dim; }
  void StoreEdit(int row, int col, double value) override { data.SetPoint(row, col, value); }
  bool ReleaseFromHost() override;

  CodeOutputData data;
};

}  // namespace yol
