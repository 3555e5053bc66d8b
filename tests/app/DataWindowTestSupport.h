// Test doubles of the data windows' tests: a main window that records what
// the windows and commands ask of it, a file chooser that answers from a
// queue, expectations for the modal dialogs, and a fixture with both.
#pragma once

#include "app/CommandStates.h"
#include "app/DataWindowHost.h"
#include "app/InputDlg.h"
#include "app/MmlhDlg.h"
#include "app/OutputDlg.h"
#include "app/RangesDlg.h"
#include "data/DesignEdit.h"
#include "options/FileChooser.h"
#include "tests/support/CoreTest.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/msgdlg.h>
#include <wx/spinctrl.h>
#include <wx/choice.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace yol::test {

// The main window as the data windows see it: menu items and tools in their
// start-up states, six status fields, the two window pointers, busy flags.
class FakeHost : public DataWindowHost {
 public:
  FakeHost() : frame(new wxFrame(nullptr, wxID_ANY, "host")) {
    for (int c = kCmdInputOpen; c <= kCmdOutputSave; ++c) menu[c] = false;
    menu[kCmdInputOpen] = menu[kCmdInputGenerate] = menu[kCmdOutputOpen] = true;
    // Tools exist for 10, 11, 12, 13 and 16 only.
    tool = {{kCmdInputGenerate, true},
            {kCmdInputRescale, false},
            {kCmdInputInteger, false},
            {kCmdInputStandardise, false},
            {kCmdInputCopy, false}};
    status = {"Ready", "", "No project", "No inputs", "No outputs", ""};
  }
  ~FakeHost() override { frame->Destroy(); }

  wxWindow* HostWindow() override { return frame; }
  // The Inputs and Outputs items and their tools, as the main window sets them.
  void UpdateCommandStates() override {
    FrameState state;
    state.designOpen = inputDlg != nullptr;
    state.columnSelected = inputDlg && inputDlg->IsColumnSelected();
    state.outputsOpen = outputDlg != nullptr;
    for (const CommandState& c : CommandStates(state)) {
      if (menu.count(c.command)) menu[c.command] = c.enabled;
      if (tool.count(c.command)) tool[c.command] = c.enabled;
    }
  }
  void SetStatusField(int field, const wxString& text) override {
    status.at(field) = text.utf8_str();
    statusHistory.push_back({field, std::string(text.utf8_str())});
  }
  InputDlg* GetInputDlg() override { return inputDlg; }
  void SetInputDlg(InputDlg* dlg) override { inputDlg = dlg; }
  OutputDlg* GetOutputDlg() override { return outputDlg; }
  void SetOutputDlg(OutputDlg* dlg) override { outputDlg = dlg; }
  bool IsBusy() override { return analysisRunning || designBusy; }
  void SetDesignBusy(bool busy) override {
    designBusy = busy;
    busyHistory.push_back(busy);
  }

  wxFrame* frame;
  std::map<int, bool> menu;
  std::map<int, bool> tool;
  std::vector<std::string> status;
  std::vector<std::pair<int, std::string>> statusHistory;
  InputDlg* inputDlg = nullptr;
  OutputDlg* outputDlg = nullptr;
  bool analysisRunning = false;
  bool designBusy = false;
  std::vector<bool> busyHistory;
};

// The commands as an open design window leaves them: its own on, Open and
// Generate off.
inline void ExpectDesignWindowCommands(const FakeHost& host) {
  for (int c : {kCmdInputSave, kCmdInputSaveAs, kCmdInputStandardise, kCmdInputCopy})
    EXPECT_TRUE(host.menu.at(c)) << c;
  EXPECT_TRUE(host.tool.at(kCmdInputStandardise));
  EXPECT_TRUE(host.tool.at(kCmdInputCopy));
  EXPECT_FALSE(host.menu.at(kCmdInputOpen));
  EXPECT_FALSE(host.menu.at(kCmdInputGenerate));
  EXPECT_FALSE(host.tool.at(kCmdInputGenerate));
}

// Answers each file dialog with the next queued path ("" is Cancel) and keeps
// what each dialog was asked.
class FakeChooser : public FileChooser {
 public:
  struct Request {
    std::string mode;  // "open" or "save"
    std::string title;
    std::string wildcard;
    std::string defaultFile;
  };
  wxString ChooseOpen(wxWindow*, const wxString& title, const wxString& wildcard,
                      const wxString& defaultFile) override {
    return Answer("open", title, wildcard, defaultFile);
  }
  wxString ChooseSave(wxWindow*, const wxString& title, const wxString& wildcard,
                      const wxString& defaultFile) override {
    return Answer("save", title, wildcard, defaultFile);
  }

  std::deque<wxString> answers;
  std::vector<Request> requests;

 private:
  wxString Answer(const char* mode, const wxString& title, const wxString& wildcard,
                  const wxString& defaultFile) {
    requests.push_back({mode, std::string(title.utf8_str()), std::string(wildcard.utf8_str()),
                        std::string(defaultFile.utf8_str())});
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected file dialog " << title.utf8_str();
      return wxEmptyString;
    }
    wxString a = answers.front();
    answers.pop_front();
    return a;
  }
};

// What a ranges dialog looked like when it was shown.
struct SeenRanges {
  std::string title;
  int count = -1;
  std::vector<std::string> labels;  // the row labels, in order
};

