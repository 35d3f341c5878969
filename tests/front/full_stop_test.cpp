#include "front/full_stop.h"

#include <gtest/gtest.h>

#include "support/cp932_literal.h"

namespace qz::front {
namespace {

using test::J;

TEST(FullStop, IsAddedAfterAJapaneseOrLaterCharacterOnly) {
  struct Case {
    const char* rule;
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {"a fixed message ends in a Japanese character", J("ファイルが見つかりません"),
       J("ファイルが見つかりません.")},
      {"the generic message ends in ')'", J("I/O エラー (32)"), J("I/O エラー (32)")},
      {"a message ending in '.' is unchanged", "done.", "done."},
      {"a letter is above 0x2E", "abc", "abc."},
      {"'/' (0x2F) is above 0x2E", "a/", "a/."},
      {"'-' (0x2D) is not", "a-", "a-"},
      {"a space is not", "a ", "a "},
      // ソ ends in the byte 0x5C, but as a whole character it is double-byte.
      {"a double-byte character ending in a low trail byte", J("ソ"), J("ソ") + "."},
      {"a half-width katakana is a single byte above 0x2E", "\xB1", "\xB1."},
      {"empty stays empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(WithFullStop(c.message), c.shown);
  }
}

}  // namespace
}  // namespace qz::front
