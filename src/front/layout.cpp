/*
 * Scales and centres with whole numbers only, so equal input gives equal pixels on every machine.
 * Font height and box scaling both go through MulDivRounded and share its rounding.
 */
#include "front/layout.h"

#include <cstdint>

namespace qz::front {

int MulDivRounded(int value, int numerator, int denominator) {
  // 64 bits hold the product of any two 32-bit ints, which could overflow int.
  std::int64_t product = static_cast<std::int64_t>(value) * numerator;
  std::int64_t divisor = denominator;
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  // Round the magnitude, so halves go away from zero on either side.
  const std::int64_t magnitude = product < 0 ? -product : product;
  // Adds half the divisor before dividing, with both doubled so an odd divisor loses nothing: 11 *
  // 120 / 96 gives (2640 + 96) / 192 = 14, for 13.75.
  const std::int64_t rounded = (2 * magnitude + divisor) / (2 * divisor);
  return static_cast<int>(product < 0 ? -rounded : rounded);
}

int FontPixelsFor(int density) { return MulDivRounded(kDesignFontPixels, density, kDesignDensity); }

Box ScaleToLineHeight(const Box& box, int line_height) {
  if (line_height == kDesignLineHeight) return box;
  const auto scale = [line_height](int length) {
    return MulDivRounded(length, line_height, kDesignLineHeight);
  };
  return {scale(box.left), scale(box.top), scale(box.width), scale(box.height)};
}

Origin CentredOrigin(const Box& screen, int window_width, int window_height) {
  return {screen.left + (screen.width - window_width) / 2,
          screen.top + (screen.height - window_height) / 2};
}

}  // namespace qz::front
