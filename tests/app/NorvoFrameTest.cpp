// The main window: its start-up state, the project commands with their save
// prompt, the close sequence, the Run command and the busy flags.
#include "app/NorvoFrame.h"

#include "app/AboutDialog.h"
#include "app/GuiDisplay.h"
#include "app/InputDlg.h"
#include "app/MyPrintout.h"
#include "app/OutputDlg.h"
#include "app/ResultsNotebook.h"
#include "engine/run/RunGauge.h"
#include "engine/results/ModelReport.h"
#include "design/Mmlh.h"
#include "engine/fit/NorvoParameters.h"
#include "engine/results/ResultsText.h"
#include "display/MyStatusBar.h"
#include "display/ProgressDlg.h"
#include "display/mPlotWindow.h"
#include "options/FileChooser.h"
#include "options/OptionsDlg.h"
#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"
#include "tests/app/DataWindowTestSupport.h"
#include "tests/app/SmallProject.h"
#include "tests/support/ExpectDialog.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/grid.h>
#include <wx/html/helpfrm.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace yol::test {
namespace {

using O = NorvoOptions;

class QueueChooser : public FileChooser {
 public:
  wxString ChooseOpen(wxWindow*, const wxString& title, const wxString&,
                      const wxString& defaultFile) override {
    return Answer("open " + title, defaultFile);
  }
  wxString ChooseSave(wxWindow*, const wxString& title, const wxString&,
                      const wxString& defaultFile) override {
    return Answer("save " + title, defaultFile);
  }
  std::deque<wxString> answers;       // "" is Cancel
  std::vector<std::string> requests;  // mode and title of each dialog
  std::vector<std::string> defaults;  // the file name each dialog proposed

 private:
  wxString Answer(const wxString& request, const wxString& defaultFile) {
    requests.push_back(std::string(request.utf8_str()));
    defaults.push_back(std::string(defaultFile.utf8_str()));
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected file dialog " << request.utf8_str();
      return "";
    }
    wxString a = answers.front();
    answers.pop_front();
    return a;
  }
};

class CountingPrinter : public ReportPrinter {
 public:
  explicit CountingPrinter(int* count) : count_(count) {}
  Outcome Print(wxWindow*, wxPrintout&, wxPrintData&) override {
    ++*count_;
    return Outcome::Printed;
  }

 private:
  int* count_;
};

// The save prompt, checked and answered.
ExpectDialog<wxMessageDialog> SavePrompt(int answer) {
  return ExpectDialog<wxMessageDialog>([answer](wxMessageDialog* dlg) {
    EXPECT_EQ(dlg->GetTitle(), "Save current project");
    EXPECT_EQ(dlg->GetMessage(),
              "The current project has been modified\nWould you like to save it?");
    const long style = dlg->GetMessageDialogStyle();
    EXPECT_TRUE((style & wxYES_NO) && (style & wxCANCEL) && (style & wxICON_QUESTION));
    return answer;
  });
}

ExpectDialog<OptionsDlg> OptionsAnswer(int answer, std::function<void()> store = {}) {
  return ExpectDialog<OptionsDlg>([answer, store](OptionsDlg*) {
    if (answer == wxID_OK && store) store();
    return answer;
  });
}

void Pump(int rounds = 3) {
  for (int i = 0; i < rounds; ++i) {
    wxYield();
    wxTheApp->ProcessIdle();
    wxMilliSleep(5);
  }
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The recorder, doing one thing at the first safe yield of a command, as a
// click that the command's yield lets through would; then the yield goes on
// as the real one does, idle processing (and pending deletions) included.
class YieldHook : public Recorder {
 public:
  void SafeYield() override {
    Recorder::SafeYield();
    if (!act) return;
    auto now = std::move(act);
    act = nullptr;
    now();
    Pump(1);
  }
  std::function<void()> act;
};

std::string CurrentDirectory() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

class NorvoFrameTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    frame = new NorvoFrame("Yolvane - Calibration", 100, 100, 500, 400);
    auto owned = std::make_unique<QueueChooser>();
    chooser = owned.get();
    frame->SetFileChooser(std::move(owned));
    frame->SetPrinter(std::make_unique<CountingPrinter>(&printed));
  }
  void TearDown() override {
    if (frame) {
      O::isModified = false;
      frame->Destroy();
      Pump();
    }
    CoreTest::TearDown();
  }

  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
  }
  void Tool(int id) {
    wxCommandEvent event(wxEVT_TOOL, id);
    event.SetEventObject(frame->toolBar);
    frame->toolBar->ProcessWindowEvent(event);
  }
  bool MenuOn(int id) { return frame->GetMenuBar()->IsEnabled(id); }
  bool ToolOn(int id) { return frame->toolBar->GetToolEnabled(id); }
  std::string Status(int field) {
    return std::string(frame->GetStatusBar()->GetStatusText(field).utf8_str());
  }
  std::string Path(const std::string& name) const { return scratch + "/" + name; }

  // A consistent project of 12 runs over two inputs without field data,
  // saved as name; its data files lie in the scratch directory (the
  // current directory, against which the project's names resolve).
  void WriteProject(const std::string& name, bool usemcmc = false) {
    SetSmallProject();
    O::usemcmc = usemcmc;
    O::inputnames[0] = "speed";
    ASSERT_TRUE(O::Save(Path(name), name));
    recorder.calls.clear();
  }

  // Opens a project written by WriteProject (the options dialog cancelled).
  void Open(const std::string& name) {
    chooser->answers = {Path(name)};
    wxTEST_DIALOG(Command(kCmdOpen), OptionsAnswer(wxID_CANCEL));
    recorder.calls.clear();
  }

  NorvoFrame* frame = nullptr;
  QueueChooser* chooser = nullptr;
  int printed = 0;
};

// Alt with a title's mnemonic opens that menu alone: no two titles of the
// menu bar, and no two items of one menu, share a mnemonic letter.
TEST_F(NorvoFrameTest, MnemonicsAreUniqueInTheMenuBarAndInEachMenu) {
  const auto mnemonic = [](const wxString& label) {
    const size_t at = label.find('&');
    return at == wxString::npos || at + 1 >= label.size() ? wxUniChar(0) : wxTolower(label[at + 1]);
  };
  const auto expectUnique = [&](const std::vector<wxString>& labels, const std::string& where) {
    for (size_t a = 0; a < labels.size(); ++a) {
      EXPECT_NE(mnemonic(labels[a]), wxUniChar(0)) << where << ": " << labels[a];
      for (size_t b = a + 1; b < labels.size(); ++b)
        EXPECT_NE(mnemonic(labels[a]), mnemonic(labels[b]))
            << where << ": " << labels[a] << " and " << labels[b];
    }
  };
  wxMenuBar* bar = frame->GetMenuBar();
  std::vector<wxString> titles;
  for (size_t m = 0; m < bar->GetMenuCount(); ++m) {
    titles.push_back(bar->GetMenuLabel(m));
    std::vector<wxString> items;
    for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems())
      if (!item->IsSeparator()) items.push_back(item->GetItemLabel());
    expectUnique(items, std::string(bar->GetMenuLabelText(m).utf8_str()));
  }
  expectUnique(titles, "menu bar");
}

TEST_F(NorvoFrameTest, StartUpMenusToolsAndStatus) {
  EXPECT_EQ(frame->GetTitle(), "Yolvane - Calibration");
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 4u);
  const char* titles[] = {"&Project", "&Inputs", "&Outputs", "I&nfo"};
  for (int m = 0; m < 4; ++m) EXPECT_EQ(bar->GetMenuLabel(m), titles[m]);

  // Item order within each menu (-2: a separator).
  const std::vector<std::vector<int>> order = {
      {0, 1, 5, 6, 7, 2, 3, -2, 4, -2, 8}, {9, 10, 11, 12, 13, 14, 15, 16}, {17, 18}, {19, 20}};
  for (int m = 0; m < 4; ++m) {
    std::vector<int> ids;
    for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems())
      ids.push_back(item->IsSeparator() ? -2 : item->GetId());
    EXPECT_EQ(ids, order[m]) << m;
  }
  const std::vector<int> on = {0, 1, 5, 6, 8, 9, 10, 17, 19, 20};
  for (int id = 0; id <= 20; ++id) {
    const bool expected = std::find(on.begin(), on.end(), id) != on.end();
    EXPECT_EQ(MenuOn(id), expected) << id;
  }
  wxMenuItem* tune = bar->FindItem(kCmdTune);
  EXPECT_TRUE(tune->IsCheckable());
  EXPECT_FALSE(tune->IsChecked());
  EXPECT_EQ(bar->FindItem(kCmdSaveAs)->GetItemLabel(), "Save &as...");
  EXPECT_EQ(bar->FindItem(kCmdRun)->GetHelp(), "Start the MCMC analysis");

  const std::vector<int> tools = {0, 1, 2, 4, 6, 10, 11, 13, 16, 12, 7, 20};
  ASSERT_EQ(frame->toolBar->GetToolsCount(), tools.size());
  for (size_t t = 0; t < tools.size(); ++t) {
    const wxToolBarToolBase* tool = frame->toolBar->GetToolByPos(static_cast<int>(t));
    EXPECT_EQ(tool->GetId(), tools[t]);
    EXPECT_TRUE(tool->GetNormalBitmap().IsOk());
    EXPECT_EQ(tool->GetNormalBitmap().GetWidth(), 16);
  }
  EXPECT_EQ(frame->toolBar->GetToolShortHelp(kCmdInputCopy), "Copy input design to clipboard");
  for (int id : {0, 1, 6, 10, 20}) EXPECT_TRUE(ToolOn(id)) << id;
  for (int id : {7, 2, 4, 11, 13, 16, 12}) EXPECT_FALSE(ToolOn(id)) << id;

  const char* status[] = {"Ready", "", "No project", "No inputs", "No outputs", ""};
  for (int f = 0; f < 6; ++f) EXPECT_EQ(Status(f), status[f]) << f;
  EXPECT_EQ(frame->GetStatusBar(), frame->statusBar);
  EXPECT_EQ(frame->notebook->GetId(), 5999);
  EXPECT_FALSE(frame->report->Getgotreport());
  EXPECT_TRUE(frame->logWindow->IsMultiLine());
  EXPECT_FALSE(NorvoParameters::_gotglobalmax);
  ASSERT_NE(g_printData, nullptr);
}

