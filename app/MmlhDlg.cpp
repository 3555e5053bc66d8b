#include "app/MmlhDlg.h"

#include "options/DialogLayout.h"
#include "options/FileChooser.h"
#include "project/NorvoOptions.h"

#include <wx/button.h>
#include <wx/choice.h>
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
  inputsSpin = new wxSpinCtrl(this, kInputsSpinId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              spinStyle, 1, 30, ninputs);
  pointsSpin = new wxSpinCtrl(this, kPointsSpinId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              spinStyle, 0, 400, npoints);
  const std::pair<const char*, wxWindow*> rows[] = {{"Type of design ", typeChoice},
                                                    {"Number of Inputs ", inputsSpin},
                                                    {"Number of Points ", pointsSpin}};
  for (const auto& row : rows) {
    grid->Add(new wxStaticText(this, wxID_ANY, row.first), 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(row.second, 1, wxEXPAND);
  }
  top->Add(grid, 0, wxALL | wxEXPAND, 10);
  typed.Add(inputsSpin, "Number of Inputs", SpinRange{1, 30});
  typed.Add(pointsSpin, "Number of Points", SpinRange{0, 400});

  auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
  fileText = new wxTextCtrl(this, wxID_ANY, NorvoOptions::InputDataFile);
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
  ninputs = inputsSpin->GetValue();
  npoints = pointsSpin->GetValue();
  fileName = fileText->GetValue();
  event.Skip();  // the standard OK handling ends the dialog
}

void MmlhDlg::OnButton(wxCommandEvent&) {
  const wxString path =
      chooser.ChooseOpen(this, "Select file", "All files(*.*)|*.*", wxEmptyString);
  if (!path.empty()) fileText->SetValue(path);
}

void MmlhDlg::OnClose(wxCloseEvent& event) { event.Skip(); }

}  // namespace yol
