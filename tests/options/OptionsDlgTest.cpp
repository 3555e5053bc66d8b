// The "Project" dialog with its notebook, uncertainty and names dialogs, as
// widgets: controls filled from the settings, the handlers, and OK, Cancel
// and the close box with nested dialogs answered by test expectations.
#include "options/FileChooser.h"
#include "options/InputNamesDlg.h"
#include "options/InputUncertaintyDlg.h"
#include "options/MyNotebook.h"
#include "options/OptionsDlg.h"

#include "engine/fit/NorvoParameters.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"
#include "tests/support/CoreTest.h"
#include "tests/support/ExpectDialog.h"
#include "tests/support/Layout.h"
#include "tests/support/SpinText.h"
#include "tests/support/ToolkitWarnings.h"
#include "tests/support/WindowManager.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace yol {
namespace {

using O = NorvoOptions;

using test::ExpectDialog;

class ScriptedChooser : public FileChooser {
 public:
  wxString ChooseOpen(wxWindow*, const wxString& message, const wxString& wildcard,
                      const wxString&) override {
    lastMessage = message;
    lastWildcard = wildcard;
    return answer;
  }
  wxString ChooseSave(wxWindow*, const wxString&, const wxString&, const wxString&) override {
    ADD_FAILURE() << "the options editor asks for no file to save";
    return "";
  }
  wxString answer;
  wxString lastMessage, lastWildcard;
};

std::vector<std::string> Rows(wxListBox* list) {
  std::vector<std::string> rows;
  for (unsigned r = 0; r < list->GetCount(); ++r) rows.push_back(list->GetString(r).ToStdString());
  return rows;
}

std::vector<int> Selected(wxListBox* list) {
  std::vector<int> rows;
  for (unsigned r = 0; r < list->GetCount(); ++r)
    if (list->IsSelected(r)) rows.push_back(static_cast<int>(r));
  return rows;
}

// The labels of every static text that is a direct child of window.
std::vector<std::string> Labels(wxWindow* window) {
  std::vector<std::string> labels;
  for (wxWindow* child : window->GetChildren())
    if (auto* text = dynamic_cast<wxStaticText*>(child))
      labels.push_back(text->GetLabel().ToStdString());
  return labels;
}

int CountOf(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

void Press(wxWindow* button) {
  ASSERT_NE(button, nullptr);
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->ProcessWindowEvent(event);
}

void PumpFor(int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    wxYield();
    wxMilliSleep(10);
  }
}

class OptionsDlgTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    O::ninputs = 3;
    O::inputnames[0] = "alpha";
    O::inputnames[1] = "";
    O::inputnames[2] = "gamma";
    O::InputDataFile = "inputs.txt";
    O::OutputDataFile = "outputs.txt";
    O::inputuncertchoice = O::kAllNormal;
    for (int i = 0; i < 3; ++i) O::variance[i] = 1.0;
    for (int i = 0; i < 3; ++i) O::Umax[i] = O::Umin[i] + 1.0;
    O::regchoice = O::kConstantMean;
    O::jointeff = true;
    O::_n_jointselections = 2;
    O::_jointselections[0] = 1;
    O::_jointselections[1] = 3;
    NorvoParameters::_gotglobalmax = true;
    O::donecrossvalidations = true;
    SetFileChooser(&chooser);
  }
  void TearDown() override {
    SetFileChooser(nullptr);
    CoreTest::TearDown();
  }

  // Toggles one row of the joint-effects list as a click does.
  static void Click(MyNotebook* nb, int row) {
    nb->jointList->SetSelection(row, !nb->jointList->IsSelected(row));
    wxCommandEvent event(wxEVT_LISTBOX, nb->jointList->GetId());
    event.SetEventObject(nb->jointList);
    event.SetInt(row);
    event.SetExtraLong(nb->jointList->IsSelected(row));
    nb->jointList->ProcessWindowEvent(event);
  }
  static void SpinTo(MyNotebook* nb, int value) {
    nb->inputsSpin->SetValue(value);
    wxSpinEvent event(wxEVT_SPINCTRL, nb->inputsSpin->GetId());
    event.SetEventObject(nb->inputsSpin);
    event.SetPosition(value);
    nb->inputsSpin->ProcessWindowEvent(event);
  }
  static void Type(MyNotebook* nb, const wxString& text) {
    wxCommandEvent event(wxEVT_TEXT, nb->inputsSpin->GetId());
    event.SetEventObject(nb->inputsSpin);
    event.SetString(text);
    nb->inputsSpin->ProcessWindowEvent(event);
  }

  ScriptedChooser chooser;
};

// ---- The notebook ----------------------------------------------------------

TEST_F(OptionsDlgTest, NotebookShowsTheSettings) {
  O::iter = 41000;
  O::burn = 300;
  O::cvchoice = O::kHoldOutLast;
  O::MainEffectsFile = "me.out";
  OptionsDlg dlg(nullptr);
  EXPECT_EQ(dlg.GetTitle(), "Project");
  MyNotebook* nb = dlg.GetNotebook();
  ASSERT_EQ(nb->GetPageCount(), 3u);
  EXPECT_EQ(nb->GetPageText(0), "Files");
  EXPECT_EQ(nb->GetPageText(1), "Options");
  EXPECT_EQ(nb->GetPageText(2), "Simulations");
  EXPECT_EQ(nb->GetSelection(), 0);
  EXPECT_EQ(nb->GetId(), 6012);
  EXPECT_EQ(Rows(nb->jointList), (std::vector<std::string>{"All inputs", "alpha", "X2", "gamma"}));
  EXPECT_EQ(Selected(nb->jointList), (std::vector<int>{1, 3}));
  EXPECT_TRUE(nb->jointList->IsEnabled());
  EXPECT_EQ(nb->fileText[kCodeInputsFile]->GetValue(), "inputs.txt");
  EXPECT_EQ(nb->fileText[kMainEffectsFile]->GetValue(), "me.out");
  EXPECT_EQ(nb->fileText[kCodeInputsFile]->GetId(), 1100);
  EXPECT_EQ(nb->fileText[kPredictionsVFile]->GetId(), 1109);
  EXPECT_NE(dlg.FindWindow(6002), nullptr);
  EXPECT_NE(dlg.FindWindow(6011), nullptr);
  EXPECT_EQ(nb->inputsSpin->GetValue(), 3);
  EXPECT_EQ(nb->iterSpin->GetValue(), 41);
  EXPECT_EQ(nb->burnSpin->GetValue(), 300);
  EXPECT_EQ(nb->cvChoice->GetSelection(), 2);
  EXPECT_EQ(nb->predChoice->GetSelection(), 0);
  EXPECT_EQ(nb->uncertRadio->GetSelection(), 0);
  EXPECT_FALSE(nb->AnyChanges());
  EXPECT_FALSE(nb->RequiresNewHypers());
}

// Ctrl+Tab turns to the next page and Ctrl+Shift+Tab to the previous one,
// from a field inside a page as from the page tabs, wrapping at the ends.
TEST_F(OptionsDlgTest, CtrlTabTurnsThePages) {
  OptionsDlg dlg(nullptr);
  MyNotebook* book = dlg.GetNotebook();
  dlg.Show();
  const auto pumpUntil = [](const std::function<bool()>& done) {
    // Bounded only so that a key that does nothing fails instead of hanging.
    for (int i = 0; i < 500 && !done(); ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    return done();
  };
  ASSERT_TRUE(pumpUntil([&] { return dlg.IsShownOnScreen(); }));
  ASSERT_EQ(book->GetSelection(), 0);
  const struct {
    const char* keys;
    wxWindow* focus;
    int modifiers;
    int page;
  } steps[] = {
      {"Ctrl+Tab in a file field", book->fileText[kCodeInputsFile], wxMOD_CONTROL, 1},
      {"Ctrl+Tab on the tabs", book, wxMOD_CONTROL, 2},
      {"Ctrl+Tab on the last page", book, wxMOD_CONTROL, 0},
      {"Ctrl+Shift+Tab on the first page", book, wxMOD_CONTROL | wxMOD_SHIFT, 2},
      {"Ctrl+Shift+Tab", book, wxMOD_CONTROL | wxMOD_SHIFT, 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.keys);
    step.focus->SetFocus();
    pumpUntil([&] { return step.focus->HasFocus(); });
    // The key as the toolkit hands it to the dialog first, whichever window
    // the display gives the keyboard.
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_TAB;
    key.m_controlDown = (step.modifiers & wxMOD_CONTROL) != 0;
    key.m_shiftDown = (step.modifiers & wxMOD_SHIFT) != 0;
    key.SetEventObject(step.focus);
    dlg.GetEventHandler()->ProcessEvent(key);
    EXPECT_TRUE(pumpUntil([&] { return book->GetSelection() == step.page; }))
        << "page " << book->GetSelection();
  }
  dlg.Hide();
}

TEST_F(OptionsDlgTest, StoredValuesWithoutAnEntry) {
  O::predchoice = O::kMeansVariances;
  O::inputuncertchoice = O::kKnownNormal;
  O::iter = 41500;
  O::jointeff = false;
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  EXPECT_EQ(nb->predChoice->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(nb->uncertRadio->GetSelection(), 0);
  EXPECT_EQ(nb->iterSpin->GetValue(), 41);
  EXPECT_FALSE(nb->jointList->IsEnabled());
  EXPECT_TRUE(Selected(nb->jointList).empty());
  EXPECT_TRUE(nb->AnyChanges());
}

TEST_F(OptionsDlgTest, AllInputsExcludesTheInputRows) {
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  Click(nb, 0);
  EXPECT_EQ(Selected(nb->jointList), std::vector<int>{0});
  EXPECT_EQ(nb->ReadForm().joint, std::vector<int>{0});
  Click(nb, 2);
  EXPECT_EQ(Selected(nb->jointList), std::vector<int>{2});
  Click(nb, 3);
  EXPECT_EQ(nb->ReadForm().joint, (std::vector<int>{2, 3}));
  EXPECT_TRUE(nb->AnyChanges());
  EXPECT_FALSE(nb->RequiresNewHypers());
}

TEST_F(OptionsDlgTest, ThirtyInputsSelectedOneByOne) {
  O::ninputs = 30;
  O::_n_jointselections = 0;
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  for (int r = 1; r <= 30; ++r) Click(nb, r);
  nb->TransferTempVals();
  ASSERT_EQ(O::_n_jointselections, 30);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(O::_jointselections[i], i + 1);
}

TEST_F(OptionsDlgTest, NumberOfInputsRebuildsTheList) {
  O::ninputs = 5;
  O::inputnames[3] = "delta";
  O::inputnames[4] = "eps";
  O::_n_jointselections = 3;
  O::_jointselections[0] = 1;
  O::_jointselections[1] = 2;
  O::_jointselections[2] = 3;
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  SpinTo(nb, 3);
  EXPECT_EQ(nb->GetNinputs(), 3);
  EXPECT_EQ(Rows(nb->jointList), (std::vector<std::string>{"All inputs", "alpha", "X2", "gamma"}));
  EXPECT_EQ(Selected(nb->jointList), (std::vector<int>{1, 2, 3}));
  SpinTo(nb, 5);
  EXPECT_EQ(Rows(nb->jointList).back(), "eps");
}

TEST_F(OptionsDlgTest, RaisingTheCountAddsDefaultNames) {
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  SpinTo(nb, 5);
  EXPECT_EQ(Rows(nb->jointList),
            (std::vector<std::string>{"All inputs", "alpha", "X2", "gamma", "X4", "X5"}));
  EXPECT_EQ(Selected(nb->jointList), (std::vector<int>{1, 3}));
  EXPECT_TRUE(nb->RequiresNewHypers());
}

// Shown and turned through its pages, the dialog lays out no control below
// the size the toolkit can draw (the joint list's scroll bar below its
// arrows, say), which the toolkit reports as a critical.
TEST_F(OptionsDlgTest, ShowsEveryPageWithoutToolkitWarnings) {
  test::TakeToolkitWarnings();
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  dlg.Show();
  PumpFor(200);
  for (size_t page = 0; page < nb->GetPageCount(); ++page) {
    nb->SetSelection(page);
    PumpFor(100);
  }
  dlg.Hide();
  EXPECT_EQ(test::TakeToolkitWarnings(), std::vector<std::string>{});
}

// While the user types, the text stays as typed and the list follows each
// count it makes; nothing else reads the text until it is judged.
TEST_F(OptionsDlgTest, TypedNumberOfInputs) {
  struct Case {
    const char* text;
    int count;  // the working count after the text
  };
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  for (const Case& c : {Case{"", 3}, Case{"2", 2}, Case{"21", 21}, Case{"abc", 21}, Case{"45", 21},
                        Case{"0", 21}, Case{"4", 4}}) {
    SCOPED_TRACE(c.text);
    Type(nb, c.text);
    EXPECT_EQ(nb->GetNinputs(), c.count);
    EXPECT_EQ(static_cast<int>(nb->jointList->GetCount()), c.count + 1);
  }
  EXPECT_TRUE(recorder.Boxes().empty());
}

// Keys typed into the shown control: the digits typed over the selected
// value are the value, not mixed with a rewritten one, and the text is
// judged when the focus leaves.
TEST_F(OptionsDlgTest, KeysTypedIntoTheNumberOfInputs) {
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  dlg.Show();
  nb->SetSelection(1);
  PumpFor(300);
  // Real keys go where the display's keyboard focus is.
  ASSERT_TRUE(test::GiveKeyboardFocus(&dlg)) << "the dialog never had the keyboard focus";
  wxUIActionSimulator sim;
  const auto typeOver = [&](const char* text) {
    nb->inputsSpin->SetFocus();
    PumpFor(150);
    nb->inputsSpin->SetSelection(-1, -1);
    PumpFor(50);
    if (*text)
      sim.Text(text);
    else
      sim.Char(WXK_DELETE);
    PumpFor(300);
  };
  const auto leave = [&] {
    nb->outputSpin->SetFocus();
    PumpFor(300);
  };
  typeOver("2");
  EXPECT_EQ(nb->inputsSpin->GetTextValue(), "2");
  EXPECT_EQ(nb->GetNinputs(), 2);
  typeOver("12");
  EXPECT_EQ(nb->inputsSpin->GetTextValue(), "12");
  leave();
  EXPECT_EQ(nb->inputsSpin->GetValue(), 12);
  EXPECT_EQ(nb->GetNinputs(), 12);
  EXPECT_EQ(static_cast<int>(nb->jointList->GetCount()), 13);
  EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
  // Cleared, then left: refused, and the text stays for the user to
  // correct while the last count stands.
  typeOver("");
  EXPECT_EQ(nb->inputsSpin->GetTextValue(), "");
  EXPECT_EQ(nb->GetNinputs(), 12);
  leave();
  EXPECT_EQ(
      recorder.Boxes(),
      std::vector<std::string>{"Number of code inputs: \"\" is not a whole number from 1 to 30"});
  EXPECT_EQ(nb->inputsSpin->GetTextValue(), "");
  EXPECT_EQ(nb->inputsSpin->GetValue(), 12);
  EXPECT_EQ(nb->GetNinputs(), 12);
  // Beyond the range: refused as well, not brought into it.
  recorder.Clear();
  typeOver("45");
  leave();
  EXPECT_EQ(
      recorder.Boxes(),
      std::vector<std::string>{"Number of code inputs: \"45\" is not a whole number from 1 to 30"});
  EXPECT_EQ(nb->inputsSpin->GetTextValue(), "45");
  EXPECT_EQ(nb->inputsSpin->GetValue(), 12);
  EXPECT_EQ(nb->GetNinputs(), 12);
  // A typed value in another spin control is taken as typed.
  recorder.Clear();
  nb->SetSelection(2);
  PumpFor(200);
  nb->nsampSpin->SetFocus();
  PumpFor(150);
  nb->nsampSpin->SetSelection(-1, -1);
  sim.Text("345");
  PumpFor(300);
  nb->burnSpin->SetFocus();
  PumpFor(300);
  EXPECT_EQ(nb->nsampSpin->GetValue(), 345);
  EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
  dlg.Hide();
}

// A box that takes the keyboard focus while it is up, as a real one does:
// the control it is about loses the focus and gets it back afterwards.
class FocusTakingBoxes : public DisplayOverlay {
 public:
  explicit FocusTakingBoxes(wxWindow* dialog) : dialog_(dialog) {}
  void MessageBox(const wxString& text) override {
    Next().MessageBox(text);
    wxFrame box(nullptr, wxID_ANY, "Message", wxDefaultPosition, wxSize(200, 80));
    box.Show();
    EXPECT_TRUE(test::GiveKeyboardFocus(&box)) << "the box never took the keyboard focus";
    box.Hide();
    EXPECT_TRUE(test::GiveKeyboardFocus(dialog_)) << "the dialog never got the keyboard focus back";
  }

 private:
  wxWindow* dialog_;
};

// As a new user does it, under a window manager: Ctrl+Tab to the options
// page and a count typed over the selected one, Tab; then a count out of
// range, refused once with the text left as typed; then Enter on it, which
// refuses it once more, once, and keeps the dialog open.
TEST_F(OptionsDlgTest, TypedCountsUnderAWindowManager) {
  test::WindowManager wm;
  ASSERT_TRUE(wm.Ready()) << wm.Why();
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  dlg.Show();
  ASSERT_TRUE(test::GiveKeyboardFocus(&dlg)) << "the dialog never had the keyboard focus";
  wxUIActionSimulator sim;
  sim.Char(WXK_TAB, wxMOD_CONTROL);
  ASSERT_TRUE(test::WaitFor([&] { return nb->GetSelection() == 1; }));
  const auto typeOver = [&](const char* text) {
    nb->inputsSpin->SetFocus();
    test::WaitFor([&] { return wxWindow::FindFocus() == nb->inputsSpin; }, 5);
    nb->inputsSpin->SetSelection(-1, -1);
    PumpFor(50);
    sim.Text(text);
    test::WaitFor([&] { return nb->inputsSpin->GetTextValue() == text; }, 5);
  };
  typeOver("3");
  sim.Char(WXK_TAB);
  test::WaitFor([&] { return wxWindow::FindFocus() != nb->inputsSpin; }, 5);
  PumpFor(200);
  EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
  EXPECT_EQ(nb->inputsSpin->GetValue(), 3);
  EXPECT_EQ(nb->GetNinputs(), 3);

  const std::vector<std::string> refused{
      "Number of code inputs: \"45\" is not a whole number from 1 to 30"};
  typeOver("45");
  sim.Char(WXK_TAB);
  test::WaitFor([&] { return !recorder.Boxes().empty(); }, 5);
  PumpFor(200);
  EXPECT_EQ(recorder.Boxes(), refused);
  EXPECT_EQ(nb->inputsSpin->GetTextValue(), "45");
  EXPECT_EQ(nb->GetNinputs(), 3);

  recorder.Clear();
  const FocusTakingBoxes boxes(&dlg);
  nb->inputsSpin->SetFocus();
  test::WaitFor([&] { return wxWindow::FindFocus() == nb->inputsSpin; }, 5);
  sim.Char(WXK_RETURN);
  test::WaitFor([&] { return !recorder.Boxes().empty(); }, 5);
  PumpFor(500);
  EXPECT_EQ(recorder.Boxes(), refused);
  EXPECT_TRUE(dlg.IsShown());
  EXPECT_NE(dlg.GetReturnCode(), wxID_OK);
  EXPECT_EQ(nb->inputsSpin->GetTextValue(), "45");
  dlg.Hide();
}

// OK judges the text of every spin control, also one the focus has not left
// (Enter pressed in it): a refused text keeps the dialog open, asks for no
// uncertainty and stores nothing; a good one is stored.
TEST_F(OptionsDlgTest, OkJudgesTheTextTypedIntoEverySpinControl) {
  struct Case {
    const char* label;
    TypedSpinCtrl* MyNotebook::*spin;
    const char* bad;
    int lo, hi;
  };
  const Case cases[] = {
      {"Number of code inputs", &MyNotebook::inputsSpin, "45", 1, 30},
      {"Code output column to use", &MyNotebook::outputSpin, "34", 1, 33},
      {"Number of field inputs", &MyNotebook::fieldSpin, "", 1, 30},
      {"Iterations (x1000)", &MyNotebook::iterSpin, "51", 0, 50},
      {"Burn-In", &MyNotebook::burnSpin, "-1", 0, 10000},
      {"Thinning", &MyNotebook::thinSpin, "0", 1, 100},
      {"Function Realisations", &MyNotebook::nsampSpin, "1001", 0, 1000},
      {"Effects Grid Size", &MyNotebook::gridSpin, "31", 0, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    recorder.Clear();
    OptionsDlg dlg(nullptr);
    MyNotebook* nb = dlg.GetNotebook();
    nb->burnSpin->SetValue(250);
    test::SetSpinText(nb->*c.spin, c.bad);
    // No uncertainty dialog may open.
    wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)), ExpectDialog<InputMVDlg>([](InputMVDlg*) {
                                                    ADD_FAILURE()
                                                        << "the uncertainty was asked for";
                                                    return wxID_CANCEL;
                                                  }).Optional());
    EXPECT_EQ(recorder.Boxes(),
              std::vector<std::string>{std::string(c.label) + ": \"" + c.bad +
                                       "\" is not a whole number from " + std::to_string(c.lo) +
                                       " to " + std::to_string(c.hi)});
    EXPECT_NE(dlg.GetReturnCode(), wxID_OK);
    EXPECT_EQ(O::burn, 1000);
  }
  // A good typed value goes through.
  recorder.Clear();
  OptionsDlg dlg(nullptr);
  test::SetSpinText(dlg.GetNotebook()->nsampSpin, "345");
  wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)),
                ExpectDialog<InputMVDlg>([](InputMVDlg*) { return wxID_CANCEL; }));
  EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
  EXPECT_EQ(dlg.GetReturnCode(), wxID_OK);
  EXPECT_EQ(O::nsamp, 345);
}

TEST_F(OptionsDlgTest, FromInputsFile) {
  WriteText("six.txt", "1   2  3     4 5  6\n");
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  nb->fileText[kCodeInputsFile]->SetValue("six.txt");
  Press(dlg.FindWindow(6000));
  EXPECT_EQ(nb->inputsSpin->GetValue(), 6);
  EXPECT_EQ(nb->jointList->GetCount(), 7u);
  EXPECT_TRUE(recorder.Boxes().empty());

  nb->fileText[kCodeInputsFile]->SetValue("");
  Press(dlg.FindWindow(6000));
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Code inputs file has not been specified"});
  EXPECT_EQ(nb->GetNinputs(), 6);
}

TEST_F(OptionsDlgTest, BrowseSetsTheFieldOfItsRow) {
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  chooser.answer = "/data/field_out.txt";
  Press(dlg.FindWindow(6002 + kFieldOutputsFile));
  EXPECT_EQ(nb->fileText[kFieldOutputsFile]->GetValue(), "/data/field_out.txt");
  EXPECT_EQ(chooser.lastMessage, "Select file");
  EXPECT_EQ(chooser.lastWildcard, "All files(*.*)|*.*");
  EXPECT_TRUE(nb->RequiresNewHypers());
  chooser.answer = "";
  Press(dlg.FindWindow(6002 + kCodeInputsFile));
  EXPECT_EQ(nb->fileText[kCodeInputsFile]->GetValue(), "inputs.txt");
}

TEST_F(OptionsDlgTest, JointBoxEnablesTheList) {
  O::jointeff = false;
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  nb->jointEffBox->SetValue(true);
  wxCommandEvent event(wxEVT_CHECKBOX, 5);
  event.SetEventObject(nb->jointEffBox);
  event.SetInt(1);
  nb->jointEffBox->ProcessWindowEvent(event);
  EXPECT_TRUE(nb->jointList->IsEnabled());
  EXPECT_EQ(Selected(nb->jointList), (std::vector<int>{1, 3}));
  nb->jointEffBox->SetValue(false);
  event.SetInt(0);
  nb->jointEffBox->ProcessWindowEvent(event);
  EXPECT_FALSE(nb->jointList->IsEnabled());
  EXPECT_EQ(Selected(nb->jointList), (std::vector<int>{1, 3}));
}

// Clicks of the mouse itself, without Ctrl: each one toggles the row under
// the pointer and leaves the other rows as they are.
TEST_F(OptionsDlgTest, PlainClicksToggleRowsOfTheJointList) {
  O::_n_jointselections = 0;
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  nb->SetSelection(1);
  dlg.Show();
  wxListBox* list = nb->jointList;
  const auto pumpUntil = [](const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    return done();
  };
  ASSERT_TRUE(pumpUntil([&] { return list->IsShownOnScreen() && list->GetClientSize().y > 40; }));
  // A point inside each row, found by the list's own hit test.
  std::vector<wxPoint> rowPoint(list->GetCount(), wxDefaultPosition);
  for (int y = 0; y < list->GetClientSize().y; ++y) {
    const int row = list->HitTest(wxPoint(20, y));
    if (row != wxNOT_FOUND && rowPoint[row] == wxDefaultPosition)
      rowPoint[row] = wxPoint(20, y + 4);
  }
  for (size_t r = 0; r < rowPoint.size(); ++r)
    ASSERT_NE(rowPoint[r], wxDefaultPosition) << "row " << r << " not visible";
  wxUIActionSimulator sim;
  const auto click = [&](int row) {
    sim.MouseMove(list->ClientToScreen(rowPoint[row]));
    wxYield();
    sim.MouseClick();
    // Some time apart, so that no two clicks make a double click.
    for (int i = 0; i < 60; ++i) {
      wxYield();
      wxMilliSleep(10);
    }
  };
  const struct {
    int row;
    std::vector<int> selected;
  } steps[] = {
      {1, {1}},               // adds the row
      {3, {1, 3}},            // adds another, keeping the first
      {1, {3}},               // a second click removes it again
      {2, {2, 3}}, {0, {0}},  // "All inputs" stands alone
      {0, {}},                // and goes again
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.row);
    click(step.row);
    EXPECT_EQ(Selected(list), step.selected);
    EXPECT_EQ(nb->ReadForm().joint, step.selected);
  }
  dlg.Hide();
}

// ---- Names -----------------------------------------------------------------

TEST_F(OptionsDlgTest, NamesDialogRenamesAndReorders) {
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  wxTEST_DIALOG(Press(dlg.FindWindow(5999)), ExpectDialog<InputNamesDlg>([](InputNamesDlg* names) {
                  EXPECT_EQ(names->GetTitle(), "Input parameter names");
                  EXPECT_EQ(names->GetName(1), "X2");
                  names->NameField(1)->SetValue("beta");
                  names->MoveUp(2);  // rows 2 and 3 exchange their texts
                  names->NameField(0)->SetValue("");
                  return wxID_OK;
                }));
  EXPECT_EQ(Rows(nb->jointList), (std::vector<std::string>{"All inputs", "X1", "gamma", "beta"}));
  EXPECT_TRUE(nb->AnyChanges());
  EXPECT_FALSE(nb->RequiresNewHypers());

  wxTEST_DIALOG(Press(dlg.FindWindow(5999)), ExpectDialog<InputNamesDlg>([](InputNamesDlg* names) {
                  names->NameField(0)->SetValue("lost");
                  return wxID_CANCEL;
                }));
  EXPECT_EQ(nb->GetInputname(0), "X1");
}

// ---- OK and Cancel ---------------------------------------------------------

TEST_F(OptionsDlgTest, OkStoresTheUncertaintyAndTheOptions) {
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  nb->burnSpin->SetValue(250);
  nb->fileText[kMainEffectsFile]->SetValue("main2.out");
  wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)), ExpectDialog<InputMVDlg>([](InputMVDlg* mv) {
                  EXPECT_EQ(mv->GetTitle(), "Input parameter means, variances");
                  EXPECT_EQ(mv->GetN(), 3);
                  mv->FirstField(0)->SetValue("2.5");
                  mv->SecondField(2)->SetValue("1e-3");
                  return wxID_OK;
                }));
  EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
  EXPECT_EQ(dlg.GetReturnCode(), wxID_OK);
  EXPECT_EQ(O::mean[0], 2.5);
  EXPECT_EQ(O::variance[2], 1e-3);
  EXPECT_EQ(O::burn, 250);
  EXPECT_EQ(O::MainEffectsFile, "main2.out");
  EXPECT_EQ(O::inputnames[1], "X2");
  EXPECT_TRUE(O::isModified);
  EXPECT_TRUE(NorvoParameters::_gotglobalmax);
  EXPECT_TRUE(O::donecrossvalidations);
}

// Bounds the run would refuse are refused at the uncertainty dialog's own
// OK, which keeps it open with every entry as typed; corrected, OK takes them.
TEST_F(OptionsDlgTest, RefusedBoundsKeepTheUncertaintyDialogOpen) {
  OptionsDlg dlg(nullptr);
  dlg.GetNotebook()->uncertRadio->SetSelection(1);
  wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)),
                ExpectDialog<InputURangesDlg>([this](InputURangesDlg* u) {
                  u->FirstField(0)->SetValue("0.25");
                  u->SecondField(0)->SetValue("0.75");
                  u->FirstField(1)->SetValue("2");
                  u->SecondField(1)->SetValue("1");
                  // What OK asks before the dialog ends.
                  EXPECT_FALSE(u->Validate());
                  EXPECT_EQ(recorder.Boxes().size(), 1u);
                  EXPECT_TRUE(recorder.HasSubstring("box", "Invalid ranges entered"));
                  EXPECT_EQ(u->FirstField(0)->GetValue(), "0.25");
                  EXPECT_EQ(u->SecondField(1)->GetValue(), "1");
                  u->SecondField(1)->SetValue("3");
                  EXPECT_TRUE(u->Validate());
                  return wxID_OK;
                }));
  EXPECT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_EQ(dlg.GetReturnCode(), wxID_OK);
  EXPECT_EQ(O::Umin[0], 0.25);
  EXPECT_EQ(O::Umax[1], 3.0);
}

TEST_F(OptionsDlgTest, UniformKindAsksForBounds) {
  O::_nknown = 1;
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  nb->uncertRadio->SetSelection(1);
  wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)),
                ExpectDialog<InputURangesDlg>([](InputURangesDlg* u) {
                  EXPECT_EQ(u->GetTitle(), "Input parameter ranges for uniform distributions");
                  u->FirstField(1)->SetValue("2");
                  u->SecondField(1)->SetValue("1");
                  return wxID_OK;
                }));
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Invalid ranges entered: Input X2 has the range 2 to 1: a "
                                     "uniform input needs a minimum below its maximum"});
  EXPECT_NE(dlg.GetReturnCode(), wxID_OK);  // the dialog stays up for a correction
  EXPECT_EQ(O::_nknown, 0);
  EXPECT_EQ(O::inputuncertchoice, 0);

  recorder.Clear();
  wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)),
                ExpectDialog<InputURangesDlg>([](InputURangesDlg* u) {
                  u->FirstField(1)->SetValue("1");
                  u->SecondField(1)->SetValue("1.5");
                  return wxID_OK;
                }));
  EXPECT_TRUE(recorder.Boxes().empty());
  EXPECT_EQ(dlg.GetReturnCode(), wxID_OK);
  EXPECT_EQ(O::Umin[1], 1);
  EXPECT_EQ(O::Umax[1], 1.5);
  EXPECT_EQ(O::inputuncertchoice, 1);
}

// The uniform dialog's OK refuses what a run refuses, in the run's words,
// naming the input: a minimum equal to the maximum as well as one above it.
TEST_F(OptionsDlgTest, UniformEntriesARunWouldRefuseAreRefusedAtOk) {
  struct Case {
    const char* what;
    const char *lo, *hi;
    const char* box;  // empty when the entries are taken
  };
  const Case cases[] = {
      {"minimum equal to the maximum", "1", "1",
       "Invalid ranges entered: Input gamma has the range 1 to 1: a uniform input needs a "
       "minimum below its maximum"},
      {"minimum above the maximum", "0.5", "-0.5",
       "Invalid ranges entered: Input gamma has the range 0.5 to -0.5: a uniform input needs a "
       "minimum below its maximum"},
      {"a narrow range", "1", "1.000001", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    O::inputuncertchoice = O::kAllNormal;
    O::Umin[2] = 0;
    O::Umax[2] = 1;
    recorder.Clear();
    OptionsDlg dlg(nullptr);
    dlg.GetNotebook()->uncertRadio->SetSelection(1);
    wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)),
                  ExpectDialog<InputURangesDlg>([&](InputURangesDlg* u) {
                    u->FirstField(2)->SetValue(c.lo);
                    u->SecondField(2)->SetValue(c.hi);
                    return wxID_OK;
                  }));
    if (*c.box) {
      EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{c.box});
      EXPECT_NE(dlg.GetReturnCode(), wxID_OK);  // the dialog stays up for a correction
      EXPECT_EQ(O::Umin[2], 0);
      EXPECT_EQ(O::Umax[2], 1);
    } else {
      EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
      EXPECT_EQ(dlg.GetReturnCode(), wxID_OK);
      EXPECT_EQ(O::Umin[2], 1);
      EXPECT_EQ(O::Umax[2], 1.000001);
    }
  }
}

// The normal dialog's OK refuses what a run refuses, in the run's words,
// naming the input: a variance of 0 (a mean of 0 is a mean like any other).
TEST_F(OptionsDlgTest, NormalEntriesARunWouldRefuseAreRefusedAtOk) {
  OptionsDlg dlg(nullptr);
  wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)), ExpectDialog<InputMVDlg>([](InputMVDlg* mv) {
                  mv->FirstField(2)->SetValue("0");
                  mv->SecondField(2)->SetValue("0");
                  return wxID_OK;
                }));
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Invalid means & variances entered: Input gamma has the mean "
                                     "0 and the variance 0: a normal input needs a finite mean "
                                     "and a positive variance"});
  EXPECT_NE(dlg.GetReturnCode(), wxID_OK);
  recorder.Clear();
  wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)), ExpectDialog<InputMVDlg>([](InputMVDlg* mv) {
                  mv->FirstField(2)->SetValue("0");
                  mv->SecondField(2)->SetValue("0.5");
                  return wxID_OK;
                }));
  EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
  EXPECT_EQ(dlg.GetReturnCode(), wxID_OK);
  EXPECT_EQ(O::mean[2], 0.0);
  EXPECT_EQ(O::variance[2], 0.5);
}

// A project without a file whose inputs' uncertainty was never set opens
// the uncertainty dialog with the defaults from the input ranges, silently;
// any other project shows its stored values.
TEST_F(OptionsDlgTest, NewProjectStartsFromTheInputRanges) {
  struct Case {
    const char* what;
    bool projectNew;
    int kind;
    std::function<void()> set;
    std::vector<const char*> first, second;  // the entries shown
  };
  const auto fresh = [] {
    for (int i = 0; i < kMaxInputs; ++i) {
      O::mean[i] = O::variance[i] = O::Umin[i] = 0.0;
      O::Umax[i] = 1.0;
    }
  };
  const Case cases[] = {
      {"new, normal", true, O::kAllNormal, [] {}, {"5", "3", "15"}, {"6.25", "0.25", "6.25"}},
      {"new, uniform", true, O::kAllUniform, [] {}, {"0", "2", "10"}, {"10", "4", "20"}},
      {"new, a variance set",
       true,
       O::kAllNormal,
       [] { O::variance[1] = 2.0; },
       {"0", "0", "0"},
       {"0", "2", "0"}},
      {"new, code inputs file unreadable",
       true,
       O::kAllUniform,
       [] { O::InputDataFile = "missing.txt"; },
       {"0", "0", "0"},
       {"1", "1", "1"}},
      {"project with a file", false, O::kAllNormal, [] {}, {"0", "0", "0"}, {"0", "0", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText("inputs.txt", "a b c\n0 2 10\n10 4 20\n");
    O::InputDataFile = "inputs.txt";
    fresh();
    c.set();
    O::inputuncertchoice = c.kind;
    recorder.Clear();
    OptionsDlg dlg(nullptr);
    dlg.SetProjectNew(c.projectNew);
    std::vector<std::string> first, second;
    const auto look = [&](InputUncertaintyDlg* u) {
      for (int i = 0; i < 3; ++i) {
        first.push_back(u->FirstField(i)->GetValue().ToStdString());
        second.push_back(u->SecondField(i)->GetValue().ToStdString());
      }
      return wxID_CANCEL;
    };
    if (c.kind == O::kAllNormal) {
      wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)),
                    ExpectDialog<InputMVDlg>([&](InputMVDlg* mv) { return look(mv); }));
    } else {
      wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)),
                    ExpectDialog<InputURangesDlg>([&](InputURangesDlg* u) { return look(u); }));
    }
    EXPECT_EQ(first, std::vector<std::string>(c.first.begin(), c.first.end()));
    EXPECT_EQ(second, std::vector<std::string>(c.second.begin(), c.second.end()));
    EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
  }
}

TEST_F(OptionsDlgTest, UncertaintyRowsShowTheNewNames) {
  OptionsDlg dlg(nullptr);
  wxTEST_DIALOG(Press(dlg.FindWindow(5999)), ExpectDialog<InputNamesDlg>([](InputNamesDlg* names) {
                  names->NameField(2)->SetValue("renamed");
                  return wxID_OK;
                }));
  wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)), ExpectDialog<InputMVDlg>([](InputMVDlg* mv) {
                  const std::vector<std::string> labels = Labels(mv);
                  EXPECT_EQ(CountOf(labels, "renamed"), 1);
                  EXPECT_EQ(CountOf(labels, "X2"), 1);
                  EXPECT_EQ(CountOf(labels, "gamma"), 0);
                  return wxID_CANCEL;
                }));
  EXPECT_EQ(O::inputnames[2], "renamed");
}

TEST_F(OptionsDlgTest, FailedOkKeepsTheDialogOpenAndCloseCancels) {
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  nb->fileText[kCodeOutputsFile]->SetValue("");
  nb->burnSpin->SetValue(99);
  int result = 0;
  dlg.CallAfter([&] {
    wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)),
                  ExpectDialog<InputMVDlg>([](InputMVDlg*) { return wxID_CANCEL; }));
    EXPECT_TRUE(dlg.IsShown());
    dlg.CallAfter([&] { dlg.Close(); });
  });
  result = dlg.ShowModal();
  EXPECT_EQ(result, wxID_CANCEL);
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"PROJECT ERRORS:\ncode output file is not specified\n"});
  EXPECT_EQ(O::burn, 1000);
  EXPECT_EQ(O::OutputDataFile, "outputs.txt");
}

