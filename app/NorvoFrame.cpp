/*
 * Builds the main window and routes each command number from the menus and the toolbar to one
 * handler here. The constructor sets up shared state first (a fresh print-settings object, the
 * options and the input slots), then the menus, tools, status bar, notebook, results record and
 * log pane. UpdateCommandStates reads the frame's flags and enables the menu item and the tool of
 * each command together. A close that arrives while a run or a design generation is busy is
 * refused, or kept until SetDesignBusy(false) ends the busy spell. The destructor undoes the
 * constructor's global changes: the fatal hook, the log target and the print settings.
 */
#include "app/NorvoFrame.h"

#include "app/AboutDialog.h"
#include "app/CommandStates.h"
#include "app/DataCommands.h"
#include "app/InputDlg.h"
#include "app/OutputDlg.h"
#include "app/MyPrintout.h"
#include "app/ResultsNotebook.h"
#include "app/ToolBitmaps.h"
#include "engine/results/ModelReport.h"
#include "engine/fit/NorvoParameters.h"
#include "display/MyStatusBar.h"
#include "options/FileChooser.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <wx/cmndata.h>
#include <wx/filename.h>
#include <wx/html/helpfrm.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <functional>
#include <vector>

namespace yol {

// Each pair is a description and a pattern separated by bars, in the form the toolkit's file
// dialogs read.
const char* const kProjectFilesWildcard = "Project Files(*.prj)|*.prj|All files(*.*)|*.*";
// Null until a main window is constructed; each window installs its own settings and puts the
// previous pointer back when it is destroyed.
wxPrintData* g_printData = nullptr;

// clang-format off
wxBEGIN_EVENT_TABLE(NorvoFrame, wxFrame)
  EVT_MENU(kCmdNew, NorvoFrame::OnMenuFileNew)
  EVT_MENU(kCmdOpen, NorvoFrame::OnMenuFileLoad)
  EVT_MENU(kCmdSave, NorvoFrame::OnMenuFileSave)
  EVT_MENU(kCmdSaveAs, NorvoFrame::OnMenuFileSaveAs)
  EVT_MENU(kCmdPrint, NorvoFrame::OnMenuFilePrint)
  EVT_MENU(kCmdTune, NorvoFrame::OnMenuNorvoTune)
  EVT_MENU(kCmdEdit, NorvoFrame::OnMenuNorvoOptions)
  EVT_MENU(kCmdRun, NorvoFrame::OnMenuNorvoRun)
  EVT_MENU(kCmdQuit, NorvoFrame::OnMenuFileQuit)
  EVT_MENU(kCmdInputOpen, NorvoFrame::OnMenuInputOpen)
  EVT_MENU(kCmdInputGenerate, NorvoFrame::OnMenuInputGenerate)
  EVT_MENU(kCmdInputRescale, NorvoFrame::OnMenuInputRescale)
  EVT_MENU(kCmdInputInteger, NorvoFrame::OnMenuInputInteger)
  EVT_MENU(kCmdInputStandardise, NorvoFrame::OnMenuInputStandardise)
  EVT_MENU(kCmdInputSave, NorvoFrame::OnMenuInputSave)
  EVT_MENU(kCmdInputSaveAs, NorvoFrame::OnMenuInputSaveAs)
  EVT_MENU(kCmdInputCopy, NorvoFrame::OnMenuInputCopy)
  EVT_MENU(kCmdOutputOpen, NorvoFrame::OnMenuOutputOpen)
  EVT_MENU(kCmdOutputSave, NorvoFrame::OnMenuOutputSave)
  EVT_MENU(kCmdAbout, NorvoFrame::OnMenuInfoAbout)
  EVT_MENU(kCmdHelp, NorvoFrame::OnMSHtmlHelp)
  EVT_CLOSE(NorvoFrame::OnClose)
wxEND_EVENT_TABLE()
// clang-format on

NorvoFrame::NorvoFrame(const wxString& title, int, int, int, int)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER |
                  wxCLOSE_BOX),
      chooser(std::make_unique<DialogFileChooser>()), printer(MakeSystemPrinter()) {
  // Kept so that the destructor can put the earlier settings back instead of leaving a dangling
  // global.
  previousPrintData = g_printData;
  g_printData = new wxPrintData;

  // The shared options are reset before any control or dialog reads them.
  NorvoOptions::Initialise();
  ClearInputSlots();
  NorvoParameters::_gotglobalmax = false;

  Maximize(true);
  CreateMenus();
  CreateTools();

  statusBar = new MyStatusBar(this);
  SetStatusBar(statusBar);
  SetMenuBar(menuBar);
  // Called only after CreateMenus and CreateTools, because it dereferences menuBar and toolBar
  // without a check.
  UpdateCommandStates();
  statusBar->Show();
  PositionStatusBar();
  // The start texts of each status field; later commands overwrite them.
  SetStatusText("Ready", kStatusFieldReady);
  SetStatusText("No project", kStatusFieldProject);
  SetStatusText("No inputs", kStatusFieldInputs);
  SetStatusText("No outputs", kStatusFieldOutputs);

  notebook = new ResultsNotebook(this, 5999, wxDefaultPosition, wxDefaultSize, 0);
  notebook->CreateAllPages();

  // The frame owns the record; Print reads it through this pointer, and the destructor deletes it.
  report = new ModelReport;
  report->Setgotreport(false);

  logWindow = new wxTextCtrl(this, wxID_ANY, "", wxPoint(0, 320), wxSize(600, 100), wxTE_MULTILINE);
  logTarget = new wxLogTextCtrl(logWindow);
  // The earlier target is kept so that the destructor can reactivate it before deleting this one.
  previousLogTarget = wxLog::SetActiveTarget(logTarget);
  wxLog::DisableTimestamp();

  // The notebook takes all the extra height, with a 4-pixel border; the log pane keeps its
  // 100-pixel height. Fit and SetSizeHints make the fitted size the minimum size.
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(notebook, 1, wxEXPAND | wxALL, 4);
  box->Add(logWindow, 0, wxEXPAND);
  SetAutoLayout(true);
  SetSizer(box);
  box->Fit(this);
  box->SetSizeHints(this);
  Centre(wxBOTH);
  // Fitting gave the window its smallest size; it opens maximised.
  Maximize(true);

  // Whatever command a fatal end comes in (a data file too large for memory,
  // the analysis), a modified project is offered for saving first.
  SetBeforeFatal([this] {
    // The hook captures this; the destructor clears it first, so it never runs on a destroyed
    // frame.
    if (NorvoOptions::isModified) WantToSave();
  });
}

