// Arbitrary file bytes, then one write through the profile engine. The input
// is "section NUL key NUL value NUL file bytes" (the system cuts names and
// values at a zero byte, so they never hold one); with fewer than three zero
// bytes the whole input is the file and a holdings key is written into it.
//
// Properties: nothing crashes. When section, key and value hold no line end,
// as everything the commands write: every line the write did not touch keeps
// its bytes (in a Unicode file, its UTF-16 units, and the file its mark), and
// at most one line is replaced; and for every section and key that a file
// of the same encoding holding only that entry would read back, the value
// written reads back and writing it again changes nothing.
//
// Then a run of writes made in memory (EditedFile) ends with exactly the
// bytes of the same writes made one by one with WriteValue, and says which
// of them changed nothing. For the run, section, key and value are each cut
// at 0x01 bytes: write i takes the i-th part of each (a shorter list starts
// over), and the whole run is made twice, so it moves between sections and
// writes values a key already holds.
//
// The same run, all into the first section, held as pending values (one per
// key) and made then, ends with those bytes too, made in memory or one by
// one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/texts.h"
#include "fuzz_check.h"
#include "platform/ini_engine.h"
#include "text/encoding.h"

namespace {

// The lines of file, each with its own line end (LF, CR LF or a lone CR).
template <class Unit>
std::vector<std::basic_string_view<Unit>> SplitLines(std::basic_string_view<Unit> file) {
  std::vector<std::basic_string_view<Unit>> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t stop = start;
    while (stop < file.size() && file[stop] != Unit('\r') && file[stop] != Unit('\n')) ++stop;
    if (stop < file.size()) {
      stop += file[stop] == Unit('\r') && stop + 1 < file.size() && file[stop + 1] == Unit('\n')
                  ? 2
                  : 1;
    }
    lines.push_back(file.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

// The lines of after match those of before except for at most one line of
// before, in whose place at most three lines stand.
template <class Unit>
bool KeepsUntouchedLines(std::basic_string_view<Unit> before, std::basic_string_view<Unit> after) {
  const auto old_lines = SplitLines(before);
  const auto new_lines = SplitLines(after);
  std::size_t head = 0;
  while (head < old_lines.size() && head < new_lines.size() && old_lines[head] == new_lines[head]) {
    ++head;
  }
  std::size_t tail = 0;
  while (tail < old_lines.size() - head && tail < new_lines.size() - head &&
         old_lines[old_lines.size() - 1 - tail] == new_lines[new_lines.size() - 1 - tail]) {
    ++tail;
  }
  return old_lines.size() - head - tail <= 1 && new_lines.size() - head - tail <= 3;
}

// A Unicode file: the UTF-16LE mark, its units, and a last odd byte, if any.
constexpr std::string_view kUtf16Mark = "\xFF\xFE";

bool IsUnicode(std::string_view file) { return file.substr(0, 2) == kUtf16Mark; }

std::u16string Units(std::string_view file) {
  std::u16string units;
  for (std::size_t pos = kUtf16Mark.size(); pos + 1 < file.size(); pos += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(file[pos]) |
                                   static_cast<unsigned char>(file[pos + 1]) << 8);
  }
  return units;
}

std::string OddByte(std::string_view file) {
  return std::string(file.substr(file.size() & ~std::size_t{1}));
}

// A Unicode file keeps its mark and its odd byte, and its untouched lines
// their units; any other file its untouched lines' bytes.
bool KeepsUntouchedParts(std::string_view before, std::string_view after) {
  if (!IsUnicode(before)) return KeepsUntouchedLines(before, after);
  return IsUnicode(after) && after.size() % 2 == before.size() % 2 &&
         OddByte(before) == OddByte(after) &&
         KeepsUntouchedLines<char16_t>(Units(before), Units(after));
}

// A file in the encoding of like that holds only key=x in section.
std::string Alone(std::string_view like, std::string_view section, std::string_view key) {
  std::string alone = "[";
  alone.append(section).append("]\r\n").append(key).append("=x\r\n");
  if (!IsUnicode(like)) return alone;
  std::string unicode(kUtf16Mark);
  for (const char16_t unit : qz::encoding::Cp932ToUtf16(alone)) {
    unicode.push_back(static_cast<char>(unit & 0xFF));
    unicode.push_back(static_cast<char>(unit >> 8));
  }
  return unicode;
}

bool ReadsBackAlone(std::string_view like, std::string_view section, std::string_view key) {
  return qz::ini::ReadValue(Alone(like, section, key), section, key) == std::string("x");
}

// value as a file like this one stores it and reads it back: in a Unicode
// file, in UTF-16, read as Windows converts it.
std::string AsStoredIn(std::string_view like, std::string_view value) {
  if (!IsUnicode(like)) return std::string(value);
  return qz::encoding::Utf16ToCp932BestFit(qz::encoding::Cp932ToUtf16(value));
}

std::vector<std::string_view> Parts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t cut = text.find('\x01', start);
    parts.push_back(text.substr(start, cut - start));
    if (cut == std::string_view::npos) return parts;
    start = cut + 1;
  }
}