TEST_F(OptionsDlgTest, CancelStoresNothing) {
  OptionsDlg dlg(nullptr);
  dlg.GetNotebook()->burnSpin->SetValue(99);
  dlg.CallAfter([&] { Press(dlg.FindWindow(wxID_CANCEL)); });
  EXPECT_EQ(dlg.ShowModal(), wxID_CANCEL);
  EXPECT_EQ(O::burn, 1000);
  EXPECT_FALSE(O::isModified);
}

// A failed OK has stored the confirmed uncertainty values; Cancel after it
// puts back every setting as the dialog found it.
TEST_F(OptionsDlgTest, CancelAfterAFailedOkLeavesTheSettingsAsTheyWere) {
  struct Case {
    const char* what;
    int kind;  // the radio box's choice
  };
  for (const Case& c : {Case{"means and variances", 0}, Case{"bounds", 1}}) {
    SCOPED_TRACE(c.what);
    O::inputuncertchoice = O::kKnownNormal;  // some inputs known, as a project file can say
    O::_nknown = 1;
    O::_knowninputs[0] = 2;
    O::mean[0] = 0.5;
    O::variance[0] = 0.25;
    O::Umin[0] = 0.0;
    O::Umax[0] = 1.0;
    O::isModified = false;
    recorder.Clear();
    OptionsDlg dlg(nullptr);
    MyNotebook* nb = dlg.GetNotebook();
    nb->uncertRadio->SetSelection(c.kind);
    nb->fileText[kCodeOutputsFile]->SetValue("");
    dlg.CallAfter([&] {
      const auto fill = [](InputUncertaintyDlg* u) {
        u->FirstField(0)->SetValue("7");
        u->SecondField(0)->SetValue("9");
        return wxID_OK;
      };
      if (c.kind == 0) {
        wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)), ExpectDialog<InputMVDlg>(fill));
      } else {
        wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)), ExpectDialog<InputURangesDlg>(fill));
      }
      // The failed OK has stored them; the dialog is still up.
      EXPECT_TRUE(c.kind == 0 ? O::mean[0] == 7 : O::Umin[0] == 7);
      EXPECT_TRUE(dlg.IsShown());
      dlg.CallAfter([&] { Press(dlg.FindWindow(wxID_CANCEL)); });
    });
    EXPECT_EQ(dlg.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(recorder.Boxes(),
              std::vector<std::string>{"PROJECT ERRORS:\ncode output file is not specified\n"});
    EXPECT_EQ(O::mean[0], 0.5);
    EXPECT_EQ(O::variance[0], 0.25);
    EXPECT_EQ(O::Umin[0], 0.0);
    EXPECT_EQ(O::Umax[0], 1.0);
    EXPECT_EQ(O::_nknown, 1);
    EXPECT_EQ(O::_knowninputs[0], 2);
    EXPECT_EQ(O::inputuncertchoice, 3);
    EXPECT_FALSE(O::isModified);
    EXPECT_EQ(O::OutputDataFile, "outputs.txt");
  }
}

// With field data the discrepancy fit integrates over the calibration
// parameters' uncertainty: changing it makes the cached fit stale.
TEST_F(OptionsDlgTest, CalibrationUncertaintyChangeWithFieldDataClearsTheFitCache) {
  struct Case {
    const char* what;
    bool field;  // field data files named
    int kind;    // the radio box's choice
    int input;   // the input whose first value is changed (-1: none)
    bool cleared;
  };
  // Three inputs, the last one a field input: inputs 1 and 2 are calibrated.
  const Case cases[] = {
      {"mean of a calibration parameter", true, 0, 0, true},
      {"mean of the other calibration parameter", true, 0, 1, true},
      {"mean of the field input", true, 0, 2, false},
      {"nothing changed", true, 0, -1, false},
      {"lower bound of a calibration parameter", true, 1, 1, true},
      {"mean without field data", false, 0, 0, false},
      {"normal to uniform", true, 1, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    O::nfieldinputs = 1;
    O::FieldInputDataFile = c.field ? "fieldin.txt" : "";
    O::FieldOutputDataFile = c.field ? "fieldout.txt" : "";
    O::inputuncertchoice = c.kind == 1 && c.input >= 0 ? O::kAllUniform : O::kAllNormal;
    for (int i = 0; i < 3; ++i) {
      O::mean[i] = 0.5;
      O::variance[i] = 0.01;
      O::Umin[i] = 0.0;
      O::Umax[i] = 1.0;
    }
    NorvoParameters::_gotglobalmax = true;
    recorder.Clear();
    OptionsDlg dlg(nullptr);
    dlg.GetNotebook()->uncertRadio->SetSelection(c.kind);
    const auto edit = [&c](InputUncertaintyDlg* u) {
      if (c.input >= 0) u->FirstField(c.input)->SetValue("0.25");
      return wxID_OK;
    };
    if (c.kind == 0) {
      wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)), ExpectDialog<InputMVDlg>(edit));
    } else {
      wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)), ExpectDialog<InputURangesDlg>(edit));
    }
    ASSERT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
    ASSERT_EQ(dlg.GetReturnCode(), wxID_OK);
    EXPECT_EQ(NorvoParameters::_gotglobalmax, !c.cleared);
  }
}

// A change stored by a failed OK still counts when a later OK succeeds.
TEST_F(OptionsDlgTest, UncertaintyStoredByAFailedOkStillClearsTheFitCache) {
  O::nfieldinputs = 1;
  O::FieldInputDataFile = "fieldin.txt";
  O::FieldOutputDataFile = "fieldout.txt";
  O::mean[0] = 0.5;
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  nb->fileText[kCodeOutputsFile]->SetValue("");
  dlg.CallAfter([&] {
    wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)), ExpectDialog<InputMVDlg>([](InputMVDlg* mv) {
                    mv->FirstField(0)->SetValue("0.75");
                    return wxID_OK;
                  }));
    ASSERT_TRUE(dlg.IsShown());
    ASSERT_TRUE(NorvoParameters::_gotglobalmax);
    nb->fileText[kCodeOutputsFile]->SetValue("outputs.txt");
    // The second OK shows the stored values and changes nothing more.
    wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)),
                  ExpectDialog<InputMVDlg>([](InputMVDlg*) { return wxID_OK; }));
  });
  EXPECT_EQ(dlg.ShowModal(), wxID_OK);
  EXPECT_EQ(O::mean[0], 0.75);
  EXPECT_FALSE(NorvoParameters::_gotglobalmax);
}

// Lowering the number of inputs below every stored joint selection leaves
// "All inputs", not an empty list.
TEST_F(OptionsDlgTest, JointSelectionOfRowsThatAreGoneBecomesAllInputs) {
  O::jointeff = false;
  O::_n_jointselections = 1;
  O::_jointselections[0] = 3;
  OptionsDlg dlg(nullptr);
  MyNotebook* nb = dlg.GetNotebook();
  SpinTo(nb, 2);
  wxTEST_DIALOG(Press(dlg.FindWindow(wxID_OK)),
                ExpectDialog<InputMVDlg>([](InputMVDlg*) { return wxID_CANCEL; }));
  ASSERT_EQ(dlg.GetReturnCode(), wxID_OK);
  EXPECT_EQ(O::ninputs, 2);
  ASSERT_EQ(O::_n_jointselections, 1);
  EXPECT_EQ(O::_jointselections[0], 0);
}

// ---- The uncertainty dialogs -----------------------------------------------

class UncertaintyDlgTest : public OptionsDlgTest {};

