/*
 * Cuts fields out of a line as views into the caller's bytes, which must outlive them; only
 * ExtractField copies.
 */
#include "convert/fields.h"

namespace qz::convert {

Text ExtractField(char delimiter, std::string_view line, int index) {
  return Text(FieldOf(delimiter, line, index));
}

std::string_view Trimmed(std::string_view line) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and be trimmed.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t first = 0;
  std::size_t last = line.size();
  while (first < last && blank(line[first])) ++first;
  while (last > first && blank(line[last - 1])) --last;
  return line.substr(first, last - first);
}

std::string_view FieldOf(char delimiter, std::string_view line, int index) {
  std::string_view rest = Trimmed(line);

  std::string_view result;
  for (int i = 0; i <= index; ++i) {
    const std::size_t at = rest.find(delimiter);
    if (at == std::string_view::npos) {
      // rest stays unchanged, so "A,5" gives "5" for index 1 and 2 alike.
      result = rest;
    } else {
      result = rest.substr(0, at);
      rest = rest.substr(at + 1);
    }
  }
  return result;
}

}  // namespace qz::convert
