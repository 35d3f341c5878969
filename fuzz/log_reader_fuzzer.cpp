// Arbitrary bytes as a Qurno file, through the reader, the field split and
// the catalogue look-up. Each result is compared with a plain model of the
// encoding, line and field rules, and the reader is fed both in one piece and
// in small pieces, so its lines cannot depend on where the reads split the
// data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "convert/catalogue.h"
#include "convert/fields.h"
#include "convert/log_reader.h"
#include "fuzz_check.h"
#include "text/encoding.h"

namespace {

using qz::Text;

constexpr char kEndMark = '\x1A';

// Whether bytes are UTF-8, decoded code point by code point: the shortest
// form, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view bytes) {
  constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < bytes.size();) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const int more = first < 0x80   ? 0
                     : first < 0xC0 ? -1
                     : first < 0xE0 ? 1
                     : first < 0xF0 ? 2
                     : first < 0xF8 ? 3
                                    : -1;
    if (more < 0 || bytes.size() - i <= static_cast<std::size_t>(more)) return false;
    std::uint32_t code = first & (0x7F >> (more + (more > 0)));
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code < kLeast[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

// The data as code page 932: after a byte-order mark, UTF-8 or UTF-16
// converted; without one, UTF-8 converted when the data up to its end mark
// is UTF-8 with a byte above 0x7F; anything else as it is.
Text ModelDecoded(std::string_view data) {
  using qz::encoding::Utf16ToCp932;
  using qz::encoding::Utf8ToCp932;
  if (data.starts_with("\xEF\xBB\xBF")) return Utf8ToCp932(data.substr(3));
  if (data.starts_with("\xFF\xFE")) return Utf16ToCp932(data.substr(2), false);
  if (data.starts_with("\xFE\xFF")) return Utf16ToCp932(data.substr(2), true);
  const std::string_view text = data.substr(0, data.find(kEndMark));
  const bool high = std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; });
  if (high && IsUtf8(text)) return Utf8ToCp932(text);
  return Text(data);
}

// The line rules, stated as simply as possible: the data ends at the first
// end mark; LF ends a line; a final piece after the last LF is a line when
// it holds any byte; CR bytes are never part of a line.
std::vector<Text> ModelLines(std::string_view data) {
  data = data.substr(0, data.find(kEndMark));
  std::vector<Text> lines;
  std::size_t start = 0;
  while (start < data.size()) {
    const std::size_t lf = data.find('\n', start);
    const std::size_t stop = lf == std::string_view::npos ? data.size() : lf;
    Text line(data.substr(start, stop - start));
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    lines.push_back(line);
    start = stop + 1;
  }
  return lines;
}

// Field index of line: the line trimmed of bytes <= 0x20 at both ends, split
// at every delimiter; an index past the last field gives the last field.
Text ModelField(char delimiter, std::string_view line, int index) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t at = line.find(delimiter);
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) break;
    line.remove_prefix(at + 1);
  }
  return Text(fields[std::min<std::size_t>(static_cast<std::size_t>(index), fields.size() - 1)]);
}

// Reads every line, handing out at most `step` bytes per read (0: as many as
// the reader asks for), each line as a new text or into one reused text.
// Checks that nothing is read after the end mark (in the bytes as they are
// where no UTF-16 unit may hold them).
std::vector<Text> ReaderLines(std::string_view data, std::size_t step, bool reuse) {
  std::size_t pos = 0;
  qz::convert::LogReader reader([&](char* buffer, std::size_t size) {
    std::size_t n = std::min(size, data.size() - pos);
    if (step != 0) n = std::min(n, step);
    std::memcpy(buffer, data.data() + pos, n);
    pos += n;
    return n;
  });
  std::vector<Text> lines;
  Text line = "left over";
  while (!reader.AtEnd()) {
    if (reuse) {
      reader.NextLine(&line);
      lines.push_back(line);
    } else {
      reader.NextLine(&lines.emplace_back());
    }
  }
  QZ_FUZZ_CHECK(reader.AtEnd());
  reader.Close();
  const std::size_t mark = data.find(kEndMark);
  const bool utf16 = data.starts_with("\xFF\xFE") || data.starts_with("\xFE\xFF");
  if (step != 0 && mark != std::string_view::npos && !utf16) QZ_FUZZ_CHECK(pos <= mark + step);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const std::vector<Text> expected = ModelLines(ModelDecoded(data));
  QZ_FUZZ_CHECK(ReaderLines(data, 0, false) == expected);
  QZ_FUZZ_CHECK(ReaderLines(data, 1, true) == expected);
  QZ_FUZZ_CHECK(ReaderLines(data, 2 + size % 127, size % 2 == 0) == expected);

  for (const Text& line : expected) {
    for (int index = 0; index <= 2; ++index) {
      QZ_FUZZ_CHECK(qz::convert::ExtractField(',', line, index) == ModelField(',', line, index));
    }
    const Text name = qz::convert::ExtractField(',', line, 0);
    const auto& catalogue = qz::convert::kMaterialCatalogue;
    const auto known = std::find(catalogue.begin(), catalogue.end(), name);
    const std::optional<int> key = qz::convert::KeyOf(name);
    QZ_FUZZ_CHECK(key.has_value() == (known != catalogue.end()));
    if (key) QZ_FUZZ_CHECK(*key == known - catalogue.begin());
  }
  // Any delimiter byte splits the same way.
  if (size >= 1) {
    const char delimiter = data[0];
    const std::string_view line = data.substr(1);
    for (int index = 0; index <= 3; ++index) {
      QZ_FUZZ_CHECK(qz::convert::ExtractField(delimiter, line, index) ==
                    ModelField(delimiter, line, index));
    }
  }
  return 0;
}
