// The wide-character conversions of the Windows build: the window's
// controls, paths, and the profile functions' texts.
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

// A path goes to UTF-16 and back whole, whatever code page 932 holds.
TEST(WideEncoding, PathsLoseNothing) {
  for (const char* path :
       {"C:\\Zanm\xC3\xB6\\qurno\xC3\xA9.txt", "z\xF0\x9F\x98\x80\\q.txt",
        "\xED\x95\x9C\xEA\xB8\x80.txt", "C:\\\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\\", ""}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(WideToUtf8(Utf8ToWide(path)), path);
  }
  EXPECT_EQ(Utf8ToWide("Zanm\xC3\xB6"), L"Zanm\u00f6");
  EXPECT_EQ(Utf8ToWide("z\xF0\x9F\x98\x80"), L"z\U0001F600");
}

// What the profile functions' ANSI forms did to a text on the way to their
// wide forms and back keeps every byte of a code page 932 file, those that
// are no characters included.
TEST(WideEncoding, ProfileTextsKeepTheirBytesAsTheAnsiFunctionsDid) {
  for (const std::string& text :
       {std::string("Carol"), std::string("\x83\x5c\x95\x5c"),
        std::string("x\x80y\xA0z\xFD\xFE\xFF"), std::string("\xb1"), std::string()}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(WideToProfileText(ProfileTextToWide(text)), text);
  }
}

}  // namespace
}  // namespace qz::encoding