TEST_F(NorvoFrameTest, StartUpClearsTheInputSlots) {
  O::inputnames[3] = "old";
  O::Umax[3] = 7.0;
  O::mean[2] = 4.0;
  O::outputnames[32] = "out";
  NorvoFrame* second = new NorvoFrame("second", 0, 0, 0, 0);
  EXPECT_EQ(O::inputnames[3], "");
  EXPECT_EQ(O::Umax[3], 1.0);
  EXPECT_EQ(O::mean[2], 0.0);
  EXPECT_EQ(O::outputnames[32], "");
  second->Destroy();
  Pump();
}

TEST_F(NorvoFrameTest, LogPaneTakesLogLinesWithoutTimeStamps) {
  frame->logWindow->Clear();
  wxLogMessage("first line");
  wxLogMessage("second line");
  wxLog::FlushActive();
  // Each message is a whole line of its own, without a time stamp (the
  // toolkit may add lines of its own around them).
  const wxString text = "\n" + frame->logWindow->GetValue();
  EXPECT_TRUE(text.Contains("\nfirst line\nsecond line\n")) << text;
}

TEST_F(NorvoFrameTest, ToolSendsTheCommandOfItsMenuItem) {
  wxTEST_DIALOG(Tool(kCmdEdit), OptionsAnswer(wxID_OK));
  EXPECT_TRUE(MenuOn(kCmdRun));
  EXPECT_TRUE(MenuOn(kCmdSave));
  EXPECT_TRUE(MenuOn(kCmdSaveAs));
  EXPECT_TRUE(ToolOn(kCmdRun));
  EXPECT_TRUE(ToolOn(kCmdSave));
  EXPECT_FALSE(MenuOn(kCmdPrint));
}

TEST_F(NorvoFrameTest, EditCancelledChangesNothing) {
  wxTEST_DIALOG(Command(kCmdEdit), OptionsAnswer(wxID_CANCEL));
  EXPECT_FALSE(MenuOn(kCmdRun));
  EXPECT_FALSE(MenuOn(kCmdSave));
}

TEST_F(NorvoFrameTest, EditConfirmedShowsTheTuneSetting) {
  wxTEST_DIALOG(Command(kCmdEdit), OptionsAnswer(wxID_OK, [] { O::autotune = true; }));
  EXPECT_TRUE(frame->GetMenuBar()->IsChecked(kCmdTune));
}

// The setting is saved with the project, so a change of it is a change of
// the project: New then asks before dropping it.
TEST_F(NorvoFrameTest, TuneSetsAutotuneAndMarksTheProjectModified) {
  WriteProject("good.prj");
  Open("good.prj");
  ASSERT_FALSE(O::isModified);
  const bool was = O::autotune;
  frame->GetMenuBar()->Check(kCmdTune, !was);
  wxCommandEvent event(wxEVT_MENU, kCmdTune);
  event.SetInt(was ? 0 : 1);
  frame->ProcessWindowEvent(event);
  EXPECT_EQ(O::autotune, !was);
  EXPECT_TRUE(O::isModified);

  wxTEST_DIALOG(Command(kCmdNew), SavePrompt(wxID_CANCEL));
  EXPECT_EQ(O::autotune, !was);
  EXPECT_TRUE(O::isModified);
  EXPECT_EQ(Status(kStatusFieldProject), "good.prj");

  // Saved, the project is unmodified again and holds the new setting.
  Command(kCmdSave);
  EXPECT_FALSE(O::isModified);
  O::autotune = was;
  ASSERT_TRUE(O::Load(Path("good.prj"), "good.prj"));
  EXPECT_EQ(O::autotune, !was);
}

