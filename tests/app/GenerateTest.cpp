/*
 * Tests the ranges dialog, the design-generation dialog and the Inputs > Generate command that
 * drives them, on the FakeHost and FakeChooser of the data-window fixture. The command shows the
 * generation dialog, may ask before replacing an existing file, shows a ranges dialog with one row
 * per input, then writes the design and opens it in a design window. wxTEST_DIALOG and the Expect
 * helpers answer each modal dialog in the order the command shows it. Each test then reads the
 * written file, the host's menus, status fields and busy history, and the message boxes kept by
 * recorder to check one path: success, cancel, refused input, an existing or unwritable file, or a
 * busy host.
 */
#include "app/DataCommands.h"
#include "app/GuiDisplay.h"
#include "design/Mmlh.h"
#include "project/NorvoOptions.h"
#include "tests/app/DataWindowTestSupport.h"
#include "tests/support/ExpectDialog.h"
#include "tests/support/SpinText.h"
#include "tests/support/Layout.h"

#include <wx/button.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace yol::test {
namespace {

// The texts of a window's static-text children, in creation order.
std::vector<std::string> Labels(wxWindow* w) {
  std::vector<std::string> out;
  // Only static texts are kept; text fields and buttons among the children are skipped.
  for (wxWindow* child : w->GetChildren())
    if (auto* t = dynamic_cast<wxStaticText*>(child))
      out.push_back(std::string(t->GetLabel().utf8_str()));
  return out;
}

// --- the ranges dialog

class RangesDlgTest : public DataWindowTest {};

TEST_F(RangesDlgTest, OneRowForAGivenInput) {
  RangesDlg dlg(host.frame, 1, "Input the new range", 4);
  EXPECT_EQ(dlg.GetTitle(), "Input the new range");
  EXPECT_EQ(dlg.GetCount(), 1);
  // Given index 4, the single row is labelled 5: the index counts from 0 and the label from 1.
  EXPECT_EQ(Labels(&dlg), (std::vector<std::string>{"Input No.", "Minimum", "Maximum", "5"}));
  // Minimum fields take ids from 1000 and maximum fields from 2000, one per row, as the 20-row
  // test also checks.
  EXPECT_EQ(dlg.GetMinText(0)->GetId(), 1000);
  EXPECT_EQ(dlg.GetMaxText(0)->GetId(), 2000);
  EXPECT_TRUE(dlg.GetMinText(0)->IsEmpty());
  EXPECT_TRUE(dlg.GetMaxText(0)->IsEmpty());
  auto* ok = dynamic_cast<wxButton*>(dlg.FindWindow(wxID_OK));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->GetLabel(), "OK");
  EXPECT_EQ(dlg.GetDefaultItem(), ok);
  // The dialog has no Cancel button; apart from OK, the close box is the only way out (see
  // CloseBoxCancels).
  EXPECT_EQ(dlg.FindWindow(wxID_CANCEL), nullptr);
}

TEST_F(RangesDlgTest, RowsPerInputInGridsOfFifteen) {
  // With 20 inputs the rows fall into two grids, a header with rows 1 to 15 and a second header
  // with rows 16 to 20; an empty title falls back to the default one.
  RangesDlg dlg(host.frame, 20, "", -1);
  EXPECT_EQ(dlg.GetTitle(), "Input parameter ranges");
  std::vector<std::string> expected = {"Input No.", "Minimum", "Maximum"};
  for (int i = 1; i <= 15; ++i) expected.push_back(std::to_string(i));
  expected.insert(expected.end(), {"Input No.", "Minimum", "Maximum"});
  for (int i = 16; i <= 20; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(Labels(&dlg), expected);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(dlg.GetMinText(i)->GetId(), 1000 + i);
    EXPECT_EQ(dlg.GetMaxText(i)->GetId(), 2000 + i);
  }
  // A single row without an index is numbered from 1.
  RangesDlg one(host.frame, 1, "", -1);
  EXPECT_EQ(Labels(&one).back(), "1");
}

// GetMin and GetMax accept a field only when its whole text is one number: "-1.5" and "2e1" (20)
// pass, while "3 4", an empty field and a row past the end report failure through ok.
TEST_F(RangesDlgTest, FieldsParseOnlyWholeNumbers) {
  RangesDlg dlg(host.frame, 2, "", -1);
  dlg.GetMinText(0)->SetValue("-1.5");
  dlg.GetMaxText(0)->SetValue("2e1");
  dlg.GetMinText(1)->SetValue("3 4");
  bool ok = false;
  EXPECT_EQ(dlg.GetMin(0, ok), -1.5);
  EXPECT_TRUE(ok);
  EXPECT_EQ(dlg.GetMax(0, ok), 20);
  EXPECT_TRUE(ok);
  dlg.GetMin(1, ok);
  EXPECT_FALSE(ok);
  dlg.GetMax(1, ok);  // empty
  EXPECT_FALSE(ok);
  dlg.GetMin(2, ok);  // no such row
  EXPECT_FALSE(ok);
  // GetTexts returns the raw strings, unparsed, as one RangeTexts per row.
  const auto texts = dlg.GetTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].max, "2e1");
  EXPECT_EQ(texts[1].min, "3 4");
}

