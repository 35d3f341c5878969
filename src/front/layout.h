// The main window's layout: every control's place in the window as drawn
// for 96 pixels per inch and a text line 13 pixels high, and the rules that
// fit it to the machine's screen and font.
#pragma once

namespace qz::front {

// A rectangle in the window's client area, in pixels.
struct Box {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  bool operator==(const Box&) const = default;
};

// The density, font height and text line height the layout is drawn for.
inline constexpr int kDesignDensity = 96;
inline constexpr int kDesignFontPixels = 11;
inline constexpr int kDesignLineHeight = 13;

inline constexpr Box kClientArea{0, 0, 392, 116};
inline constexpr Box kLabel1Box{8, 11, 54, 13};
inline constexpr Box kLabel2Box{8, 43, 59, 13};
inline constexpr Box kLabel3Box{0, 0, 392, 116};
inline constexpr Box kComboBox1Box{76, 8, 145, 21};
inline constexpr Box kEdit1Box{76, 35, 253, 21};
inline constexpr Box kButton1Box{335, 33, 49, 25};
inline constexpr Box kButton2Box{8, 83, 75, 25};
inline constexpr Box kButton3Box{309, 83, 75, 25};
inline constexpr Box kButton4Box{96, 83, 75, 25};
inline constexpr Box kButton5Box{184, 83, 49, 25};
inline constexpr Box kButton6Box{246, 83, 50, 25};

// The rows the selector shows when its list is open.
inline constexpr int kSelectorVisibleRows = 8;

// value * numerator / denominator, rounded to the nearest whole number,
// halves away from zero. denominator must not be 0.
int MulDivRounded(int value, int numerator, int denominator);

// The font's height in pixels on a screen of density pixels per inch:
// 11 at 96, scaled by density / 96.
int FontPixelsFor(int density);

// box scaled by line_height / 13, each number on its own; unchanged when the
// font's text line is 13 pixels high.
Box ScaleToLineHeight(const Box& box, int line_height);

// Where a window of outer size window_width x window_height goes to sit in
// the middle of screen, the screen's rectangle on the desktop (a second
// screen, or any one not placed at (0, 0), starts elsewhere): each edge is
// the screen's edge plus (screen - window) / 2, the division truncating
// toward zero, so a window larger than the screen lies beyond its edges.
struct Origin {
  int left = 0;
  int top = 0;

  bool operator==(const Origin&) const = default;
};
Origin CentredOrigin(const Box& screen, int window_width, int window_height);

}  // namespace qz::front
