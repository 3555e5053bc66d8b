#include "display/MyStatusBar.h"
#include "tests/display/DisplayFixture.h"

#include <wx/weakref.h>

#include <vector>

namespace yol::test {
namespace {

class StatusBarTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    frame = new wxFrame(nullptr, wxID_ANY, "status", wxPoint(0, 0), wxSize(700, 300));
    bar = new MyStatusBar(frame);
    frame->SetStatusBar(bar);
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return bar->IsShownOnScreen(); }));
    Pump();
  }
  void TearDown() override {
    frame->Destroy();
    Pump(2);
    DisplayTest::TearDown();
  }
  wxRect Field(int i) const {
    wxRect r;
    EXPECT_TRUE(bar->GetFieldRect(i, r));
    return r;
  }
  // Where the gauge belongs: its field less two pixels on every side.
  wxRect Under() const {
    wxRect r = Field(MyStatusBar::kGaugeField);
    return wxRect(r.x + 2, r.y + 2, r.width - 4, r.height - 4);
  }
  wxFrame* frame = nullptr;
  MyStatusBar* bar = nullptr;
};

TEST_F(StatusBarTest, SixFieldsTheActivityWidest) {
  EXPECT_EQ(bar->GetFieldsCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bar->GetStatusWidth(i), MyStatusBar::widths[i]);
  // The share of a field is the distance to the next field's start.
  const int two = Field(3).x - Field(2).x;
  for (int i = 3; i < 5; ++i) EXPECT_NEAR(Field(i + 1).x - Field(i).x, two, 1);
  EXPECT_NEAR(Field(1).x - Field(0).x, two, 1);
  EXPECT_NEAR(Field(2).x - Field(1).x, 2 * two, 1);
  EXPECT_TRUE(bar->HasFlag(wxSTB_SIZEGRIP));
}

// A path too long for its field shows its end, where the file's name is; a
// long text of another field shows its start. Short texts show whole.
TEST_F(StatusBarTest, PathFieldsShowTheEndOfALongPath) {
  const std::string path =
      "/home/someone/projects/a/rather/deeply/nested/folder/of/calibration/runs/model.prj";
  const struct {
    int field;
    bool end;
  } cases[] = {{2, true}, {3, true}, {4, true}, {0, false}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(MyStatusBar::ShowsEnd(c.field), c.end);
    bar->SetStatusText(path, c.field);
    const wxString text = bar->ShownText(c.field);
    const std::string shown = text.utf8_string();
    int width = 0;
    bar->GetTextExtent(text, &width, nullptr);
    EXPECT_LE(width, Field(c.field).width) << shown;
    // What is left of the path once the ellipsis is taken out.
    wxString rest = text;
    rest.Replace(wxString::FromUTF8("\u2026"), "");
    rest.Replace("...", "");
    const std::string kept = rest.utf8_string();
    ASSERT_LT(kept.size(), path.size()) << shown;
    ASSERT_GE(kept.size(), 8u) << shown;
    if (c.end) {
      EXPECT_EQ(path.substr(path.size() - kept.size()), kept) << shown;
      EXPECT_NE(kept.find("model.prj"), std::string::npos) << shown;
    } else {
      EXPECT_EQ(path.substr(0, kept.size()), kept) << shown;
    }
    bar->SetStatusText("model.prj", c.field);
    EXPECT_EQ(bar->ShownText(c.field), "model.prj");
  }
}

TEST_F(StatusBarTest, TheTextsOfARunAreReadableWhole) {
  // A main window no wider than this (the one-process frames are 700 pixels).
  const char* texts[] = {
      "YOL running...",        "Tuning MH algorithm...",     "McMC for inputs...",
      "Generating Main 30...", "Generating Joint 29, 30...", "Generating design..."};
  for (const char* text : texts) {
    bar->SetStatusText(text, 1);
    int tw = 0;
    bar->GetTextExtent(text, &tw, nullptr);
    // The bar keeps a margin of a few pixels either side of a field's text.
    EXPECT_LE(tw + 12, Field(1).width) << text;
    EXPECT_EQ(bar->GetStatusText(1), text);
  }
  // The gauge covers none of the fields that hold text.
  bar->gauge->Show();
  Pump();
  for (int i = 0; i < MyStatusBar::kGaugeField; ++i)
    EXPECT_FALSE(bar->gauge->GetRect().Intersects(Field(i))) << i;
}

