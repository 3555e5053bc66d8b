#include "display/mPlotWindow.h"
#include "project/NorvoOptions.h"
#include "tests/display/DisplayFixture.h"

#include <wx/sizer.h>

#include <vector>

namespace yol::test {
namespace {

// A plot window whose client area is 404 x 304 pixels in a frame of its own.
class PlotWindowTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    frame = new wxFrame(nullptr, wxID_ANY, "plots", wxPoint(0, 0), wxSize(600, 500));
    plot = new mPlotWindow(frame, wxPoint(0, 0), wxSize(100, 100));
    plot->SetClientSize(404, 304);
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return plot->IsShownOnScreen(); }));
    Pump();
    plot->SetClientSize(404, 304);
    Pump();
    ASSERT_EQ(plot->GetClientSize(), wxSize(404, 304));
  }
  void TearDown() override {
    frame->Destroy();
    Pump(2);
    DisplayTest::TearDown();
  }

  wxImage Buffer() const { return Pixels(*plot->BackBuffer(), 404, 304); }
  wxImage Screen() const {
    wxClientDC dc(plot);
    return Pixels(dc, 404, 304);
  }
  void Curve(int index, std::vector<wxRealPoint> pts) {
    plot->SendPlotPointsToABox(index, static_cast<int>(pts.size()), pts.data());
  }
  // The pixel of a data point in box index.
  wxPoint At(int index, double X, double Y) const {
    return plot->Box(index)->ToPixel(wxRealPoint(X, Y));
  }
  // Dark pixels on the left and top edges of a box's frame.
  bool FrameShows(const wxImage& image, int index) const {
    const MainPlotBox& b = *plot->Box(index);
    return DarkNear(image, b.x, b.y + b.h / 2) && DarkNear(image, b.x + b.w / 2, b.y) &&
           DarkNear(image, b.x + b.w - 1, b.y + b.h / 2) &&
           DarkNear(image, b.x + b.w / 2, b.y + b.h - 1);
  }

  wxFrame* frame = nullptr;
  mPlotWindow* plot = nullptr;
};