NorvoFrame::~NorvoFrame() {
  SetBeforeFatal(nullptr);
  // The status bar is deleted here, so the frame must not delete it again.
  SetStatusBar(nullptr);
  delete statusBar;
  statusBar = nullptr;
  // Our log target is ours while it is the active one. Whoever replaced it
  // took it over (the toolkit's clean-up at exit deletes the active target).
  if (wxLog::GetActiveTarget() == logTarget) {
    wxLog::SetActiveTarget(previousLogTarget);
    delete logTarget;
  }
  logTarget = nullptr;
  // With only one main window, g_printData is null again once it is destroyed.
  delete g_printData;
  g_printData = previousPrintData;
  delete report;
}

// Each item's number matches the event table; the third text is the help that DoGiveHelp shows in
// field 0 while the item is highlighted.
void NorvoFrame::CreateMenus() {
  menuBar = new wxMenuBar;

  projectMenu = new wxMenu;
  projectMenu->Append(kCmdNew, "&New", "Create a new project");
  projectMenu->Append(kCmdOpen, "&Open...", "Open an existing project");
  projectMenu->AppendCheckItem(kCmdTune, "&Tune MH", "Toggle Auto-tuning for Metropolis Hastings");
  projectMenu->Append(kCmdEdit, "&Edit...", "Edit project options");
  projectMenu->Append(kCmdRun, "&Run", "Start the MCMC analysis");
  projectMenu->Append(kCmdSave, "&Save", "Save the project");
  projectMenu->Append(kCmdSaveAs, "Save &as...", "Save the project with new name");
  projectMenu->AppendSeparator();
  projectMenu->Append(kCmdPrint, "&Print...", "Print report on model fit and outputs");
  projectMenu->AppendSeparator();
  projectMenu->Append(kCmdQuit, "&Quit", "Quit the application");

  inputsMenu = new wxMenu;
  inputsMenu->Append(kCmdInputOpen, "&Open...", "Opens an existing input file");
  inputsMenu->Append(kCmdInputGenerate, "&Generate...", "Generate optimal input design");
  inputsMenu->Append(kCmdInputRescale, "&Rescale column...",
                     "Linear transformation of the selected input column");
  inputsMenu->Append(kCmdInputInteger, "Set column to &integer",
                     "Make the selected input column integer values");
  inputsMenu->Append(kCmdInputStandardise, "S&tandardise design",
                     "Transformation of all inputs to [0,1]");
  inputsMenu->Append(kCmdInputSave, "&Save", "Save input design");
  inputsMenu->Append(kCmdInputSaveAs, "Save &as...", "Save input design as new file");
  inputsMenu->Append(kCmdInputCopy, "&Copy to clipboard", "Copy input design to clipboard");

  outputsMenu = new wxMenu;
  outputsMenu->Append(kCmdOutputOpen, "&Open...", "Open an existing code output file");
  outputsMenu->Append(kCmdOutputSave, "&Save", "Save code output");

  infoMenu = new wxMenu;
  infoMenu->Append(kCmdAbout, "&About", "Shows information about the application");
  infoMenu->Append(kCmdHelp, "&Help topics", "Display help topics");

  menuBar->Append(projectMenu, "&Project");
  menuBar->Append(inputsMenu, "&Inputs");
  menuBar->Append(outputsMenu, "&Outputs");
  // Each title has a mnemonic of its own: Alt+I is Inputs, Alt+N Info.
  menuBar->Append(infoMenu, "I&nfo");
}