TEST_F(NorvoFrameTest, OpenValidProject) {
  WriteProject("good.prj");
  O::Reset();
  NorvoParameters::_gotglobalmax = true;
  O::donecrossvalidations = true;
  chooser->answers = {Path("good.prj")};
  wxTEST_DIALOG(Command(kCmdOpen), OptionsAnswer(wxID_CANCEL));
  EXPECT_EQ(chooser->requests, std::vector<std::string>{"open Load a project file"});
  EXPECT_EQ(O::ninputs, 2);
  EXPECT_EQ(frame->projectName, "good.prj");
  EXPECT_EQ(frame->projectPath, Path("good.prj"));
  EXPECT_EQ(Status(kStatusFieldProject), "good.prj");
  for (int id : {kCmdRun, kCmdSave, kCmdSaveAs, kCmdEdit}) EXPECT_TRUE(MenuOn(id)) << id;
  EXPECT_FALSE(MenuOn(kCmdPrint));
  EXPECT_TRUE(ToolOn(kCmdRun));
  EXPECT_TRUE(ToolOn(kCmdSave));
  EXPECT_FALSE(O::isModified);
  EXPECT_FALSE(NorvoParameters::_gotglobalmax);
  EXPECT_FALSE(O::donecrossvalidations);
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(NorvoFrameTest, OpenCancelledOrUnreadable) {
  chooser->answers = {""};
  Command(kCmdOpen);
  EXPECT_TRUE(recorder.Boxes().empty());

  WriteText("bad.prj", "not a project\n");
  chooser->answers = {Path("bad.prj")};
  Command(kCmdOpen);
  EXPECT_TRUE(recorder.Has("box", "ERROR: invalid project file " + Path("bad.prj") +
                                      "\nthe file has 1 line; a project file has at least 100"));
  EXPECT_EQ(Status(kStatusFieldProject), "No project");
  EXPECT_FALSE(MenuOn(kCmdRun));
}

// A project that fails the consistency check is opened all the same, after
// the check's box, with its own settings shown in the options dialog for
// correction; nothing is run, and Run refuses it until it is corrected.
TEST_F(NorvoFrameTest, OpenInconsistentProjectShowsItsSettingsForCorrection) {
  WriteProject("good.prj");
  Open("good.prj");
  // A second project with more samples than the chain stores, in a folder of its own.
  ASSERT_EQ(mkdir(Path("other").c_str(), 0755), 0);
  O::usemcmc = true;
  O::iter = 2000;
  O::burn = 1000;
  O::thin = 10;
  O::nsamp = 500;
  ASSERT_TRUE(O::Save(Path("other/other.prj"), "other.prj"));
  ASSERT_TRUE(O::Load(Path("good.prj"), "good.prj"));
  recorder.calls.clear();

  chooser->answers = {Path("other/other.prj")};
  int shown = 0;
  wxTEST_DIALOG(Command(kCmdOpen), ExpectDialog<OptionsDlg>([&](OptionsDlg*) {
                  ++shown;
                  // The dialog edits the refused project's own settings.
                  EXPECT_EQ(O::nsamp, 500);
                  EXPECT_EQ(O::iter, 2000);
                  EXPECT_TRUE(O::usemcmc);
                  O::nsamp = 50;  // corrected, as OK stores it
                  O::isModified = true;
                  return wxID_OK;
                }));
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(recorder.Boxes().size(), 1u) << ::testing::PrintToString(recorder.Boxes());
  EXPECT_FALSE(recorder.Has("box", "restored"));
  // The box names the project, the values and the rule they break.
  EXPECT_EQ(recorder.Boxes()[0].rfind("Error in project file other.prj: ", 0), 0u)
      << recorder.Boxes()[0];
  EXPECT_NE(recorder.Boxes()[0].find("500"), std::string::npos) << recorder.Boxes()[0];
  EXPECT_EQ(frame->projectPath, Path("other/other.prj"));
  EXPECT_EQ(Status(kStatusFieldProject), "other.prj");
  EXPECT_EQ(CurrentDirectory(), Path("other"));
  EXPECT_TRUE(MenuOn(kCmdSave));
  EXPECT_TRUE(MenuOn(kCmdRun));
  // Nothing was run.
  EXPECT_FALSE(frame->report->Getgotreport());
  EXPECT_FALSE(Exists(Path("other/emulator_ainv.txt")));
  // The correction is saved into the opened project's file.
  Command(kCmdSave);
  ASSERT_TRUE(O::Load(Path("other/other.prj"), "other.prj"));
  EXPECT_EQ(O::nsamp, 50);

  // Left uncorrected, the project opens all the same and Run refuses it.
  O::nsamp = 500;
  ASSERT_TRUE(O::Save(Path("other/other.prj"), "other.prj"));
  recorder.calls.clear();
  chooser->answers = {Path("other/other.prj")};
  wxTEST_DIALOG(Command(kCmdOpen), OptionsAnswer(wxID_CANCEL));
  EXPECT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_EQ(O::nsamp, 500);
  recorder.calls.clear();
  Command(kCmdRun);
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_EQ(recorder.Boxes()[0].rfind("project not valid", 0), 0u) << recorder.Boxes()[0];
}

TEST_F(NorvoFrameTest, NewWithOkAndConsistentOptions) {
  WriteProject("good.prj");
  O::Reset();
  NorvoParameters::_gotglobalmax = true;
  wxTEST_DIALOG(Command(kCmdNew), OptionsAnswer(wxID_OK, [] {
                  O::InputDataFile = "inputs.txt";
                  O::OutputDataFile = "outputs.txt";
                  O::autotune = true;
                }));
  for (int id : {kCmdRun, kCmdSave, kCmdSaveAs}) EXPECT_TRUE(MenuOn(id)) << id;
  EXPECT_TRUE(ToolOn(kCmdRun));
  EXPECT_TRUE(O::isModified);
  EXPECT_FALSE(NorvoParameters::_gotglobalmax);
  EXPECT_TRUE(frame->GetMenuBar()->IsChecked(kCmdTune));
  EXPECT_EQ(Status(kStatusFieldProject), "No project");
}

TEST_F(NorvoFrameTest, NewCancelledOrInconsistentLeavesRunOff) {
  NorvoParameters::_gotglobalmax = true;
  wxTEST_DIALOG(Command(kCmdNew), OptionsAnswer(wxID_CANCEL));
  EXPECT_FALSE(MenuOn(kCmdRun));
  EXPECT_TRUE(NorvoParameters::_gotglobalmax);
  // OK without data files: inconsistent, no message.
  wxTEST_DIALOG(Command(kCmdNew), OptionsAnswer(wxID_OK));
  EXPECT_FALSE(MenuOn(kCmdRun));
  EXPECT_FALSE(MenuOn(kCmdSave));
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(NorvoFrameTest, NewAsksToSaveAModifiedProject) {
  O::isModified = true;
  O::ninputs = 4;
  wxTEST_DIALOG(Command(kCmdNew), SavePrompt(wxID_CANCEL));
  EXPECT_EQ(O::ninputs, 4);  // nothing happened
  // No lets New go on; its Cancel still leaves the project as it was.
  wxTEST_DIALOG(Command(kCmdNew), SavePrompt(wxID_NO), OptionsAnswer(wxID_CANCEL));
  EXPECT_EQ(O::ninputs, 4);
  EXPECT_TRUE(O::isModified);
  // With OK the new project replaces it.
  wxTEST_DIALOG(Command(kCmdNew), SavePrompt(wxID_NO), OptionsAnswer(wxID_OK));
  EXPECT_EQ(O::ninputs, 1);
}

// Project > New, then Cancel, leaves the loaded project as it was: its
// settings, its name in the status bar, its results and its commands.
TEST_F(NorvoFrameTest, NewThenCancelKeepsTheLoadedProject) {
  WriteProject("good.prj");
  Open("good.prj");
  Command(kCmdRun);
  ASSERT_TRUE(frame->report->Getgotreport());
  const std::string status = Status(kStatusFieldProject);
  const std::vector<wxString> report = frame->notebook->ReportLines();
  wxTEST_DIALOG(Command(kCmdNew), OptionsAnswer(wxID_CANCEL));
  EXPECT_EQ(Status(kStatusFieldProject), status);
  EXPECT_EQ(O::InputDataFile, "inputs.txt");
  EXPECT_EQ(O::ninputs, 2);
  EXPECT_EQ(O::inputnames[0], "speed");
  EXPECT_EQ(O::Umax[1], 1.0);
  EXPECT_FALSE(O::isModified);
  EXPECT_EQ(frame->notebook->ReportLines(), report);
  EXPECT_TRUE(frame->report->Getgotreport());
  for (int id : {kCmdRun, kCmdSaveAs, kCmdPrint}) EXPECT_TRUE(MenuOn(id)) << id;
}

// Run with a data window holding unsaved edits of one of the project's files
// says so first: Cancel runs nothing, Save writes the file and runs on it;
// the window's title marks the unsaved edits.
TEST_F(NorvoFrameTest, RunWithAnEditedDataWindowOfTheProjectAsksFirst) {
  WriteProject("good.prj");
  Open("good.prj");
  chooser->answers = {Path("outputs.txt")};
  Command(kCmdOutputOpen);
  ASSERT_NE(frame->outputDlg, nullptr);
  const wxString title = frame->outputDlg->GetTitle();
  wxGrid* grid = frame->outputDlg->GetGrid();
  grid->SetCellValue(0, 0, "7.5");
  wxGridEvent edit(grid->GetId(), wxEVT_GRID_CELL_CHANGED, grid, 0, 0);
  grid->ProcessWindowEvent(edit);
  ASSERT_TRUE(frame->outputDlg->IsChanged());
  EXPECT_EQ(frame->outputDlg->GetTitle(), "*" + title);
  const std::string onDisk = ReadText(Path("outputs.txt"));
  std::string asked;
  const auto answer = [&asked](int id) {
    return ExpectDialog<wxMessageDialog>([&asked, id](wxMessageDialog* dlg) {
      asked = std::string(dlg->GetMessage().utf8_str());
      EXPECT_TRUE(dlg->GetMessageDialogStyle() & wxCANCEL);
      return id;
    });
  };
  wxTEST_DIALOG(Command(kCmdRun), answer(wxID_CANCEL));
  EXPECT_NE(asked.find("outputs.txt"), std::string::npos) << asked;
  EXPECT_NE(asked.find("unsaved"), std::string::npos) << asked;
  EXPECT_FALSE(frame->report->Getgotreport());
  EXPECT_EQ(recorder.Count("plot-init"), 0);
  EXPECT_EQ(ReadText(Path("outputs.txt")), onDisk);

  wxTEST_DIALOG(Command(kCmdRun), answer(wxID_YES));
  EXPECT_NE(ReadText(Path("outputs.txt")), onDisk);
  EXPECT_FALSE(frame->outputDlg->IsChanged());
  EXPECT_EQ(frame->outputDlg->GetTitle(), title);
  EXPECT_TRUE(frame->report->Getgotreport());
}

// Yes on a never-saved project asks for a file; cancelling that dialog must
// not lose the changes: New, Open and closing do not go on.
TEST_F(NorvoFrameTest, YesWithTheSaveDialogCancelledKeepsTheModifiedProject) {
  struct Case {
    const char* what;
    int command;
  };
  for (const Case& c : {Case{"New", kCmdNew}, Case{"Open", kCmdOpen}, Case{"Quit", kCmdQuit}}) {
    SCOPED_TRACE(c.what);
    wxWeakRef<NorvoFrame> alive(frame);
    O::isModified = true;
    O::ninputs = 4;
    chooser->requests.clear();
    chooser->answers = {""};
    // Neither the options dialog nor an open dialog may follow.
    bool optionsShown = false;
    wxTEST_DIALOG(Command(c.command), SavePrompt(wxID_YES),
                  ExpectDialog<OptionsDlg>([&](OptionsDlg*) {
                    optionsShown = true;
                    return wxID_CANCEL;
                  }).Optional());
    Pump();
    EXPECT_FALSE(optionsShown);
    ASSERT_TRUE(alive);
    EXPECT_EQ(chooser->requests, std::vector<std::string>{"save Save current project file"});
    EXPECT_TRUE(O::isModified);
    EXPECT_EQ(O::ninputs, 4);
    EXPECT_TRUE(frame->projectPath.empty());
  }
}

TEST_F(NorvoFrameTest, SaveOfANeverSavedProjectAsksForAName) {
  O::InputDataFile = "inputs.txt";
  O::isModified = true;
  chooser->answers = {""};
  Command(kCmdSave);
  EXPECT_TRUE(O::isModified);
  EXPECT_EQ(chooser->defaults, std::vector<std::string>{""});

  chooser->answers = {Path("p.prj")};
  Command(kCmdSave);
  EXPECT_TRUE(Exists(Path("p.prj")));
  EXPECT_FALSE(O::isModified);
  EXPECT_EQ(frame->projectPath, Path("p.prj"));
  EXPECT_EQ(Status(kStatusFieldProject), "p.prj");
  EXPECT_EQ(frame->report->GetProjectname(), "p.prj");

  // Later saves go to the same file without a dialog.
  O::ninputs = 3;
  O::isModified = true;
  Command(kCmdSave);
  EXPECT_EQ(chooser->requests.size(), 2u);
  EXPECT_FALSE(O::isModified);
  O::ninputs = 1;
  ASSERT_TRUE(O::Load(Path("p.prj"), "p.prj"));
  EXPECT_EQ(O::ninputs, 3);
}

TEST_F(NorvoFrameTest, SaveAsMakesTheNewFileTheProjectsFile) {
  chooser->answers = {Path("a.prj"), Path("b.prj")};
  Command(kCmdSave);
  Command(kCmdSaveAs);
  EXPECT_EQ(chooser->defaults, (std::vector<std::string>{"", "a.prj"}));
  EXPECT_TRUE(Exists(Path("b.prj")));
  EXPECT_EQ(frame->projectName, "b.prj");
  EXPECT_EQ(Status(kStatusFieldProject), "b.prj");
}

// A name typed without an extension gets the project files' one, so that
// Open's filter shows the file; an existing file of that name is replaced only
// when the user agrees.
TEST_F(NorvoFrameTest, SaveAsAddsTheProjectExtension) {
  chooser->answers = {Path("new")};
  Command(kCmdSaveAs);
  EXPECT_TRUE(Exists(Path("new.prj")));
  EXPECT_FALSE(Exists(Path("new")));
  EXPECT_EQ(frame->projectName, "new.prj");
  EXPECT_EQ(Status(kStatusFieldProject), "new.prj");

  // Another extension is the user's choice and stays.
  chooser->answers = {Path("other.txt")};
  Command(kCmdSaveAs);
  EXPECT_TRUE(Exists(Path("other.txt")));
  EXPECT_EQ(frame->projectName, "other.txt");

  const auto replace = [](int answer) {
    return ExpectDialog<wxMessageDialog>([answer](wxMessageDialog* dlg) {
      EXPECT_NE(dlg->GetMessage().Find("new.prj already exists"), wxNOT_FOUND) << dlg->GetMessage();
      EXPECT_TRUE(dlg->GetMessageDialogStyle() & wxYES_NO);
      return answer;
    });
  };
  // No asks for another name: a cancelled file dialog then saves nothing,
  // another name is saved.
  O::isModified = true;
  chooser->requests.clear();
  chooser->answers = {Path("new"), ""};
  wxTEST_DIALOG(Command(kCmdSaveAs), replace(wxID_NO));
  EXPECT_EQ(chooser->requests.size(), 2u);
  EXPECT_TRUE(chooser->answers.empty());
  EXPECT_EQ(frame->projectName, "other.txt");
  EXPECT_TRUE(O::isModified);
  chooser->answers = {Path("new"), Path("third.prj")};
  wxTEST_DIALOG(Command(kCmdSaveAs), replace(wxID_NO));
  EXPECT_EQ(frame->projectName, "third.prj");
  EXPECT_TRUE(Exists(Path("third.prj")));
  EXPECT_FALSE(O::isModified);
  O::isModified = true;
  chooser->answers = {Path("new")};
  wxTEST_DIALOG(Command(kCmdSaveAs), replace(wxID_YES));
  EXPECT_EQ(frame->projectName, "new.prj");
  EXPECT_FALSE(O::isModified);
}

TEST_F(NorvoFrameTest, FailedSaveKeepsTheProjectModifiedAndItsFile) {
  chooser->answers = {Path("p.prj")};
  Command(kCmdSave);
  O::isModified = true;
  chooser->answers = {Path("missing/dir/q.prj")};
  Command(kCmdSaveAs);
  EXPECT_TRUE(O::isModified);
  EXPECT_EQ(frame->projectPath, Path("p.prj"));
  EXPECT_EQ(Status(kStatusFieldProject), "p.prj");
}

TEST_F(NorvoFrameTest, CloseWithoutChangesShowsNoPrompt) {
  wxWeakRef<NorvoFrame> alive(frame);
  frame->Close(false);
  Pump();
  EXPECT_FALSE(alive);
  frame = nullptr;
}

TEST_F(NorvoFrameTest, CloseWithChanges) {
  wxWeakRef<NorvoFrame> alive(frame);
  O::isModified = true;
  wxTEST_DIALOG(Command(kCmdQuit), SavePrompt(wxID_CANCEL));
  Pump();
  ASSERT_TRUE(alive);
  EXPECT_TRUE(O::isModified);

  // Yes with a file that cannot be written: the window stays.
  chooser->answers = {Path("missing/dir/p.prj")};
  wxTEST_DIALOG(frame->Close(false), SavePrompt(wxID_YES));
  Pump();
  ASSERT_TRUE(alive);

  wxTEST_DIALOG(frame->Close(false), SavePrompt(wxID_NO));
  Pump();
  EXPECT_FALSE(alive);
  frame = nullptr;
  EXPECT_FALSE(Exists(Path("missing")));
}

TEST_F(NorvoFrameTest, CloseAfterYesWritesTheProject) {
  wxWeakRef<NorvoFrame> alive(frame);
  chooser->answers = {Path("p.prj")};
  Command(kCmdSave);
  O::ninputs = 6;
  O::isModified = true;
  wxTEST_DIALOG(frame->Close(false), SavePrompt(wxID_YES));
  Pump();
  EXPECT_FALSE(alive);
  frame = nullptr;
  O::ninputs = 1;
  ASSERT_TRUE(O::Load(Path("p.prj"), "p.prj"));
  EXPECT_EQ(O::ninputs, 6);
}

TEST_F(NorvoFrameTest, DesignWindowDrivesTheMainWindowsMenusAndTools) {
  WriteText("design.txt", "0.1 0.2\n0.3 0.4\n0.5 0.9\n");
  chooser->answers = {Path("design.txt")};
  Command(kCmdInputOpen);
  ASSERT_NE(frame->inputDlg, nullptr);
  EXPECT_EQ(Status(kStatusFieldInputs), "design.txt");
  for (int id : {kCmdInputStandardise, kCmdInputSave, kCmdInputSaveAs, kCmdInputCopy})
    EXPECT_TRUE(MenuOn(id)) << id;
  EXPECT_FALSE(MenuOn(kCmdInputOpen));
  EXPECT_FALSE(MenuOn(kCmdInputGenerate));
  EXPECT_FALSE(ToolOn(kCmdInputGenerate));
  EXPECT_TRUE(ToolOn(kCmdInputStandardise));
  EXPECT_TRUE(ToolOn(kCmdInputCopy));

  // A column label offers the column commands; a cell click takes them away.
  auto click = [this](wxEventType type, int row, int col) {
    wxGrid* grid = frame->inputDlg->GetGrid();
    wxGridEvent event(grid->GetId(), type, grid, row, col);
    grid->ProcessWindowEvent(event);
  };
  for (int id : {kCmdInputRescale, kCmdInputInteger}) {
    EXPECT_FALSE(MenuOn(id)) << id;
    EXPECT_FALSE(ToolOn(id)) << id;
  }
  click(wxEVT_GRID_LABEL_LEFT_CLICK, -1, 1);
  for (int id : {kCmdInputRescale, kCmdInputInteger}) {
    EXPECT_TRUE(MenuOn(id)) << id;
    EXPECT_TRUE(ToolOn(id)) << id;
  }
  EXPECT_FALSE(MenuOn(kCmdInputOpen));
  click(wxEVT_GRID_CELL_LEFT_CLICK, 0, 0);
  for (int id : {kCmdInputRescale, kCmdInputInteger}) {
    EXPECT_FALSE(MenuOn(id)) << id;
    EXPECT_FALSE(ToolOn(id)) << id;
  }
  EXPECT_TRUE(MenuOn(kCmdInputCopy));
  click(wxEVT_GRID_LABEL_LEFT_CLICK, -1, 0);
  ASSERT_TRUE(ToolOn(kCmdInputRescale));

  // The window's close gives the commands back, the column commands off.
  frame->inputDlg->Close(false);
  Pump();
  EXPECT_EQ(frame->inputDlg, nullptr);
  EXPECT_EQ(Status(kStatusFieldInputs), "No inputs");
  EXPECT_TRUE(MenuOn(kCmdInputOpen));
  EXPECT_TRUE(ToolOn(kCmdInputGenerate));
  EXPECT_FALSE(ToolOn(kCmdInputCopy));
  EXPECT_FALSE(ToolOn(kCmdInputRescale));
  EXPECT_FALSE(MenuOn(kCmdInputInteger));
}

TEST_F(NorvoFrameTest, DataWindowsGoWithTheMainWindow) {
  WriteText("design.txt", "0.1 0.2\n0.3 0.4\n");
  WriteText("out.txt", "1\n2\n");
  chooser->answers = {Path("design.txt"), Path("out.txt")};
  Command(kCmdInputOpen);
  Command(kCmdOutputOpen);
  wxWeakRef<wxWindow> input(frame->inputDlg);
  wxWeakRef<wxWindow> output(frame->outputDlg);
  ASSERT_TRUE(input);
  ASSERT_TRUE(output);
  frame->Destroy();
  frame = nullptr;
  Pump();
  EXPECT_FALSE(input);
  EXPECT_FALSE(output);
}

TEST_F(NorvoFrameTest, AboutBoxAndHelpContents) {
  wxString title;
  wxTEST_DIALOG(Command(kCmdAbout), ExpectDialog<AboutDialog>([&](AboutDialog* dlg) {
                  title = dlg->GetTitle();
                  return wxID_OK;
                }));
  EXPECT_EQ(title, "About YOL-DAZ");

  // The application initialised its controllers with the program's book.
  auto* app = dynamic_cast<NorvoFrame*>(wxTheApp->GetTopWindow());
  ASSERT_NE(app, nullptr);
  EXPECT_FALSE(app->chmHelpController.GetBookPath().empty());
  EXPECT_FALSE(app->winHelpController.GetBookPath().empty());
  EXPECT_FALSE(app->bestHelpController.GetBookPath().empty());
  // The command shows the contents of the compiled-HTML controller.
  ASSERT_TRUE(frame->chmHelpController.Initialize("dadideve"));
  Tool(kCmdHelp);
  wxHtmlHelpFrame* help = frame->chmHelpController.GetHelpFrame();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->IsShown());
  EXPECT_EQ(app->chmHelpController.GetHelpFrame(), nullptr);
  frame->chmHelpController.Quit();
  Pump();
}

TEST_F(NorvoFrameTest, BusyFlagsKeepTheProjectCommandsFromActing) {
  WriteProject("good.prj");
  frame->analysisRunning = true;
  // Any dialog shown now would be unexpected (the chooser reports it).
  for (int id : std::initializer_list<int>{kCmdNew, kCmdOpen, kCmdSave, kCmdSaveAs, kCmdPrint,
                                           kCmdEdit, kCmdRun, kCmdInputGenerate})
    Command(id);
  EXPECT_TRUE(chooser->requests.empty());
  EXPECT_EQ(printed, 0);
  EXPECT_TRUE(recorder.Boxes().empty());
  frame->analysisRunning = false;
  frame->designBusy = true;
  Command(kCmdSave);
  EXPECT_TRUE(chooser->requests.empty());
  frame->designBusy = false;
}

TEST_F(NorvoFrameTest, RunOfAnInvalidProjectStopsWithItsBox) {
  wxLogMessage("earlier line");
  Command(kCmdRun);
  // The box says why: the new project names no code inputs file.
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"project not valid\nthe code inputs file is not specified"});
  // The log pane starts afresh, and says it too once the box is gone.
  EXPECT_EQ(frame->logWindow->GetValue(), "");
  EXPECT_EQ(recorder.Logs(),
            std::vector<std::string>{"project not valid\nthe code inputs file is not specified"});
  EXPECT_FALSE(MenuOn(kCmdPrint));
}