void CheckRunOfWrites(std::string_view file, std::string_view section, std::string_view key,
                      std::string_view value) {
  const std::vector<std::string_view> sections = Parts(section);
  const std::vector<std::string_view> keys = Parts(key);
  const std::vector<std::string_view> values = Parts(value);
  const std::size_t count =
      std::min<std::size_t>(64, std::max({sections.size(), keys.size(), values.size()}));
  qz::ini::EditedFile edited{std::string(file)};
  std::string expected(file);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view s = sections[i % sections.size()];
      const std::string_view k = keys[i % keys.size()];
      const std::string_view v = values[i % values.size()];
      std::string next = qz::ini::WriteValue(expected, s, k, v);
      QZ_FUZZ_CHECK(edited.Write(s, k, v) == (next != expected));
      expected = std::move(next);
    }
  }
  QZ_FUZZ_CHECK(edited.Bytes() == expected);

  qz::ini::PendingValues pending{std::string(sections[0])};
  expected = std::string(file);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view k = keys[i % keys.size()];
      const std::string_view v = values[i % values.size()];
      pending.Add(k, v);
      expected = qz::ini::WriteValue(expected, sections[0], k, v);
    }
  }
  qz::ini::EditedFile replayed{std::string(file)};
  std::string one_by_one(file);
  pending.Replay([&](std::string_view s, std::string_view k, std::string_view v) {
    replayed.Write(s, k, v);
    one_by_one = qz::ini::WriteValue(one_by_one, s, k, v);
  });
  QZ_FUZZ_CHECK(replayed.Bytes() == expected);
  QZ_FUZZ_CHECK(one_by_one == expected);
}

bool IsOneLine(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const std::string holdings = std::string(qz::texts::kHoldingsSectionPrefix) + "1";
  std::string_view section = holdings;
  std::string_view key = "0";
  std::string_view value = "5";
  std::string_view file = data;
  const std::size_t first = data.find('\0');
  const std::size_t second = data.find('\0', first + (first != std::string_view::npos));
  const std::size_t third = data.find('\0', second + (second != std::string_view::npos));
  if (third != std::string_view::npos) {
    section = data.substr(0, first);
    key = data.substr(first + 1, second - first - 1);
    value = data.substr(second + 1, third - second - 1);
    file = data.substr(third + 1);
  }

  // Keys read together read as each alone: the key, another, and the key
  // again in the other letter case.
  std::string other_case(key);
  for (char& c : other_case) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const std::vector<std::string> keys{std::string(key), "0", other_case};
  const std::vector<std::optional<std::string>> together = qz::ini::ReadValues(file, section, keys);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    QZ_FUZZ_CHECK(together[i] == qz::ini::ReadValue(file, section, keys[i]));
  }
  const std::string written = qz::ini::WriteValue(file, section, key, value);
  CheckRunOfWrites(file, section, key, value);
  if (!IsOneLine(section) || !IsOneLine(key) || !IsOneLine(value)) return 0;

  QZ_FUZZ_CHECK(KeepsUntouchedParts(file, written));
  if (ReadsBackAlone(file, section, key)) {
    QZ_FUZZ_CHECK(qz::ini::ReadValue(written, section, key) ==
                  std::string(qz::ini::ValueAsRead(AsStoredIn(file, value))));
    QZ_FUZZ_CHECK(qz::ini::WriteValue(written, section, key, value) == written);
  }
  return 0;
}
