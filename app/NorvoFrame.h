// The main window: menus and the toolbar that mirrors them, the status bar,
// the results notebook, the results record and the log pane. Every command
// arrives by its number at one handler of this window.
#pragma once

#include "app/Commands.h"
#include "app/DataWindowHost.h"
#include "app/HelpControllers.h"

#include <wx/frame.h>

#include <memory>

class wxLog;
class wxMenu;
class wxMenuBar;
class wxPrintData;
class wxTextCtrl;
class wxToolBar;

namespace yol {

class FileChooser;
class ModelReport;
class MyStatusBar;
class ReportPrinter;
class ResultsNotebook;

// Status bar fields of the main window besides those of the data windows.
constexpr int kStatusFieldReady = 0;
constexpr int kStatusFieldRun = 1;  // "YOL running..." during a run
constexpr int kStatusFieldProject = 2;

// The prompt of Run for a project that has no file yet.
extern const char* const kSaveBeforeRunMessage;

// The wildcard of the project-file dialogs.
extern const char* const kProjectFilesWildcard;

// The print settings of Project > Print, kept from one print job to the next
// while the main window exists.
extern wxPrintData* g_printData;

class NorvoFrame : public wxFrame, public DataWindowHost {
 public:
  // The geometry is accepted and ignored: the window is maximised.
  NorvoFrame(const wxString& title, int x, int y, int w, int h);
  ~NorvoFrame() override;

  // Project commands.
  void OnMenuFileNew(wxCommandEvent& event);
  void OnMenuFileLoad(wxCommandEvent& event);
  void OnMenuFileSave(wxCommandEvent& event);
  void OnMenuFileSaveAs(wxCommandEvent& event);
  void OnMenuFilePrint(wxCommandEvent& event);
  void OnMenuNorvoTune(wxCommandEvent& event);
  void OnMenuNorvoOptions(wxCommandEvent& event);
  void OnMenuNorvoRun(wxCommandEvent& event);
  void OnMenuFileQuit(wxCommandEvent& event);
  // Inputs and Outputs commands.
  void OnMenuInputOpen(wxCommandEvent& event);
  void OnMenuInputGenerate(wxCommandEvent& event);
  void OnMenuInputRescale(wxCommandEvent& event);
  void OnMenuInputInteger(wxCommandEvent& event);
  void OnMenuInputStandardise(wxCommandEvent& event);
  void OnMenuInputSave(wxCommandEvent& event);
  void OnMenuInputSaveAs(wxCommandEvent& event);
  void OnMenuInputCopy(wxCommandEvent& event);
  void OnMenuOutputOpen(wxCommandEvent& event);
  void OnMenuOutputSave(wxCommandEvent& event);
  // Info commands.
  void OnMenuInfoAbout(wxCommandEvent& event);
  void OnMSHtmlHelp(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

  // Field 0 shows the help of the highlighted menu item, and "Ready" (or,
  // during a run, its phase) as soon as no item's help is shown.
  void DoGiveHelp(const wxString& text, bool show) override;
  // Field 0 during a run: the phase under way, which it shows again when a
  // menu's help text goes.
  void ShowRunPhase(const wxString& text);

  // Shows the contents of the help book; the command number is not used.
  void ShowHelp(int commandId, wxHelpControllerBase& controller);

  // The save prompt: true when the caller may go on, false when the user
  // cancelled, or answered Yes and the project was not written.
  bool WantToSave();

  // DataWindowHost.
  wxWindow* HostWindow() override { return this; }
  void UpdateCommandStates() override;
  void SetStatusField(int field, const wxString& text) override;
  InputDlg* GetInputDlg() override { return inputDlg; }
  void SetInputDlg(InputDlg* dlg) override { inputDlg = dlg; }
  OutputDlg* GetOutputDlg() override { return outputDlg; }
  void SetOutputDlg(OutputDlg* dlg) override { outputDlg = dlg; }
  bool IsBusy() override { return analysisRunning || designBusy; }
  void SetDesignBusy(bool busy) override;

  // Tests answer the file and print dialogs in place of the system.
  void SetFileChooser(std::unique_ptr<FileChooser> chooser);
  void SetPrinter(std::unique_ptr<ReportPrinter> printer);

  // Initialised by the application at start-up; only the compiled-HTML one
  // is displayed, and it serves the context-help provider.
  WinHelpController winHelpController;
  CHMHelpController chmHelpController;
  BestHelpController bestHelpController;
  wxMenuBar* menuBar = nullptr;
  wxMenu* projectMenu = nullptr;
  wxMenu* infoMenu = nullptr;
  wxMenu* inputsMenu = nullptr;
  wxMenu* outputsMenu = nullptr;
  InputDlg* inputDlg = nullptr;
  OutputDlg* outputDlg = nullptr;
  ResultsNotebook* notebook = nullptr;
  MyStatusBar* statusBar = nullptr;
  wxToolBar* toolBar = nullptr;
  ModelReport* report = nullptr;
  wxTextCtrl* logWindow = nullptr;
  wxString projectName;
  wxString projectPath;
  bool designBusy = false;
  bool analysisRunning = false;
  // A project is open or made (Run, Save and Save as are offered), and the
  // last run reached its end (Print is offered). Commands that change them
  // call UpdateCommandStates.
  bool projectReady = false;
  bool printable = false;

 private:
  void CreateMenus();
  void CreateTools();
  // The main window's start values of the inputs' uncertainty and names.
  static void ClearInputSlots();
  // Project > Save; asks for a file name when the project has none (or
  // always, for Save as). True when the project was written; false when the
  // file dialog was cancelled or writing failed.
  bool SaveProject(bool askName);
  // Makes path (made absolute) the project's file and its folder the current
  // directory.
  void TakeProjectFile(const wxString& path);
  // Asks about each data window with unsaved edits: Yes saves it, No drops
  // the edits, Cancel (offered when canCancel) or a failed save gives false.
  bool MayDiscardDataWindows(bool canCancel);
  // Closes the window once no command is busy, if a close that could not be
  // refused came while one was.
  void CloseIfRequested();

  bool closeWhenIdle = false;
  wxString runPhase;  // field 0's text while a run is under way
  wxLog* previousLogTarget = nullptr;
  // The print settings in place before this window made its own (none in the
  // program; a test's second main window gives them back on destruction).
  wxPrintData* previousPrintData = nullptr;
  wxLog* logTarget = nullptr;
  std::unique_ptr<FileChooser> chooser;
  std::unique_ptr<ReportPrinter> printer;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol
