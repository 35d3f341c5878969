/*
 * Adapts expected file contents to Wine by copying them line by line without the blank ones.
 */
#include "support/under_wine.h"

namespace qz::test {

std::string WithoutBlankLinesUnderWine(std::string expected) {
  if (!UnderWine()) return expected;
  std::string kept;
  std::size_t start = 0;
  while (start < expected.size()) {
    std::size_t end = expected.find('\n', start);
    // Keeps the LF with its line; a last line without one runs to the end.
    end = end == std::string::npos ? expected.size() : end + 1;
    const std::string line = expected.substr(start, end - start);
    if (line.find_first_not_of(" \t\r\n") != std::string::npos) kept += line;
    start = end;
  }
  return kept;
}

}  // namespace qz::test