TEST_F(RangesDlgTest, CloseBoxCancels) {
  RangesDlg dlg(host.frame, 1, "", 0);
  // Starting from OK shows that Close replaces the code with Cancel instead of leaving it.
  dlg.SetReturnCode(wxID_OK);
  dlg.Show();
  dlg.Close();
  EXPECT_EQ(dlg.GetReturnCode(), wxID_CANCEL);
  EXPECT_FALSE(dlg.IsShown());
}

TEST_F(RangesDlgTest, LayoutShowsEveryFieldWhole) {
  const struct {
    int n;
    int index;
    const char* title;
  } cases[] = {
      {1, 4, "Input the new range"}, {1, -1, ""}, {15, -1, ""}, {20, -1, ""}, {30, -1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    RangesDlg dlg(host.frame, c.n, c.title, c.index);
    ExpectLaidOut(dlg);
    // The last column of fields keeps a margin to the window's edge.
    const wxRect last = RectIn(dlg, *dlg.GetMaxText(c.n - 1));
    EXPECT_LE(last.GetRight() + 5, dlg.GetClientSize().x);
  }
}

// Shows every ranges dialog for real, with valid ranges typed in, and presses
// Escape in it from the keyboard; the generation dialog is answered with OK,
// any other dialog is a failure (and answered No).
class EscapeInRanges : public wxModalDialogHook {
 public:
  // Registering in the constructor and unregistering in the destructor limits the hook to the
  // object's scope.
  explicit EscapeInRanges(GenerateChoice choice) : choice_(std::move(choice)) { Register(); }
  ~EscapeInRanges() override { Unregister(); }
  int rangesShown = 0;

 protected:
  // A code returned here ends the dialog at once with that code; wxID_NONE lets the dialog run
  // modally.
  int Enter(wxDialog* dialog) override {
    if (auto* g = dynamic_cast<MmlhDlg*>(dialog)) {
      g->GetTypeChoice()->SetSelection(choice_.type);
      g->GetInputsSpin()->SetValue(choice_.ninputs);
      g->GetPointsSpin()->SetValue(choice_.npoints);
      g->GetFileText()->SetValue(choice_.file);
      wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
      // Processing the button event runs the dialog's own OK handler, so its values are taken
      // before wxID_OK is returned.
      g->FindWindow(wxID_OK)->ProcessWindowEvent(ok);
      return wxID_OK;
    }
    // The generation dialog's OK asks before replacing the file: yes.
    if (dynamic_cast<wxMessageDialog*>(dialog)) return wxID_YES;
    auto* r = dynamic_cast<RangesDlg*>(dialog);
    if (!r) {
      // Only these two dialogs belong to a generation that Escape cancelled.
      ADD_FAILURE() << "unexpected dialog " << dialog->GetTitle().utf8_str();
      return wxID_NO;
    }
    ++rangesShown;
    // Valid ranges from 0 to 1 in every row mean that only Escape, not a refused range, can end
    // the dialog without OK.
    for (int i = 0; i < r->GetCount(); ++i) {
      r->GetMinText(i)->SetValue("0");
      r->GetMaxText(i)->SetValue("1");
    }
    // CallAfter runs once the modal loop is going; the loop waits up to 1000 rounds of 10 ms for
    // the first field to take focus before the simulated Escape.
    r->CallAfter([r] {
      r->Raise();
      r->GetMinText(0)->SetFocus();
      for (int i = 0; i < 1000 && !r->GetMinText(0)->HasFocus(); ++i) {
        wxYield();
        wxMilliSleep(10);
      }
      wxUIActionSimulator().Char(WXK_ESCAPE);
    });
    // Should the key never arrive, the dialog ends after a while instead of
    // hanging the test, with a code that no command takes for OK.
    timer_.Bind(wxEVT_TIMER, [r](wxTimerEvent&) {
      // After 5 s, IsModal tells whether Escape has already ended the dialog.
      if (r->IsModal()) {
        ADD_FAILURE() << "Escape did not end the ranges dialog";
        r->EndModal(wxID_ABORT);
      }
    });
    timer_.StartOnce(5000);
    return wxID_NONE;  // shown for real
  }
  // Stopping the timer on exit keeps it from firing on a dialog that has already ended.
  void Exit(wxDialog*) override { timer_.Stop(); }

 private:
  GenerateChoice choice_;
  wxTimer timer_;
};

TEST_F(RangesDlgTest, EscapeCancelsAndGeneratesNothing) {
  NorvoOptions::InputDataFile = Path("inputs.txt");
  WriteText("inputs.txt", "1 2\n");
  {
    // The file field names the existing inputs.txt, so the hook's Yes to the replace question lets
    // the command reach the ranges dialog.
    EscapeInRanges hook({LPTAU_DESIGN, 2, 5, NorvoOptions::InputDataFile});
    InputGenerateCommand(host, chooser);
    EXPECT_EQ(hook.rangesShown, 1);
  }
  // Unchanged contents, no busy toggle, no window and no message box show that Escape ended the
  // command before anything was generated.
  EXPECT_EQ(ReadText("inputs.txt"), "1 2\n");
  EXPECT_TRUE(host.busyHistory.empty());
  EXPECT_EQ(host.inputDlg, nullptr);
  EXPECT_TRUE(recorder.Boxes().empty());
}

// --- the generation dialog

class MmlhDlgTest : public DataWindowTest {};

TEST_F(MmlhDlgTest, StartsFromTheProject) {
  // The dialog starts from the project's options for the inputs count and file name, while points
  // start at 100 and the type at Maximin.
  NorvoOptions::ninputs = 7;
  NorvoOptions::InputDataFile = "inputs.txt";
  MmlhDlg dlg(host.frame, chooser);
  EXPECT_EQ(dlg.GetTitle(), "Generate design");
  EXPECT_EQ(dlg.GetNinputs(), 7);
  EXPECT_EQ(dlg.GetNpoints(), 100);
  // GetFile stays empty until OK takes the controls' values, though the file field already shows
  // the project's name.
  EXPECT_EQ(dlg.GetFile(), "");
  EXPECT_EQ(dlg.GetType(), MMLH_DESIGN);
  wxChoice* type = dlg.GetTypeChoice();
  ASSERT_EQ(type->GetCount(), 2u);
  EXPECT_EQ(type->GetString(0), "Maximin Latin Hypercube");
  EXPECT_EQ(type->GetString(1), "LP-TAU design");
  EXPECT_EQ(type->GetSelection(), 0);
  EXPECT_EQ(dlg.GetInputsSpin()->GetId(), 1000);
  EXPECT_EQ(dlg.GetInputsSpin()->GetMin(), 1);
  EXPECT_EQ(dlg.GetInputsSpin()->GetMax(), 30);
  EXPECT_EQ(dlg.GetInputsSpin()->GetValue(), 7);
  EXPECT_EQ(dlg.GetPointsSpin()->GetId(), 1001);
  EXPECT_EQ(dlg.GetPointsSpin()->GetMin(), 0);
  EXPECT_EQ(dlg.GetPointsSpin()->GetMax(), 400);
  EXPECT_EQ(dlg.GetPointsSpin()->GetValue(), 100);
  for (wxSpinCtrl* spin : {dlg.GetInputsSpin(), dlg.GetPointsSpin()})
    EXPECT_TRUE(spin->HasFlag(wxSP_WRAP) && spin->HasFlag(wxSP_ARROW_KEYS));
  EXPECT_EQ(dlg.GetFileText()->GetValue(), "inputs.txt");
  // A name already in use is not offered: the first free one after it is.
  WriteText("inputs.txt", "1\n");
  WriteText("inputs2.txt", "1\n");
  EXPECT_EQ(MmlhDlg(host.frame, chooser).GetFileText()->GetValue(), "inputs3.txt");
  EXPECT_EQ(Labels(&dlg), (std::vector<std::string>{"Type of design ", "Number of Inputs ",
                                                    "Number of Points ", "Inputs File"}));
  EXPECT_EQ(dlg.FindWindow(wxID_OK)->GetLabel(), "OK");
  EXPECT_EQ(dlg.FindWindow(wxID_CANCEL)->GetLabel(), "Cancel");
  // 2000 is the Browse button's id; BrowseReplacesTheFileName uses it as well.
  EXPECT_EQ(dlg.FindWindow(2000)->GetLabel(), "Browse...");
  EXPECT_EQ(dlg.GetDefaultItem(), dlg.FindWindow(wxID_OK));
}

TEST_F(MmlhDlgTest, LayoutShowsEveryControlWhole) {
  MmlhDlg dlg(host.frame, chooser);
  ExpectLaidOut(dlg);
}

TEST_F(MmlhDlgTest, OkTakesTheControlsValues) {
  MmlhDlg dlg(host.frame, chooser);
  dlg.GetInputsSpin()->SetValue(3);
  dlg.GetPointsSpin()->SetValue(12);
  dlg.GetTypeChoice()->SetSelection(1);
  dlg.GetFileText()->SetValue("d.txt");
  // Not taken before OK.
  EXPECT_EQ(dlg.GetNpoints(), 100);
  wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
  ok.SetEventObject(dlg.FindWindow(wxID_OK));
  // The OK handler copies the controls into the values that the getters return.
  dlg.FindWindow(wxID_OK)->ProcessWindowEvent(ok);
  EXPECT_EQ(dlg.GetNinputs(), 3);
  EXPECT_EQ(dlg.GetNpoints(), 12);
  EXPECT_EQ(dlg.GetFile(), "d.txt");
  // Selection 1 is the LP-TAU entry, so the type comes back as LPTAU_DESIGN.
  EXPECT_EQ(dlg.GetType(), LPTAU_DESIGN);
}

// Counts typed into the spin controls are taken as typed; one outside the
// control's range, or no whole number, is refused at OK naming the field.
TEST_F(MmlhDlgTest, OkJudgesTypedCounts) {
  struct Case {
    const char* inputs;
    const char* points;
    const char* box;  // empty: taken
    int ninputs, npoints;
  };
  // A points count of 0 lies within the spin range yet is refused as a design with no point; 401
  // points and 0 inputs fall outside their ranges; an empty inputs text is no number.
  const Case cases[] = {
      {"7", "250", "", 7, 250},
      {"7", "0", "Error: a design needs at least 1 point; no design was generated", 0, 100},
      {"7", "401", "Number of Points: \"401\" is not a whole number from 0 to 400", 0, 100},
      {"0", "5", "Number of Inputs: \"0\" is not a whole number from 1 to 30", 0, 100},
      {"", "5", "Number of Inputs: \"\" is not a whole number from 1 to 30", 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    recorder.Clear();
    MmlhDlg dlg(host.frame, chooser);
    // SetSpinText puts raw text in the spin control as a user would type it, so out-of-range and
    // empty texts reach OK.
    test::SetSpinText(dlg.GetInputsSpin(), c.inputs);
    test::SetSpinText(dlg.GetPointsSpin(), c.points);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(dlg.FindWindow(wxID_OK));
    dlg.FindWindow(wxID_OK)->ProcessWindowEvent(ok);
    if (*c.box) {
      EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{c.box});
      EXPECT_EQ(dlg.GetNpoints(), 100);  // nothing taken
      // The texts stay for the user to correct.
      EXPECT_EQ(dlg.GetInputsSpin()->GetTextValue(), c.inputs);
      EXPECT_EQ(dlg.GetPointsSpin()->GetTextValue(), c.points);
    } else {
      EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
      EXPECT_EQ(dlg.GetNinputs(), c.ninputs);
      EXPECT_EQ(dlg.GetNpoints(), c.npoints);
    }
  }
}

TEST_F(MmlhDlgTest, BrowseReplacesTheFileName) {
  NorvoOptions::InputDataFile = "inputs.txt";
  MmlhDlg dlg(host.frame, chooser);
  wxCommandEvent browse(wxEVT_BUTTON, 2000);
  browse.SetEventObject(dlg.FindWindow(2000));
  // FakeChooser treats an empty answer as Cancel, so the field keeps inputs.txt.
  chooser.answers.push_back("");
  dlg.FindWindow(2000)->ProcessWindowEvent(browse);
  EXPECT_EQ(dlg.GetFileText()->GetValue(), "inputs.txt");
  chooser.answers.push_back("/some/where/new.txt");
  dlg.FindWindow(2000)->ProcessWindowEvent(browse);
  EXPECT_EQ(dlg.GetFileText()->GetValue(), "/some/where/new.txt");
  ASSERT_EQ(chooser.requests.size(), 2u);
  EXPECT_EQ(chooser.requests[0].mode, "open");
  EXPECT_EQ(chooser.requests[0].title, "Select file");
  EXPECT_EQ(chooser.requests[0].wildcard, "All files(*.*)|*.*");
  // Browse opens with an all-files filter and no default name, whatever the field holds.
  EXPECT_EQ(chooser.requests[0].defaultFile, "");
}

// --- Inputs > Generate...

class GenerateTest : public DataWindowTest {
 protected:
  // Runs the command, answering the generation dialog with choice and then the ranges dialog with
  // ranges, in that order.
  void Generate(GenerateChoice choice, std::vector<RangeTexts> ranges) {
    wxTEST_DIALOG(InputGenerateCommand(host, chooser), ExpectGenerate(std::move(choice)),
                  ExpectRanges(std::move(ranges)));
  }
  static std::vector<RangeTexts> UnitRanges(int n) {
    return std::vector<RangeTexts>(n, {"0", "1"});
  }
  // Checks FakeHost's start-up state: Open and Generate on, the design commands from Rescale to
  // Copy off, status "No inputs", not busy; a command that stops early must leave it so.
  void ExpectMenusUntouched() {
    EXPECT_TRUE(host.menu[kCmdInputOpen]);
    EXPECT_TRUE(host.menu[kCmdInputGenerate]);
    EXPECT_TRUE(host.tool[kCmdInputGenerate]);
    for (int c = kCmdInputRescale; c <= kCmdInputCopy; ++c) EXPECT_FALSE(host.menu[c]) << c;
    EXPECT_EQ(host.status[kStatusFieldInputs], "No inputs");
    EXPECT_FALSE(host.designBusy);
  }
};

TEST_F(GenerateTest, LptauDesignIsWrittenAndOpened) {
  const std::string f = Path("lptau.txt");
  SeenRanges seen;
  wxTEST_DIALOG(InputGenerateCommand(host, chooser), ExpectGenerate({LPTAU_DESIGN, 2, 5, f}),
                ExpectRanges(UnitRanges(2), wxID_OK, &seen));
  EXPECT_EQ(seen.title, "Input parameter ranges");
  EXPECT_EQ(seen.count, 2);
  // LP-tau with unit ranges gives 0, 1/2, 1/4, 3/4 and 1/8 down the first column, each printed
  // with six decimals after a leading space.
  EXPECT_EQ(ReadText("lptau.txt"),
            " 0.000000 0.000000\n 0.500000 0.500000\n 0.250000 0.750000\n"
            " 0.750000 0.250000\n 0.125000 0.625000\n");
  InputDlg* dlg = host.inputDlg;
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(dlg->IsShown());
  EXPECT_EQ(dlg->GetN(), 5);
  EXPECT_EQ(dlg->GetFileName(), f);
  EXPECT_EQ(host.status[kStatusFieldInputs], f);  // the full path
  ExpectDesignWindowCommands(host);
  // Busy only around the generation; status field 1 shows it meanwhile.
  EXPECT_EQ(host.busyHistory, (std::vector<bool>{true, false}));
  const std::vector<std::pair<int, std::string>> field1 = {{1, "Generating design..."}, {1, ""}};
  std::vector<std::pair<int, std::string>> seenField1;
  // Only field 1 is kept, because the history also records the inputs field set when the window
  // opens.
  for (const auto& s : host.statusHistory)
    if (s.first == 1) seenField1.push_back(s);
  EXPECT_EQ(seenField1, field1);
}

TEST_F(GenerateTest, RangesScaleTheDesign) {
  // Each unit value v becomes min + v × (max − min): the third row's 0.25 and 0.75 give 10 + 0.25
  // × 10 = 12.5 and −1 + 0.75 × 2 = 0.5.
  Generate({LPTAU_DESIGN, 2, 3, Path("d.txt")}, {{"10", "20"}, {"-1", "1"}});
  EXPECT_EQ(ReadText("d.txt"), " 10.000000 -1.000000\n 15.000000 0.000000\n 12.500000 0.500000\n");
}

// The question before an existing file is replaced: its text, Yes and No
// with No the default; answered with answer.
class ExpectReplace : public wxExpectModalBase<wxMessageDialog, ExpectReplace> {
 public:
  ExpectReplace(std::string file, int answer) : file_(std::move(file)), answer_(answer) {}

 protected:
  int OnInvoked(wxMessageDialog* dlg) const override {
    EXPECT_EQ(std::string(dlg->GetMessage().utf8_str()),
              "The file " + file_ + " already exists.\nDo you want to replace it?");
    // The question carries the generic "Message" title, unlike the "Text changed" prompt of
    // ExpectPrompt.
    EXPECT_EQ(dlg->GetTitle(), "Message");
    const long style = dlg->GetMessageDialogStyle();
    EXPECT_TRUE(style & wxYES_NO);
    EXPECT_TRUE(style & wxNO_DEFAULT);
    return answer_;
  }

 private:
  std::string file_;
  int answer_;
};

TEST_F(GenerateTest, ExistingFileIsReplacedOnlyWhenTheUserAgrees) {
  NorvoOptions::InputDataFile = Path("inputs.txt");
  WriteText("inputs.txt", "old contents\n");
  // The dialog's file field holds the project's code inputs file.
  const GenerateChoice choice{LPTAU_DESIGN, 1, 2, NorvoOptions::InputDataFile};
  // Asked at the dialog's OK: No keeps the dialog open with what was typed.
  wxTEST_DIALOG(InputGenerateCommand(host, chooser), ExpectDialog<MmlhDlg>([&](MmlhDlg* dlg) {
                  dlg->GetTypeChoice()->SetSelection(LPTAU_DESIGN);
                  dlg->GetInputsSpin()->SetValue(1);
                  dlg->GetPointsSpin()->SetValue(2);
                  dlg->GetFileText()->SetValue(choice.file);
                  wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
                  dlg->FindWindow(wxID_OK)->ProcessWindowEvent(ok);
                  // The return code is not OK after the replace question was answered No.
                  EXPECT_NE(dlg->GetReturnCode(), wxID_OK);
                  EXPECT_EQ(dlg->GetPointsSpin()->GetValue(), 2);
                  EXPECT_EQ(dlg->GetFileText()->GetValue(), choice.file);
                  return wxID_CANCEL;
                }),
                ExpectReplace(Path("inputs.txt"), wxID_NO));
  EXPECT_EQ(ReadText("inputs.txt"), "old contents\n");
  EXPECT_TRUE(host.busyHistory.empty());  // nothing was generated
  ExpectMenusUntouched();

  // This time Yes lets the ranges dialog follow, and the old file is overwritten with the
  // one-input, two-point design.
  wxTEST_DIALOG(InputGenerateCommand(host, chooser), ExpectGenerate(choice),
                ExpectReplace(Path("inputs.txt"), wxID_YES), ExpectRanges(UnitRanges(1)));
  EXPECT_EQ(ReadText("inputs.txt"), " 0.000000\n 0.500000\n");
  // The file field was filled, so no file chooser was shown.
  EXPECT_TRUE(chooser.requests.empty());
  ASSERT_NE(host.inputDlg, nullptr);
  EXPECT_EQ(host.status[kStatusFieldInputs], Path("inputs.txt"));
  // The project's inputs file still names the file that was written.
  EXPECT_EQ(NorvoOptions::InputDataFile, Path("inputs.txt"));
}

TEST_F(GenerateTest, EmptyFileFieldAsksForAFile) {
  chooser.answers.push_back("");
  // An empty file field makes the command ask for a save name; the queued empty answer is Cancel,
  // so no window opens and the menus stay as they were.
  Generate({LPTAU_DESIGN, 2, 5, ""}, UnitRanges(2));
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(chooser.requests[0].mode, "save");
  EXPECT_EQ(chooser.requests[0].title, "Select a filename for the generated input file");
  EXPECT_EQ(chooser.requests[0].wildcard, "Text Files(*.txt)|*.txt|All files(*.*)|*.*");
  EXPECT_EQ(chooser.requests[0].defaultFile, "");
  EXPECT_EQ(host.inputDlg, nullptr);
  ExpectMenusUntouched();

  chooser.answers.push_back(Path("chosen.txt"));
  // Queued beforehand, the chosen path is where the one-point design goes.
  Generate({LPTAU_DESIGN, 1, 1, ""}, UnitRanges(1));
  EXPECT_EQ(ReadText("chosen.txt"), " 0.000000\n");
  EXPECT_NE(host.inputDlg, nullptr);
}

TEST_F(GenerateTest, InvalidRangesGenerateNothing) {
  // Each box names the input, its text and the rule broken.
  struct Case {
    std::vector<RangeTexts> rows;
    const char* box;
  };
  const Case cases[] = {
      {{{"1", "1"}},
       "Invalid ranges entered: input 1: the maximum 1 is not above the minimum 1; the maximum "
       "must be greater than the minimum"},
      {{{"2", "1"}},
       "Invalid ranges entered: input 1: the maximum 1 is not above the minimum 2; the maximum "
       "must be greater than the minimum"},
      {{{"", "1"}}, "Invalid ranges entered: input 1: the minimum \"\" is not a number"},
      {{{"0", "x"}}, "Invalid ranges entered: input 1: the maximum \"x\" is not a number"},
  };
  for (const Case& c : cases) {
    recorder.Clear();
    Generate({LPTAU_DESIGN, 1, 5, Path("d.txt")}, c.rows);
    EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{c.box});
  }
  // One bad row among good ones: the first bad one is named.
  recorder.Clear();
  // Rows 2 and 3 are both bad; only row 2, the first of them, is named in the single box.
  Generate({LPTAU_DESIGN, 3, 5, Path("d.txt")}, {{"0", "1"}, {"abc", "1"}, {"1", "0"}});
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Invalid ranges entered: input 2: the "
                                                       "minimum \"abc\" is not a number"});
  // No file and no busy toggle: the ranges are judged before any generation.
  EXPECT_FALSE(wxFileExists(Path("d.txt")));
  EXPECT_TRUE(host.busyHistory.empty());
  ExpectMenusUntouched();
}

