// Where the Windows build's tests run: Wine's profile functions differ from
// Windows' in ways the tests name (they rewrite the whole file).
#pragma once

#include <string>

namespace qz::test {

// True when the test program runs under Wine rather than on Windows or POSIX.
bool UnderWine();

// expected without its blank lines when running under Wine, whose profile
// functions drop them on every write; Windows and our engine keep them.
std::string WithoutBlankLinesUnderWine(std::string expected);

}  // namespace qz::test
