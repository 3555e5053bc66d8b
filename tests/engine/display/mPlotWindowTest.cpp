/*
 * Tests that drive an mPlotWindow, each in a frame of its own with a 404 x 304 client area,
 * reading pixels back from its back buffer and from a client DC, while the fixture's recorder
 * collects the message boxes it raises. Initialise lays out the grid of cells from the options'
 * unknown inputs and makes a white back buffer, SetBox makes a box with its ticks and labels,
 * DrawBox paints that box's frame into the buffer, and curves sent to a box are drawn into it.
 * Drawing needs that order: without a buffer or a box at the index, the calls do nothing.
 */
#include "engine/display/mPlotWindow.h"
#include "project/NorvoOptions.h"
#include "tests/engine/display/DisplayFixture.h"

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
    // The size is set again once the window is on screen: if showing the frame changed the client
    // area, the second call restores it, and the assertion holds every test to 404 x 304.
    ASSERT_TRUE(PumpUntil([&] { return plot->IsShownOnScreen(); }));
    Pump();
    plot->SetClientSize(404, 304);
    Pump();
    ASSERT_EQ(plot->GetClientSize(), wxSize(404, 304));
  }
  void TearDown() override {
    // A destroyed frame is deleted later, from the event loop, so the loop is pumped before the
    // base fixture tears down.
    frame->Destroy();
    Pump(2);
    DisplayTest::TearDown();
  }

  // Valid only after Initialise, since BackBuffer is null until then.
  wxImage Buffer() const { return Pixels(*plot->BackBuffer(), 404, 304); }
  wxImage Screen() const {
    wxClientDC dc(plot);
    return Pixels(dc, 404, 304);
  }
  // The vector is passed by value, so its points stay alive for the whole call.
  void Curve(int index, std::vector<wxRealPoint> pts) {
    plot->SendPlotPointsToABox(index, static_cast<int>(pts.size()), pts.data());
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

// Only the unknown inputs get cells, here four of them in a 2 x 2 grid. Box 3 lands at (227, 27):
// it is the third unknown input, and cells fill column by column (box 1 is column 0, row 1 in a
// later test), so it is column 1, row 0. Columns are 200 pixels apart, rows 150, and each box is
// 150 x 100.
TEST_F(PlotWindowTest, InitialiseMakesTheGridForTheUnknownInputs) {
  NorvoOptions::inputuncertchoice = 3;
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
  EXPECT_EQ(plot->Box(3)->x, 227);
  EXPECT_EQ(plot->Box(3)->y, 27);
  EXPECT_EQ(plot->Box(3)->w, 150);
  EXPECT_EQ(plot->Box(3)->h, 100);
  EXPECT_EQ(plot->Box(3)->nx, 5);
  EXPECT_EQ(plot->Box(3)->ny, 3);
  // The back buffer starts white.
  const wxImage image = Buffer();
  // The steps of 37 and 29 sample the whole buffer on a sparse grid without testing every pixel.
  for (int x = 0; x < 404; x += 37)
    for (int y = 0; y < 304; y += 29) EXPECT_TRUE(White(image, x, y)) << x << "," << y;
  EXPECT_TRUE(recorder.calls.empty());
}

// Both inputs known leaves no cell, so SetBox makes nothing and raises no message.
TEST_F(PlotWindowTest, EveryInputKnownGivesNoCells) {
  NorvoOptions::inputuncertchoice = 3;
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

// With two boxes, -1 and 2 are each refused with one message and no box.
TEST_F(PlotWindowTest, SetBoxOutsideTheRangeShowsItsBoxAndMakesNothing) {
  plot->Initialise(2);
  for (int index : {-1, 2}) plot->SetBox(index, 0, 1, 0, 1, "x", "y");
  EXPECT_EQ(recorder.Boxes(), (std::vector<std::string>{"requested invalid plot number",
                                                        "requested invalid plot number"}));
  EXPECT_EQ(plot->Box(0), nullptr);
  EXPECT_EQ(plot->Box(1), nullptr);
}

// The replacement takes the new range: index 0 holds the lower end of the ticks, and ytickval[2]
// the upper one.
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

// With one box, the frame is (27, 27, 350, 250). Ticks run from 0 to 0.123456 in steps of
// 0.030864, and DrawBox keeps them rounded to two significant digits: 0.030864 becomes 0.031, and
// 0.123456 becomes 0.12.
TEST_F(PlotWindowTest, DrawBoxDrawsTheFrameAndKeepsRoundedTicks) {
  plot->Initialise(1);
  plot->SetBox(0, 0.0, 0.123456, -2, 2, "input", "Main effect");
  plot->DrawBox(0);
  const MainPlotBox& box = *plot->Box(0);
  EXPECT_NEAR(box.xtickval[1], 0.031, 1e-15);  // 0.030864 shown with two digits
  EXPECT_NEAR(box.xtickval[4], 0.12, 1e-15);
  const wxImage image = Buffer();
  // Frame (27, 27, 350, 250): the outline is dark, the inside white.
  EXPECT_TRUE(DarkNear(image, 27, 150));
  // The right and bottom edges are at 27 + 350 - 1 = 376 and 27 + 250 - 1 = 276.
  EXPECT_TRUE(DarkNear(image, 376, 150));
  EXPECT_TRUE(DarkNear(image, 200, 27));
  EXPECT_TRUE(DarkNear(image, 200, 276));
  EXPECT_TRUE(White(image, 200, 150));
  // Texts: something dark below the frame (x ticks and label) and left of it (y).
  bool below = false, left = false;
  for (int y = 278; y < 304 && !below; ++y)
    for (int x = 27; x < 377 && !below; ++x) below = Dark(image, x, y);
  for (int x = 0; x < 26 && !left; ++x)
    for (int y = 27; y < 277 && !left; ++y) left = Dark(image, x, y);
  EXPECT_TRUE(below);
  EXPECT_TRUE(left);
}

// Points map to pixels as x = 27 + 350 u and y = 277 - 250 v. The line at u = 2 would end at 727,
// past the right edge at 376, and v = 3 would reach -473, above the top at 27. Clipping leaves
// columns 380 to 403 and rows 0 to 23 white.
TEST_F(PlotWindowTest, CurveShowsAndIsClippedAtTheFrame) {
  plot->Initialise(1);
  plot->SetBox(0, 0, 1, 0, 1, "x", "y");
  plot->DrawBox(0);
  // Frame (27, 27, 350, 250). A horizontal line at y = 0.5 (pixel 152) running
  // out to x = 2 (pixel 727), and a vertical one at x = 0.5 (pixel 202) up to y = 3.
  Curve(0, {{0.2, 0.5}, {2.0, 0.5}});
  Curve(0, {{0.5, 0.25}, {0.5, 3.0}});
  for (const wxImage& image : {Buffer(), Screen()}) {
    EXPECT_TRUE(DarkNear(image, 150, 152));
    EXPECT_TRUE(DarkNear(image, 370, 152));
    EXPECT_TRUE(DarkNear(image, 202, 100));
    EXPECT_TRUE(White(image, 60, 152));  // before the curve starts
    for (int x = 380; x < 404; ++x) EXPECT_TRUE(White(image, x, 152)) << x;
    for (int y = 0; y < 24; ++y) EXPECT_TRUE(White(image, 202, y)) << y;
  }
}

// Both curves stay until DrawBox repaints the box, which wipes whatever was inside the frame.
TEST_F(PlotWindowTest, CurvesAccumulateAndDrawBoxErasesThem) {
  plot->Initialise(1);
  plot->SetBox(0, 0, 1, 0, 1, "x", "y");
  plot->DrawBox(0);
  Curve(0, {{0.1, 0.2}, {0.9, 0.2}});
  Curve(0, {{0.1, 0.8}, {0.9, 0.8}});
  wxImage image = Buffer();
  EXPECT_TRUE(DarkNear(image, 200, 227));  // 277 - 0.2 * 250
  EXPECT_TRUE(DarkNear(image, 200, 77));
  plot->DrawBox(0);
  image = Buffer();
  EXPECT_TRUE(White(image, 200, 227));
  EXPECT_TRUE(White(image, 200, 77));
}

// A covering window and a direct overwrite in green both spoil the screen. Refresh and Update must
// then repaint from the back buffer, bringing back both curves, the frame and the white inside.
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
  EXPECT_FALSE(DarkNear(Screen(), 200, 227));
  plot->Refresh();
  plot->Update();
  Pump();
  const wxImage image = Screen();
  EXPECT_TRUE(DarkNear(image, 200, 227));
  EXPECT_TRUE(DarkNear(image, 200, 77));
  EXPECT_TRUE(DarkNear(image, 27, 150));
  EXPECT_TRUE(White(image, 200, 150));
}

// After the second Initialise only one box fills the frame (27, 27, 350, 250). The top edge of the
// old box 1 at row 177 now lies inside that white interior.
TEST_F(PlotWindowTest, SecondRunWithFewerInputsShowsOnlyTheNewLayout) {
  plot->Initialise(4);  // 2 x 2: box 1 at column 0, row 1 is (27, 177, 150, 100)
  for (int i = 0; i < 4; ++i) {
    plot->SetBox(i, 0, 1, 0, 1, "x", "y");
    plot->DrawBox(i);
  }
  EXPECT_TRUE(DarkNear(Screen(), 100, 177));
  plot->Initialise(1);
  EXPECT_EQ(plot->Box(1), nullptr);
  plot->SetBox(0, 0, 1, 0, 1, "x", "y");
  plot->DrawBox(0);
  for (const wxImage& image : {Buffer(), Screen()}) {
    EXPECT_TRUE(White(image, 100, 177));  // the old frame's edge is gone
    EXPECT_TRUE(White(image, 227, 100));
    EXPECT_TRUE(DarkNear(image, 27, 150));
  }
}

// Box 1 was never set, and 7 and -1 lie outside the range. None of these calls draws or raises a
// message, and the diagonal check confirms the buffer is untouched.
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

// With no client area the buffer cannot be made, so Initialise raises one message. The calls that
// follow must then pass without drawing or failing.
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