// A refused range keeps the ranges dialog open with every entry as typed;
// corrected, OK generates the design.
TEST_F(GenerateTest, RefusedRangesKeepTheDialogOpen) {
  wxTEST_DIALOG(InputGenerateCommand(host, chooser),
                ExpectGenerate({LPTAU_DESIGN, 2, 5, Path("d.txt")}),
                ExpectDialog<RangesDlg>([this](RangesDlg* dlg) {
                  dlg->GetMinText(0)->SetValue("0");
                  dlg->GetMaxText(0)->SetValue("1");
                  dlg->GetMinText(1)->SetValue("3");
                  dlg->GetMaxText(1)->SetValue("2");
                  // What OK asks before the dialog ends.
                  EXPECT_FALSE(dlg->Validate());
                  EXPECT_EQ(recorder.Boxes().size(), 1u);
                  EXPECT_EQ(dlg->GetMaxText(0)->GetValue(), "1");
                  EXPECT_EQ(dlg->GetMinText(1)->GetValue(), "3");
                  // Raising row 2's maximum to 4 makes every range valid.
                  dlg->GetMaxText(1)->SetValue("4");
                  EXPECT_TRUE(dlg->Validate());
                  return wxID_OK;
                }));
  // Still one box: the accepted ranges added none.
  EXPECT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_TRUE(wxFileExists(Path("d.txt")));
  EXPECT_NE(host.inputDlg, nullptr);
}