TEST_F(StatusBarTest, GaugeIsLargeEnoughToSeeItFill) {
  bar->gauge->Show();
  Pump();
  // Wide enough for every few percent of a run to show, and not a hairline.
  EXPECT_GE(bar->gauge->GetSize().x, 80);
  EXPECT_GE(bar->gauge->GetSize().y, 10);
  bar->gauge->SetRange(200);
  bar->gauge->SetValue(150);
  EXPECT_EQ(bar->gauge->GetValue(), 150);
}

TEST_F(StatusBarTest, GaugeStartsHiddenWithRangeHundredInItsField) {
  ASSERT_NE(bar->gauge, nullptr);
  EXPECT_EQ(bar->gauge->GetParent(), bar);
  EXPECT_FALSE(bar->gauge->IsShown());
  EXPECT_EQ(bar->gauge->GetRange(), 100);
  EXPECT_TRUE(bar->gauge->HasFlag(wxGA_SMOOTH));
  EXPECT_TRUE(bar->gauge->IsVertical() == false);
  EXPECT_EQ(bar->gauge->GetRect(), Under());
}

// A bar that keeps every area it asks to be repainted.
class WatchedBar : public MyStatusBar {
 public:
  using MyStatusBar::MyStatusBar;
  void Refresh(bool erase, const wxRect* rect) override {
    if (rect) asked.push_back(*rect);
    MyStatusBar::Refresh(erase, rect);
  }
  std::vector<wxRect> asked;
};

// In a window made very narrow the fields' rectangles have negative widths;
// a new text then asks for no repaint of such a rectangle (the toolkit's
// region code reports an invalid rectangle), and the bar still paints.
TEST_F(StatusBarTest, ANarrowBarAsksNoRepaintOfANegativeArea) {
  auto* narrow = new wxFrame(nullptr, wxID_ANY, "narrow", wxPoint(0, 0), wxSize(700, 200));
  auto* watched = new WatchedBar(narrow);
  narrow->SetStatusBar(watched);
  narrow->Show();
  ASSERT_TRUE(PumpUntil([&] { return watched->IsShownOnScreen(); }));
  narrow->SetSize(wxSize(30, 200));
  watched->SetSize(wxSize(30, watched->GetSize().y));
  Pump();
  bool negative = false;
  for (int f = 0; f < watched->GetFieldsCount(); ++f) {
    wxRect r;
    if (watched->GetFieldRect(f, r) && r.width <= 0) negative = true;
  }
  EXPECT_TRUE(negative) << "no field without area at this width";
  watched->asked.clear();
  for (int f = 0; f < watched->GetFieldsCount(); ++f) watched->SetStatusText("text", f);
  watched->Update();
  Pump();
  for (const wxRect& r : watched->asked) {
    EXPECT_GT(r.width, 0);
    EXPECT_GT(r.height, 0);
  }
  narrow->Destroy();
  Pump(2);
}

TEST_F(StatusBarTest, GaugeFollowsItsFieldWhenTheBarChangesSize) {
  bar->gauge->Show();
  for (int w : {1100, 500}) {
    const int before = bar->GetSize().x;
    frame->SetSize(wxSize(w, 300));
    ASSERT_TRUE(PumpUntil([&] { return bar->GetSize().x != before; })) << w;
    Pump();
    EXPECT_NE(Under().width, 0);
    EXPECT_EQ(bar->gauge->GetRect(), Under()) << w;
  }
  bar->gauge->SetRange(40);
  bar->gauge->SetValue(25);
  EXPECT_EQ(bar->gauge->GetValue(), 25);
}

TEST_F(StatusBarTest, TheBarDeletesItsGauge) {
  wxWeakRef<wxGauge> gauge(bar->gauge);
  frame->SetStatusBar(nullptr);
  delete bar;
  EXPECT_FALSE(gauge);
  bar = new MyStatusBar(frame);  // the frame keeps a bar for its own teardown
  frame->SetStatusBar(bar);
}

}  // namespace
}  // namespace yol::test
