/*
 * Builds the three pages of the project notebook from NorvoOptions, both directly and through
 * FormFromSettings, and keeps working copies of the input count, the input names and the
 * joint-effect rows. The input spin, its typed text, the From Inputs File button and the joint
 * list keep those copies up to date, and ReadForm collects the controls and the copies into an
 * OptionsForm for the OK-step functions. CreateAllPages must run before any handler or reader,
 * because the control pointers are null until then. The updating_ flag is set while the code
 * changes controls itself, and the list and spin handlers ignore events that arrive while it is
 * set.
 */
#include "options/MyNotebook.h"

#include "options/FileChooser.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace yol {
namespace {

// Identifiers of the pages' controls. Some are shared; their events differ
// in kind.
enum {
  // Identifiers are shared across control kinds: the joint list, the inputs spin and the
  // uncertainty radio box all use 1000, and the event table tells them apart by event type (list,
  // spin or text).
  kIdNugget = 0,
  kIdSumEffects = 1,
  kIdMainEffects = 4,
  kIdJointEffects = 5,
  kIdUa = 6,
  kIdJointList = 1000,
  kIdInputsSpin = 1000,
  kIdUncertRadio = 1000,
  kIdOutputSpin = 1001,
  kIdRegRadio = 1001,
  kIdFieldSpin = 1002,
  kIdIterSpin = 1003,
  kIdBurnSpin = 1004,
  kIdThinSpin = 1005,
  kIdNsampSpin = 1006,
  kIdGridSpin = 1007,
  // File field k takes 1100 + k and its Browse button 6002 + k, so OnButton can get the row back
  // from the id.
  kIdFileText = 1100,  // + row
  kIdNames = 5999,
  kIdFromInputs = 6000,
  kIdBrowse = 6002,  // + row
};

// A file row's label and its least field width; the actual width is at least enough for a path of
// 45 characters.
struct FileRowInfo {
  const char* label;
  int width;
};
const FileRowInfo kFileRowInfo[kFileRows] = {
    {"Code Inputs File", 200},       {"Code Outputs File", 200},
    {"Field Data Inputs File", 200}, {"Field Data Outputs File", 200},
    {"Prediction Inputs File", 200}, {"Metropolis Hastings tuning File", 200},
    {"Main Effects File", 260},      {"Joint Effects File", 260},
    {"Code Predictions File", 260},  {"Code Predictions Variance File", 260},
};

const wxString kAllInputs = "All inputs";

// wxSP_WRAP is added only when wrap is set; the first text comes from SpinShown for the value and
// range.
TypedSpinCtrl* Spin(wxWindow* parent, int id, SpinRange range, int value, bool wrap) {
  const long style = wxSP_ARROW_KEYS | (wrap ? wxSP_WRAP : 0);
  return new TypedSpinCtrl(parent, id, style, range, SpinShown(value, range));
}

// Puts a label and a control side by side in one row with a 5-pixel border.
void AddLabelled(wxWindow* parent, wxSizer* sizer, const wxString& label, wxWindow* control) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  row->Add(control, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(row, 0, wxALL, 5);
}

}  // namespace

// The Browse range covers exactly the kFileRows buttons.
wxBEGIN_EVENT_TABLE(MyNotebook, wxNotebook)
  EVT_LISTBOX(kIdJointList, MyNotebook::OnJointList)
  EVT_SPINCTRL(kIdInputsSpin, MyNotebook::OnSpinNinputs)
  EVT_TEXT(kIdInputsSpin, MyNotebook::OnSpinTextNinputs)
  EVT_COMMAND_RANGE(kIdBrowse, kIdBrowse + kFileRows - 1, wxEVT_BUTTON, MyNotebook::OnButton)
  EVT_BUTTON(kIdFromInputs, MyNotebook::OnFromInputButton)
wxEND_EVENT_TABLE()