TEST_F(PlotWindowTest, EmptyUntilInitialised) {
  EXPECT_EQ(plot->Boxes(), 0);
  EXPECT_EQ(plot->BackBuffer(), nullptr);
  plot->DrawBox(0);  // nothing to draw into: no effect
  plot->Refresh();
  Pump();
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(PlotWindowTest, InitialiseMakesTheGridForTheUnknownInputs) {
  NorvoOptions::inputuncertchoice = NorvoOptions::kKnownNormal;
  NorvoOptions::_nknown = 2;
  NorvoOptions::_knowninputs[0] = 1;
  NorvoOptions::_knowninputs[1] = 4;
  plot->Initialise(6);
  EXPECT_EQ(plot->Boxes(), 6);
  EXPECT_EQ(plot->Columns(), 2);
  EXPECT_EQ(plot->Rows(), 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(plot->Box(i), nullptr);
  plot->SetBox(3, 0, 1, 0, 1, "x", "y");
  ASSERT_NE(plot->Box(3), nullptr);
  // Input 3 takes position 2: column 1, row 0 of cells of 200 x 150.
  const PlotRect r = PlotFrame(2, PlotGrid{2, 2}, 404, 304, plot->Margins());
  EXPECT_EQ(plot->Box(3)->x, r.x);
  EXPECT_EQ(plot->Box(3)->y, r.y);
  EXPECT_EQ(plot->Box(3)->w, r.w);
  EXPECT_EQ(plot->Box(3)->h, r.h);
  EXPECT_GT(r.x, 200);
  EXPECT_LT(r.y + r.h, 150);
  EXPECT_EQ(plot->Box(3)->nx, 5);
  EXPECT_EQ(plot->Box(3)->ny, 3);
  // The back buffer starts white.
  const wxImage image = Buffer();
  for (int x = 0; x < 404; x += 37)
    for (int y = 0; y < 304; y += 29) EXPECT_TRUE(White(image, x, y)) << x << "," << y;
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(PlotWindowTest, EveryInputKnownGivesNoCells) {
  NorvoOptions::inputuncertchoice = NorvoOptions::kKnownNormal;
  NorvoOptions::_nknown = 2;
  NorvoOptions::_knowninputs[0] = 0;
  NorvoOptions::_knowninputs[1] = 1;
  plot->Initialise(2);
  EXPECT_EQ(plot->Rows(), 0);
  EXPECT_EQ(plot->Columns(), 0);
  plot->SetBox(0, 0, 1, 0, 1, "x", "y");  // no cell: nothing is made
  EXPECT_EQ(plot->Box(0), nullptr);
  plot->DrawBox(0);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(PlotWindowTest, SetBoxOutsideTheRangeShowsItsBoxAndMakesNothing) {
  plot->Initialise(2);
  for (int index : {-1, 2}) plot->SetBox(index, 0, 1, 0, 1, "x", "y");
  EXPECT_EQ(recorder.Boxes(), (std::vector<std::string>{"requested invalid plot number",
                                                        "requested invalid plot number"}));
  EXPECT_EQ(plot->Box(0), nullptr);
  EXPECT_EQ(plot->Box(1), nullptr);
}

TEST_F(PlotWindowTest, SetBoxTwiceWarnsAndReplaces) {
  plot->Initialise(1);
  plot->SetBox(0, 0, 1, 0, 1, "first", "y");
  EXPECT_TRUE(recorder.calls.empty());
  plot->SetBox(0, -5, 5, 10, 20, "second", "z");
  EXPECT_EQ(recorder.Boxes(), (std::vector<std::string>{"but this _plot is already set!"}));
  ASSERT_NE(plot->Box(0), nullptr);
  EXPECT_EQ(plot->Box(0)->xlabel, "second");
  EXPECT_EQ(plot->Box(0)->xtickval[0], -5.0);
  EXPECT_EQ(plot->Box(0)->ytickval[2], 20.0);
}

TEST_F(PlotWindowTest, DrawBoxDrawsTheFrameAndKeepsRoundedTicks) {
  plot->Initialise(1);
  plot->SetBox(0, 0.0, 0.123456, -2, 2, "input", "Main effect");
  plot->DrawBox(0);
  const MainPlotBox& box = *plot->Box(0);
  // Each tick value is kept as shown: within half a pixel of the exact tick,
  // the axis end among them (two digits would put it at 0.12, ten pixels off).
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(box.xtickval[i], 0.123456 * i / 4, 0.5 / box.xscale) << i;
  EXPECT_NE(box.xtickval[4], 0.12);
  const wxImage image = Buffer();
  // The outline is dark, the inside white.
  EXPECT_TRUE(FrameShows(image, 0));
  EXPECT_TRUE(White(image, box.x + box.w / 2, box.y + box.h / 2));
  // Texts: something dark below the frame (x ticks and label) and left of it (y).
  bool below = false, left = false;
  for (int y = box.y + box.h + 1; y < 304 && !below; ++y)
    for (int x = box.x; x < box.x + box.w && !below; ++x) below = Dark(image, x, y);
  for (int x = 0; x < box.x - 1 && !left; ++x)
    for (int y = box.y; y < box.y + box.h && !left; ++y) left = Dark(image, x, y);
  EXPECT_TRUE(below);
  EXPECT_TRUE(left);
}

TEST_F(PlotWindowTest, CurveShowsAndIsClippedAtTheFrame) {
  plot->Initialise(1);
  plot->SetBox(0, 0, 1, 0, 1, "x", "y");
  plot->DrawBox(0);
  // A horizontal line at y = 0.5 running out to x = 2, far beyond the frame
  // (the x axis spans the input's range, whatever the curves).
  Curve(0, {{0.2, 0.5}, {2.0, 0.5}});
  const MainPlotBox& b = *plot->Box(0);
  const wxPoint mid = At(0, 0.5, 0.5);
  for (const wxImage& image : {Buffer(), Screen()}) {
    EXPECT_TRUE(DarkNear(image, At(0, 0.35, 0.5).x, mid.y));
    EXPECT_TRUE(DarkNear(image, At(0, 0.98, 0.5).x, mid.y));
    EXPECT_TRUE(White(image, At(0, 0.1, 0.5).x, mid.y));  // before the curve starts
    for (int x = b.x + b.w + 3; x < 404; ++x) EXPECT_TRUE(White(image, x, mid.y)) << x;
  }
}

// An effect can lie beyond the range of the code outputs the box was set
// with: the y axis widens to hold every curve, the curves drawn before
// follow the new scale, and the tick values span the new range.
TEST_F(PlotWindowTest, YAxisHoldsEveryCurve) {
  plot->Initialise(1);
  plot->SetBox(0, 0, 1, 0.2, 1.86, "x", "y");
  plot->DrawBox(0);
  Curve(0, {{0.0, 0.5}, {1.0, 0.5}});
  const wxPoint before = At(0, 0.5, 0.5);
  Curve(0, {{0.0, 0.4}, {0.5, 2.24}, {1.0, -0.3}});
  const MainPlotBox& b = *plot->Box(0);
  for (const double y : {2.24, -0.3}) {
    const wxPoint p = At(0, 0.5, y);
    EXPECT_GE(p.y, b.y) << y;
    EXPECT_LE(p.y, b.y + b.h) << y;
  }
  EXPECT_LE(b.ytickval[0], -0.3);
  EXPECT_GE(b.ytickval[b.ny - 1], 2.24);
  const wxPoint after = At(0, 0.5, 0.5);
  ASSERT_NE(after.y, before.y);
  for (const wxImage& image : {Buffer(), Screen()}) {
    EXPECT_TRUE(DarkNear(image, after.x, after.y));  // the first curve, at the new scale
    EXPECT_TRUE(White(image, At(0, 0.25, 0.5).x, before.y));
    EXPECT_TRUE(DarkNear(image, At(0, 0.5, 2.24).x, At(0, 0.5, 2.24).y));
  }
  // Curves within the range leave it as it is.
  const double top = b.ytickval[b.ny - 1];
  Curve(0, {{0.0, 1.0}, {1.0, 1.5}});
  EXPECT_EQ(plot->Box(0)->ytickval[plot->Box(0)->ny - 1], top);
}

TEST_F(PlotWindowTest, CurvesAccumulateAndDrawBoxErasesThem) {
  plot->Initialise(1);
  plot->SetBox(0, 0, 1, 0, 1, "x", "y");
  plot->DrawBox(0);
  Curve(0, {{0.1, 0.2}, {0.9, 0.2}});
  Curve(0, {{0.1, 0.8}, {0.9, 0.8}});
  const wxPoint low = At(0, 0.5, 0.2), high = At(0, 0.5, 0.8);
  wxImage image = Buffer();
  EXPECT_TRUE(DarkNear(image, low.x, low.y));
  EXPECT_TRUE(DarkNear(image, high.x, high.y));
  plot->DrawBox(0);
  image = Buffer();
  EXPECT_TRUE(White(image, low.x, low.y));
  EXPECT_TRUE(White(image, high.x, high.y));
}

TEST_F(PlotWindowTest, RepaintRestoresEveryCurve) {
  plot->Initialise(1);
  plot->SetBox(0, 0, 1, 0, 1, "x", "y");
  plot->DrawBox(0);
  Curve(0, {{0.1, 0.2}, {0.9, 0.2}});
  Curve(0, {{0.1, 0.8}, {0.9, 0.8}});
  {
    // Another window covers the plot, then goes.
    auto* cover = new wxFrame(nullptr, wxID_ANY, "cover", frame->ClientToScreen(wxPoint(0, 0)),
                              wxSize(500, 400), wxBORDER_NONE);
    cover->SetBackgroundColour(*wxRED);
    cover->Show();
    Pump(20);
    cover->Destroy();
    Pump(20);
  }
  // And the screen is spoilt directly, as a stale expose would leave it.
  {
    wxClientDC dc(plot);
    dc.SetBackground(*wxGREEN_BRUSH);
    dc.Clear();
  }
  const wxPoint low = At(0, 0.5, 0.2), high = At(0, 0.5, 0.8), mid = At(0, 0.5, 0.5);
  EXPECT_FALSE(DarkNear(Screen(), low.x, low.y));
  plot->Refresh();
  plot->Update();
  Pump();
  const wxImage image = Screen();
  EXPECT_TRUE(DarkNear(image, low.x, low.y));
  EXPECT_TRUE(DarkNear(image, high.x, high.y));
  EXPECT_TRUE(FrameShows(image, 0));
  EXPECT_TRUE(White(image, mid.x, mid.y));
}

TEST_F(PlotWindowTest, SecondRunWithFewerInputsShowsOnlyTheNewLayout) {
  plot->Initialise(4);  // 2 x 2: box 1 at column 0, row 1
  for (int i = 0; i < 4; ++i) {
    plot->SetBox(i, 0, 1, 0, 1, "x", "y");
    plot->DrawBox(i);
  }
  const MainPlotBox& b1 = *plot->Box(1);
  const wxPoint oldTop(b1.x + b1.w / 2, b1.y);
  const wxPoint oldLeft(plot->Box(2)->x, plot->Box(2)->y + plot->Box(2)->h / 2);
  EXPECT_TRUE(DarkNear(Screen(), oldTop.x, oldTop.y));
  plot->Initialise(1);
  EXPECT_EQ(plot->Box(1), nullptr);
  plot->SetBox(0, 0, 1, 0, 1, "x", "y");
  plot->DrawBox(0);
  for (const wxImage& image : {Buffer(), Screen()}) {
    EXPECT_TRUE(White(image, oldTop.x, oldTop.y));  // the old frames' edges are gone
    EXPECT_TRUE(White(image, oldLeft.x, oldLeft.y));
    EXPECT_TRUE(FrameShows(image, 0));
  }
}

TEST_F(PlotWindowTest, AxisTextsNeitherOverlapNorLeaveTheWindow) {
  // Four plots, with ranges whose ends need digits; then six, whose frames
  // are too short for both y end texts and for the y title.
  for (const int n : {4, 6}) {
    SCOPED_TRACE(n);
    plot->Initialise(n);
    std::vector<wxRect> texts, frames;
    for (int i = 0; i < n; ++i) {
      const double xmin = 0.0123 * (i + 1), xmax = 0.9876 + 10 * i;
      plot->SetBox(i, xmin, xmax, 123.456, 129.87, "temperature", "Main effect");
      plot->DrawBox(i);
      const MainPlotBox& b = *plot->Box(i);
      // The axis ends show the data's range to within half a pixel.
      EXPECT_NEAR(b.xtickval[0], xmin, 0.5 / b.xscale) << i;
      EXPECT_NEAR(b.xtickval[4], xmax, 0.5 / b.xscale) << i;
      EXPECT_NEAR(b.ytickval[0], 123.456, 0.5 / -b.yscale) << i;
      EXPECT_NEAR(b.ytickval[2], 129.87, 0.5 / -b.yscale) << i;
      // Two titles, both x ends, and both y ends where the frame has room.
      ASSERT_GE(b.textRects.size(), n == 4 ? 6u : 5u);
      texts.insert(texts.end(), b.textRects.begin(), b.textRects.end());
      frames.push_back(wxRect(b.x, b.y, b.w, b.h));
    }
    const wxRect window(0, 0, 404, 304);
    for (size_t i = 0; i < texts.size(); ++i) {
      const wxRect& t = texts[i];
      EXPECT_TRUE(window.Contains(t)) << t.x << "," << t.y << " " << t.width << "x" << t.height;
      for (size_t j = i + 1; j < texts.size(); ++j)
        EXPECT_FALSE(t.Intersects(texts[j])) << i << " and " << j;
      for (const wxRect& f : frames) EXPECT_FALSE(f.Intersects(t)) << i;
    }
  }
}

TEST_F(PlotWindowTest, ResizeLaysThePlotsOutAgain) {
  plot->Initialise(2);
  for (int i = 0; i < 2; ++i) {
    plot->SetBox(i, 0, 1, 0, 1, "x", "y");
    plot->DrawBox(i);
    Curve(i, {{0.1, 0.3}, {0.9, 0.3}});
  }
  const MainPlotBox* old = plot->Box(1);
  const wxRect before(old->x, old->y, old->w, old->h);
  // The window grows, as when the main window is maximised.
  plot->SetClientSize(604, 454);
  ASSERT_TRUE(PumpUntil([&] { return plot->BufferSize() == wxSize(604, 454); }));
  Pump();
  const PlotGrid grid{2, 1};
  for (int i = 0; i < 2; ++i) {
    const PlotRect r = PlotFrame(i, grid, 604, 454, plot->Margins());
    const MainPlotBox& b = *plot->Box(i);
    EXPECT_EQ(wxRect(b.x, b.y, b.w, b.h), wxRect(r.x, r.y, r.w, r.h)) << i;
  }
  EXPECT_NE(plot->Box(1)->y, before.y);
  const wxImage image = Pixels(*plot->BackBuffer(), 604, 454);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(FrameShows(image, i)) << i;
    const wxPoint p = At(i, 0.5, 0.3);
    EXPECT_TRUE(DarkNear(image, p.x, p.y)) << i;  // the curve is drawn again
  }
  // Shrinking works the same way.
  plot->SetClientSize(304, 254);
  ASSERT_TRUE(PumpUntil([&] { return plot->BufferSize() == wxSize(304, 254); }));
  const PlotRect small = PlotFrame(1, grid, 304, 254, plot->Margins());
  EXPECT_EQ(plot->Box(1)->y + plot->Box(1)->h, small.y + small.h);
}

TEST_F(PlotWindowTest, DrawingNeedsABoxAtTheIndex) {
  plot->Initialise(2);
  plot->DrawBox(1);
  Curve(1, {{0, 0}, {1, 1}});
  plot->DrawBox(7);
  Curve(-1, {{0, 0}, {1, 1}});
  const wxImage image = Buffer();
  for (int x = 0; x < 404; x += 5) EXPECT_TRUE(White(image, x, x * 304 / 404)) << x;
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(PlotWindowTest, NoBackBufferWithoutAreaShowsTheBoxAndDrawsNothing) {
  plot->SetClientSize(0, 0);
  Pump();
  if (plot->GetClientSize().x > 0 && plot->GetClientSize().y > 0)
    GTEST_SKIP() << "the toolkit keeps a client area";
  plot->Initialise(1);
  EXPECT_EQ(recorder.Boxes(),
            (std::vector<std::string>{"Error: problem with wxMemoryDC or wxBitmap"}));
  EXPECT_EQ(plot->BackBuffer(), nullptr);
  plot->SetBox(0, 0, 1, 0, 1, "x", "y");
  plot->DrawBox(0);
  Curve(0, {{0, 0}, {1, 1}});
  plot->Refresh();
  Pump();
}

TEST_F(PlotWindowTest, CloseClearsAndHides) {
  plot->Initialise(1);
  plot->Close();
  Pump();
  EXPECT_FALSE(plot->IsShown());
}

}  // namespace
}  // namespace yol::test
