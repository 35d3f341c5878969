// What our own profile engine promises beyond the shared contract: the bytes
// (in a Unicode file, the UTF-16 units) of every line a write does not touch
// stay exactly as they were.
#include "platform/ini_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cp932_literal.h"
#include "text/encoding.h"

namespace qz::ini {
namespace {

using test::J;
using test::U16;

// The bytes of a Unicode file holding the code page 932 text.
std::string AsUnicodeFile(std::string_view cp932) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : encoding::Cp932ToUtf16(cp932)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

struct EditCase {
  const char* rule;
  std::string before;
  std::string section;
  std::string key;
  std::string value;
  std::string after;
};

TEST(IniEngine, WritesTouchOnlyTheirLine) {
  const EditCase cases[] = {
      {"other lines keep spaces, comments and line ends",
       "; head\n[a]\n  x = 1 \r\n[s]\r\nk = 1\n\n[t]\ry=2", "s", "k", "2",
       "; head\n[a]\n  x = 1 \r\n[s]\r\nk=2\r\n\n[t]\ry=2"},
      {"a new key goes after the last non-blank line, before blank lines",
       "[s]\r\na=1\r\n\r\n\r\n[t]\r\n", "s", "k", "v", "[s]\r\na=1\r\nk=v\r\n\r\n\r\n[t]\r\n"},
      {"a new key goes after a trailing comment", "[s]\r\na=1\r\n;end\r\n\r\n[t]\r\n", "s", "k",
       "v", "[s]\r\na=1\r\n;end\r\nk=v\r\n\r\n[t]\r\n"},
      {"a new key in an empty section follows its header", "[s]\n\n[t]\n", "s", "k", "v",
       "[s]\nk=v\r\n\n[t]\n"},
      {"a last line without a line end gets one before the new key", "[s]\r\na=1", "s", "k", "v",
       "[s]\r\na=1\r\nk=v\r\n"},
      {"a new section does not run into an unended last line", "[s]\r\na=1", "t", "k", "v",
       "[s]\r\na=1\r\n[t]\r\nk=v\r\n"},
      {"a new section after a lone CR", "[s]\ra=1\r", "t", "k", "v", "[s]\ra=1\r[t]\r\nk=v\r\n"},
      {"the value already stored changes nothing", "[s]\nk = v \n", "s", "k", "v", "[s]\nk = v \n"},
      {"quotes are part of the stored value", "[s]\nk=\"v\"\n", "s", "k", "v", "[s]\nk=v\r\n"},
      {"a replaced last line without a line end", "[s]\nk=1", "s", "k", "2", "[s]\nk=2\r\n"},
      {"the key keeps its spelling and loses its indent", "[s]\n   Key  = 1\n", "s", "KEY", "2",
       "[s]\nKey=2\r\n"},
      {"a line without '=' is the key and gets its value", "[s]\nk\n", "s", "k", "v",
       "[s]\nk=v\r\n"},
      {"keys before the first section are left alone", "k=1\r\n", "s", "k", "2",
       "k=1\r\n[s]\r\nk=2\r\n"},
      // ゾ is 83 5D: the bracket inside it does not end the section name.
      {"a trail ']' is part of the section name", "[\x83\x5d]\r\nk=1\r\n", "\x83\x5d", "k", "2",
       "[\x83\x5d]\r\nk=2\r\n"},
      {"0x00 bytes in other lines stay", std::string("[s]\r\nx=a\0b\r\nk=1\r\n", 17), "s", "k", "2",
       std::string("[s]\r\nx=a\0b\r\nk=2\r\n", 17)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(WriteValue(c.before, c.section, c.key, c.value), c.after);
    EXPECT_EQ(ReadValue(c.after, c.section, c.key), c.value);
    SCOPED_TRACE("in a Unicode file");
    EXPECT_EQ(WriteValue(AsUnicodeFile(c.before), c.section, c.key, c.value),
              AsUnicodeFile(c.after));
    EXPECT_EQ(ReadValue(AsUnicodeFile(c.after), c.section, c.key), c.value);
  }
}

TEST(IniEngine, UnicodeFilesKeepTheirUnits) {
  // A lone surrogate (D800) and a zero unit: units, but no characters.
  const std::string odd_units("\x00\xD8;\x00\x00\x00\r\x00\n\x00", 10);
  const EditCase cases[] = {
      {"units that are no characters stay in other lines",
       U16("[s]\r\n") + odd_units + U16("k=1\r\n").substr(2), "s", "k", "2",
       U16("[s]\r\n") + odd_units + U16("k=2\r\n").substr(2)},
      // U+0A0D and U+0D0A are the bytes 0D 0A and 0A 0D: no line ends.
      {"a unit whose bytes are CR and LF ends no line", U16("[s]\r\nk=\u0A0D\u0D0A\r\n"), "s", "k",
       "2", U16("[s]\r\nk=2\r\n")},
      {"a last odd byte stays at the end", U16("[s]\r\nk=1\r\n") + "x", "t", "k", "2",
       U16("[s]\r\nk=1\r\n[t]\r\nk=2\r\n") + "x"},
      {"a character without a code page 932 form stays in its line",
       U16("[s]\r\nx=\U0001F600\r\nk=1\r\n"), "s", "k", "2", U16("[s]\r\nx=\U0001F600\r\nk=2\r\n")},
      {"a lone CR line end stays", U16("[s]\rk=1\r"), "s", "k", J("ソ"), U16("[s]\rk=ソ\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(WriteValue(c.before, c.section, c.key, c.value), c.after);
  }
}

TEST(IniEngine, UnicodeValuesAreCodePage932) {
  // An emoji is a surrogate pair, one character: one '?'.
  EXPECT_EQ(ReadValue(U16("[s]\r\nk=a\U0001F600b\r\n"), "s", "k"), "a?b");
  EXPECT_EQ(ReadValue(U16("[s]\r\n") + std::string("k\0=\0\x00\xD8", 6), "s", "k"), "?");
  EXPECT_EQ(ReadValue(U16("[キャラ別所持数1]\r\n0=ソ\r\n"), J("キャラ別所持数1"), "0"), J("ソ"));
  EXPECT_EQ(ReadValue(U16("[s]\r\nk=1\r\n") + "\x0D", "s", "k"), "1");
}

TEST(IniEngine, ReadingLinesWithoutValues) {
  EXPECT_EQ(ReadValue("[s]\r\nk\r\n", "s", "k"), std::nullopt);
  EXPECT_EQ(ReadValue("[s", "s", "k"), std::nullopt);
  EXPECT_EQ(ReadValue("[s\r\nk=1\r\n", "s", "k"), "1");  // an unclosed header runs to the line end
  EXPECT_EQ(ReadValue("[s] trailing\r\nk=1\r\n", "s", "k"), "1");
}

// Many keys read in one pass give each key what reading it alone gives, in
// both encodings: the first entry of a key settles it (one without a value
// too), letter case aside, and the section's end ends the search.
TEST(IniEngine, ReadingManyKeysAsEachAlone) {
  const std::string files[] = {
      "k=0\r\n[s]\r\nb\r\na=1\r\nA=2\r\nb=3\r\n; c=4\r\n\r\n c = ' 5 ' \r\n[t]\r\nd=6\r\n"
      "[S]\r\nd=7\r\ne=8\r\n",
      "[t]\nx=1\n",
      "",
      J("[キャラ別所持数1]\r\n0=ソ\r\n1=表\r\n\x83\x6c=9\r\n"),
  };
  const std::vector<std::string> keys = {"a", "A", "b", "c", "d", "e",     "k",
                                         "x", "",  "a", "0", "1", J("キ"), "\x83\x4c"};
  for (const std::string& file : files) {
    for (const std::string& section : {std::string("s"), std::string("t"), J("キャラ別所持数1")}) {
      for (const std::string& bytes : {file, AsUnicodeFile(file)}) {
        SCOPED_TRACE(bytes + " [" + section + "]");
        const std::vector<std::optional<std::string>> values = ReadValues(bytes, section, keys);
        ASSERT_EQ(values.size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
          EXPECT_EQ(values[i], ReadValue(bytes, section, keys[i])) << "key " << keys[i];
        }
      }
    }
  }
  EXPECT_EQ(ReadValues("[s]\r\nb\r\na=1\r\nA=2\r\n", "S", {"A", "b"}),
            (std::vector<std::optional<std::string>>{"1", std::nullopt}));
}

// Writes made in memory end with the bytes of writing each one in turn, in
// every encoding, whichever sections they go to and in whatever order; the
// edit still gives the bytes it was made from.
TEST(IniEngine, EditedFileEndsAsWriteByWrite) {
  struct Put {
    std::string section;
    std::string key;
    std::string value;
  };
  struct Case {
    const char* rule;
    std::string file;
    std::vector<Put> puts;
  };
  std::vector<Put> holdings;
  for (int key = 0; key < 59; ++key)
    holdings.push_back({J("キャラ別所持数2"), std::to_string(key), "0"});
  for (const char* value : {"3", " 0", "0", "'0'", "0", "7", "7 "}) {
    holdings.push_back({J("キャラ別所持数2"), "0", value});
  }
  const Case cases[] = {
      {"a reset and counts, keys kept and added",
       J("[キャラ別所持数1]\r\n0=1\r\n[キャラ別所持数2]\r\n 0 = 0 \r\n5=12\r\n;x\r\n\r\n[メモ]\r\nx=1"),
       holdings},
      {"sections in turns, back and forth",
       "[a]\nk=1\n[b]\rk=2\r\n[a]\nk=3\n",
       {{"b", "k", "5"}, {"A", "k", "6"}, {"b", "j", "7"}, {"a", "k", "6"}, {"B", "K", "8"}}},
      {"a new section, then more keys in it",
       "[a]\r\nk=1",
       {{"n", "1", "x"}, {"n", "2", "y"}, {"a", "k", "2"}, {"N", "1", "z"}}},
      {"an empty file and a new section", "", {{"s", "k", "1"}, {"s", "k", "1"}, {"s", "j", ""}}},
      {"names a header does not read back",
       "[a]\r\n",
       {{" s", "k", "1"}, {" s", "k", "2"}, {"b]c", "k", "1"}, {"b]c", "j", "2"}}},
      {"a new section that reads as an earlier one",
       "[a]\r\n[s]\r\n",
       {{"s ", "k", "1"}, {"s", "k", "2"}, {"s ", "j", "3"}, {"s", "j", "4"}}},
      {"a value that makes a header ends the section there",
       "[s]\r\nk=1\r\n[t]\r\nk=2\r\n",
       {{"s", "k", "x\r\n[t]\r\nj=3"}, {"s", "j", "4"}, {"t", "j", "5"}, {"s", "m", "6"}}},
      {"a value that makes a line of another section's name",
       "[s]\r\nk=1\r\n",
       {{"s", "k", "1\n[s]"}, {"s", "k", "2"}, {"s", "q", "3"}}},
      {"keys before any section and duplicate sections",
       "k=0\r\n[s]\r\nk=1\r\n[s]\r\nk=2\r\n",
       {{"s", "k", "5"}, {"s", "n", "6"}, {"", "k", "7"}, {"s", "k", "8"}}},
      {"a value the file stored before other values",
       "[s]\r\nk = 1 \r\nj = 1 \r\n",
       {{"s", "k", "2"}, {"s", "k", "1"}, {"s", "j", "1"}, {"s", "j", "1"}, {"s", "n", "1"}}},
      {"a spaced value, then the same without its spaces",
       "[s]\r\nk=0\r\n",
       {{"s", "k", " 12"},
        {"s", "k", "12"},
        {"s", "j", "12"},
        {"s", "j", " 12 "},
        {"s", "j", "12"}}},
      {"one key in several letter cases, and an empty value",
       "[s]\r\n",
       {{"s", "a", "1"},
        {"s", "B", ""},
        {"s", "A", "2"},
        {"s", "b", "x"},
        {"s", "a", "3"},
        {"s", "b", ""}}},
      {"keys that read back as another key",
       "[s]\r\nk=0\r\n",
       {{"s", "k", "1"},
        {"s", "k ", "2"},
        {"s", "k", "3"},
        {"s", "[k", "4"},
        {"s", "k", "5"},
        {"s", "k=j", "6"},
        {"s", "j", "7"},
        {"s", ";k", "8"},
        {"s", "j", "9"}}},
      {"values with line ends",
       "[s]\r\nk=0\r\n",
       {{"s", "k", "1\r\nj=5"},
        {"s", "j", "2"},
        {"s", "k", "3"},
        {"s", "j", "2\n[s]"},
        {"s", "n", "4"},
        {"s", "j", "6"},
        {"s", "k", "7"}}},
      {"the two codes of one character, and bytes that are no character",
       "[s]\r\nk=\xED\x40\r\n",
       {{"s", "k", "\xFA\x5C"},
        {"s", "k", "\xED\x40"},
        {"s", "k", " \xFA\x5C"},
        {"s", "k", "\xED\x40"},
        {"s", "j", "\x85\x40"},
        {"s", "j", "\x85\x40"},
        {"s", "j", "\x85\x41"},
        {"s", "k", "\xED\x40"},
        {"s", "\xFA\x5C", "1"},
        {"s", "\xED\x40", "2"},
        {"s", "\xFA\x5C", "3"}}},
      {"a section a header does not read back",
       "[s]\r\nk=0\r\n",
       {{"s ", "k", "1"}, {"s ", "k", "2"}, {"s ", "k", "1"}}},
  };
  for (const auto& c : cases) {
    for (const bool unicode : {false, true}) {
      SCOPED_TRACE(std::string(c.rule) + (unicode ? ", in a Unicode file" : ""));
      const std::string file = unicode ? AsUnicodeFile(c.file) : c.file;
      std::string expected = file;
      EditedFile edited(file);
      for (const auto& put : c.puts) {
        const std::string next = WriteValue(expected, put.section, put.key, put.value);
        EXPECT_EQ(edited.Write(put.section, put.key, put.value), next != expected);
        expected = next;
        ASSERT_EQ(edited.Bytes(), expected) << put.section << "/" << put.key << "=" << put.value;
        // The same bytes given without being put together, and the bytes
        // it was made from, whatever the writes changed.
        EXPECT_EQ(edited.Size(), expected.size());
        std::string storage;
        std::string joined;
        for (const std::string_view piece : edited.Pieces(&storage)) joined.append(piece);
        EXPECT_EQ(joined, expected);
        EXPECT_EQ(edited.Original(), file);
      }
      // The same writes held as pending values, one set for each run of
      // writes into one section, and made then.
      EditedFile replayed(file);
      std::string one_by_one = file;
      for (std::size_t first = 0; first < c.puts.size();) {
        PendingValues pending(c.puts[first].section);
        std::size_t next = first;
        for (; next < c.puts.size() && c.puts[next].section == pending.section(); ++next) {
          pending.Add(c.puts[next].key, c.puts[next].value);
        }
        pending.Replay([&](std::string_view s, std::string_view k, std::string_view v) {
          replayed.Write(s, k, v);
          one_by_one = WriteValue(one_by_one, s, k, v);
        });
        first = next;
      }
      EXPECT_EQ(replayed.Bytes(), expected) << "held as pending values";
      EXPECT_EQ(one_by_one, expected) << "held as pending values, made one by one";
    }
  }
  SCOPED_TRACE("a Unicode file of only its mark, or with an odd byte");
  for (const std::string& file : {std::string("\xFF\xFE"), U16("[s]\r\n") + "x"}) {
    EditedFile edited(file);
    std::string expected = file;
    for (const char* section : {"s", "t", "s"}) {
      edited.Write(section, "k", section);
      expected = WriteValue(expected, section, "k", section);
    }
    EXPECT_EQ(edited.Bytes(), expected);
  }
}

// Pending values grow with the keys, not with the writes.
TEST(IniEngine, PendingValuesHoldOneRunPerKey) {
  PendingValues pending(J("キャラ別所持数2"));
  for (int i = 0; i < 100000; ++i) {
    pending.Add(std::to_string(i % 59), i % 3 == 0 ? " 7" : std::to_string(i));
    if (i % 7 == 0) pending.Add(i % 2 == 0 ? "a" : "A", J("幹"));
  }
  EXPECT_EQ(pending.size(), 60U);
  // A value that a Unicode file cannot tell apart is held apart, but the
  // same one again joins it.
  for (int i = 0; i < 1000; ++i) pending.Add("b", "\xED\x40");
  EXPECT_EQ(pending.size(), 61U);
  std::vector<std::string> written;
  pending.Replay([&](std::string_view, std::string_view key, std::string_view value) {
    written.push_back(std::string(key) + "=" + std::string(value));
  });
  // Key 0 takes another value before its last one, to be sure that is
  // written; "a", always given the same value, keeps its first place and
  // spelling and is written once.
  ASSERT_GE(written.size(), 3U);
  EXPECT_EQ(written[0], "0=");
  EXPECT_EQ(written[1], "0=99946");
  EXPECT_EQ(written[2], "a=" + J("幹"));
}

TEST(IniEngine, ValueAsReadAndAsStored) {
  EXPECT_EQ(ValueAsStored(" '0' "), "'0'");
  EXPECT_EQ(ValueAsRead("  7 "), "7");
  EXPECT_EQ(ValueAsRead("'0'"), "0");
  EXPECT_EQ(ValueAsRead("\"a'"), "\"a'");
  EXPECT_EQ(ValueAsRead("\""), "\"");
}

}  // namespace
}  // namespace qz::ini