TEST_F(UncertaintyDlgTest, OneGridUpToFifteenInputs) {
  struct Case {
    int n;
    int grids;
  };
  for (const Case& c : {Case{15, 1}, Case{16, 2}, Case{30, 2}}) {
    SCOPED_TRACE(c.n);
    O::ninputs = c.n;
    OptionsDlg dlg(nullptr);
    InputMVDlg mv(&dlg, c.n, dlg.GetNotebook());
    mv.Layout();
    const std::vector<std::string> labels = Labels(&mv);
    EXPECT_EQ(CountOf(labels, "Mean"), c.grids);
    EXPECT_EQ(CountOf(labels, "Variance"), c.grids);
    EXPECT_EQ(mv.FirstField(c.n - 1)->GetId(), 1000 + c.n - 1);
    EXPECT_EQ(mv.SecondField(c.n - 1)->GetId(), 2000 + c.n - 1);
    const int x1 = mv.FirstField(0)->GetPosition().x;
    EXPECT_EQ(mv.FirstField(14)->GetPosition().x, x1);
    EXPECT_GT(mv.FirstField(14)->GetPosition().y, mv.FirstField(0)->GetPosition().y);
    if (c.n > 15) {
      EXPECT_GT(mv.FirstField(15)->GetPosition().x, mv.SecondField(0)->GetPosition().x);
      EXPECT_EQ(mv.FirstField(15)->GetPosition().y, mv.FirstField(0)->GetPosition().y);
    }
    EXPECT_EQ(mv.GetEscapeId(), wxID_NONE);
  }
}

TEST_F(UncertaintyDlgTest, EntriesAndTheirValidity) {
  OptionsDlg dlg(nullptr);
  InputMVDlg mv(&dlg, 3, dlg.GetNotebook());
  InputURangesDlg u(&dlg, 3, dlg.GetNotebook());
  struct Case {
    const char* text;
    bool meanOk, varianceOk, boundOk;
  };
  const Case cases[] = {
      {"0", true, true, true},     {"-1", true, false, true}, {"1e-3", true, true, true},
      {"2 ", false, false, false}, {"", false, false, false}, {" 4", true, true, true},
      {"x", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    mv.FirstField(0)->SetValue(c.text);
    mv.SecondField(0)->SetValue(c.text);
    u.FirstField(0)->SetValue(c.text);
    u.SecondField(0)->SetValue(c.text);
    bool ok = !c.meanOk;
    mv.GetM(0, ok);
    EXPECT_EQ(ok, c.meanOk);
    ok = !c.varianceOk;
    mv.GetV(0, ok);
    EXPECT_EQ(ok, c.varianceOk);
    ok = !c.boundOk;
    u.GetUMin(0, ok);
    EXPECT_EQ(ok, c.boundOk);
    ok = !c.boundOk;
    u.GetUMax(0, ok);
    EXPECT_EQ(ok, c.boundOk);
  }
}

TEST_F(UncertaintyDlgTest, StoredValuesComeBackExactly) {
  O::mean[0] = 0.123456789;
  O::variance[0] = 2.0 / 3;
  O::Umin[1] = 0.5;
  OptionsDlg dlg(nullptr);
  InputMVDlg mv(&dlg, 3, dlg.GetNotebook());
  bool ok = false;
  EXPECT_EQ(mv.GetM(0, ok), 0.123456789);
  EXPECT_TRUE(ok);
  EXPECT_EQ(mv.GetV(0, ok), 2.0 / 3);
  InputURangesDlg u(&dlg, 3, dlg.GetNotebook());
  EXPECT_EQ(u.FirstField(1)->GetValue(), "0.5");
}

TEST_F(UncertaintyDlgTest, DefaultsFromInputRanges) {
  WriteText("inputs.txt", "a b c\n0 2 5\n10 4 5\n");
  OptionsDlg dlg(nullptr);
  InputMVDlg mv(&dlg, 3, dlg.GetNotebook());
  Press(mv.FindWindow(5999));
  const char* means[] = {"5", "3", "5"};
  const char* variances[] = {"6.25", "0.25", "0"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(mv.FirstField(i)->GetValue(), means[i]);
    EXPECT_EQ(mv.SecondField(i)->GetValue(), variances[i]);
  }
  InputURangesDlg u(&dlg, 3, dlg.GetNotebook());
  Press(u.FindWindow(5999));
  EXPECT_EQ(u.FirstField(0)->GetValue(), "0");
  EXPECT_EQ(u.SecondField(0)->GetValue(), "10");
  EXPECT_EQ(u.FirstField(2)->GetValue(), "5");
  EXPECT_EQ(u.SecondField(2)->GetValue(), "5");

  // Four columns for three inputs: the reader's message, no field changed.
  WriteText("inputs.txt", "0 2 5 1\n10 4 5 1\n");
  InputMVDlg other(&dlg, 3, dlg.GetNotebook());
  other.FirstField(0)->SetValue("7");
  recorder.Clear();
  Press(other.FindWindow(5999));
  EXPECT_TRUE(recorder.Has(
      "box", "ERROR: The project specifies 3 code inputs but the data file has 4 columns"));
  EXPECT_EQ(other.FirstField(0)->GetValue(), "7");
}

TEST_F(UncertaintyDlgTest, DefaultsWithoutAFileName) {
  OptionsDlg dlg(nullptr);
  dlg.GetNotebook()->fileText[kCodeInputsFile]->SetValue("");
  InputMVDlg mv(&dlg, 3, dlg.GetNotebook());
  Press(mv.FindWindow(5999));
  EXPECT_EQ(recorder.Boxes(),
            std::vector<std::string>{"Filename for code inputs has not been specified"});
}

TEST_F(UncertaintyDlgTest, CloseBoxCancels) {
  OptionsDlg dlg(nullptr);
  InputMVDlg mv(&dlg, 3, dlg.GetNotebook());
  mv.CallAfter([&] { mv.Close(); });
  EXPECT_EQ(mv.ShowModal(), wxID_CANCEL);
}

// Shows an uncertainty dialog modally and presses Enter from the keyboard,
// after focusing the given control (or leaving the focus where the dialog put
// it, for null). The dialog's result, or wxID_ABORT when Enter did not end it.
int EnterIn(InputUncertaintyDlg& dlg, std::function<wxWindow*()> focus) {
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (dlg.IsModal()) dlg.EndModal(wxID_ABORT);
  });
  dlg.CallAfter([&] {
    dlg.Raise();
    wxWindow* target = focus ? focus() : nullptr;
    if (target) target->SetFocus();
    for (int i = 0; i < 1000 && (target ? !target->HasFocus() : !dlg.IsActive()); ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    wxUIActionSimulator().Char(WXK_RETURN);
    timer.StartOnce(3000);
  });
  return dlg.ShowModal();
}

