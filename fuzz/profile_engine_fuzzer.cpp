// Arbitrary file bytes, then one write through the profile engine. The input
// is "section NUL key NUL value NUL file bytes" (the system cuts names and
// values at a zero byte, so they never hold one); with fewer than three zero
// bytes the whole input is the file and a holdings key is written into it.
//
// Properties: nothing crashes. When section, key and value hold no line end,
// as everything the commands write: every line the write did not touch keeps
// its bytes, and at most one line is replaced; and for every section and key
// that a file holding only that entry would read back, the value written
// reads back and writing it again changes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/texts.h"
#include "fuzz_check.h"
#include "platform/ini_engine.h"

namespace {

// The lines of file, each with its own line end (LF, CR LF or a lone CR).
std::vector<std::string_view> SplitLines(std::string_view file) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t stop = file.find_first_of("\r\n", start);
    if (stop == std::string_view::npos) {
      stop = file.size();
    } else {
      stop += file[stop] == '\r' && stop + 1 < file.size() && file[stop + 1] == '\n' ? 2 : 1;
    }
    lines.push_back(file.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

// The lines of after match those of before except for at most one line of
// before, in whose place at most three lines stand.
bool KeepsUntouchedLines(std::string_view before, std::string_view after) {
  const std::vector<std::string_view> old_lines = SplitLines(before);
  const std::vector<std::string_view> new_lines = SplitLines(after);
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

bool ReadsBackAlone(std::string_view section, std::string_view key) {
  std::string alone = "[";
  alone.append(section).append("]\r\n").append(key).append("=x\r\n");
  return qz::ini::ReadValue(alone, section, key) == std::string("x");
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

  (void)qz::ini::ReadValue(file, section, key);
  const std::string written = qz::ini::WriteValue(file, section, key, value);
  if (!IsOneLine(section) || !IsOneLine(key) || !IsOneLine(value)) return 0;

  QZ_FUZZ_CHECK(KeepsUntouchedLines(file, written));
  if (ReadsBackAlone(section, key)) {
    QZ_FUZZ_CHECK(qz::ini::ReadValue(written, section, key) ==
                  std::string(qz::ini::ValueAsRead(value)));
    QZ_FUZZ_CHECK(qz::ini::WriteValue(written, section, key, value) == written);
  }
  return 0;
}