TEST_F(GenerateTest, CancelInEitherDialogEndsTheCommand) {
  // An empty choice suffices because a Cancel answer returns before any control is set.
  wxTEST_DIALOG(InputGenerateCommand(host, chooser), ExpectGenerate({}, wxID_CANCEL));
  wxTEST_DIALOG(InputGenerateCommand(host, chooser),
                ExpectGenerate({LPTAU_DESIGN, 2, 5, Path("d.txt")}),
                ExpectRanges(UnitRanges(2), wxID_CANCEL));
  EXPECT_FALSE(wxFileExists(Path("d.txt")));
  EXPECT_TRUE(recorder.Boxes().empty());
  ExpectMenusUntouched();
}

TEST_F(GenerateTest, BusyOrOpenDesignReturnsAtOnce) {
  // No dialog may appear: the hook would report one.
  host.analysisRunning = true;
  wxTEST_DIALOG(InputGenerateCommand(host, chooser), ExpectGenerate({}).Optional());
  // Each busy source is tried alone, since IsBusy is true when either flag is set.
  host.analysisRunning = false;
  host.designBusy = true;
  wxTEST_DIALOG(InputGenerateCommand(host, chooser), ExpectGenerate({}).Optional());
  host.designBusy = false;
  // recorder holds no calls at all, so not even a message box explained the refusal.
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_TRUE(host.busyHistory.empty());
}