TEST_F(NorvoFrameTest, RunFillsTheTableAndTheSummaryAndEnablesPrint) {
  WriteProject("good.prj");
  chooser->answers = {Path("good.prj")};
  wxTEST_DIALOG(Command(kCmdOpen), OptionsAnswer(wxID_CANCEL));
  recorder.calls.clear();
  const std::vector<wxString> before = frame->notebook->ReportLines();

  Command(kCmdRun);
  EXPECT_TRUE(recorder.Boxes().empty()) << (recorder.Boxes().empty() ? "" : recorder.Boxes()[0]);
  EXPECT_FALSE(frame->analysisRunning);
  EXPECT_EQ(Status(kStatusFieldRun), "");
  EXPECT_FALSE(frame->statusBar->gauge->IsShown());
  EXPECT_TRUE(frame->report->Getgotreport());
  EXPECT_EQ(frame->notebook->GetSelection(), 1);
  ASSERT_EQ(recorder.Count("plot-init"), 1);

  wxGrid* grid = frame->notebook->grid;
  ASSERT_EQ(grid->GetNumberRows(), 3);  // two inputs and the total
  EXPECT_EQ(grid->GetCellValue(0, 0), "speed");
  EXPECT_EQ(grid->GetCellValue(1, 0), "X2");
  double m0 = 0, m1 = 0;
  ASSERT_TRUE(grid->GetCellValue(0, 1).ToCDouble(&m0));
  ASSERT_TRUE(grid->GetCellValue(1, 1).ToCDouble(&m1));
  EXPECT_GT(m0, 0.0);
  EXPECT_GT(m1, 0.0);
  EXPECT_TRUE(grid->GetCellValue(2, 1).StartsWith("Total = "));
  EXPECT_TRUE(grid->IsReadOnly(0, 1));

  EXPECT_NE(frame->notebook->ReportLines(), before);
  // Without field data the discrepancy is not fitted, and the summary says so.
  const std::vector<wxString> lines = frame->notebook->ReportLines();
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_TRUE(
      lines[2].EndsWith(",  bias sigma-squared not fitted,   error sigma-squared not fitted"))
      << lines[2];
  EXPECT_EQ(lines[5], "rho not fitted");
  EXPECT_EQ(lines[6], "bias roughness not fitted");
  EXPECT_EQ(lines[7], "bias mean parameter not fitted");
  for (const wxString& line : lines) EXPECT_EQ(line.Find("inf"), wxNOT_FOUND) << line;
  EXPECT_TRUE(MenuOn(kCmdPrint));
  EXPECT_TRUE(ToolOn(kCmdPrint));
  Command(kCmdPrint);
  EXPECT_EQ(printed, 1);
  EXPECT_FALSE(O::isModified);
}

