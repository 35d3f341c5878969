/*
 * Walks texts from the front, one character at a time, with CharLength setting every step, because
 * a byte's role depends on the bytes before it.
 */
#include "text/cp932.h"

namespace qz::cp932 {
namespace {

unsigned char Byte(std::string_view text, std::size_t pos) {
  return static_cast<unsigned char>(text[pos]);
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t CharLength(std::string_view text, std::size_t pos) {
  // The bounds test comes before the second read, so a lead byte ending the text counts as 1.
  if (IsLeadByte(Byte(text, pos)) && pos + 1 < text.size() && IsTrailByte(Byte(text, pos + 1))) {
    return 2;
  }
  return 1;
}

std::size_t FindLastChar(std::string_view text, std::string_view bytes) {
  std::size_t found = std::string_view::npos;
  // For 83 5C 5C and a search for 5C, pos goes 0, 2 and the result is 2; the 5C at 1 is never
  // tested.
  for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos)) {
    if (CharLength(text, pos) == 1 && bytes.find(text[pos]) != std::string_view::npos) {
      found = pos;
    }
  }
  return found;
}

std::string_view LastChar(std::string_view text) {
  std::size_t last = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos)) last = pos;
  return text.substr(last);
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  std::size_t pos = 0;
  while (pos < prefix.size()) {
    if (pos >= text.size()) return false;
    const std::size_t len = CharLength(text, pos);
    // Equal lengths let one pos serve both texts; prefix 83 against text 83 5C fails here, 1
    // against 2.
    if (CharLength(prefix, pos) != len) return false;
    if (len == 2) {
      // Unfolded, since 83 41 and 83 61 are different characters.
      if (text.substr(pos, 2) != prefix.substr(pos, 2)) return false;
    } else if (FoldAscii(text[pos]) != FoldAscii(prefix[pos])) {
      return false;
    }
    pos += len;
  }
  return true;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // With sizes equal, the prefix is the whole text.
  return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

}  // namespace qz::cp932
