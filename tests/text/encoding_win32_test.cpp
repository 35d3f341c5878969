// The wide-character conversions the Windows window's controls use.
#include "text/encoding_win32.h"

#include <gtest/gtest.h>

namespace qz::encoding {
namespace {

TEST(WideEncoding, ConvertsBothWaysAndReplacesWhatCannotBeHeld) {
  struct Case {
    const char* rule;
    std::string cp932;
    std::wstring wide;
  };
  const Case cases[] = {
      {"ASCII", "Carol", L"Carol"},
      {"未設定", "\x96\xa2\x90\xdd\x92\xe8", L"\u672a\u8a2d\u5b9a"},
      {"ソ, whose trail byte is a backslash", "\x83\x5c", L"\u30bd"},
      {"half-width katakana ｱ", "\xb1", L"\uff71"},
      {"empty", "", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(Cp932ToWide(c.cp932), c.wide);
    EXPECT_EQ(WideToCp932(c.wide), c.cp932);
  }
  EXPECT_EQ(WideToCp932(L"x\U0001F600y"), "x?y");  // an emoji, as a surrogate pair
  EXPECT_EQ(WideToCp932(L"a\xD800"
                        L"b"),
            "a?b");                              // an unpaired surrogate
  EXPECT_EQ(WideToCp932(L"caf\u00e9"), "caf?");  // no look-alike
  EXPECT_EQ(Cp932ToWide("a\x81"), L"a\ufffd");   // a lead byte cut off
}

}  // namespace
}  // namespace qz::encoding
