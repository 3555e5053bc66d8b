// The toolbar pictures: each of the twelve loads at 16 x 16, shows something
// and differs from every other; unknown names get the placeholder.
#include "app/ToolBitmaps.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <set>
#include <string>
#include <vector>

namespace yol {
namespace {

const char* const kNames[] = {"new",           "open",      "save", "print",     "edit", "design",
                              "rescaledesign", "stddesign", "copy", "intdesign", "run",  "help"};

// The picture as RGBA bytes, transparent pixels all alike.
std::string Pixels(const wxBitmap& bitmap) {
  wxImage image = bitmap.ConvertToImage();
  std::string rgba;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      const bool clear = (image.HasMask() && image.GetRed(x, y) == image.GetMaskRed() &&
                          image.GetGreen(x, y) == image.GetMaskGreen() &&
                          image.GetBlue(x, y) == image.GetMaskBlue()) ||
                         (image.HasAlpha() && image.GetAlpha(x, y) == 0);
      if (clear) {
        rgba.append(4, '\0');
      } else {
        rgba += static_cast<char>(image.GetRed(x, y));
        rgba += static_cast<char>(image.GetGreen(x, y));
        rgba += static_cast<char>(image.GetBlue(x, y));
        rgba += '\xff';
      }
    }
  return rgba;
}

TEST(ToolBitmaps, EachLoadsAt16By16AndShowsAPicture) {
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(HasToolBitmap(name));
    const wxBitmap bitmap = ToolBitmap(name);
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetWidth(), 16);
    EXPECT_EQ(bitmap.GetHeight(), 16);
    // At least two colours among the visible pixels, and a fair share of them.
    const std::string px = Pixels(bitmap);
    std::set<std::string> colours;
    int visible = 0;
    for (size_t i = 0; i < px.size(); i += 4)
      if (px[i + 3] != '\0') {
        ++visible;
        colours.insert(px.substr(i, 3));
      }
    EXPECT_GE(visible, 40);
    EXPECT_GE(colours.size(), 2u);
  }
}

TEST(ToolBitmaps, AllDifferFromEachOtherAndFromThePlaceholder) {
  std::vector<std::string> pictures;
  for (const char* name : kNames) pictures.push_back(Pixels(ToolBitmap(name)));
  const std::string placeholder = Pixels(ToolBitmap("no such picture"));
  for (size_t a = 0; a < pictures.size(); ++a) {
    EXPECT_NE(pictures[a], placeholder) << kNames[a];
    for (size_t b = a + 1; b < pictures.size(); ++b)
      EXPECT_NE(pictures[a], pictures[b]) << kNames[a] << " and " << kNames[b];
  }
}

TEST(ToolBitmaps, UnknownNamesGiveTheSamePlaceholder) {
  // Names are exact: another case, no-longer-used pictures and the empty name
  // are all unknown.
  const std::string placeholder = Pixels(ToolBitmap("no such picture"));
  for (const char* name : {"", "cut", "paste", "New", "up", "help "}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(HasToolBitmap(name));
    const wxBitmap bitmap = ToolBitmap(name);
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetWidth(), 16);
    EXPECT_EQ(bitmap.GetHeight(), 16);
    EXPECT_EQ(Pixels(bitmap), placeholder);
  }
}

}  // namespace
}  // namespace yol
