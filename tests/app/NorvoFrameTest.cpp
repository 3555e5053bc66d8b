// The main window: its start-up state, the project commands with their save
// prompt, the close sequence, the Run command and the busy flags.
#include "app/NorvoFrame.h"

#include "app/AboutDialog.h"
#include "app/InputDlg.h"
#include "app/MyPrintout.h"
#include "app/OutputDlg.h"
#include "app/ResultsNotebook.h"
#include "engine/ModelReport.h"
#include "engine/Mmlh.h"
#include "engine/NorvoParameters.h"
#include "engine/ResultsText.h"
#include "engine/display/MyStatusBar.h"
#include "engine/display/mPlotWindow.h"
#include "options/FileChooser.h"
#include "options/OptionsDlg.h"
#include "project/NorvoOptions.h"
#include "tests/support/CoreTest.h"
#include "tests/app/DataWindowTestSupport.h"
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
#include <wx/utils.h>
#include <wx/weakref.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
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
  std::deque<wxString> answers;        // "" is Cancel
  std::vector<std::string> requests;   // mode and title of each dialog
  std::vector<std::string> defaults;   // the file name each dialog proposed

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
    EXPECT_EQ(dlg->GetMessage(), "The current project has been modified\nWould you like to save it?");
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
    std::string in, out;
    for (int i = 0; i < 12; ++i) {
      const double a = (i + 0.5) / 12.0, b = std::fmod(0.37 + 0.61 * i, 1.0);
      in += std::to_string(a) + " " + std::to_string(b) + "\n";
      out += std::to_string(a + 0.5 * std::sin(3.0 * b)) + "\n";
    }
    WriteText("inputs.txt", in);
    WriteText("outputs.txt", out);
    O::Reset();
    O::ninputs = 2;
    O::nfieldinputs = 2;
    O::InputDataFile = "inputs.txt";
    O::OutputDataFile = "outputs.txt";
    O::inputuncertchoice = 1;
    O::Umin[0] = O::Umin[1] = 0.0;
    O::Umax[0] = O::Umax[1] = 1.0;
    O::usemcmc = usemcmc;
    O::maineff = true;
    O::jointeff = false;
    O::ua = true;
    O::cvchoice = 0;
    O::gridsize = 5;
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

TEST_F(NorvoFrameTest, StartUpMenusToolsAndStatus) {
  EXPECT_EQ(frame->GetTitle(), "Yolvane - Calibration");
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 4u);
  const char* titles[] = {"&Project", "&Inputs", "&Outputs", "&Info"};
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

TEST_F(NorvoFrameTest, TuneSetsAutotuneWithoutMarkingTheProject) {
  frame->GetMenuBar()->Check(kCmdTune, true);
  wxCommandEvent event(wxEVT_MENU, kCmdTune);
  event.SetInt(1);
  frame->ProcessWindowEvent(event);
  EXPECT_TRUE(O::autotune);
  EXPECT_FALSE(O::isModified);
  event.SetInt(0);
  frame->ProcessWindowEvent(event);
  EXPECT_FALSE(O::autotune);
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
  EXPECT_TRUE(recorder.Has("box", "ERROR: invalid project file"));
  EXPECT_EQ(Status(kStatusFieldProject), "No project");
  EXPECT_FALSE(MenuOn(kCmdRun));
}

