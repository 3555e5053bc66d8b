// What the design window and the code-output window share: a modeless window
// over the main window holding one data file in an editable table, its
// changed flag, the save of the window's file and the close with its prompt,
// after which the main window forgets it. Each kind brings its data set and
// its own caption, size and messages.
#pragma once

#include <wx/dialog.h>

class wxGrid;
class wxGridEvent;

namespace yol {

class DataWindowHost;

// The captions, size and messages of one kind of data window.
struct DataWindowKind {
  const char* caption;
  int width;                  // and 300 high
  const char* notRead;        // log line when the file gives no rows
  const char* unchanged;      // log line of a Save without edits
  const char* saved;          // log line of a Save, before the file's name
  const char* closeQuestion;  // the prompt of a close with unsaved edits
  int statusField;            // the status field naming the open file
  const char* statusNone;     // what it shows once the window is gone
  bool refreshOnEdit;         // the table is repainted after each edit
};

class DataWindow : public wxDialog {
 public:
  ~DataWindow() override;

  // Saves to the window's file, only when changed.
  bool SaveText();

  bool IsChanged() const { return changed; }
  // The window's caption without the mark of unsaved changes.
  wxString GetKindCaption() const { return kind.caption; }
  const wxString& GetFileName() const { return fileName; }
  wxGrid* GetGrid() const { return grid; }

 protected:
  DataWindow(DataWindowHost* host, const wxString& path, const DataWindowKind& kind);

  // Called by the constructor of the kind: reads the window's file with
  // ReadData and shows the n x dim values read in the table, over the middle
  // of the main window. On an empty path or a read without rows the window
  // holds no table (after the box or the kind's log line) and false is given.
  bool OpenTable();

  // The kind's data set.
  virtual int ReadData(const wxString& path) = 0;  // rows read
  virtual bool WriteData(const wxString& path) = 0;
  virtual const double* Values() const = 0;  // rows x Columns(), row-major
  virtual int Rows() const = 0;
  virtual int Columns() const = 0;
  virtual void StoreEdit(int row, int col, double value) = 0;
  // Clears the main window's pointer to this window; false when it points at
  // another one (and nothing is to change there).
  virtual bool ReleaseFromHost() = 0;

  // Widens the window to show the whole table, as far as the screen allows.
  void FitTable();
  // The changed flag; the title marks unsaved changes with a leading "*".
  void SetChanged(bool on);

  DataWindowHost* host;
  wxString fileName;
  wxGrid* grid = nullptr;

 private:
  void OnCellValueChanged(wxGridEvent& event);
  void OnClose(wxCloseEvent& event);

  const DataWindowKind& kind;
  bool changed = false;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol
