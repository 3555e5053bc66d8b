// Fixture for the display widgets: the core fixture (process state reset, a
// recorder as the display, a scratch directory) plus helpers to show a
// widget on the Xvfb display and read its pixels back. The display that was
// installed before (the application's) comes back after each test.
#pragma once

#include "tests/support/CoreTest.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <functional>

namespace yol::test {

class DisplayTest : public CoreTest {
 protected:
  void SetUp() override {
    previous_ = &Show();
    CoreTest::SetUp();
  }
  void TearDown() override {
    CoreTest::TearDown();
    SetDisplay(previous_);
  }

  // Processes events until done() holds or, on a machine however busy, long
  // enough that it never will.
  static bool PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
      if (done()) return true;
      wxYield();
      wxMilliSleep(10);
    }
    return done();
  }
  static void Pump(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
      wxYield();
      wxMilliSleep(5);
    }
  }

  // The pixels of a device context (a back buffer or a window's client area).
  static wxImage Pixels(wxDC& source, int width, int height) {
    wxBitmap copy(width, height);
    wxMemoryDC target(copy);
    target.Blit(0, 0, width, height, &source, 0, 0, wxCOPY);
    target.SelectObject(wxNullBitmap);
    return copy.ConvertToImage();
  }

  static bool Dark(const wxImage& image, int x, int y) {
    return image.GetRed(x, y) < 128 && image.GetGreen(x, y) < 128 && image.GetBlue(x, y) < 128;
  }
  static bool White(const wxImage& image, int x, int y) {
    return image.GetRed(x, y) > 240 && image.GetGreen(x, y) > 240 && image.GetBlue(x, y) > 240;
  }
  // A dark pixel within one pixel of (x, y) (lines may fall on either side of a
  // half pixel).
  static bool DarkNear(const wxImage& image, int x, int y) {
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) {
        const int px = x + dx, py = y + dy;
        if (px >= 0 && py >= 0 && px < image.GetWidth() && py < image.GetHeight() &&
            Dark(image, px, py))
          return true;
      }
    return false;
  }

  Display* previous_ = nullptr;
};

}  // namespace yol::test