TEST_F(GenerateTest, UnwritableFileOpensNothing) {
  const std::string f = Path("no/such/folder/d.txt");
  Generate({LPTAU_DESIGN, 2, 5, f}, UnitRanges(2));
  // The box names the full path that could not be opened.
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"cannot open file " + f});
  EXPECT_EQ(host.inputDlg, nullptr);
  // Busy was still set and cleared, so the write failed only after the design had been generated.
  EXPECT_EQ(host.busyHistory, (std::vector<bool>{true, false}));
  ExpectMenusUntouched();
}

// Refused at once: the ranges of every input are not asked for first.
TEST_F(GenerateTest, NoPointsLeavesTheFileAlone) {
  struct Case {
    DesignType type;
    int points;
    const char* box;
  };
  // Zero points are refused for either type; Maximin also refuses a single point.
  const Case cases[] = {
      {LPTAU_DESIGN, 0, "Error: a design needs at least 1 point; no design was generated"},
      {MMLH_DESIGN, 0, "Error: a design needs at least 1 point; no design was generated"},
      {MMLH_DESIGN, 1,
       "Error: a maximin Latin hypercube needs at least 2 points and 1 input; no design was "
       "generated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.points);
    recorder.Clear();
    // Rewritten each round, so an overwrite in any case would show in the check below.
    WriteText("inputs.txt", "1 2\n");
    wxTEST_DIALOG(InputGenerateCommand(host, chooser),
                  ExpectGenerate({c.type, 2, c.points, Path("inputs.txt")}),
                  ExpectDialog<RangesDlg>([](RangesDlg*) {
                    ADD_FAILURE() << "the ranges were asked for a design that is refused";
                    return wxID_OK;
                  }).Optional());
    EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{c.box});
    EXPECT_EQ(ReadText("inputs.txt"), "1 2\n");
    EXPECT_EQ(host.inputDlg, nullptr);
    ExpectMenusUntouched();
  }
  // One point of LP-tau is a design.
  recorder.Clear();
  // LP-tau accepts a single point, the least it takes.
  Generate({LPTAU_DESIGN, 2, 1, Path("one.txt")}, UnitRanges(2));
  EXPECT_TRUE(recorder.Boxes().empty()) << ::testing::PrintToString(recorder.Boxes());
}