// Shows an uncertainty dialog modally, focuses the given control and types
// key there. Once pressed(), or when the key ended the dialog, the dialog
// ends: its result, wxID_ABORT when the key did not end it.
int KeyOn(InputUncertaintyDlg& dlg, wxWindow* target, int key, std::function<bool()> pressed) {
  dlg.CallAfter([&dlg, target, key, pressed] {
    dlg.Raise();
    target->SetFocus();
    for (int i = 0; i < 500 && !target->HasFocus(); ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    wxUIActionSimulator().Char(key);
    // Bounded only so that a key that does nothing fails instead of hanging.
    for (int i = 0; i < 1000 && dlg.IsModal() && !pressed(); ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    if (dlg.IsModal()) dlg.EndModal(wxID_ABORT);
  });
  return dlg.ShowModal();
}

// Space and Enter on the defaults button press it, as on any button: the
// entries take the ranges of the code inputs file and the dialog stays open.
TEST_F(UncertaintyDlgTest, SpaceAndEnterOnTheDefaultsButtonPressIt) {
  WriteText("inputs.txt", "0 2 5\n10 4 5\n");
  O::Umin[0] = 0.3;
  O::Umax[0] = 0.9;
  OptionsDlg dlg(nullptr);
  for (int key : {WXK_SPACE, WXK_RETURN}) {
    SCOPED_TRACE(key == WXK_SPACE ? "Space" : "Enter");
    InputURangesDlg u(&dlg, 3, dlg.GetNotebook());
    EXPECT_EQ(u.FirstField(0)->GetValue(), "0.3");
    const auto filled = [&u] { return u.SecondField(0)->GetValue() == "10"; };
    EXPECT_EQ(KeyOn(u, u.FindWindow(5999), key, filled), wxID_ABORT);
    EXPECT_EQ(u.FirstField(0)->GetValue(), "0");
    EXPECT_EQ(u.SecondField(0)->GetValue(), "10");
    EXPECT_EQ(u.SecondField(1)->GetValue(), "4");
  }
}

// Enter elsewhere confirms the entries as they are.
TEST_F(UncertaintyDlgTest, EnterConfirmsAndLeavesTheEntries) {
  WriteText("inputs.txt", "0 2 5\n10 4 5\n");
  O::Umin[0] = 0.3;
  O::Umax[0] = 0.9;
  OptionsDlg dlg(nullptr);
  struct Case {
    const char* where;
    std::function<wxWindow*(InputUncertaintyDlg&)> focus;
  };
  const Case cases[] = {
      {"where the dialog starts", [](InputUncertaintyDlg&) -> wxWindow* { return nullptr; }},
      {"in an entry", [](InputUncertaintyDlg& u) -> wxWindow* { return u.SecondField(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    InputURangesDlg u(&dlg, 3, dlg.GetNotebook());
    u.FirstField(1)->SetValue("1.5");
    EXPECT_NE(wxWindow::FindFocus(), u.FindWindow(5999));
    EXPECT_EQ(EnterIn(u, [&] { return c.focus(u); }), wxID_OK);
    bool ok = false;
    EXPECT_EQ(u.GetUMin(0, ok), 0.3);
    EXPECT_EQ(u.GetUMax(0, ok), 0.9);
    EXPECT_EQ(u.GetUMin(1, ok), 1.5);
  }
  // A click still fills the entries, and Enter after it confirms them.
  InputURangesDlg u(&dlg, 3, dlg.GetNotebook());
  Press(u.FindWindow(5999));
  EXPECT_EQ(u.FirstField(0)->GetValue(), "0");
  EXPECT_EQ(EnterIn(u, nullptr), wxID_OK);
  EXPECT_EQ(u.SecondField(0)->GetValue(), "10");
}

// ---- The names dialog ------------------------------------------------------

std::vector<wxString> Names(int n) {
  std::vector<wxString> names;
  for (int i = 0; i < n; ++i) names.push_back(wxString::Format("n%d", i + 1));
  return names;
}

std::vector<std::string> Current(const InputNamesDlg& d) {
  std::vector<std::string> v;
  for (int i = 0; i < d.GetN(); ++i) v.push_back(d.GetName(i).ToStdString());
  return v;
}

TEST_F(OptionsDlgTest, NamesDialogMovesTexts) {
  const std::vector<wxString> names = Names(5);
  InputNamesDlg d(nullptr, 5, names.data());
  Press(d.FindWindow(1050));  // raise on the first row
  Press(d.FindWindow(1104));  // lower on the last row
  EXPECT_EQ(Current(d), (std::vector<std::string>{"n1", "n2", "n3", "n4", "n5"}));
  EXPECT_FALSE(d.MoveUp(0));
  EXPECT_FALSE(d.MoveDown(4));
  d.NameField(3)->SetValue("typed");
  Press(d.FindWindow(1053));
  Press(d.FindWindow(1052));
  Press(d.FindWindow(1051));
  EXPECT_EQ(Current(d), (std::vector<std::string>{"typed", "n1", "n2", "n3", "n5"}));
  Press(d.FindWindow(1101));
  Press(d.FindWindow(1101));
  EXPECT_EQ(Current(d), (std::vector<std::string>{"typed", "n1", "n2", "n3", "n5"}));
  EXPECT_EQ(d.GetEscapeId(), wxID_NONE);
}

TEST_F(OptionsDlgTest, NamesDialogGrids) {
  struct Case {
    int n;
    int grids;
  };
  for (const Case& c : {Case{15, 1}, Case{16, 2}, Case{30, 2}}) {
    SCOPED_TRACE(c.n);
    const std::vector<wxString> names = Names(c.n);
    InputNamesDlg d(nullptr, c.n, names.data());
    d.Layout();
    const std::vector<std::string> labels = Labels(&d);
    EXPECT_EQ(CountOf(labels, "Input number"), c.grids);
    EXPECT_EQ(CountOf(labels, "raise"), c.grids);
    EXPECT_EQ(CountOf(labels, std::to_string(c.n)), 1);
    if (c.n > 15) {
      EXPECT_GT(d.NameField(15)->GetPosition().x, d.NameField(0)->GetPosition().x);
      // Moving across the two grids works like any other move.
      EXPECT_TRUE(d.MoveDown(14));
      EXPECT_EQ(d.GetName(15), "n15");
    }
  }
}

TEST_F(OptionsDlgTest, NamesDialogCloseBoxCancels) {
  const std::vector<wxString> names = Names(2);
  InputNamesDlg d(nullptr, 2, names.data());
  d.CallAfter([&] { d.Close(); });
  EXPECT_EQ(d.ShowModal(), wxID_CANCEL);
}

// --- layout at the toolkit's default font

class DialogLayoutTest : public OptionsDlgTest {};

TEST_F(DialogLayoutTest, EveryPageOfTheProjectDialogShowsItsControlsWhole) {
  OptionsDlg dlg(nullptr);
  MyNotebook* notebook = dlg.GetNotebook();
  for (size_t page = 0; page < notebook->GetPageCount(); ++page) {
    SCOPED_TRACE(page);
    notebook->SetSelection(page);
    test::ExpectLaidOut(dlg);
    // Each page whole inside the notebook.
    const wxRect book = test::RectIn(dlg, *notebook);
    EXPECT_TRUE(book.Contains(test::RectIn(dlg, *notebook->GetPage(page))));
  }
}

TEST_F(DialogLayoutTest, BrowseButtonsOfTheOutputFilesLieInsideTheirGroupBox) {
  OptionsDlg dlg(nullptr);
  test::ShowAndSettle(dlg);
  wxWindow* page = dlg.GetNotebook()->GetPage(0);
  wxStaticBox* box = nullptr;
  for (wxWindow* w : page->GetChildren())
    if (auto* b = dynamic_cast<wxStaticBox*>(w)) box = b;
  ASSERT_NE(box, nullptr);
  const wxRect frame = test::RectIn(dlg, *box);
  int labelHeight = 0;
  box->GetTextExtent(box->GetLabel(), nullptr, &labelHeight);
  // Inside the frame (its lines take a pixel or two) and below its label.
  const wxRect inner(frame.x + 2, frame.y + labelHeight, frame.width - 4,
                     frame.height - labelHeight - 2);
  int inside = 0;
  for (wxWindow* w : box->GetParent()->GetChildren()) {
    auto* button = dynamic_cast<wxButton*>(w);
    if (!button) continue;
    const wxRect r = test::RectIn(dlg, *button);
    if (!frame.Intersects(r)) continue;
    ++inside;
    EXPECT_TRUE(inner.Contains(r)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
  }
  for (const wxWindow* w : box->GetChildren()) {
    if (!dynamic_cast<const wxButton*>(w)) continue;
    ++inside;
    EXPECT_TRUE(inner.Contains(test::RectIn(dlg, *w)));
  }
  EXPECT_GT(inside, 0);  // the output rows have their Browse buttons
}

TEST_F(DialogLayoutTest, InputDialogsShowTheirControlsWhole) {
  O::ninputs = 20;
  OptionsDlg dlg(nullptr);
  {
    InputMVDlg mv(&dlg, 20, dlg.GetNotebook());
    test::ExpectLaidOut(mv);
  }
  {
    InputURangesDlg u(&dlg, 2, dlg.GetNotebook());
    test::ExpectLaidOut(u);
  }
  const std::vector<wxString> names(20, "a rather long input name");
  InputNamesDlg d(nullptr, 20, names.data());
  test::ExpectLaidOut(d);
}

}  // namespace
}  // namespace yol
