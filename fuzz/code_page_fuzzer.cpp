// Arbitrary bytes through the code page 932 conversions and the character
// helpers that every path and profile name goes through.
//
// Properties: code page 932 to UTF-8 always gives valid UTF-8; converting
// that back gives the same characters (a byte that was not code page 932
// comes back as '?'); UTF-8 to code page 932 never grows the text; the
// helpers walk whole characters and fold only single-byte ASCII letters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "text/cp932.h"
#include "text/encoding.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    std::size_t length;
    std::uint32_t code;
    if (b < 0x80) {
      length = 1, code = b;
    } else if ((b & 0xE0) == 0xC0) {
      length = 2, code = b & 0x1Fu;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3, code = b & 0x0Fu;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4, code = b & 0x07u;
    } else {
      return false;
    }
    if (pos + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[pos + i]);
      if ((c & 0xC0) != 0x80) return false;
      code = (code << 6) | (c & 0x3Fu);
    }
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    pos += length;
  }
  return true;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Positions where the characters of text start.
std::vector<std::size_t> CharStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < text.size(); pos += qz::cp932::CharLength(text, pos)) {
    starts.push_back(pos);
  }
  return starts;
}

// text with the ASCII letters that stand as characters of their own in upper case.
std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (const std::size_t pos : CharStarts(text)) {
    if (qz::cp932::CharLength(text, pos) == 1 && upper[pos] >= 'a' && upper[pos] <= 'z') {
      upper[pos] = static_cast<char>(upper[pos] - 'a' + 'A');
    }
  }
  return upper;
}

void CheckConversions(std::string_view bytes) {
  const std::string utf8 = qz::encoding::Cp932ToUtf8(bytes);
  QZ_FUZZ_CHECK(IsValidUtf8(utf8));
  const std::string back = qz::encoding::Utf8ToCp932(utf8);
  QZ_FUZZ_CHECK(qz::encoding::Cp932ToUtf8(back) == ReplaceAll(utf8, kReplacement, "?"));

  const std::string cp932 = qz::encoding::Utf8ToCp932(bytes);
  QZ_FUZZ_CHECK(cp932.size() <= bytes.size());
  QZ_FUZZ_CHECK(IsValidUtf8(qz::encoding::Cp932ToUtf8(cp932)));
  // Paths are UTF-8 on every system: shown as the text of that UTF-8.
  QZ_FUZZ_CHECK(qz::encoding::PathToText(bytes) == cp932);
}

void CheckCharacterHelpers(std::string_view text) {
  const std::vector<std::size_t> starts = CharStarts(text);
  if (!text.empty()) {
    QZ_FUZZ_CHECK(qz::cp932::LastChar(text) == text.substr(starts.back()));
  } else {
    QZ_FUZZ_CHECK(qz::cp932::LastChar(text).empty());
  }

  const std::size_t separator = qz::cp932::FindLastChar(text, "\\/:]");
  std::size_t expected = std::string_view::npos;
  for (const std::size_t pos : starts) {
    if (qz::cp932::CharLength(text, pos) == 1 &&
        std::string_view("\\/:]").find(text[pos]) != std::string_view::npos) {
      expected = pos;
    }
  }
  QZ_FUZZ_CHECK(separator == expected);

  const std::string upper = UpperAscii(text);
  QZ_FUZZ_CHECK(qz::cp932::EqualIgnoringCase(text, text));
  QZ_FUZZ_CHECK(qz::cp932::EqualIgnoringCase(text, upper));
  QZ_FUZZ_CHECK(qz::cp932::EqualIgnoringCase(upper, text));
  // Every prefix that ends between characters (a few, to stay linear).
  for (std::size_t i = 0; i < starts.size(); i += 1 + i / 16) {
    QZ_FUZZ_CHECK(
        qz::cp932::StartsWithIgnoringCase(text, std::string_view(upper).substr(0, starts[i])));
  }
  QZ_FUZZ_CHECK(qz::cp932::StartsWithIgnoringCase(text, upper));
  // A double-byte character differs from any other byte pair, even when the
  // pairs differ only in the case of an ASCII-range trail byte.
  std::size_t tried = 0;
  for (const std::size_t pos : starts) {
    if (qz::cp932::CharLength(text, pos) != 2 || ++tried > 16) continue;
    std::string changed(text);
    changed[pos + 1] = static_cast<char>(changed[pos + 1] ^ 0x20);
    if (changed[pos + 1] != text[pos + 1]) {
      QZ_FUZZ_CHECK(!qz::cp932::EqualIgnoringCase(text, changed));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckConversions(bytes);
  CheckCharacterHelpers(bytes);
  return 0;
}