TEST_F(GenerateTest, MaximinIsALatinHypercube) {
  Generate({MMLH_DESIGN, 2, 4, Path("m.txt")}, {{"0", "3"}, {"10", "13"}});
  InputDlg* dlg = host.inputDlg;
  ASSERT_NE(dlg, nullptr);
  ASSERT_EQ(dlg->GetN(), 4);
  // Each column takes every level of its range once.
  const CodeInputData& d = dlg->GetData();
  for (int k = 0; k < 2; ++k) {
    std::multiset<double> levels;
    // points is stored row by row with 2 inputs per row, so entry i × 2 + k is input k of point i.
    for (int i = 0; i < 4; ++i) levels.insert(d.points[i * 2 + k]);
    const double base = k == 0 ? 0 : 10;
    // Four points over a range of width 3 fall on levels one unit apart, base to base + 3, each
    // used once.
    EXPECT_EQ(levels, (std::multiset<double>{base, base + 1, base + 2, base + 3})) << k;
  }
  EXPECT_EQ(host.busyHistory, (std::vector<bool>{true, false}));
}

// Generate in the program, with its real display, gives the design that the
// engine gives directly (the same draws), and the search lets events through
// by the time it has run, not once per hundred trials: at most about one
// yield per 50 ms of the command.
TEST_F(GenerateTest, MaximinInTheProgramIsTheEnginesDesignAndYieldsByTime) {
  const std::vector<double> mins = {0, 10}, maxs = {1, 20};
  // Running Mmlh directly with the same size and ranges gives the reference file that the
  // command's output must equal.
  Mmlh direct(10, 2, mins.data(), maxs.data(), MMLH_DESIGN);
  ASSERT_TRUE(direct.Generated());
  ASSERT_TRUE(direct.Write(Path("direct.txt"), 10, 2));

  class CountingDisplay : public GuiDisplay {
   public:
    // Counts each yield the search makes through the display, then yields as the base class does.
    void SafeYield() override {
      ++yields;
      GuiDisplay::SafeYield();
    }
    int yields = 0;
  } gui;
  gui.SetFrame(host.frame);
  // The command reaches GuiDisplay through the installed display; recorder is put back afterwards
  // so later checks see boxes as usual.
  SetDisplay(&gui);
  const auto start = std::chrono::steady_clock::now();
  Generate({MMLH_DESIGN, 2, 10, Path("m.txt")}, {{"0", "1"}, {"10", "20"}});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SetDisplay(&recorder);

  EXPECT_EQ(ReadText("m.txt"), ReadText("direct.txt"));
  ASSERT_NE(host.inputDlg, nullptr);
  EXPECT_EQ(host.inputDlg->GetN(), 10);
  // The bound is the elapsed time over kPacedYieldInterval plus 2; for example, 0.5 s at an
  // interval of 0.05 s allows 12 yields.
  EXPECT_LE(gui.yields, seconds / kPacedYieldInterval + 2)
      << gui.yields << " yields in " << seconds << " s";
}