// ---- A run's results and the results record ------------------------------

TEST_F(NorvoFrameTest, RunThatStopsEarlyShowsNoResultsAsFitted) {
  WriteProject("good.prj");
  Open("good.prj");
  Command(kCmdRun);
  ASSERT_TRUE(frame->report->Getgotreport());
  ASSERT_NE(frame->report->GetPrecision(), 0.0);
  ASSERT_TRUE(MenuOn(kCmdPrint));

  // Three runs are too few for the prior mean's term and the two
  // roughnesses: the analysis stops in its set-up.
  WriteText("inputs.txt", "0.1 0.2\n0.5 0.9\n0.8 0.4\n");
  WriteText("outputs.txt", "1\n2\n3\n");
  recorder.calls.clear();
  Command(kCmdRun);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Error! number of model data points must be greater than 2 + "
                                     "the number of regression parameters: the code inputs file "
                                     "inputs.txt has 3 runs and the prior mean has 3 regression "
                                     "parameters, so at least 6 runs are needed"});
  EXPECT_FALSE(frame->report->Getgotreport());
  EXPECT_EQ(frame->report->GetPrecision(), 0.0);
  EXPECT_EQ(frame->report->GetRoughness(0), 0.0);
  EXPECT_EQ(frame->report->GetEM(), 0.0);
  EXPECT_EQ(frame->report->GetProjectname(), "good.prj");
  EXPECT_EQ(frame->notebook->ReportLines(), InitialSummaryLines());
  EXPECT_FALSE(MenuOn(kCmdPrint));
  EXPECT_FALSE(ToolOn(kCmdPrint));
}

// A tuning file that cannot be written fails the run as any result file
// does: its box, no summary, nothing to print.
TEST_F(NorvoFrameTest, RunWhoseTuningFileCannotBeWrittenEndsAsAFailedRun) {
  WriteProject("good.prj");
  Open("good.prj");
  Command(kCmdRun);
  ASSERT_TRUE(MenuOn(kCmdPrint));

  WriteText("fieldin.txt", "0.1\n0.4\n0.6\n0.9\n");
  WriteText("fieldout.txt", "0.3\n0.5\n0.9\n1.2\n");
  O::nfieldinputs = 1;
  O::FieldInputDataFile = "fieldin.txt";
  O::FieldOutputDataFile = "fieldout.txt";
  O::usemcmc = O::autotune = true;
  O::iter = 800;
  O::burn = 500;
  O::thin = 10;
  O::nsamp = 10;
  O::MHFile = "nofolder/mh.txt";
  recorder.calls.clear();
  Command(kCmdRun);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"cannot write the MH tuning file nofolder/mh.txt: No such "
                                     "file or directory"});
  EXPECT_FALSE(frame->analysisRunning);
  EXPECT_EQ(frame->notebook->ReportLines(), InitialSummaryLines());
  EXPECT_FALSE(MenuOn(kCmdPrint));
  EXPECT_FALSE(ToolOn(kCmdPrint));
  EXPECT_FALSE(wxFileExists("theta_out.dat"));
}

