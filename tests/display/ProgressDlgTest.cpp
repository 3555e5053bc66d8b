#include "display/ProgressDlg.h"
#include "tests/display/DisplayFixture.h"

#include <wx/stattext.h>

namespace yol::test {
namespace {

class ProgressDlgTest : public DisplayTest {
 protected:
  void TearDown() override {
    if (dlg) dlg->Destroy();
    Pump(2);
    DisplayTest::TearDown();
  }
  ProgressDlg* Open(std::vector<wxString> labels, wxWindow* parent = nullptr) {
    dlg = new ProgressDlg(parent, "Estimating emulator parameters", static_cast<int>(labels.size()),
                          labels.data());
    dlg->Show();
    PumpUntil([&] { return dlg->IsShownOnScreen(); });
    return dlg;
  }
  // The static texts of the window in creation order: label, value, label, value...
  std::vector<wxStaticText*> Texts() const {
    std::vector<wxStaticText*> texts;
    for (wxWindow* child : dlg->GetChildren())
      if (auto* t = dynamic_cast<wxStaticText*>(child)) texts.push_back(t);
    return texts;
  }

  ProgressDlg* dlg = nullptr;
};

TEST_F(ProgressDlgTest, ValueStartsPaddedThenShowsGeneralFormat) {
  Open({"minimisation criteria      :   "});
  EXPECT_EQ(dlg->GetTitle(), "Estimating emulator parameters");
  ASSERT_EQ(Texts().size(), 2u);
  EXPECT_EQ(Texts()[0]->GetLabel(), "minimisation criteria      :   ");
  EXPECT_EQ(Texts()[1]->GetLabel(), "   0.0   ");
  struct Case {
    double value;
    const char* text;
  } cases[] = {{123.5, "123.5"}, {2.0, "2"}, {1.0 / 3.0, "0.333333"}, {-1.5e-7, "-1.5e-07"}};
  for (const Case& c : cases) {
    EXPECT_EQ(dlg->SetValue(0, c.value), 1);
    EXPECT_EQ(Texts()[1]->GetLabel(), c.text);
  }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(ProgressDlgTest, IllegalRowShowsItsBoxAndChangesNothing) {
  Open({"a", "b"});
  dlg->SetValue(1, 7.0);
  for (int index : {2, -1}) EXPECT_EQ(dlg->SetValue(index, 1.0), 0) << index;
  EXPECT_EQ(recorder.Boxes(),
            (std::vector<std::string>{"Error: requested illegal entry in Progress dialog",
                                      "Error: requested illegal entry in Progress dialog"}));
  EXPECT_EQ(dlg->ValueText(0), "   0.0   ");
  EXPECT_EQ(dlg->ValueText(1), "7");
  // The formatted path used by the display checks quietly.
  EXPECT_EQ(dlg->SetText(2, "9"), 0);
  EXPECT_EQ(recorder.Count("box"), 2);
}

TEST_F(ProgressDlgTest, TopLevelWithoutCloseBoxWhateverTheParent) {
  auto* owner = new wxFrame(nullptr, wxID_ANY, "owner");
  Open({"a"}, owner);
  EXPECT_EQ(dlg->GetParent(), nullptr);
  EXPECT_TRUE(dlg->IsTopLevel());
  EXPECT_FALSE(dlg->IsModal());
  const long style = dlg->GetWindowStyleFlag();
  EXPECT_TRUE(style & wxCAPTION);
  EXPECT_FALSE(style & wxCLOSE_BOX);
  EXPECT_FALSE(style & wxSYSTEM_MENU);
  EXPECT_FALSE(style & wxRESIZE_BORDER);
  EXPECT_EQ(dlg->GetEscapeId(), wxID_NONE);
  // No buttons either.
  for (wxWindow* child : dlg->GetChildren()) EXPECT_EQ(dynamic_cast<wxButton*>(child), nullptr);
  owner->Destroy();
}

TEST_F(ProgressDlgTest, RowsAreLaidOutWithSpacersGapsAndBorders) {
  Open({"first row label", "b"});
  const std::vector<wxStaticText*> t = Texts();
  ASSERT_EQ(t.size(), 4u);
  // Column 0 is a 10-pixel spacer, then a 10-pixel gap, then a 2-pixel border.
  EXPECT_EQ(t[0]->GetPosition().x, 22);
  EXPECT_EQ(t[2]->GetPosition().x, 22);
  EXPECT_EQ(t[0]->GetPosition().y, 2);
  // Value column: after the label column (widest label + borders) and a gap.
  const int labelColumn = t[0]->GetSize().x + 4;
  EXPECT_EQ(t[1]->GetPosition().x, 20 + labelColumn + 10 + 2);
  EXPECT_EQ(t[3]->GetPosition().x, t[1]->GetPosition().x);
  // Rows 10 pixels apart; both texts of a row expand to the row.
  const int rowHeight = std::max(t[0]->GetSize().y, t[1]->GetSize().y) + 4;
  EXPECT_EQ(t[2]->GetPosition().y, 2 + rowHeight + 10);
  EXPECT_EQ(t[2]->GetSize().x, t[0]->GetSize().x);  // expanded to the column
  // The window is as large as its grid: a last 10-pixel spacer column at the right.
  const wxSize client = dlg->GetClientSize();
  EXPECT_EQ(client.x, t[1]->GetPosition().x + t[1]->GetSize().x + 2 + 10 + 10);
  EXPECT_EQ(client.y, 2 * rowHeight + 10);
}

TEST_F(ProgressDlgTest, LongValueStaysVisible) {
  Open({"criterion"});
  dlg->SetValue(0, -1.234567891e+306);
  Pump();
  wxStaticText* value = Texts()[1];
  EXPECT_EQ(value->GetLabel(), "-1.23457e+306");
  const wxSize need = value->GetBestSize();
  EXPECT_GE(value->GetSize().x, need.x);
  EXPECT_LE(value->GetPosition().x + value->GetSize().x, dlg->GetClientSize().x);
}

}  // namespace
}  // namespace yol::test
