#include "text/encoding.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/texts.h"
#include "support/under_wine.h"

namespace qz::encoding {
namespace {

TEST(Encoding, ConvertsBothWays) {
  // キャラ別所持数1 in code page 932.
  const std::string cp932 =
      "\x83\x4c\x83\x83\x83\x89\x95\xca\x8f\x8a\x8e\x9d\x90\x94"
      "1";
  EXPECT_EQ(Cp932ToUtf8(cp932), "キャラ別所持数1");
  EXPECT_EQ(Utf8ToCp932("キャラ別所持数1"), cp932);
  EXPECT_EQ(Utf8ToCp932("ソ"), "\x83\x5c");
  EXPECT_EQ(Cp932ToUtf8(""), "");
}

TEST(Encoding, BadInputIsReplacedNotDropped) {
  EXPECT_EQ(Cp932ToUtf8("a\x81"), "a\xEF\xBF\xBD");  // a lead byte cut off
  EXPECT_EQ(Cp932ToUtf8("\xFF"
                        "b"),
            "\xEF\xBF\xBD"
            "b");                                       // no such byte
  EXPECT_EQ(Utf8ToCp932("x\xF0\x9F\x98\x80y"), "x?y");  // an emoji has no code page 932 form
  EXPECT_EQ(Utf8ToCp932("\xC3"), "?");                  // malformed UTF-8
  // 80, A0 and FD-FF are no characters; 85 40 is an unassigned pair, whose
  // second byte is an '@' of its own.
  EXPECT_EQ(Cp932ToUtf8("\x80x\xA0y\xFD"), "\xEF\xBF\xBDx\xEF\xBF\xBDy\xEF\xBF\xBD");
  EXPECT_EQ(Cp932ToUtf8("\x85\x40"), "\xEF\xBF\xBD@");
  EXPECT_EQ(Utf8ToCp932("caf\xC3\xA9"), "caf?");  // no look-alike: é does not become e
}

// A path (UTF-8 on every system) for a message: what code page 932 lacks is
// shown as '?', one for each character.
TEST(Encoding, PathsAreShownWithWhatTheCodePageLacksAsQuestionMarks) {
  struct Case {
    const char* rule;
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {"Japanese names keep their characters", "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/a.ini",
       "\x83\x5c\x83\x74\x83\x67/a.ini"},
      {"an accented letter is no plain one", "Zanm\xC3\xB6/qurno\xC3\xA9.txt", "Zanm?/qurno?.txt"},
      {"an emoji is one character", "q\xF0\x9F\x98\x80.txt", "q?.txt"},
      {"Hangul", "\xED\x95\x9C\xEA\xB8\x80.txt", "??.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(PathToText(c.path), c.text);
  }
}

TEST(Encoding, Utf16BothWays) {
  EXPECT_EQ(Cp932ToUtf16("\x83\x5c"
                         "1"),
            u"ソ1");  // ソ is 83 5C
  EXPECT_EQ(Utf16ToCp932(u"ソ1"),
            "\x83\x5c"
            "1");
  EXPECT_EQ(Cp932ToUtf16(""), u"");
  EXPECT_EQ(Cp932ToUtf16("a\x81"), u"a\xFFFD");     // a lead byte cut off
  EXPECT_EQ(Utf16ToCp932(u"x\U0001F600y"), "x?y");  // one '?' for a surrogate pair
  EXPECT_EQ(Utf16ToCp932(u"a\xDC00"
                         u"b\xD800"),
            "a?b?");  // unpaired surrogates
  EXPECT_EQ(Utf16ToCp932(std::u16string(1, u'\0') + u"z"), std::string("\0z", 2));
}

// Characters as Windows' default conversion gives them: the exact form, else
// the best-fit character, else '?'.
TEST(Encoding, Utf16BestFitAsWindowsConverts) {
  struct Case {
    const char* rule;
    std::u16string utf16;
    std::string cp932;
    const char* wine_differs = nullptr;  // why the row is left out under Wine
  };
  const Case cases[] = {
      {"Latin letters with diacritics lose them", u"Zo\u00EB \u00C5ngstr\u00F6m \u00E7a \u00D1",
       "Zoe Angstrom ca N"},
      {"letters without a plain form take a look-alike", u"\u00C6\u00DF\u00DE\u00F0\u00F8",
       "AsTdo"},
      {"signs take ASCII or a double-byte sign", u"\u00A9\u00AE\u00B2\u00AB\u00BB\u00B5",
       "cR2\x81\xe1\x81\xe2\x83\xca"},
      {"the yen sign is the backslash byte", u"\u00A5", "\\"},
      {"hiragana vu is katakana vu", u"\u3094", "\x83\x94"},
      {"exact forms stay", u"\u30BD\u00A7\u00F7", "\x83\x5c\x81\x98\x81\x80"},
      {"the em dash, wave dash and minus sign have neither", u"a\u2014\u301C\u2212b", "a???b"},
      {"code points Windows keeps for bytes code page 932 leaves undefined", u"\u0080\uF8F0\uF8F3",
       "\x80\xA0\xFF"},
      {"no best fit: Hangul, a no-break space", u"a\uD55C\u00A0b", "a??b"},
      {"one '?' for a surrogate pair", u"x\U0001F600y", "x?y",
       "Wine gives a '?' for each half of a pair"},
      {"one '?' for each unpaired surrogate", u"y\xDC00z\xD800", "y?z?"},
      {"a zero unit stays", std::u16string(1, u'\0') + u"\u00E9", std::string("\0e", 2)},
      {"nothing", u"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    if (c.wine_differs && test::UnderWine()) {
      std::printf("Left out under Wine: %s (%s)\n", c.rule, c.wine_differs);
      continue;
    }
    EXPECT_EQ(Utf16ToCp932BestFit(c.utf16), c.cp932);
  }
}

TEST(Encoding, CompiledTextsAreCodePage932) {
  const std::string section = std::string(texts::kHoldingsSectionPrefix) + "1";
  EXPECT_EQ(section.size(), 15u);
  EXPECT_EQ(Cp932ToUtf8(section), "キャラ別所持数1");
  EXPECT_EQ(Cp932ToUtf8(texts::kNoticeOwnMaterialMissing),
            "Zanmo倉庫データ[OwnMaterial.ini]が見つかりません");
  EXPECT_EQ(texts::kErrorIo, "I/O \x83\x47\x83\x89\x81\x5b (%d)");  // I/O エラー (%d)
}

}  // namespace
}  // namespace qz::encoding