// Cancel stops the run; its log ends by naming the result files that still
// hold the earlier run's results.
TEST_F(NorvoFrameTest, CancelledRunNamesTheResultsLeftFromTheEarlierRun) {
  WriteProject("good.prj");
  Open("good.prj");
  Command(kCmdRun);
  ASSERT_TRUE(wxFileExists("emulator_g.txt"));
  recorder.calls.clear();
  recorder.cancelAfterYields = 1;  // before the first phase after the set-up
  Command(kCmdRun);
  recorder.cancelAfterYields = 0;
  const std::vector<std::string> logs = recorder.Logs();
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs[logs.size() - 2], "The run was stopped: its remaining steps were not done");
  const std::string lead =
      "The run did not write all of its result files; left from an earlier run: ";
  EXPECT_EQ(logs.back().rfind(lead, 0), 0u) << logs.back();
  EXPECT_NE(logs.back().find("emulator_g.txt"), std::string::npos) << logs.back();
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(NorvoFrameTest, RunThatReusesTheFitShowsTheSameResults) {
  WriteProject("good.prj");
  Open("good.prj");
  O::cvchoice = O::kLeaveOneOut;  // leave-one-out, done by the first run only
  Command(kCmdRun);
  ASSERT_TRUE(recorder.Boxes().empty());
  ASSERT_TRUE(O::donecrossvalidations);
  const std::vector<wxString> first = frame->notebook->ReportLines();
  const double cv = frame->report->GetCVRMSE();
  ASSERT_NE(cv, 0.0);

  recorder.calls.clear();
  Command(kCmdRun);
  EXPECT_TRUE(recorder.Has("log", "The emulator fit is unchanged"));
  EXPECT_TRUE(frame->report->Getgotreport());
  EXPECT_EQ(frame->report->GetCVRMSE(), cv);
  EXPECT_EQ(frame->notebook->ReportLines(), first);
}

