#include "text/cp932.h"

#include <gtest/gtest.h>

namespace qz::cp932 {
namespace {

struct CompareCase {
  const char* name;
  std::string_view a;
  std::string_view b;
  bool equal;
};

TEST(Cp932, EqualIgnoringCaseFoldsOnlySingleByteLetters) {
  const CompareCase cases[] = {
      {"ASCII letters fold", "Section", "sECTION", true},
      {"digits and marks are exact", "a-1", "a_1", false},
      // キ is 83 4C and ネ is 83 6C: the trail bytes are 'L' and 'l'.
      {"a trail byte in the letter range is not folded", "\x83\x4c", "\x83\x6c", false},
      {"double-byte characters compare exactly", "\x83\x4c", "\x83\x4c", true},
      // ソ is 83 5C: its trail byte is the backslash.
      {"a trail backslash belongs to its character",
       "\x83\x5c"
       "a",
       "\x83\x5c"
       "A",
       true},
      {"a prefix is not equal", "abc", "ab", false},
      {"a lone lead byte at the end is a character", "a\x83", "A\x83", true},
      {"full-width digit is not ASCII", "\x82\x50", "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EqualIgnoringCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualIgnoringCase(c.b, c.a), c.equal);
  }
}

TEST(Cp932, StartsWithIgnoringCaseNeverSplitsACharacter) {
  EXPECT_TRUE(StartsWithIgnoringCase("Alice", "al"));
  EXPECT_TRUE(StartsWithIgnoringCase("\x96\xa2\x90\xdd", "\x96\xa2"));  // 未設 starts with 未
  EXPECT_FALSE(StartsWithIgnoringCase("\x96\xa2", "\x96"));             // half of 未
  EXPECT_FALSE(StartsWithIgnoringCase("a", "ab"));
  EXPECT_TRUE(StartsWithIgnoringCase("anything", ""));
}

TEST(Cp932, FindLastCharSkipsTrailBytes) {
  // C:\tools\ソフト.exe, where ソ is 83 5C.
  const std::string_view path = "C:\\tools\\\x83\x5c\x83\x74\x83\x67.exe";
  EXPECT_EQ(FindLastChar(path, "\\:"), 8u);
  EXPECT_EQ(FindLastChar("abc", "/"), std::string_view::npos);
  // ゾ is 83 5D: the ']' inside it is no bracket.
  EXPECT_EQ(FindLastChar("[\x83\x5d", "]"), std::string_view::npos);
  EXPECT_EQ(FindLastChar("[\x83\x5d]", "]"), 3u);
}

TEST(Cp932, LastCharIsAWholeCharacter) {
  EXPECT_EQ(LastChar(""), "");
  EXPECT_EQ(LastChar("ab"), "b");
  EXPECT_EQ(LastChar("a\x8f\x49"), "\x8f\x49");  // 終
  EXPECT_EQ(LastChar("\x83\x5c"), "\x83\x5c");   // ソ, not its trail byte '\'
}

}  // namespace
}  // namespace qz::cp932