TEST_F(NorvoFrameTest, OpenInconsistentProjectPutsTheOpenProjectBack) {
  WriteProject("good.prj");
  chooser->answers = {Path("good.prj")};
  wxTEST_DIALOG(Command(kCmdOpen), OptionsAnswer(wxID_CANCEL));
  // A second project without a code outputs file.
  O::OutputDataFile = "";
  O::ninputs = 5;
  O::addnugget = !O::addnugget;
  ASSERT_TRUE(O::Save(Path("other.prj"), "other.prj"));
  ASSERT_TRUE(O::Load(Path("good.prj"), "good.prj"));
  const bool nugget = O::addnugget;
  recorder.calls.clear();

  chooser->answers = {Path("other.prj")};
  Command(kCmdOpen);
  EXPECT_EQ(recorder.Boxes(),
            (std::vector<std::string>{
                "Error in project file: check consistency of iterations, burn, thin, nsamp\n "
                "and input/output filenames",
                "restored"}));
  EXPECT_EQ(frame->projectPath, Path("good.prj"));
  EXPECT_EQ(Status(kStatusFieldProject), "good.prj");
  // Saving now must not write the refused file's values over the open project.
  EXPECT_EQ(O::OutputDataFile, "outputs.txt");
  EXPECT_EQ(O::ninputs, 2);
  EXPECT_EQ(O::addnugget, nugget);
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
  // No discards the changes and New goes on.
  wxTEST_DIALOG(Command(kCmdNew), SavePrompt(wxID_NO), OptionsAnswer(wxID_CANCEL));
  EXPECT_EQ(O::ninputs, 1);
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

  // The window's close gives the commands back.
  frame->inputDlg->Close(false);
  Pump();
  EXPECT_EQ(frame->inputDlg, nullptr);
  EXPECT_EQ(Status(kStatusFieldInputs), "No inputs");
  EXPECT_TRUE(MenuOn(kCmdInputOpen));
  EXPECT_TRUE(ToolOn(kCmdInputGenerate));
  EXPECT_FALSE(ToolOn(kCmdInputCopy));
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
  for (int id : std::initializer_list<int>{kCmdNew, kCmdOpen, kCmdSave, kCmdSaveAs, kCmdPrint, kCmdEdit, kCmdRun,
                 kCmdInputGenerate})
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
  EXPECT_EQ(frame->logWindow->GetValue(), "");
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
                                     "the number of regression parameters"});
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

TEST_F(NorvoFrameTest, RunThatReusesTheFitShowsTheSameResults) {
  WriteProject("good.prj");
  Open("good.prj");
  O::cvchoice = 1;  // leave-one-out, done by the first run only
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
      {"New", [this] { wxTEST_DIALOG(Command(kCmdNew), OptionsAnswer(wxID_CANCEL)); }},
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
      for (int col = 0; col < 5; ++col) EXPECT_TRUE(frame->notebook->grid->GetCellValue(r, col).empty());
    EXPECT_FALSE(frame->report->Getgotreport());
    EXPECT_EQ(frame->report->GetPrecision(), 0.0);
    EXPECT_EQ(frame->report->GetRoughness(1), 0.0);
    EXPECT_EQ(frame->report->GetEV(), 0.0);
    O::isModified = false;
  }
}

// ---- Project > Open and the current directory ---------------------------

TEST_F(NorvoFrameTest, OpenMakesTheProjectsFolderCurrent) {
  // A project whose data files lie beside it, named relative to its folder.
  ASSERT_EQ(mkdir(Path("proj").c_str(), 0755), 0);
  ASSERT_EQ(chdir(Path("proj").c_str()), 0);
  WriteProject("proj/good.prj");
  ASSERT_EQ(chdir(scratch.c_str()), 0);
  // A refused project elsewhere leaves the directory alone.
  ASSERT_EQ(mkdir(Path("other").c_str(), 0755), 0);
  O::OutputDataFile = "";
  ASSERT_TRUE(O::Save(Path("other/bad.prj"), "bad.prj"));
  chooser->answers = {Path("other/bad.prj")};
  Command(kCmdOpen);
  ASSERT_TRUE(recorder.Has("box", "restored"));
  EXPECT_EQ(CurrentDirectory(), scratch);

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
  ASSERT_EQ(chdir(scratch.c_str()), 0);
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
       "The analysis is still running: close the window when it has finished"},
      {"generation",
       [this] {
         wxTEST_DIALOG(Command(kCmdInputGenerate),
                       ExpectGenerate({MMLH_DESIGN, 2, 6, Path("design.txt")}),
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

}  // namespace
}  // namespace yol::test