TEST_F(NorvoFrameTest, NewAndOpenClearTheResultsPagesAndTheRecord) {
  struct Case {
    const char* what;
    std::function<void()> command;
  };
  const Case cases[] = {
      {"New", [this] { wxTEST_DIALOG(Command(kCmdNew), OptionsAnswer(wxID_OK)); }},
      {"Open", [this] { Open("other.prj"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProject("good.prj");
    WriteProject("other.prj");
    Open("good.prj");
    Command(kCmdRun);
    ASSERT_TRUE(recorder.Boxes().empty());
    // What the analysis draws goes through the display; draw one box here.
    mPlotWindow* plots = frame->notebook->plotWindow;
    plots->Initialise(2);
    ASSERT_EQ(plots->Boxes(), 2);
    ASSERT_NE(frame->notebook->ReportLines(), InitialSummaryLines());
    ASSERT_FALSE(frame->notebook->grid->GetCellValue(0, 1).empty());

    c.command();
    EXPECT_EQ(frame->notebook->ReportLines(), InitialSummaryLines());
    EXPECT_EQ(plots->Boxes(), 0);
    EXPECT_EQ(plots->BackBuffer(), nullptr);
    for (int r = 0; r < frame->notebook->grid->GetNumberRows(); ++r)
      for (int col = 0; col < 5; ++col)
        EXPECT_TRUE(frame->notebook->grid->GetCellValue(r, col).empty());
    EXPECT_FALSE(frame->report->Getgotreport());
    EXPECT_EQ(frame->report->GetPrecision(), 0.0);
    EXPECT_EQ(frame->report->GetRoughness(1), 0.0);
    EXPECT_EQ(frame->report->GetEV(), 0.0);
    O::isModified = false;
  }
}

// ---- Fatal ends offer the save ---------------------------------------------

// The save offer stands for the window's whole life, so that a fatal end in
// any command (a data reader's out-of-memory end before a run, the run
// itself) comes after it; a run leaves it in place.
TEST_F(NorvoFrameTest, SaveOfferStandsBeforeEveryFatalEnd) {
  EXPECT_TRUE(BeforeFatalSet());
  WriteProject("good.prj");
  chooser->answers = {Path("good.prj")};
  wxTEST_DIALOG(Command(kCmdOpen), OptionsAnswer(wxID_CANCEL));
  Command(kCmdRun);
  EXPECT_TRUE(BeforeFatalSet());
}

// ---- Project > Open and the current directory ---------------------------

TEST_F(NorvoFrameTest, OpenMakesTheProjectsFolderCurrent) {
  // A project whose data files lie beside it, named relative to its folder.
  ASSERT_EQ(mkdir(Path("proj").c_str(), 0755), 0);
  ASSERT_EQ(chdir(Path("proj").c_str()), 0);
  WriteProject("proj/good.prj");
  ASSERT_EQ(chdir(scratch.c_str()), 0);
  // A refused project elsewhere is opened for correction: its folder too.
  ASSERT_EQ(mkdir(Path("other").c_str(), 0755), 0);
  O::OutputDataFile = "";
  ASSERT_TRUE(O::Save(Path("other/bad.prj"), "bad.prj"));
  chooser->answers = {Path("other/bad.prj")};
  wxTEST_DIALOG(Command(kCmdOpen), OptionsAnswer(wxID_CANCEL));
  EXPECT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_EQ(CurrentDirectory(), Path("other"));

  recorder.calls.clear();
  chooser->answers = {Path("proj/good.prj")};
  wxTEST_DIALOG(Command(kCmdOpen), OptionsAnswer(wxID_CANCEL));
  EXPECT_EQ(CurrentDirectory(), Path("proj"));
  EXPECT_EQ(frame->projectPath, Path("proj/good.prj"));
  Command(kCmdRun);
  EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
  EXPECT_TRUE(frame->report->Getgotreport());
  EXPECT_TRUE(Exists(Path("proj/emulator_ainv.txt")));
  EXPECT_FALSE(Exists(Path("emulator_ainv.txt")));
  EXPECT_TRUE(recorder.Has("log", "Result files are written to the folder " + Path("proj")))
      << ::testing::PrintToString(recorder.Logs());
  ASSERT_EQ(chdir(scratch.c_str()), 0);
}

// The project's folder becomes the current directory whenever the project
// gets a file name: the first save of a new project and Save As as well as
// Open. A run writes its results there, and the log names the folder; a
// project never saved writes to the current directory, which the log names.
TEST_F(NorvoFrameTest, SavingMakesTheProjectsFolderCurrentAndRunsWriteThere) {
  WriteProject("good.prj");
  Open("good.prj");
  ASSERT_EQ(CurrentDirectory(), scratch);
  // Data named by full path, so that they are found from any folder.
  O::InputDataFile = Path("inputs.txt");
  O::OutputDataFile = Path("outputs.txt");
  ASSERT_EQ(mkdir(Path("copy").c_str(), 0755), 0);
  chooser->answers = {Path("copy/copy.prj")};
  Command(kCmdSaveAs);
  EXPECT_EQ(frame->projectPath, Path("copy/copy.prj"));
  EXPECT_EQ(CurrentDirectory(), Path("copy"));
  Command(kCmdRun);
  EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
  EXPECT_TRUE(Exists(Path("copy/emulator_ainv.txt")));
  EXPECT_FALSE(Exists(Path("emulator_ainv.txt")));
  EXPECT_TRUE(recorder.Has("log", "Result files are written to the folder " + Path("copy")));

  // New: the first save names the project's folder.
  ASSERT_EQ(mkdir(Path("fresh").c_str(), 0755), 0);
  wxTEST_DIALOG(Command(kCmdNew), OptionsAnswer(wxID_OK, [this] {
                  O::ninputs = 2;
                  O::nfieldinputs = 2;
                  O::InputDataFile = Path("inputs.txt");
                  O::OutputDataFile = Path("outputs.txt");
                }));
  ASSERT_TRUE(MenuOn(kCmdRun));
  recorder.calls.clear();
  chooser->answers = {Path("fresh/new.prj")};
  Command(kCmdSave);
  EXPECT_EQ(frame->projectPath, Path("fresh/new.prj"));
  EXPECT_EQ(CurrentDirectory(), Path("fresh"));
  recorder.calls.clear();
  Command(kCmdRun);
  EXPECT_TRUE(Exists(Path("fresh/emulator_ainv.txt")));
  EXPECT_TRUE(recorder.Has("log", "Result files are written to the folder " + Path("fresh")));
  ASSERT_EQ(chdir(scratch.c_str()), 0);
}

// A project without a file has no folder of its own: Run asks for its file
// first, so that its results never land in the folder of the project opened
// before. Cancel runs nothing, nor does a cancelled file dialog; Save As
// saves it and runs in its folder.
TEST_F(NorvoFrameTest, RunOfANeverSavedProjectAsksForItsFileFirst) {
  WriteProject("good.prj");
  Open("good.prj");
  ASSERT_EQ(CurrentDirectory(), scratch);
  ASSERT_EQ(mkdir(Path("fresh").c_str(), 0755), 0);
  wxTEST_DIALOG(Command(kCmdNew), OptionsAnswer(wxID_OK, [this] {
                  O::ninputs = 2;
                  O::nfieldinputs = 2;
                  O::InputDataFile = Path("inputs.txt");
                  O::OutputDataFile = Path("outputs.txt");
                }));
  ASSERT_TRUE(MenuOn(kCmdRun));
  ASSERT_TRUE(frame->projectPath.empty());
  const auto prompt = [](int answer) {
    return ExpectDialog<wxMessageDialog>([answer](wxMessageDialog* box) {
      EXPECT_EQ(box->GetMessage(),
                "Save the project before its first run: its results are written to its folder");
      EXPECT_EQ(box->GetOKLabel(), "Save As...");
      EXPECT_TRUE(box->GetMessageDialogStyle() & wxCANCEL);
      return answer;
    });
  };
  const auto nothingRan = [&] {
    EXPECT_FALSE(Exists(Path("emulator_ainv.txt")));
    EXPECT_FALSE(Exists(Path("fresh/emulator_ainv.txt")));
    EXPECT_TRUE(recorder.Logs().empty()) << ::testing::PrintToString(recorder.Logs());
    EXPECT_FALSE(frame->report->Getgotreport());
    EXPECT_TRUE(frame->projectPath.empty());
    EXPECT_EQ(CurrentDirectory(), scratch);
  };
  recorder.calls.clear();
  wxTEST_DIALOG(Command(kCmdRun), prompt(wxID_CANCEL));
  nothingRan();
  chooser->answers = {""};
  wxTEST_DIALOG(Command(kCmdRun), prompt(wxID_OK));
  EXPECT_TRUE(chooser->answers.empty());
  nothingRan();

  chooser->requests.clear();
  chooser->answers = {Path("fresh/new.prj")};
  wxTEST_DIALOG(Command(kCmdRun), prompt(wxID_OK));
  EXPECT_EQ(chooser->requests, std::vector<std::string>{"save Save current project file"});
  EXPECT_TRUE(Exists(Path("fresh/new.prj")));
  EXPECT_EQ(frame->projectPath, Path("fresh/new.prj"));
  EXPECT_EQ(Status(kStatusFieldProject), "new.prj");
  EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
  EXPECT_TRUE(Exists(Path("fresh/emulator_ainv.txt")));
  EXPECT_FALSE(Exists(Path("emulator_ainv.txt")));
  EXPECT_TRUE(recorder.Has("log", "Result files are written to the folder " + Path("fresh")));
  EXPECT_TRUE(frame->report->Getgotreport());

  // Once it has its file, Run asks nothing (no dialog may open).
  recorder.calls.clear();
  wxTEST_DIALOG(Command(kCmdRun), ExpectDialog<wxMessageDialog>([](wxMessageDialog* box) {
                                    ADD_FAILURE() << box->GetMessage();
                                    return wxID_CANCEL;
                                  }).Optional());
  EXPECT_TRUE(frame->report->Getgotreport());
  ASSERT_EQ(chdir(scratch.c_str()), 0);
}

// Closing the main window asks about every data window with unsaved edits
// before it goes: Yes saves the window's file, No drops the edits, Cancel
// keeps the program open.
TEST_F(NorvoFrameTest, CloseAsksAboutEveryModifiedDataWindow) {
  WriteText("design.txt", "0.1 0.2\n0.3 0.4\n");
  WriteText("out.txt", "1\n2\n");
  const std::string design = ReadText(Path("design.txt"));
  chooser->answers = {Path("design.txt"), Path("out.txt")};
  Command(kCmdInputOpen);
  Command(kCmdOutputOpen);
  ASSERT_NE(frame->inputDlg, nullptr);
  ASSERT_NE(frame->outputDlg, nullptr);
  frame->inputDlg->RescaleColumn(0, 0.0, 10.0);
  wxGrid* grid = frame->outputDlg->GetGrid();
  grid->SetCellValue(0, 0, "5");
  wxGridEvent edit(grid->GetId(), wxEVT_GRID_CELL_CHANGED, grid, 0, 0);
  grid->ProcessWindowEvent(edit);
  ASSERT_TRUE(frame->inputDlg->IsChanged());
  ASSERT_TRUE(frame->outputDlg->IsChanged());
  wxWeakRef<NorvoFrame> alive(frame);

  std::vector<std::string> asked;
  auto answer = [&](int id) {
    return ExpectDialog<wxMessageDialog>([&asked, id](wxMessageDialog* dlg) {
      EXPECT_EQ(dlg->GetTitle(), "Text changed");
      EXPECT_TRUE(dlg->GetMessageDialogStyle() & wxCANCEL);
      asked.push_back(std::string(dlg->GetMessage().utf8_str()));
      return id;
    });
  };
  // Cancel at the first: nothing more is asked, nothing written.
  wxTEST_DIALOG(frame->Close(false), answer(wxID_CANCEL));
  Pump();
  ASSERT_TRUE(alive);
  EXPECT_EQ(asked, std::vector<std::string>{
                       "The input design design.txt has been changed\nWould you like to save it?"});
  EXPECT_EQ(ReadText(Path("design.txt")), design);
  // No, then Cancel at the second: the program stays, with both windows.
  asked.clear();
  wxTEST_DIALOG(frame->Close(false), answer(wxID_NO), answer(wxID_CANCEL));
  Pump();
  ASSERT_TRUE(alive);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], "The code outputs out.txt has been changed\nWould you like to save it?");
  EXPECT_NE(frame->inputDlg, nullptr);
  // Yes and No: the design is written, the outputs are not, the program ends.
  wxTEST_DIALOG(frame->Close(false), answer(wxID_YES), answer(wxID_NO));
  Pump();
  EXPECT_FALSE(alive);
  frame = nullptr;
  EXPECT_NE(ReadText(Path("design.txt")), design);
  EXPECT_EQ(ReadText(Path("out.txt")), "1\n2\n");
}

// ---- The real display during a run ----------------------------------------

// The program's display, doing one thing at each of its safe yields first.
class GuiAtYield : public GuiDisplay {
 public:
  void SafeYield() override {
    if (each) each();
    GuiDisplay::SafeYield();
  }
  std::function<void()> each;
};

// Queues the close request of a top-level window as the window manager's
// close button sends it: a GDK delete event on its GDK window, handled at the
// next processing of events. (GTK is reached through the dynamic linker, as
// its headers are no part of the build.)
void QueueWindowManagerClose(wxWindow* window) {
  using GetWindow = void* (*)(void*);
  using EventNew = void* (*)(int);
  using EventPut = void (*)(const void*);
  using EventFree = void (*)(void*);
  using ObjectRef = void* (*)(void*);
  auto getWindow = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  auto eventNew = reinterpret_cast<EventNew>(dlsym(RTLD_DEFAULT, "gdk_event_new"));
  auto eventPut = reinterpret_cast<EventPut>(dlsym(RTLD_DEFAULT, "gdk_event_put"));
  auto eventFree = reinterpret_cast<EventFree>(dlsym(RTLD_DEFAULT, "gdk_event_free"));
  auto ref = reinterpret_cast<ObjectRef>(dlsym(RTLD_DEFAULT, "g_object_ref"));
  ASSERT_TRUE(getWindow && eventNew && eventPut && eventFree && ref);
  struct GdkEventAny {  // the start of every GDK event
    int type;
    void* window;
    signed char send_event;
  };
  constexpr int kGdkDelete = 0;
  void* gdkWindow = getWindow(window->GetHandle());
  ASSERT_NE(gdkWindow, nullptr);
  auto* event = static_cast<GdkEventAny*>(eventNew(kGdkDelete));
  event->window = ref(gdkWindow);  // the event's own reference, dropped by the free
  event->send_event = 1;
  eventPut(event);
  eventFree(event);
}

class NorvoFrameGuiTest : public NorvoFrameTest {
 protected:
  void SetUp() override {
    NorvoFrameTest::SetUp();
    gui.SetFrame(frame);
    gui.SetPlotWindow(frame->notebook->plotWindow);
    frame->Show();
    for (int i = 0; i < 200 && !frame->IsShownOnScreen(); ++i) Pump(1);
  }
  void TearDown() override {
    SetDisplay(&recorder);
    NorvoFrameTest::TearDown();
  }
  // The progress window of the run, if one is shown.
  static ProgressDlg* RunWindow() {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* dlg = dynamic_cast<ProgressDlg*>(w))
        if (dlg->IsShown() && dlg->GetTitle() == "Analysis run") return dlg;
    return nullptr;
  }
  GuiAtYield gui;
};

