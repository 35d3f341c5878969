/*
 * Checks the arithmetic that places the form: font size from screen density, design boxes scaled
 * by line height, and the window centred on a screen. The functions take plain numbers, so no
 * window is needed.
 */
#include "front/layout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qz::front {

// GoogleTest finds this by argument-dependent lookup, so it has to be in Box's own namespace; in
// the unnamed one below it would not be found.
void PrintTo(const Box& b, std::ostream* out) {
  *out << "{" << b.left << ", " << b.top << ", " << b.width << " x " << b.height << "}";
}

namespace {

TEST(Layout, FontHeightFollowsTheScreenDensity) {
  struct Case {
    int density;
    int pixels;
  };
  // The results follow 11 * density / 96, rounded: 120 gives 13.75 and so 14, 144 gives 16.5 and
  // so 17.
  for (const Case c : {Case{96, 11}, Case{120, 14}, Case{144, 17}, Case{192, 22}, Case{72, 8}}) {
    SCOPED_TRACE(c.density);
    EXPECT_EQ(FontPixelsFor(c.density), c.pixels);
  }
}

TEST(Layout, EveryNumberScalesByTheMeasuredLineHeight) {
  struct Case {
    const char* rule;
    Box design;
    int line_height;
    Box scaled;
  };
  const Case cases[] = {
      {"a 13-pixel line keeps the drawn layout", kButton3Box, 13, kButton3Box},
      {"the client area at 16 pixels", kClientArea, 16, {0, 0, 482, 143}},
      {"the selector at 16 pixels, each number rounded", kComboBox1Box, 16, {94, 10, 178, 26}},
      {"a smaller font shrinks the layout", kButton1Box, 12, {309, 30, 45, 23}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(ScaleToLineHeight(c.design, c.line_height), c.scaled);
  }
}

TEST(Layout, MulDivRoundsHalvesAwayFromZero) {
  EXPECT_EQ(MulDivRounded(1, 1, 2), 1);
  EXPECT_EQ(MulDivRounded(-1, 1, 2), -1);
  EXPECT_EQ(MulDivRounded(5, 1, -2), -3);
  EXPECT_EQ(MulDivRounded(2, 1, 3), 1);
  EXPECT_EQ(MulDivRounded(1, 1, 3), 0);
}

TEST(Layout, CentringOnTheScreenTruncatesTowardZeroAndAllowsNegativeEdges) {
  struct Case {
    const char* rule;
    Box screen;
    int window_width, window_height;
    Origin origin;
  };
  // The gap is halved and truncated before the screen's edge is added: 300 - 393 = -93 gives -46,
  // and on the screen that starts at 1920 that makes 1874. Truncating the sum instead would give
  // 1873.
  const Case cases[] = {
      {"an even gap is halved", {0, 0, 1024, 768}, 400, 144, {312, 312}},
      {"an odd gap loses its half pixel", {0, 0, 1025, 769}, 400, 144, {312, 312}},
      {"a window wider than the screen gets a negative edge",
       {0, 0, 300, 100},
       393,
       145,
       {-46, -22}},
      {"a second screen to the right starts at its own edge",
       {1920, 0, 1024, 768},
       400,
       144,
       {2232, 312}},
      {"a screen left of and above the first has negative edges",
       {-1280, -200, 1280, 1024},
       400,
       144,
       {-840, 240}},
      {"a window wider than an offset screen reaches past its edge",
       {1920, 1080, 300, 100},
       393,
       145,
       {1874, 1058}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(CentredOrigin(c.screen, c.window_width, c.window_height), c.origin);
  }
}

}  // namespace
}  // namespace qz::front
