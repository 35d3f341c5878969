/*
 * Checks that ExtractField trims the ends of the whole line, then cuts it at the separator and
 * returns the field at a zero-based index, keeping spaces beside a comma.
 */
#include "convert/fields.h"

#include <gtest/gtest.h>

#include "support/cp932_literal.h"

namespace qz::convert {
namespace {

using test::J;

TEST(ExtractField, SplitsTheTrimmedLineAtCommas) {
  struct Case {
    const char* rule;
    // Holds its length, so one case can begin with a 0x00 byte, where a C string would end.
    std::string line;
    std::string name;
    std::string count;
  };
  const Case cases[] = {
      {"name and count", J("幹,12"), J("幹"), "12"},
      {"the line's ends are trimmed", "  " + J("幹,12") + "\t", J("幹"), "12"},
      {"a space after the comma stays", J("幹, 12"), J("幹"), " 12"},
      {"a space before the comma stays", J("幹 ,12"), J("幹 "), "12"},
      {"a third field is ignored", J("幹,12,x"), J("幹"), "12"},
      {"an empty count", J("幹,,12"), J("幹"), ""},
      {"no comma: the whole line for both", J("幹"), J("幹"), J("幹")},
      {"an empty line", "", "", ""},
      {"an all-space line", " \t ", "", ""},
      {"control bytes are trimmed too", std::string("\0a,1\x1f", 5), "a", "1"},
      {"bytes above 0x80 are never trimmed",
       "\xA0"
       "a,1\xA0",
       "\xA0"
       "a",
       "1\xA0"},
      {"a comma first", ",5", "", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(ExtractField(',', c.line, 0), c.name);
    EXPECT_EQ(ExtractField(',', c.line, 1), c.count);
  }
  EXPECT_EQ(ExtractField(',', "a,b,c", 2), "c");
  // An index past the last field gives the last one: index 3 of "a,b" is "b", as index 1 of a line
  // without commas is the whole line.
  EXPECT_EQ(ExtractField(',', "a,b", 3), "b");
}

}  // namespace
}  // namespace qz::convert
