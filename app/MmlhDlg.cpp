#include "app/MmlhDlg.h"

#include "options/DialogLayout.h"
#include "options/FileChooser.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace yol {
namespace {

constexpr int kInputsSpinId = 1000;
constexpr int kPointsSpinId = 1001;
constexpr int kBrowseId = 2000;

// The design types in the order of DesignType, made once for every dialog.
const wxArrayString& DesignTypeTexts() {
  static const wxArrayString texts = [] {
    wxArrayString t;
    t.Add("Maximin Latin Hypercube");
    t.Add("LP-TAU design");
    return t;
  }();
  return texts;
}

}  // namespace

wxString DesignRequestProblem(DesignType type, int ninputs, int npoints) {
  // A design without points would only empty the target file.
  if (ninputs >= 1 && npoints < 1)
    return "Error: a design needs at least 1 point; no design was generated";
  // Nor is a maximin design of a single point, which has no pair of rows to
  // exchange levels between.
  if (type == MMLH_DESIGN && npoints < 2) return kMaximinTooFewPointsBox;
  return wxString();
}

wxString UnusedDesignFileName(const wxString& base) {
  const wxString name = base.empty() ? wxString("inputs.txt") : base;
  if (!wxFileExists(name)) return name;
  const wxFileName parts(name);
  for (int k = 2;; ++k) {
    wxFileName candidate(parts);
    candidate.SetName(parts.GetName() + wxString::Format("%d", k));
    if (!wxFileExists(candidate.GetFullPath())) return candidate.GetFullPath();
  }
}

wxBEGIN_EVENT_TABLE(MmlhDlg, wxDialog)
  EVT_BUTTON(wxID_OK, MmlhDlg::OnOKButton)
  EVT_BUTTON(kBrowseId, MmlhDlg::OnButton)
  EVT_CLOSE(MmlhDlg::OnClose)
wxEND_EVENT_TABLE()

MmlhDlg::MmlhDlg(wxWindow* parent, FileChooser& c)
    : wxDialog(parent, wxID_ANY, "Generate design", wxDefaultPosition, wxSize(300, 550),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      chooser(c), ninputs(NorvoOptions::ninputs) {
  auto* top = new wxBoxSizer(wxVERTICAL);

  auto* grid = new wxFlexGridSizer(2, 10, 10);
  grid->AddGrowableCol(1);
  typeChoice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, DesignTypeTexts());
  typeChoice->SetSelection(0);
  const long spinStyle = wxSP_ARROW_KEYS | wxSP_WRAP;
  inputsSpin = new TypedSpinCtrl(this, kInputsSpinId, spinStyle, SpinRange{1, 30}, ninputs);
  pointsSpin = new TypedSpinCtrl(this, kPointsSpinId, spinStyle, SpinRange{0, 400}, npoints);
  const std::pair<const char*, wxWindow*> rows[] = {{"Type of design ", typeChoice},
                                                    {"Number of Inputs ", inputsSpin},
                                                    {"Number of Points ", pointsSpin}};
  for (const auto& row : rows) {
    grid->Add(new wxStaticText(this, wxID_ANY, row.first), 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(row.second, 1, wxEXPAND);
  }
  top->Add(grid, 0, wxALL | wxEXPAND, 10);
  typed.Add(inputsSpin, "Number of Inputs");
  typed.Add(pointsSpin, "Number of Points");

  auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
  // A name that does not exist yet, so that OK never overwrites a file
  // (the project's own design by default) unless the user names it.
  fileText = new wxTextCtrl(this, wxID_ANY, UnusedDesignFileName(NorvoOptions::InputDataFile));
  fileRow->Add(new wxStaticText(this, wxID_ANY, "Inputs File"), 0,
               wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
  fileRow->Add(fileText, 1, wxEXPAND);
  fileRow->Add(new wxButton(this, kBrowseId, "Browse..."), 0, wxLEFT, 5);
  top->Add(fileRow, 0, wxALL | wxEXPAND, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
  top->Add(buttons, 0, wxALIGN_CENTER | wxBOTTOM, 10);

  SetSizerAndFit(top);
  FitToTitle(*this);
}

MmlhDlg::~MmlhDlg() = default;

DesignType MmlhDlg::GetType() const {
  return typeChoice->GetSelection() == 1 ? LPTAU_DESIGN : MMLH_DESIGN;
}

void MmlhDlg::OnOKButton(wxCommandEvent& event) {
  // A typed count not yet judged is judged now; one refused keeps the dialog open.
  if (!typed.CheckAll()) return;
  // A refusal, or No to replacing a file, keeps the dialog open with what
  // was typed.
  const wxString problem =
      DesignRequestProblem(GetType(), inputsSpin->GetValue(), pointsSpin->GetValue());
  if (!problem.empty()) {
    yol::Show().MessageBox(problem);
    return;
  }
  const wxString file = fileText->GetValue();
  replaceAgreed = false;
  if (!file.empty() && wxFileExists(file)) {
    wxMessageDialog ask(this, "The file " + file + " already exists.\nDo you want to replace it?",
                        "Message", wxYES_NO | wxNO_DEFAULT | wxCENTRE);
    if (ask.ShowModal() != wxID_YES) return;
    replaceAgreed = true;
  }
  ninputs = inputsSpin->GetValue();
  npoints = pointsSpin->GetValue();
  fileName = file;
  SetReturnCode(wxID_OK);
  event.Skip();  // the standard OK handling ends the dialog
}

void MmlhDlg::OnButton(wxCommandEvent&) {
  const wxString path =
      chooser.ChooseOpen(this, "Select file", "All files(*.*)|*.*", wxEmptyString);
  if (!path.empty()) fileText->SetValue(path);
}

void MmlhDlg::OnClose(wxCloseEvent& event) { event.Skip(); }

}  // namespace yol