// The tools take the menu items' command numbers, so the same handler serves both, and
// UpdateCommandStates enables both. The array's order is the order on the toolbar.
void NorvoFrame::CreateTools() {
  struct Tool {
    int command;
    const char* bitmap;
    const char* tooltip;
  };
  static const Tool kTools[] = {
      {kCmdNew, "new", "New project"},
      {kCmdOpen, "open", "Open project"},
      {kCmdSave, "save", "Save project"},
      {kCmdPrint, "print", "Print results"},
      {kCmdEdit, "edit", "Edit project"},
      {kCmdInputGenerate, "design", "Generate input design"},
      {kCmdInputRescale, "rescaledesign", "Rescale design column"},
      {kCmdInputStandardise, "stddesign", "Standardise input design"},
      {kCmdInputCopy, "copy", "Copy input design to clipboard"},
      {kCmdInputInteger, "intdesign", "Set column to integer"},
      {kCmdRun, "run", "Run"},
      {kCmdHelp, "help", "Help"},
  };
  toolBar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxNO_BORDER);
  toolBar->SetToolBitmapSize(wxSize(16, 16));
  for (const Tool& tool : kTools)
    toolBar->AddTool(tool.command, "", ToolBitmap(tool.bitmap), tool.tooltip);
  toolBar->SetBackgroundColour(wxColour("LIGHT GREY"));
  toolBar->ClearBackground();
  // Realize must follow the last AddTool, or the added tools are not laid out.
  toolBar->Realize();
}

// Every one of the kMaxInputs slots gets mean 0, variance 0 and the range [0, 1], with no name;
// every output name is cleared as well.
void NorvoFrame::ClearInputSlots() {
  for (int i = 0; i < kMaxInputs; ++i) {
    NorvoOptions::mean[i] = 0;
    NorvoOptions::variance[i] = 0;
    NorvoOptions::Umin[i] = 0;
    NorvoOptions::Umax[i] = 1.0;
    NorvoOptions::inputnames[i].clear();
  }
  for (int j = 0; j < NorvoOptions::kMaxOutputs; ++j) NorvoOptions::outputnames[j].clear();
}

