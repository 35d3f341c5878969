// Japanese test data written readably: J("キャラ") is the code page 932
// bytes of a UTF-8 literal, U16("キャラ") the bytes of a Unicode profile
// file holding it. The conversions themselves are tested with escapes.
#pragma once

#include <string>
#include <string_view>

#include "text/encoding.h"

namespace qz::test {

inline std::string J(std::string_view utf8) { return encoding::Utf8ToCp932(utf8); }

// The UTF-16LE mark (FF FE), then utf8 (well-formed) in UTF-16LE.
inline std::string U16(std::string_view utf8) {
  std::string bytes = "\xFF\xFE";
  const auto unit = [&bytes](char32_t u) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>((u >> 8) & 0xFF);
  };
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      c = c << 6 | (static_cast<unsigned char>(utf8[pos + i]) & 0x3F);
    }
    pos += length;
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return bytes;
}

}  // namespace qz::test