MyNotebook::MyNotebook(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxNotebook(parent, id, pos, size, style) {
  using O = NorvoOptions;
  // The count is held to 1..kSlots and the joint count to 0..kSlots, so the loops below stay
  // inside the fixed arrays.
  ninputs = std::clamp(O::ninputs, 1, kSlots);
  for (int i = 0; i < ninputs; ++i) inputnames[i] = WorkingName(O::inputnames[i], i);
  njoint = std::clamp(O::_n_jointselections, 0, kSlots);
  for (int i = 0; i < njoint; ++i) joint[i] = O::_jointselections[i];
}

MyNotebook::~MyNotebook() = default;

void MyNotebook::CreateAllPages() {
  // Building the controls can send events; updating_ makes the handlers ignore them, and it is
  // already true from its initialiser until this point.
  updating_ = true;
  AddPage(CreateFilesPage(), "Files");
  AddPage(CreateOptionsPage(), "Options");
  AddPage(CreateSimulationsPage(), "Simulations");
  SetSelection(0);
  updating_ = false;
}

wxWindow* MyNotebook::CreateFilesPage() {
  auto* page = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* inputs = new wxFlexGridSizer(3, 10, 10);
  auto* outputBox = new wxStaticBoxSizer(wxVERTICAL, page, "Output files");
  auto* outputs = new wxFlexGridSizer(3, 10, 10);
  const OptionsForm shown = FormFromSettings();
  // The output rows are siblings of their group box, drawn over it; the box's
  // sizer places them inside its frame, below its label.
  // Wide enough for a path of some 45 characters.
  const int pathWidth = page->GetTextExtent(wxString('x', 45)).x;
  for (int k = 0; k < kFileRows; ++k) {
    wxWindow* parent = page;
    // Rows before kMainEffectsFile are input files; the rest go into the output box.
    wxFlexGridSizer* grid = k < kMainEffectsFile ? inputs : outputs;
    // For example, if 45 'x' characters measure 300 pixels, every field is 300 wide, since that
    // exceeds both 200 and 260.
    fileText[k] = new wxTextCtrl(parent, kIdFileText + k, shown.files[k], wxDefaultPosition,
                                 wxSize(std::max(kFileRowInfo[k].width, pathWidth), -1));
    grid->Add(new wxStaticText(parent, wxID_ANY, kFileRowInfo[k].label), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(fileText[k], 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxButton(parent, kIdBrowse + k, "Browse..."), 0, wxALIGN_CENTER_VERTICAL);
  }
  // The box's sizer leaves its frame no room on the sides: a border of our own.
  outputBox->Add(outputs, 0, wxALL, 5);
  sizer->Add(inputs, 0, wxALL, 5);
  sizer->Add(outputBox, 0, wxALL, 5);
  page->SetSizer(sizer);
  return page;
}

// Number of code inputs, with the two buttons beside it, the output column
// and the number of field inputs.
void MyNotebook::AddCountControls(wxWindow* page, wxSizer* sizer) {
  using O = NorvoOptions;
  // The inputs spin wraps at its range ends, as do the output and field spins below.
  inputsSpin = Spin(page, kIdInputsSpin, kInputsRange, ninputs, true);
  auto* inputsRow = new wxBoxSizer(wxHORIZONTAL);
  inputsRow->Add(new wxStaticText(page, wxID_ANY, "Number of code inputs"), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  inputsRow->Add(inputsSpin, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  inputsRow->Add(new wxButton(page, kIdFromInputs, "From Inputs File"), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  inputsRow->Add(new wxButton(page, kIdNames, "Names..."), 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(inputsRow, 0, wxALL, 5);

  // The stored output choice is shown one higher than its stored value.
  outputSpin = Spin(page, kIdOutputSpin, kOutputColumnRange, O::outputchoice + 1, true);
  AddLabelled(page, sizer, "Code output column to use", outputSpin);
  fieldSpin = Spin(page, kIdFieldSpin, kFieldInputsRange, O::nfieldinputs, true);
  AddLabelled(page, sizer, "Number of field inputs", fieldSpin);
  // The callback rebuilds the joint list only when it is given a count other than the working one.
  typed_.Add(inputsSpin, "Number of code inputs", [this](int n) {
    if (n != ninputs) UpdateJointListBox(n);
  });
  typed_.Add(outputSpin, "Code output column to use");
  typed_.Add(fieldSpin, "Number of field inputs");
}

// The switches on the left, the joint-effects list on the right.
void MyNotebook::AddSwitchesAndJointList(wxWindow* page, wxSizer* sizer) {
  using O = NorvoOptions;
  auto* middle = new wxBoxSizer(wxHORIZONTAL);
  auto* boxes = new wxBoxSizer(wxVERTICAL);
  // Makes a checkbox with its starting value and stacks it in the left column.
  auto check = [&](int id, const char* label, bool value) {
    auto* box = new wxCheckBox(page, id, label);
    box->SetValue(value);
    boxes->Add(box, 0, wxBOTTOM, 5);
    return box;
  };
  uaBox = check(kIdUa, "uncertainty analysis", O::ua);
  mainEffBox = check(kIdMainEffects, "calculate main effects", O::maineff);
  jointEffBox = check(kIdJointEffects, "calculate joint effects", O::jointeff);
  sumEffBox = check(kIdSumEffects, "sum effects", O::sumeffects);
  nuggetBox = check(kIdNugget, "code has numerical error", O::addnugget);
  middle->Add(boxes, 0, wxRIGHT, 10);
  auto* listColumn = new wxBoxSizer(wxVERTICAL);
  listColumn->Add(new wxStaticText(page, wxID_ANY, "Inputs to include in joint effects"), 0,
                  wxBOTTOM, 5);
  // Room for a few rows and the scroll bar, from the start: laid out at the
  // toolkit's default size first, the scroll bar would be smaller than its
  // arrows.
  jointList = new wxListBox(page, kIdJointList, wxDefaultPosition, wxSize(160, 120), 0, nullptr,
                            wxLB_MULTIPLE | wxLB_NEEDED_SB);
  jointList->SetMinSize(wxSize(160, 120));
  // The toolkit's own click replaces the selection (only Ctrl+click adds a
  // row); the list takes its clicks itself so that each one toggles its row.
  // A double click arrives as two presses, each toggling, and the double
  // click itself, which must change nothing more.
  jointList->Bind(wxEVT_LEFT_DOWN, &MyNotebook::OnJointListClick, this);
  jointList->Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {});
  listColumn->Add(jointList, 1, wxEXPAND);
  middle->Add(listColumn, 1, wxEXPAND);
  sizer->Add(middle, 1, wxALL | wxEXPAND, 5);
}

// The radio boxes side by side.
void MyNotebook::AddRadioBoxes(wxWindow* page, wxSizer* sizer, const OptionsForm& shown) {
  // The starting selections come from the form derived from the settings, not directly from
  // NorvoOptions.
  const wxString uncertKinds[] = {"All unknown, product normal", "All unknown, uniform"};
  uncertRadio =
      new wxRadioBox(page, kIdUncertRadio, " input uncertainty options ", wxDefaultPosition,
                     wxDefaultSize, 2, uncertKinds, 1, wxRA_SPECIFY_COLS);
  uncertRadio->SetSelection(shown.uncertchoice);
  const wxString regKinds[] = {"constant mean", "linear term for each input"};
  regRadio = new wxRadioBox(page, kIdRegRadio, " prior mean options ", wxDefaultPosition,
                            wxDefaultSize, 2, regKinds, 1, wxRA_SPECIFY_COLS);
  regRadio->SetSelection(shown.regchoice);
  auto* radios = new wxBoxSizer(wxHORIZONTAL);
  radios->Add(uncertRadio, 0, wxRIGHT, 5);
  radios->Add(regRadio, 0);
  sizer->Add(radios, 0, wxALL, 5);
}

// The choices; a stored value without an entry leaves no selection.
void MyNotebook::AddChoices(wxWindow* page, wxSizer* sizer, const OptionsForm& shown) {
  const wxString predKinds[] = {"Function realisations (correlated points)"};
  predChoice = new wxChoice(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, 1, predKinds);
  // A stored choice of kNoSelection leaves the choice with nothing selected.
  if (shown.predchoice != kNoSelection) predChoice->SetSelection(shown.predchoice);
  AddLabelled(page, sizer, "Generate predictions as", predChoice);
  const wxString cvKinds[] = {"None", "Leave-one-out", "Leave final 20 percent out"};
  cvChoice = new wxChoice(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, cvKinds);
  if (shown.cvchoice != kNoSelection) cvChoice->SetSelection(shown.cvchoice);
  AddLabelled(page, sizer, "Cross validation", cvChoice);
}

// The list: "All inputs" and the names; the joint selection when in use.
void MyNotebook::FillJointList() {
  // Row 0 is "All inputs" and row r is input r-1, so the stored joint entries are row numbers with
  // 0 meaning all inputs.
  jointList->Append(kAllInputs);
  for (int i = 0; i < ninputs; ++i) jointList->Append(inputnames[i]);
  // The stored selection is shown only while joint effects are enabled in the settings; otherwise
  // the list stays disabled.
  if (NorvoOptions::jointeff) {
    for (int i = 0; i < njoint; ++i)
      if (joint[i] >= 0 && joint[i] < static_cast<int>(jointList->GetCount()))
        jointList->SetSelection(joint[i], true);
  } else {
    jointList->Enable(false);
  }
}

wxWindow* MyNotebook::CreateOptionsPage() {
  const OptionsForm shown = FormFromSettings();
  auto* page = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  AddCountControls(page, sizer);
  AddSwitchesAndJointList(page, sizer);
  AddRadioBoxes(page, sizer, shown);
  AddChoices(page, sizer, shown);
  page->SetSizer(sizer);
  // The list is filled only after AddSwitchesAndJointList has created it.
  FillJointList();
  return page;
}

wxWindow* MyNotebook::CreateSimulationsPage() {
  using O = NorvoOptions;
  auto* page = new wxPanel(this);
  auto* grid = new wxFlexGridSizer(2, 10, 10);
  // These spins do not wrap, unlike those on the options page.
  auto add = [&](const char* label, int id, SpinRange range, int value) {
    TypedSpinCtrl* spin = Spin(page, id, range, value, false);
    grid->Add(new wxStaticText(page, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
    return spin;
  };
  iterSpin = add("Iterations (x1000)", kIdIterSpin, kIterRange, IterShown(O::iter));
  burnSpin = add("Burn-In", kIdBurnSpin, kBurnRange, O::burn);
  thinSpin = add("Thinning", kIdThinSpin, kThinRange, O::thin);
  nsampSpin = add("Function Realisations", kIdNsampSpin, kNsampRange, O::nsamp);
  gridSpin = add("Effects Grid Size", kIdGridSpin, kGridRange, O::gridsize);
  typed_.Add(iterSpin, "Iterations (x1000)");
  typed_.Add(burnSpin, "Burn-In");
  typed_.Add(thinSpin, "Thinning");
  typed_.Add(nsampSpin, "Function Realisations");
  typed_.Add(gridSpin, "Effects Grid Size");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 0, wxALL, 5);
  page->SetSizer(sizer);
  return page;
}

// The bound is kSlots rather than the count, so names above the count are kept and come back when
// the count rises.
wxString MyNotebook::GetInputname(int i) const {
  return i >= 0 && i < kSlots ? inputnames[i] : wxString();
}

void MyNotebook::SetInputname(int i, const wxString& name) {
  if (i >= 0 && i < kSlots) inputnames[i] = name;
}

// Before the pages exist jointList is null, and only the working count changes.
void MyNotebook::UpdateJointListBox(int n) {
  ninputs = std::clamp(n, 1, kSlots);
  if (!jointList) return;
  // The earlier flag is restored rather than cleared, so a caller that already set updating_ keeps
  // it set.
  const bool was = updating_;
  updating_ = true;
  jointList->Clear();
  jointList->Append(kAllInputs);
  for (int i = 0; i < ninputs; ++i) {
    // Only empty slots get a working name; names typed earlier are left alone.
    if (inputnames[i].empty()) inputnames[i] = WorkingName(wxString(), i);
    jointList->Append(inputnames[i]);
  }
  // Valid rows are 0..ninputs. Entries above that stay in joint but are not selected: with joint
  // {2, 5} and a count of 3, only row 2 is selected and 5 remains until the next JointRowChanged.
  for (int i = 0; i < njoint; ++i)
    if (joint[i] >= 0 && joint[i] <= ninputs) jointList->SetSelection(joint[i], true);
  updating_ = was;
}

// Reads every control directly, so the pages must already exist; a choice with nothing selected
// gives wxNOT_FOUND.
OptionsForm MyNotebook::ReadForm() const {
  OptionsForm f;
  f.addnugget = nuggetBox->GetValue();
  f.sumeffects = sumEffBox->GetValue();
  f.maineff = mainEffBox->GetValue();
  f.jointeff = jointEffBox->GetValue();
  f.ua = uaBox->GetValue();
  f.uncertchoice = uncertRadio->GetSelection();
  f.regchoice = regRadio->GetSelection();
  f.ninputs = ninputs;
  f.outputcolumn = outputSpin->GetValue();
  f.nfieldinputs = fieldSpin->GetValue();
  f.predchoice = predChoice->GetSelection();
  f.cvchoice = cvChoice->GetSelection();
  f.iterThousands = iterSpin->GetValue();
  f.burn = burnSpin->GetValue();
  f.thin = thinSpin->GetValue();
  f.nsamp = nsampSpin->GetValue();
  f.gridsize = gridSpin->GetValue();
  for (int k = 0; k < kFileRows; ++k) f.files[k] = fileText[k]->GetValue();
  f.names.assign(inputnames, inputnames + ninputs);
  f.joint.assign(joint, joint + njoint);
  return f;
}

// The yol:: qualification reaches the free functions of OptionsLogic, which the member names would
// otherwise hide.
bool MyNotebook::RequiresNewHypers() const { return yol::RequiresNewHypers(ReadForm()); }
bool MyNotebook::AnyChanges() const { return yol::AnyChanges(ReadForm()); }
void MyNotebook::TransferTempVals() const { yol::TransferTempVals(ReadForm()); }

// Ignores changes made by the code itself and passes the toolkit's row to the shared rule.
void MyNotebook::OnJointList(wxCommandEvent& event) {
  if (updating_) return;
  JointRowChanged(event.GetInt());
}

void MyNotebook::OnJointListClick(wxMouseEvent& event) {
  // A click outside every row, or on a disabled list, goes on to the toolkit's default handling.
  const int row = jointList->HitTest(event.GetPosition());
  if (row == wxNOT_FOUND || !jointList->IsEnabled()) {
    event.Skip();
    return;
  }
  jointList->SetFocus();
  updating_ = true;
  // The row is toggled here and the event is not skipped, so the toolkit's replacing click never
  // runs.
  jointList->SetSelection(row, !jointList->IsSelected(row));
  updating_ = false;
  JointRowChanged(row);
}

void MyNotebook::JointRowChanged(int clicked) {
  // The selection is copied first so that JointListClick can apply its rule to the copy.
  const int rows = static_cast<int>(jointList->GetCount());
  std::vector<bool> selected(rows);
  for (int r = 0; r < rows; ++r) selected[r] = jointList->IsSelected(r);
  if (clicked >= 0 && clicked < rows) {
    JointListClick(clicked, &selected);
    updating_ = true;
    // Rows are only deselected here, never selected, so the rule can only narrow what the list
    // shows.
    for (int r = 0; r < rows; ++r)
      if (!selected[r] && jointList->IsSelected(r)) jointList->Deselect(r);
    updating_ = false;
  }
  // The working selection is rebuilt from the copy in row order and capped at kSlots, since the
  // list can hold kSlots + 1 rows; a clicked row out of range skips the rule but still rebuilds
  // it.
  njoint = 0;
  for (int r = 0; r < rows && njoint < kSlots; ++r)
    if (selected[r]) joint[njoint++] = r;
}

void MyNotebook::OnSpinNinputs(wxSpinEvent& event) {
  if (updating_) return;
  // The spin's position is the new count; UpdateJointListBox holds it to 1..kSlots.
  UpdateJointListBox(event.GetPosition());
}

void MyNotebook::OnSpinTextNinputs(wxCommandEvent& event) {
  // The text stays as typed (rewriting it at each key would mix the typed
  // digits with the rewritten ones); the list follows a count once the text
  // is one, and the text is judged when the focus leaves or at OK.
  if (updating_) return;
  // Only text that TypedSpinValue accepts as a count in kInputsRange, and that differs from the
  // working count, rebuilds the list.
  int n = 0;
  if (TypedSpinValue(event.GetString(), kInputsRange, &n) && n != ninputs) UpdateJointListBox(n);
}

void MyNotebook::OnButton(wxCommandEvent& event) {
  // The row comes from the button id; ids outside the Browse range are ignored.
  const int k = event.GetId() - kIdBrowse;
  if (k < 0 || k >= kFileRows) return;
  const wxString path = Chooser().ChooseOpen(this, "Select file", "All files(*.*)|*.*", "");
  // An empty path, from a cancelled chooser, leaves the field as it was.
  if (!path.empty()) fileText[k]->SetValue(path);
}

void MyNotebook::OnFromInputButton(wxCommandEvent&) {
  int count = 0;
  // If the count cannot be read from the code inputs file, nothing changes.
  if (!InputCountFromFile(fileText[kCodeInputsFile]->GetValue(), &count)) return;
  updating_ = true;
  // The spin's own handlers are muted while it is set, and the list is then rebuilt once,
  // directly.
  inputsSpin->SetValue(count);
  updating_ = false;
  UpdateJointListBox(count);
}

}  // namespace yol