// The flags are copied into a FrameState, and CommandStates turns them into one enabled state per
// command. FindItem or FindById returns null for a command with no menu item or no tool; Quit, for
// example, has no tool, so only its menu item changes. columnSelected is false whenever no design
// window is open.
void NorvoFrame::UpdateCommandStates() {
  FrameState state;
  state.projectReady = projectReady;
  state.printable = printable;
  state.designOpen = inputDlg != nullptr;
  state.columnSelected = inputDlg && inputDlg->IsColumnSelected();
  state.outputsOpen = outputDlg != nullptr;
  for (const CommandState& c : CommandStates(state)) {
    if (wxMenuItem* item = menuBar->FindItem(c.command)) item->Enable(c.enabled);
    if (toolBar->FindById(c.command)) toolBar->EnableTool(c.command, c.enabled);
  }
}

void NorvoFrame::SetStatusField(int field, const wxString& text) { SetStatusText(text, field); }

void NorvoFrame::SetFileChooser(std::unique_ptr<FileChooser> c) { chooser = std::move(c); }
void NorvoFrame::SetPrinter(std::unique_ptr<ReportPrinter> p) { printer = std::move(p); }

// Close(false) lets OnClose refuse the close.
void NorvoFrame::OnMenuFileQuit(wxCommandEvent&) { Close(false); }

void NorvoFrame::OnClose(wxCloseEvent& event) {
  // A run or a design generation works on this window from inside its
  // handler, lower on the stack: the window must outlive it.
  if (IsBusy()) {
    if (event.CanVeto()) {
      event.Veto();
      yol::Show().MessageBox(
          analysisRunning ? "The analysis is still running: close the window when it has "
                            "finished, or press Cancel in the Analysis run window to stop it"
                          : "A design is still being generated: close the window when it has "
                            "finished");
    } else {
      closeWhenIdle = true;  // the busy command closes the window when it ends
    }
    return;
  }
  // The data windows go with the main window without asking themselves:
  // their unsaved edits are asked about here, first.
  if (!MayDiscardDataWindows(event.CanVeto()) && event.CanVeto()) {
    event.Veto();
    return;
  }
  // Only a modified project is asked about. False from WantToSave (Cancel, or Yes with a failed
  // write) keeps the window open only when the close may be refused; otherwise Destroy follows.
  if (NorvoOptions::isModified && !WantToSave() && event.CanVeto()) {
    event.Veto();
    return;
  }
  Destroy();
}

// The windows with edits are collected first and then asked about in order, inputs before outputs.
// Example: both windows are changed, and the user answers Yes for the design but its save fails;
// false is returned and the outputs window is never asked.
bool NorvoFrame::MayDiscardDataWindows(bool canCancel) {
  struct Window {
    wxWindow* window;
    wxString what;  // what the window holds, and its file
    std::function<bool()> save;
  };
  std::vector<Window> windows;
  if (inputDlg && inputDlg->IsChanged())
    windows.push_back({inputDlg,
                       "input design " + wxFileName(inputDlg->GetFileName()).GetFullName(),
                       [this] { return inputDlg->SaveText(); }});
  if (outputDlg && outputDlg->IsChanged())
    windows.push_back({outputDlg,
                       "code outputs " + wxFileName(outputDlg->GetFileName()).GetFullName(),
                       [this] { return outputDlg->SaveText(); }});
  for (const Window& w : windows) {
    // Raise brings the window into view, so the user can see which window the prompt is about.
    w.window->Raise();
    wxMessageDialog prompt(w.window,
                           "The " + w.what + " has been changed\nWould you like to save it?",
                           "Text changed", wxYES_NO | (canCancel ? wxCANCEL : 0) | wxICON_QUESTION);
    switch (prompt.ShowModal()) {
      case wxID_YES:
        // A write that failed keeps the program open with the edits.
        if (!w.save()) return false;
        break;
      case wxID_NO:
        break;
      // Cancel and a prompt closed without an answer both land here.
      default:
        return false;
    }
  }
  return true;
}

