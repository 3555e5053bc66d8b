#include "app/NorvoFrame.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/utils.h>

namespace {

TEST(Startup, MainWindowAppearsWithItsTitle) {
  wxWindow* top = wxTheApp->GetTopWindow();
  ASSERT_NE(top, nullptr);
  auto* frame = dynamic_cast<yol::NorvoFrame*>(top);
  ASSERT_NE(frame, nullptr);
  for (int i = 0; i < 50 && !frame->IsShownOnScreen(); ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  EXPECT_TRUE(frame->IsShown());
  EXPECT_EQ(frame->GetTitle(), "Yolvane - Calibration");
}

}  // namespace