// Fills a ranges dialog's rows and answers with answer.
class ExpectRanges : public wxExpectModalBase<RangesDlg, ExpectRanges> {
 public:
  ExpectRanges(std::vector<RangeTexts> rows, int answer = wxID_OK, SeenRanges* seen = nullptr)
      : rows_(std::move(rows)), answer_(answer), seen_(seen) {}

 protected:
  int OnInvoked(RangesDlg* dlg) const override {
    if (seen_) {
      seen_->title = dlg->GetTitle().utf8_str();
      seen_->count = dlg->GetCount();
    }
    for (size_t i = 0; i < rows_.size() && static_cast<int>(i) < dlg->GetCount(); ++i) {
      dlg->GetMinText(i)->SetValue(rows_[i].min);
      dlg->GetMaxText(i)->SetValue(rows_[i].max);
    }
    return answer_;
  }

 private:
  std::vector<RangeTexts> rows_;
  int answer_;
  SeenRanges* seen_;
};

// Sets the generation dialog's controls, then presses OK (or answers Cancel).
struct GenerateChoice {
  int type = LPTAU_DESIGN;
  int ninputs = 2;
  int npoints = 5;
  wxString file;
};

class ExpectGenerate : public wxExpectModalBase<MmlhDlg, ExpectGenerate> {
 public:
  explicit ExpectGenerate(GenerateChoice choice, int answer = wxID_OK)
      : choice_(std::move(choice)), answer_(answer) {}

 protected:
  int OnInvoked(MmlhDlg* dlg) const override {
    if (answer_ != wxID_OK) return answer_;
    dlg->GetTypeChoice()->SetSelection(choice_.type);
    dlg->GetInputsSpin()->SetValue(choice_.ninputs);
    dlg->GetPointsSpin()->SetValue(choice_.npoints);
    dlg->GetFileText()->SetValue(choice_.file);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(dlg->FindWindow(wxID_OK));
    dlg->FindWindow(wxID_OK)->ProcessWindowEvent(ok);
    // A refused OK leaves the dialog open: the user then cancels it.
    return dlg->GetReturnCode() == wxID_OK ? wxID_OK : wxID_CANCEL;
  }

 private:
  GenerateChoice choice_;
  int answer_;
};

// The "Text changed" prompt: checks its caption, text and buttons, answers.
class ExpectPrompt : public wxExpectModalBase<wxMessageDialog, ExpectPrompt> {
 public:
  ExpectPrompt(std::string message, int answer) : message_(std::move(message)), answer_(answer) {}

 protected:
  int OnInvoked(wxMessageDialog* dlg) const override {
    EXPECT_EQ(dlg->GetTitle(), "Text changed");
    EXPECT_EQ(std::string(dlg->GetMessage().utf8_str()), message_);
    const long style = dlg->GetMessageDialogStyle();
    EXPECT_TRUE(style & wxYES_NO);
    EXPECT_TRUE(style & wxNO_DEFAULT);
    return answer_;
  }

 private:
  std::string message_;
  int answer_;
};

// Every cell of the table shows its text as it is (no fixed number of
// decimals cutting or padding the digits), right-aligned.
inline void ExpectCellsShowTheirText(wxGrid* grid) {
  ASSERT_NE(grid, nullptr);
  for (int r = 0; r < grid->GetNumberRows(); ++r)
    for (int c = 0; c < grid->GetNumberCols(); ++c) {
      wxGridCellRenderer* renderer = grid->GetCellRenderer(r, c);
      EXPECT_EQ(dynamic_cast<wxGridCellFloatRenderer*>(renderer), nullptr) << r << "," << c;
      EXPECT_EQ(dynamic_cast<wxGridCellNumberRenderer*>(renderer), nullptr) << r << "," << c;
      EXPECT_NE(dynamic_cast<wxGridCellStringRenderer*>(renderer), nullptr) << r << "," << c;
      renderer->DecRef();
      int horizontal = 0, vertical = 0;
      grid->GetCellAlignment(r, c, &horizontal, &vertical);
      EXPECT_EQ(horizontal, wxALIGN_RIGHT) << r << "," << c;
    }
}

class DataWindowTest : public CoreTest {
 protected:
  void TearDown() override {
    for (wxWindow* w :
         {static_cast<wxWindow*>(host.inputDlg), static_cast<wxWindow*>(host.outputDlg)})
      if (w) w->Destroy();
    Pump();
    CoreTest::TearDown();
  }

  // Processes pending events (and pending deletions) for a moment.
  static void Pump(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
      wxYield();
      wxTheApp->ProcessIdle();
      wxMilliSleep(5);
    }
  }

  std::string Path(const std::string& name) const { return scratch + "/" + name; }

  // The number of top-level windows of a type still alive.
  template <class T>
  static int Alive() {
    int n = 0;
    for (wxWindow* w : wxTopLevelWindows)
      if (dynamic_cast<T*>(w) && !wxPendingDelete.Member(w)) ++n;
    return n;
  }

  // Types text into cell (row, col) through the table's editor, as the user does.
  static void EditCell(wxGrid* grid, int row, int col, const wxString& text) {
    grid->SetGridCursor(row, col);
    grid->EnableCellEditControl();
    ASSERT_TRUE(grid->IsCellEditControlShown());
    wxGridCellEditor* editor = grid->GetCellEditor(row, col);
    auto* control = dynamic_cast<wxTextCtrl*>(editor->GetControl());
    editor->DecRef();
    ASSERT_NE(control, nullptr);
    control->SetValue(text);
    grid->DisableCellEditControl();
  }

  FakeHost host;
  FakeChooser chooser;
};

}  // namespace yol::test
