/*
 * Compares WithFullStop with a table of messages whose endings lie on both sides of its limit.
 */
#include "front/full_stop.h"

#include <gtest/gtest.h>

#include "support/cp932_literal.h"

namespace qz::front {
namespace {

using test::J;

TEST(FullStop, IsAddedAfterADoubleByteCharacterOrAByteAbove0x2E) {
  struct Case {
    const char* rule;
    Text message;
    Text shown;
  };
  // The limit is the full stop itself, 0x2E: a slash, one above it, gets a full stop, while 0x2E,
  // a hyphen and a closing parenthesis (0x29) do not.
  const Case cases[] = {
      {"a double-byte last character gets a full stop", J("ファイルが見つかりません"),
       J("ファイルが見つかりません.")},
      {"a letter gets a full stop", "abc", "abc."},
      {"a slash (0x2F) gets a full stop", "a/", "a/."},
      {"a closing parenthesis is left alone", "I/O (32)", "I/O (32)"},
      {"a full stop is not doubled", "done.", "done."},
      {"a hyphen (0x2D) is left alone", "a-", "a-"},
      {"an empty message stays empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(WithFullStop(c.message), c.shown);
  }
}

}  // namespace
}  // namespace qz::front