// Clearing the busy flag is the point at which a close that was kept waiting is carried out.
void NorvoFrame::SetDesignBusy(bool busy) {
  designBusy = busy;
  if (!busy) CloseIfRequested();
}

void NorvoFrame::CloseIfRequested() {
  // While a run is still going, IsBusy stays true and nothing happens. The flag is cleared before
  // the call is queued, so only one close is queued.
  if (!closeWhenIdle || IsBusy()) return;
  closeWhenIdle = false;
  // After the busy command's handler has returned.
  CallAfter([this] { Close(true); });
}

void NorvoFrame::OnMenuFilePrint(wxCommandEvent&) {
  // g_printData is passed by reference, so the dialog's choices carry over to the next print job.
  if (IsBusy()) return;
  PrintResults(this, *printer, notebook->grid, report, *g_printData);
}

// The Inputs and Outputs commands do their work through this window's
// DataWindowHost; only Generate is kept from acting while the window is busy
// (the command itself tests it).
void NorvoFrame::OnMenuInputOpen(wxCommandEvent&) { InputOpenCommand(*this, *chooser); }
void NorvoFrame::OnMenuInputGenerate(wxCommandEvent&) { InputGenerateCommand(*this, *chooser); }
void NorvoFrame::OnMenuInputRescale(wxCommandEvent&) { InputRescaleCommand(*this); }
void NorvoFrame::OnMenuInputInteger(wxCommandEvent&) { InputIntegerCommand(*this); }
void NorvoFrame::OnMenuInputStandardise(wxCommandEvent&) { InputStandardiseCommand(*this); }
void NorvoFrame::OnMenuInputSave(wxCommandEvent&) { InputSaveCommand(*this); }
void NorvoFrame::OnMenuInputSaveAs(wxCommandEvent&) { InputSaveAsCommand(*this, *chooser); }
void NorvoFrame::OnMenuInputCopy(wxCommandEvent&) { InputCopyCommand(*this); }
void NorvoFrame::OnMenuOutputOpen(wxCommandEvent&) { OutputOpenCommand(*this, *chooser); }
void NorvoFrame::OnMenuOutputSave(wxCommandEvent&) { OutputSaveCommand(*this); }

void NorvoFrame::OnMenuInfoAbout(wxCommandEvent&) {
  AboutDialog dlg(this);
  dlg.ShowModal();
}

// Example: during a run whose phase is set, closing a menu brings back the phase rather than
// "Ready"; without a run, "Ready" comes back.
void NorvoFrame::DoGiveHelp(const wxString& text, bool show) {
  // The toolkit would put back the text the field had before the menu opened
  // only on some ways of closing a menu, and leave a help text (or nothing)
  // there on others.
  const wxString idle = analysisRunning && !runPhase.empty() ? runPhase : wxString("Ready");
  SetStatusText(show && !text.empty() ? text : idle, kStatusFieldReady);
}

void NorvoFrame::ShowRunPhase(const wxString& text) {
  // Stored so that DoGiveHelp can show the phase again after a menu's help text.
  runPhase = text;
  SetStatusText(text, kStatusFieldReady);
}

// The command number is passed on, but ShowHelp does not use it.
void NorvoFrame::OnMSHtmlHelp(wxCommandEvent& event) { ShowHelp(event.GetId(), chmHelpController); }

void NorvoFrame::ShowHelp(int, wxHelpControllerBase& controller) {
  // A help window that opens now does so over the middle of this window.
  if (auto* book = dynamic_cast<HtmlBookController*>(&controller)) book->CentreFramesOver(this);
  controller.DisplayContents();
}

}  // namespace yol
