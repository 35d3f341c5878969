// Character-level helpers for code page 932 (Shift_JIS) byte strings.
//
// A double-byte character is a lead byte (0x81-0x9F, 0xE0-0xFC) followed by a
// trail byte (0x40-0x7E, 0x80-0xFC). Trail bytes overlap ASCII: 0x5B '[',
// 0x5C '\', 0x5D ']' and the letters 0x41-0x5A, 0x61-0x7A can all be the
// second half of a character, so byte-wise searching and case folding are
// wrong for these texts. Everything here walks whole characters.
//
// A lead byte that is not followed by a valid trail byte (a cut or damaged
// text, or UTF-8 file names on POSIX) is treated as a character of its own,
// so every function here is total over arbitrary bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qz::cp932 {

constexpr bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || b >= 0xE0; }
constexpr bool IsTrailByte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Length in bytes (1 or 2) of the character that starts at pos; pos < text.size().
std::size_t CharLength(std::string_view text, std::size_t pos);

// Position of the last character of text that is one of the single bytes in
// `bytes`, skipping trail bytes of double-byte characters; npos when none.
std::size_t FindLastChar(std::string_view text, std::string_view bytes);

// The last character of text (one or two bytes); empty for an empty text.
std::string_view LastChar(std::string_view text);

// True when a and b hold the same characters, ASCII letters compared without
// regard to case. Double-byte characters must match byte for byte.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// True when text begins with the characters of prefix, compared as by
// EqualIgnoringCase; a prefix that ends inside a double-byte character of
// text does not match.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

}  // namespace qz::cp932
