/*
 * Pins the material names to their exact code page 932 bytes and checks the lookup from a name to
 * its key. The lookup compares whole names, so one wrong byte in the table would make a material
 * unknown.
 */
#include "convert/catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "support/cp932_literal.h"

namespace qz::convert {
namespace {

using test::J;

TEST(Catalogue, NamesAreTheExactBytes) {
  // The ASCII spaces, the full-width colon and the ASCII grade letters make
  // these lengths; a converted full-width space or colon would change them.
  EXPECT_EQ(kMaterialCatalogue[11].size(), 23u);
  EXPECT_EQ(kMaterialCatalogue[20].size(), 17u);
  EXPECT_EQ(kMaterialCatalogue[23].size(), 19u);
  EXPECT_EQ(kMaterialCatalogue[26].size(), 23u);
  // Keys 49 to 58 alternate between two materials over five grades. An odd key's name is 10 + 2 +
  // 1 + 8 = 21 bytes: five wide characters, the colon, the ASCII letter, four wide characters. An
  // even key's has seven wide characters first, so 14 + 11 = 25.
  for (std::size_t key = 49; key <= 58; ++key) {
    SCOPED_TRACE(key);
    EXPECT_EQ(kMaterialCatalogue[key].size(), key % 2 == 1 ? 21u : 25u);
    EXPECT_NE(kMaterialCatalogue[key].find("\x81\x46"), std::string_view::npos);  // ：
  }
  EXPECT_EQ(kMaterialCatalogue[9], "\x83\x56\x83\x8b\x83\x6f\x81\x5b");  // シルバー, with 81 5B
  // As many distinct names as keys means no name could stand for two of them.
  EXPECT_EQ(std::set<std::string_view>(kMaterialCatalogue.begin(), kMaterialCatalogue.end()).size(),
            59u);
}

TEST(Catalogue, KeyOfMatchesWholeNamesOnly) {
  struct Case {
    const char* rule;
    std::string name;
    std::optional<int> key;
  };
  const Case cases[] = {
      {"the first name", J("幹"), 0},
      {"the last name", J("ジェムストーン：Sグレード"), 58},
      {"a name inside another does not matter", J("炭"), 7},
      {"the longer name", J("黒炭"), 6},
      {"a name with an ASCII space", J("ピューリファイ ストーン"), 11},
      {"a full-width space instead", J("ピューリファイ　ストーン"), std::nullopt},
      {"an ASCII colon instead", J("クリスタル:Dグレード"), std::nullopt},
      {"a lower-case grade letter", J("クリスタル：dグレード"), std::nullopt},
      {"a full-width grade letter", J("クリスタル：Ｄグレード"), std::nullopt},
      {"a trailing space", J("幹") + " ", std::nullopt},
      {"a prefix", J("動物の"), std::nullopt},
      {"the empty name", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(KeyOf(c.name), c.key);
  }
}

}  // namespace
}  // namespace qz::convert
