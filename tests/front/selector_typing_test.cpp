/*
 * Checks the state that one typed character or one Backspace leaves in a selector with completion.
 * Each table row gives the state before and after, and both functions return the new state, which
 * is compared as a whole. Offsets and lengths count bytes of code page 932 text, so 未 takes two,
 * and a selected index of -1 stands for no entry.
 */
#include "front/selector_typing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "support/cp932_literal.h"

namespace qz::front {

// Kept outside the unnamed namespace so that GoogleTest finds it by argument-dependent lookup. The
// text is converted to UTF-8 to be readable in a failure message.
void PrintTo(const SelectorState& s, std::ostream* out) {
  *out << "{text \"" << encoding::Cp932ToUtf8(s.text) << "\", highlight " << s.highlight_start
       << "+" << s.highlight_length << ", caret " << s.caret << ", selected " << s.selected << "}";
}

namespace {

using test::J;

// The selector as the window fills it: several "未設定" slots and ASCII
// names that differ only in case.
const std::vector<Text> kEntries = {J("アリス"), "alan", "Alice",    J("未設定"),
                                    J("未設定"), "Bob",  J("未設定")};

struct TypingCase {
  const char* rule;
  std::vector<Text> entries;
  SelectorState before;
  Text typed;
  SelectorState after;
};

TEST(SelectorTyping, CompletesFromTheFirstEntryThatStartsWithTheLookupText) {
  // With "Alan" highlighted from 2 for 2 bytes, typing "i" looks up "Ali": entry 1, "alan", does
  // not match and entry 2 gives "Alice" with "ce" highlighted, hence 3, 2, caret 5, selected 2.
  // Typing "x" over "Alan" highlighted from 1 finds nothing for "Ax", so that becomes the text and
  // entry 1 stays selected.
  const TypingCase cases[] = {
      {"a letter in an empty text completes the first entry, letter case ignored",
       kEntries,
       {"", 0, 0, 0, 0},
       "A",
       {"Alan", 1, 3, 4, 1}},
      {"the lookup text is the text before the highlighted part plus the character",
       kEntries,
       {"Alan", 2, 2, 4, 1},
       "i",
       {"Alice", 3, 2, 5, 2}},
      {"among several equal names the first one wins",
       kEntries,
       {"", 0, 0, 0, 6},
       J("未"),
       {J("未設定"), 2, 4, 6, 3}},
      {"a double-byte character replaces a wholly highlighted text as one character",
       kEntries,
       {J("アリス"), 0, 6, 6, 0},
       J("未"),
       {J("未設定"), 2, 4, 6, 3}},
      {"the whole text is looked up wherever the caret stands",
       kEntries,
       {"Bo", 0, 0, 0, -1},
       "b",
       {"Bob", 3, 0, 3, 5}},
      {"the typed letters keep their case and the rest keeps the entry's",
       kEntries,
       {"", 0, 0, 0, -1},
       "b",
       {"bob", 1, 2, 3, 5}},
      {"without a match the character replaces the highlighted part, the selection stays",
       kEntries,
       {"Alan", 1, 3, 4, 1},
       "x",
       {"Ax", 0, 0, 2, 1}},
      {"without a match and nothing highlighted the character goes in at the caret",
       kEntries,
       {"Bo", 0, 0, 0, -1},
       "x",
       {"xBo", 0, 0, 1, -1}},
      // キ is 83 4C and ネ is 83 6C: their trail bytes are 'L' and 'l'.
      {"a trail byte in the letter range is not folded",
       {J("キ")},
       {"", 0, 0, 0, -1},
       J("ネ"),
       {J("ネ"), 0, 0, 2, -1}},
      {"half of a double-byte entry is no match",
       {J("未設定")},
       {"", 0, 0, 0, -1},
       "\x96",
       {"\x96", 0, 0, 1, -1}},
      {"no entries, no completion", {}, {"a", 0, 0, 1, -1}, "b", {"ab", 0, 0, 2, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(TypeIntoSelector(c.entries, c.before, c.typed), c.after);
  }
}

TEST(SelectorTyping, BackspaceClearsTheSelectionUnlessTheTextIsEmpty) {
  struct Case {
    const char* rule;
    SelectorState before;
    SelectorState after;
  };
  // Deleting does not complete again: "Alice" becomes "Ali" with nothing highlighted and no entry
  // selected. With the caret at 4 in 未設定, bytes 2 and 3 go and the caret moves to 2. Offsets of 9
  // in "ab" count as 2, which leaves an empty highlight, so the "b" before the caret is deleted.
  const Case cases[] = {
      {"on an empty text nothing changes", {"", 0, 0, 0, 2}, {"", 0, 0, 0, 2}},
      {"with the caret at the start nothing is deleted but the selection is cleared",
       {J("未設定"), 0, 0, 0, 3},
       {J("未設定"), 0, 0, 0, -1}},
      {"the highlighted part is deleted", {"Alice", 3, 2, 5, 2}, {"Ali", 0, 0, 3, -1}},
      {"a wholly highlighted text is emptied", {"Bob", 0, 3, 3, 5}, {"", 0, 0, 0, -1}},
      {"the whole double-byte character before the caret goes",
       {J("未設定"), 0, 0, 4, 3},
       {J("未定"), 0, 0, 2, -1}},
      // ソ is 83 5C: its trail byte is the backslash.
      {"a trail backslash goes with its character",
       {J("ソ") + "a", 0, 0, 2, 0},
       {"a", 0, 0, 0, -1}},
      {"offsets past the end are taken as the end", {"ab", 9, 9, 9, 1}, {"a", 0, 0, 1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(BackspaceInSelector(c.before), c.after);
  }
}

}  // namespace
}  // namespace qz::front