TEST_F(GenerateTest, MaximinNeedsTwoPoints) {
  // Refused before the ranges are asked for.
  wxTEST_DIALOG(InputGenerateCommand(host, chooser),
                ExpectGenerate({MMLH_DESIGN, 2, 1, Path("m.txt")}));
  // Only the number of boxes is checked here; NoPointsLeavesTheFileAlone checks the text.
  ASSERT_EQ(recorder.Boxes().size(), 1u);
  EXPECT_FALSE(wxFileExists(Path("m.txt")));
  EXPECT_EQ(host.inputDlg, nullptr);
  ExpectMenusUntouched();
}

TEST_F(GenerateTest, ClosingTheGeneratedDesignEnablesGenerateAgain) {
  Generate({LPTAU_DESIGN, 1, 3, Path("d.txt")}, UnitRanges(1));
  ASSERT_NE(host.inputDlg, nullptr);
  // While a design window is open, Generate stays off.
  EXPECT_FALSE(host.menu[kCmdInputGenerate]);
  host.inputDlg->Close();
  // Close acts through events; Pump lets the window clear the host's pointer and update the
  // commands.
  Pump();
  EXPECT_EQ(host.inputDlg, nullptr);
  EXPECT_TRUE(host.menu[kCmdInputGenerate]);
  EXPECT_TRUE(host.tool[kCmdInputGenerate]);
}

}  // namespace
}  // namespace yol::test
