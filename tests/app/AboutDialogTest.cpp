// The About box: its title, size, style, texts and layout, and OK ending
// the real modal loop.
#include "app/AboutDialog.h"

#include "tests/support/Layout.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace yol {
namespace {

TEST(AboutDialog, TitleSizeStyleAndTexts) {
  AboutDialog dlg(nullptr);
  EXPECT_EQ(dlg.GetTitle(), "About YOL-DAZ");
  EXPECT_EQ(dlg.GetSize(), wxSize(200, 200));
  EXPECT_TRUE(dlg.HasFlag(wxCAPTION));
  EXPECT_TRUE(dlg.HasFlag(wxSYSTEM_MENU));
  EXPECT_TRUE(dlg.HasFlag(wxRESIZE_BORDER));

  auto* grid = dynamic_cast<wxGridSizer*>(dlg.GetSizer());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetRows(), 2);
  EXPECT_EQ(grid->GetCols(), 1);
  EXPECT_EQ(grid->GetVGap(), 10);
  EXPECT_EQ(grid->GetHGap(), 10);
  ASSERT_EQ(grid->GetItemCount(), 2u);

  // Text above, button below, both centred in their cells.
  auto* text = dynamic_cast<wxStaticText*>(grid->GetItem(size_t{0})->GetWindow());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetLabel(), "YOL-DAZ\n\nVersion 1.0");
  auto* ok = dynamic_cast<wxButton*>(grid->GetItem(size_t{1})->GetWindow());
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->GetId(), wxID_OK);
  EXPECT_EQ(ok->GetLabel(), "OK");
  for (size_t i = 0; i < 2; ++i) {
    const int flags = grid->GetItem(i)->GetFlag();
    EXPECT_EQ(flags & wxALIGN_CENTER_HORIZONTAL, wxALIGN_CENTER_HORIZONTAL) << i;
    EXPECT_EQ(flags & wxALIGN_CENTER_VERTICAL, wxALIGN_CENTER_VERTICAL) << i;
  }
}

// Over the middle of the main window, not at the screen's corner.
TEST(AboutDialog, OpensCentredOnItsParent) {
  auto* parent = new wxFrame(nullptr, wxID_ANY, "parent", wxPoint(300, 200), wxSize(800, 600));
  parent->Show();
  for (int i = 0; i < 5; ++i) wxYield();
  {
    AboutDialog dlg(parent);
    test::ExpectCentredOnParent(dlg);
  }
  parent->Destroy();
}

TEST(AboutDialog, OkEndsTheModalLoopWithOk) {
  auto* parent = new wxFrame(nullptr, wxID_ANY, "parent");
  parent->Show();
  {
    AboutDialog dlg(parent);
    EXPECT_EQ(dlg.GetParent(), parent);
    auto* ok = dynamic_cast<wxButton*>(dlg.FindWindow(wxID_OK));
    ASSERT_NE(ok, nullptr);
    bool wasModal = false;
    // Pressed from inside the modal loop, as a click would be.
    dlg.CallAfter([&dlg, ok, &wasModal] {
      wasModal = dlg.IsModal();
      wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
      click.SetEventObject(ok);
      ok->ProcessWindowEvent(click);
    });
    EXPECT_EQ(dlg.ShowModal(), wxID_OK);
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(dlg.IsModal());
  }
  parent->Destroy();
}

}  // namespace
}  // namespace yol
