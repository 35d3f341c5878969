// Windows' default conversion from UTF-16 to code page 932, from its
// best-fit table (bestfit932.txt, generated into text/bestfit932.h) and the
// C library's code page 932 table.
#include <algorithm>
#include <string>

#include "text/bestfit932.h"
#include "text/encoding.h"

namespace qz::encoding {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The record for unit in Windows' table, or nullptr.
const bestfit::Record* Listed(char16_t unit) {
  const auto& table = bestfit::kCodePage932;
  const auto* found = std::lower_bound(
      table.begin(), table.end(), unit,
      [](const bestfit::Record& record, char16_t wanted) { return record.unit < wanted; });
  return found != table.end() && found->unit == unit ? found : nullptr;
}

void AppendCode(std::uint16_t code, std::string* out) {
  if (code > 0xFF) out->push_back(static_cast<char>(code >> 8));
  out->push_back(static_cast<char>(code & 0xFF));
}

// The units' code page 932 form when every one of them reads back as itself,
// so that no look-alike the C library's table allows (U+2014 as the dash
// 81 5C, which reads back as U+2015) gets in.
bool ExactForm(std::u16string_view units, std::string* cp932) {
  *cp932 = Utf16ToCp932(units);
  return Cp932ToUtf16(*cp932) == units;
}

}  // namespace

std::string Utf16ToCp932BestFit(std::u16string_view utf16) {
  std::string out;
  // Whole when every character has its exact form; the characters Windows'
  // table lists that have one map to that same form.
  if (ExactForm(utf16, &out)) return out;
  out.clear();
  std::string piece;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (IsHighSurrogate(unit) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
      out.push_back('?');  // a character beyond the table
      ++i;
    } else if (const bestfit::Record* record = Listed(unit)) {
      AppendCode(record->code, &out);
    } else if (ExactForm(utf16.substr(i, 1), &piece)) {
      out += piece;
    } else {
      out.push_back('?');
    }
  }
  return out;
}

}  // namespace qz::encoding