// The window manager's close button of the main window during a run shows
// the box and leaves the run to go to its end.
TEST_F(NorvoFrameGuiTest, CloseButtonDuringARunShowsTheBox) {
  WriteProject("good.prj");
  Open("good.prj");
  bool queued = false;
  gui.each = [&] {
    if (queued) return;
    queued = true;
    QueueWindowManagerClose(frame);
  };
  SetDisplay(&gui);
  wxWeakRef<NorvoFrame> alive(frame);
  wxTEST_DIALOG(
      Command(kCmdRun), ExpectDialog<wxMessageDialog>([](wxMessageDialog* box) {
        EXPECT_EQ(box->GetMessage(),
                  "The analysis is still running: close the window when it has finished, or press "
                  "Cancel in the Analysis run window to stop it");
        return wxID_OK;
      }));
  SetDisplay(&recorder);
  EXPECT_TRUE(queued);
  ASSERT_TRUE(alive);
  EXPECT_TRUE(frame->report->Getgotreport());
  Pump();
  EXPECT_TRUE(alive);
}

// Status field 0 names the run's phase while the run is under way, also
// after a menu's help text has gone from it, and reads "Ready" again after.
TEST_F(NorvoFrameGuiTest, StatusFieldZeroNamesThePhaseDuringARun) {
  WriteProject("good.prj");
  Open("good.prj");
  std::vector<std::string> shown, afterHelp;
  gui.each = [&] {
    shown.push_back(Status(kStatusFieldReady));
    // A menu's help shown and gone, as when a menu is opened and closed.
    frame->DoGiveHelp("Create a new project", true);
    frame->DoGiveHelp("", false);
    afterHelp.push_back(Status(kStatusFieldReady));
  };
  SetDisplay(&gui);
  Command(kCmdRun);
  SetDisplay(&recorder);
  ASSERT_TRUE(frame->report->Getgotreport());
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(afterHelp, shown);
  for (const std::string& text : shown) EXPECT_EQ(text.rfind("Running: ", 0), 0u) << text;
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Running: emulator fit"), shown.end())
      << ::testing::PrintToString(shown);
  EXPECT_EQ(Status(kStatusFieldReady), "Ready");
  frame->DoGiveHelp("", false);
  EXPECT_EQ(Status(kStatusFieldReady), "Ready");
}

// During the chain the status-bar gauge counts the chain's iterations and is
// drawn enabled, and the run's window says what is running and how far it is.
TEST_F(NorvoFrameGuiTest, ChainProgressInTheGaugeAndTheRunWindow) {
  const std::string cmd = "cp '" + std::string(YOL_SOURCE_DIR) + "/examples/calibrate/'* .";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_TRUE(O::Load(Path("calibrate.prj"), "calibrate.prj"));
  O::usemcmc = true;
  O::autotune = true;
  O::maineff = O::jointeff = O::ua = false;
  O::cvchoice = O::kNoCrossValidation;
  O::PredInputFile = "";
  ASSERT_TRUE(O::Save(Path("chain.prj"), "chain.prj"));
  Open("chain.prj");
  ASSERT_TRUE(O::usemcmc);

  struct Sample {
    std::string text;
    int range, value;
    bool shown, enabled;
  };
  std::vector<Sample> samples;
  gui.each = [&] {
    // Looked at while the yield processes events, as the screen is drawn.
    frame->CallAfter([&] {
      ProgressDlg* dlg = RunWindow();
      wxGauge* gauge = frame->statusBar->gauge;
      if (dlg)
        samples.push_back({std::string(dlg->ValueText(1).utf8_str()), gauge->GetRange(),
                           gauge->GetValue(), gauge->IsShownOnScreen(), gauge->IsEnabled()});
    });
  };
  SetDisplay(&gui);
  Command(kCmdRun);
  SetDisplay(&recorder);

  // The window's text is renewed a few times a second, at a round's first
  // iteration and at the last; the gauge, over the whole run, moves on at
  // the yields and never back.
  int chain = 0, tuning = 0, before = 0;
  bool last = false;
  for (const Sample& s : samples) {
    int k = 0, n = 0;
    if (std::sscanf(s.text.c_str(), "calibration chain: iteration %d of %d", &k, &n) == 2) {
      ++chain;
      EXPECT_EQ(n, O::iter) << s.text;
      if (k == n) last = true;
    } else if (std::sscanf(s.text.c_str(), "calibration chain, tuning: iteration %d of %d", &k,
                           &n) == 2) {
      ++tuning;
      EXPECT_EQ(n, 499) << s.text;
    } else {
      continue;
    }
    EXPECT_EQ(s.range, RunGauge::kRange) << s.text;
    EXPECT_LE(s.value, RunGauge::kRange) << s.text;
    EXPECT_GE(s.value, before) << s.text;
    before = s.value;
    EXPECT_GT(s.value, 0) << s.text;
    EXPECT_TRUE(s.shown);
    EXPECT_TRUE(s.enabled) << "the gauge is drawn disabled";
  }
  EXPECT_TRUE(last) << "the last iteration was not shown";
  EXPECT_GT(chain, 0) << "the chain's iterations were never shown";
  EXPECT_GT(tuning, 0) << "the tuning's iterations were never shown";
}

// ---- Closing while a command is busy -------------------------------------

TEST_F(NorvoFrameTest, CloseIsRefusedWhileARunOrAGenerationIsUnderWay) {
  struct Case {
    const char* what;
    std::function<void()> command;
    std::string box;
  };
  const Case cases[] = {
      {"run", [this] { Command(kCmdRun); },
       "The analysis is still running: close the window when it has finished, or press Cancel "
       "in the Analysis run window to stop it"},
      {"generation",
       [this] {
         wxTEST_DIALOG(Command(kCmdInputGenerate),
                       ExpectGenerate({MMLH_DESIGN, 2, 100, Path("design.txt")}),
                       ExpectRanges({{"0", "1"}, {"0", "1"}}));
       },
       "A design is still being generated: close the window when it has finished"},
  };
  WriteProject("good.prj");
  Open("good.prj");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wxWeakRef<NorvoFrame> alive(frame);
    YieldHook hook;
    hook.act = [this] { frame->Close(false); };
    SetDisplay(&hook);
    c.command();
    SetDisplay(&recorder);
    Pump();
    ASSERT_TRUE(alive);
    EXPECT_TRUE(hook.Has("box", c.box)) << ::testing::PrintToString(hook.Boxes());
    EXPECT_FALSE(frame->IsBusy());
  }
  // Both commands went to their end.
  EXPECT_TRUE(frame->report->Getgotreport());
  EXPECT_NE(frame->inputDlg, nullptr);
  EXPECT_TRUE(Exists(Path("design.txt")));
}

TEST_F(NorvoFrameTest, CloseThatCannotBeRefusedWaitsForTheRunToEnd) {
  WriteProject("good.prj");
  Open("good.prj");
  wxWeakRef<NorvoFrame> alive(frame);
  YieldHook hook;
  hook.act = [this] {
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, frame->GetId());
    close.SetEventObject(frame);
    close.SetCanVeto(false);
    frame->ProcessWindowEvent(close);
  };
  SetDisplay(&hook);
  Command(kCmdRun);
  SetDisplay(&recorder);
  ASSERT_TRUE(alive);
  EXPECT_TRUE(frame->report->Getgotreport());
  EXPECT_TRUE(MenuOn(kCmdPrint));
  // Once the run's handler has returned, the window goes.
  Pump(10);
  EXPECT_FALSE(alive);
  frame = nullptr;
}

// A menu's help text stands in status field 0 only while its item is
// highlighted: once the menu closes the field reads "Ready" again.
TEST_F(NorvoFrameTest, StatusFieldZeroGoesBackToReadyWhenTheMenuCloses) {
  frame->Show();
  const auto pumpFor = [](int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      wxYield();
      wxMilliSleep(10);
    }
  };
  for (int i = 0; i < 100 && !frame->GetMenuBar()->IsShownOnScreen(); ++i) pumpFor(10);
  pumpFor(200);
  const wxRect bar = frame->GetMenuBar()->GetScreenRect();
  wxUIActionSimulator sim;
  // Open "Project", rest on its first item ("New"), then leave the menu by
  // Escape, and once more by a click outside it.
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "Escape" : "click outside");
    sim.MouseMove(bar.x + 20, bar.y + bar.height / 2);
    pumpFor(100);
    sim.MouseClick();
    pumpFor(400);
    sim.MouseMove(bar.x + 40, bar.GetBottom() + 14);
    pumpFor(100);
    sim.MouseMove(bar.x + 44, bar.GetBottom() + 16);
    pumpFor(400);
    EXPECT_EQ(Status(kStatusFieldReady), "Create a new project");
    if (way == 0) {
      sim.Char(WXK_ESCAPE);
      pumpFor(200);
      sim.Char(WXK_ESCAPE);
    } else {
      const wxRect client = frame->notebook->GetScreenRect();
      sim.MouseMove(client.x + client.width / 2, client.y + client.height / 2);
      pumpFor(100);
      sim.MouseClick();
    }
    pumpFor(500);
    EXPECT_EQ(Status(kStatusFieldReady), "Ready");
  }
}

}  // namespace
}  // namespace yol::test
