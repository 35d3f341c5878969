// How a profile file is read and written, through the platform seam. The same
// table runs against our own engine and, in the Windows build, against the
// system's profile functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "data/profile.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "support/under_wine.h"

namespace qz::data {
namespace {

using test::J;
using test::ReadBytes;
using test::TempFolder;
using test::U16;
using test::WriteBytes;

// One read of key through the folder, as the commands read.
Text ReadOne(const std::string& folder_path, std::string_view name, const Text& section,
             const Text& key, const Text& default_value) {
  // A Folder is opened for each call and closed on return, so a read after WriteOne uses nothing
  // kept open from the write.
  const platform::Folder folder(folder_path);
  // The key goes in as a list of one. front() relies on the result holding one value for each key
  // asked, with default_value standing in for a key that is absent, so the vector is not empty
  // even when the file is missing.
  return ReadProfileStrings(folder, name, section, {key}, default_value).front();
}

// One write of value under key, published as the commands publish.
void WriteOne(const std::string& folder_path, std::string_view name, const Text& section,
              const Text& key, const Text& value) {
  platform::Folder folder(folder_path);
  // Section, key and value all pass through UpToZero before they are collected. The Writing row
  // whose value is the five bytes "ab\0cd" shows the effect: the file gets k=ab, and nothing after
  // the zero byte is stored.
  PendingWrites writes(UpToZero(section));
  writes.Add(UpToZero(key), UpToZero(value));
  // PendingWrites knows neither folder nor file name, so nothing can reach the disk before this
  // call.
  WriteProfileStrings(folder, name, writes);
}

// The texts are std::string rather than const char* so that a zero byte inside a row survives. The
// row "a zero byte ends a value" passes its length, 12, explicitly; without it the literal would
// end after "k=a".
struct ReadCase {
  const char* rule;
  std::string file;
  std::string section;
  std::string key;
  std::string expected;
  // Why Wine's profile functions read another value, where Windows' keep to
  // the row: the row is then left out under Wine.
  const char* wine_differs = nullptr;
};

// Wine, unlike Windows, also knows the UTF-8 and UTF-16BE marks.
constexpr const char* kWineKnowsMoreMarks = "Wine decodes the UTF-8 and UTF-16BE marks too";

// Every row that runs is read in two ways: alone through ReadOne, and as part of a list of keys.
// Both must give the same answer. The rows do not depend on one another, because each one replaces
// the whole file first.
TEST(ProfileContract, Reading) {
  const std::string kana = J("キャラクタ名");  // 83 4C 83 83 83 89 83 4E 83 5E 96 BC
  // Longer than the 2047 bytes a read returns, so the row that uses it expects just the first
  // 2047. All its characters are one byte long, so the row says nothing about a cut that would
  // fall inside a double-byte character.
  const std::string long_value(3000, 'v');
  // Together the rows fix the order of the steps: spaces and tabs around a value go first, then
  // one pair of equal outer quotes, and what stood inside the quotes is not trimmed again. In the
  // Unicode row, a tab, a quoted "  v  " and a space come down to the quoted text, then to v with
  // its two spaces on either side.
  const ReadCase cases[] = {
      {"a plain value", "[s]\r\nk=v\r\n", "s", "k", "v"},
      {"LF line ends", "[s]\nk=v\n", "s", "k", "v"},
      {"lone CR line ends", "[s]\rk=v\r", "s", "k", "v"},
      {"the last line needs no line end", "[s]\r\nk=v", "s", "k", "v"},
      {"a missing key gives the default", "[s]\r\nk=v\r\n", "s", "x", "DEFAULT"},
      {"a missing section gives the default", "[s]\r\nk=v\r\n", "t", "k", "DEFAULT"},
      {"an empty value is not the default", "[s]\r\nk=\r\n", "s", "k", ""},
      {"section names ignore letter case", "[Section]\r\nk=v\r\n", "sECTION", "k", "v"},
      {"keys ignore letter case", "[s]\r\nKey=v\r\n", "s", "kEY", "v"},
      // ネャラクタ名 has 83 6C where キャラクタ名 has 83 4C ('l' against 'L').
      {"a trail byte is never case-folded", "[" + J("ネャラクタ名") + "]\r\n1=x\r\n", kana, "1",
       "DEFAULT"},
      {"Japanese section and key", "[" + kana + "]\r\n" + J("名") + "=" + J("ソフト") + "\r\n",
       kana, J("名"), J("ソフト")},
      {"spaces around the section name go", "[ " + kana + "\t]\r\n1=x\r\n", kana, "1", "x"},
      {"a space inside the section name stays", "[a b]\r\n1=x\r\n", "ab", "1", "DEFAULT"},
      {"spaces around key and value go", "[s]\r\n  k \t=  v w \t\r\n", "s", "k", "v w"},
      {"double quotes are removed", "[s]\r\nk=\"  v  \"\r\n", "s", "k", "  v  "},
      {"single quotes are removed", "[s]\r\nk='v'\r\n", "s", "k", "v"},
      {"an empty quoted value", "[s]\r\nk=\"\"\r\n", "s", "k", ""},
      {"an unmatched quote stays", "[s]\r\nk=\"v\r\n", "s", "k", "\"v"},
      {"the first of two equal keys", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"},
      {"the first of two equal sections", "[s]\r\nk=1\r\n[S]\r\nk=2\r\nx=3\r\n", "s", "k", "1"},
      {"a comment line is no key", "[s]\r\n;k=1\r\nk=2\r\n", "s", "k", "2"},
      {"a commented-out header is no section", "[s]\r\nk=1\r\n;[t]\r\nk2=2\r\n", "s", "k2", "2"},
      {"a semicolon inside a value is data", "[s]\r\nk=a;b\r\n", "s", "k", "a;b"},
      {"a backslash trail byte is plain data", "[s]\r\nk=" + J("表") + "\r\n", "s", "k", J("表")},
      {"a key that is a prefix does not match", "[s]\r\nkey=v\r\n", "s", "ke", "DEFAULT"},
      {"04 is not 4", "[s]\r\n04=v\r\n", "s", "4", "DEFAULT"},
      {"full-width digits are not ASCII", "[s]\r\n" + J("１") + "=v\r\n", "s", "1", "DEFAULT"},
      {"keys before the first section belong to none", "k=v\r\n[s]\r\n", "s", "k", "DEFAULT"},
      {"blank lines are ignored", "\r\n[s]\r\n\r\n   \r\nk=v\r\n", "s", "k", "v"},
      {"a long value is cut to 2047 bytes", "[s]\r\nk=" + long_value + "\r\n", "s", "k",
       long_value.substr(0, 2047)},
      {"text after the closing bracket is ignored", "[s] x\r\nk=v\r\n", "s", "k", "v"},
      {"an indented header and key", "  [s]\r\n\tk=v\r\n", "s", "k", "v"},
      {"a space inside a key stays", "[s]\r\na b=v\r\n", "s", "a b", "v"},
      {"a line without an equals sign has no value", "[s]\r\nk\r\n", "s", "k", "DEFAULT"},
      {"an indented comment is no key", "[s]\r\n  ;k=1\r\nk=2\r\n", "s", "k", "2"},
      {"a line starting with # is a key", "[s]\r\n#k=1\r\n", "s", "#k", "1"},
      {"a lone quote stays", "[s]\r\nk=\"\r\n", "s", "k", "\""},
      {"different quotes stay", "[s]\r\nk=\"v'\r\n", "s", "k", "\"v'"},
      {"only the outer quotes go", "[s]\r\nk=\"a\"b\"\r\n", "s", "k", "a\"b"},
      {"a value of spaces is empty", "[s]\r\nk=   \r\n", "s", "k", ""},
      // 81 40 is the full-width space: a double-byte character, never trimmed.
      {"full-width spaces are data", "[s]\r\nk=\x81\x40v\x81\x40\r\n", "s", "k",
       "\x81\x40v\x81\x40"},
      {"a zero byte ends a value", std::string("[s]\r\nk=a\0b\r\n", 12), "s", "k", "a"},
      {"a Unicode file is read in code page 932", U16("[キャラクタ名]\r\n名=ソフト\r\n"), kana,
       J("名"), J("ソフト")},
      {"a Unicode file with LF and lone CR line ends", U16("[s]\nx=1\rk=v"), "s", "k", "v"},
      {"a Unicode file ignores letter case", U16("[Section]\r\nKey=v\r\n"), "sECTION", "kEY", "v"},
      {"a Unicode file's spaces and quotes go", U16("[ s ]\r\n k =\t\"  v  \" \r\n"), "s", "k",
       "  v  "},
      {"the first of two equal keys and sections in a Unicode file",
       U16("[s]\r\nk=1\r\nk=2\r\n[S]\r\nk=3\r\nx=4\r\n"), "s", "k", "1"},
      {"a comment in a Unicode file is no key", U16("[s]\r\n;k=1\r\nk=2\r\n"), "s", "k", "2"},
      {"a Unicode file's missing key gives the default", U16("[s]\r\nk=v\r\n"), "s", "x",
       "DEFAULT"},
      // 한 (U+D55C) has no form in code page 932.
      {"a character without a code page 932 form reads as ?", U16("[s]\r\nk=a한b\r\n"), "s", "k",
       "a?b"},
      {"a character without a code page 932 form reads as its best fit",
       U16("[s]\r\nk=Zoë Ñandú ½\r\n"), "s", "k", "Zoe Nandu ?"},
      {"a section name is not read through the best fit", U16("[Zoë]\r\nk=v\r\n"), "Zoe", "k",
       "DEFAULT"},
      {"a file of only the Unicode mark holds nothing", "\xFF\xFE", "s", "k", "DEFAULT"},
      {"a UTF-8 mark hides the first section", "\xEF\xBB\xBF[s]\r\nk=v\r\n", "s", "k", "DEFAULT",
       kWineKnowsMoreMarks},
      {"after a UTF-8 mark later sections are code page 932",
       "\xEF\xBB\xBF[a]\r\n[s]\r\nk=" + J("ソフト") + "\r\n", "s", "k", J("ソフト"),
       kWineKnowsMoreMarks},
      {"a UTF-16BE mark is two code page 932 bytes", "\xFE\xFF\r\n[s]\r\nk=v\r\n", "s", "k", "v",
       kWineKnowsMoreMarks},
  };
  TempFolder folder;
  // The same file is named in two ways: by this full path for writing raw bytes, and by folder and
  // "p.ini" for reading through the seam.
  const std::string file = folder / "p.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // The platform is asked about only for rows that carry a reason. The skipped row is printed,
    // so a shorter run under Wine can be seen in the output.
    if (c.wine_differs && test::UnderWine()) {
      std::printf("Left out under Wine: %s (%s)\n", c.rule, c.wine_differs);
      continue;
    }
    WriteBytes(file, c.file);
    // "DEFAULT" is not a value stored in any row, so it tells an absent key from one that is
    // present but empty: "k=" has to give "" here.
    EXPECT_EQ(ReadOne(folder.path(), "p.ini", c.section, c.key, "DEFAULT"), c.expected);
    // Several keys from one reading, each as a read of its own gives it.
    const platform::Folder open(folder.path());
    // Values come back in the order the keys were asked, and a key asked twice is answered twice.
    // No row's file has a key named "absent", so the first place shows the default. For "a plain
    // value" the result is DEFAULT, v, v. The brackets around the expected vector keep the macro
    // from splitting it at its commas.
    EXPECT_EQ(ReadProfileStrings(open, "p.ini", c.section, {"absent", c.key, c.key}, "DEFAULT"),
              (std::vector<Text>{"DEFAULT", c.expected, c.expected}));
  }
  EXPECT_EQ(ReadOne(folder.path(), "missing.ini", "s", "k", "DEFAULT"), "DEFAULT");
  // Of the five characters in " D\t  ", only the two spaces at the end go. The leading space
  // stays, and so does the tab, although a tab at the end of a value read from a file would be
  // trimmed.
  EXPECT_EQ(ReadOne(folder.path(), "missing.ini", "s", "k", " D\t  "), " D\t")
      << "a default loses its trailing spaces";
  // The comparison is with the whole listing, so it also fails if the reads of the table left
  // another file beside p.ini.
  EXPECT_EQ(test::ListFolder(folder.path()), "p.ini") << "reading a missing file creates none";
}

// Rows are filled in by position. Because wine_differs stands before read_back, a row that sets
// read_back but runs everywhere must pass nullptr in between, as the zero-byte row does.
struct WriteCase {
  const char* rule;
  std::string before;  // "<none>": the file does not exist
  std::string section;
  std::string key;
  std::string value;
  // The complete bytes of the file, so a change to any other line, line end or mark fails the row
  // as well.
  std::string after;
  // Why Wine's profile functions give another file, where Windows' keep to
  // the row: the row is then left out under Wine.
  const char* wine_differs = nullptr;
  // The default stands for "the same as value". Two rows set it: " v " is stored with its spaces
  // but reads back as "v", and the value with a zero byte reads back as "ab".
  std::string read_back = "<value>";  // what a read gives afterwards
};

// Each row checks the file's exact bytes and then what a read makes of them. Bytes alone would not
// show that the written key can be found again, and a read alone would not show damage to other
// lines.
TEST(ProfileContract, Writing) {
  // J gives this name in code page 932. One row looks it up in a file that holds the same name in
  // UTF-16, so there the section must be matched across the two encodings.
  const std::string sec = J("キャラ別所持数2");
  // The rows for missing keys fix where a new line goes: after the last line of the section that
  // is not blank. With a=1, a blank line and then [t], the key lands straight after a=1 and the
  // blank line stays before [t]; with a=1 and ;c it lands after the comment.
  const WriteCase cases[] = {
      {"replaces a value", "[s]\r\nk=1\r\n", "s", "k", "2", "[s]\r\nk=2\r\n"},
      {"quotes are part of the stored value", "[s]\r\nk=\"1\"\r\n", "s", "k", "1",
       "[s]\r\nk=1\r\n"},
      {"adds a missing key at the end of its section", "[s]\r\na=1\r\n[t]\r\nb=2\r\n", "s", "k",
       "v", "[s]\r\na=1\r\nk=v\r\n[t]\r\nb=2\r\n"},
      {"adds a missing section at the end", "[s]\r\na=1\r\n", "t", "k", "v",
       "[s]\r\na=1\r\n[t]\r\nk=v\r\n"},
      {"creates a missing file", "<none>", sec, "0", "0", "[" + sec + "]\r\n0=0\r\n"},
      {"fills an empty file", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
      {"stores an empty value as key=", "[s]\r\nk=1\r\n", "s", "k", "", "[s]\r\nk=\r\n"},
      {"keeps the key's own spelling", "[A]\r\nk=1\r\n", "a", "K", "2", "[A]\r\nk=2\r\n"},
      {"writes only the first of two equal keys", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", "3",
       "[s]\r\nk=3\r\nk=2\r\n"},
      {"writes keys in the order they are added", "[s]\r\n5=x\r\n3=y\r\n", "s", "0", "z",
       "[s]\r\n5=x\r\n3=y\r\n0=z\r\n"},
      {"a value cut at its zero byte", "[s]\r\n", "s", "k", std::string("ab\0cd", 5),
       "[s]\r\nk=ab\r\n", nullptr, "ab"},
      {"adds a missing section after a last line without line end", "[s]\r\na=1", "t", "k", "v",
       "[s]\r\na=1\r\n[t]\r\nk=v\r\n"},
      {"adds a missing key after a last line without line end", "[s]\r\na=1", "s", "k", "v",
       "[s]\r\na=1\r\nk=v\r\n"},
      {"adds a missing key after a trailing comment", "[s]\r\na=1\r\n;c\r\n[t]\r\n", "s", "k", "v",
       "[s]\r\na=1\r\n;c\r\nk=v\r\n[t]\r\n"},
      {"adds a missing key before the blank lines ending its section",
       "[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n", "s", "k", "v", "[s]\r\na=1\r\nk=v\r\n\r\n[t]\r\nb=2\r\n",
       "Wine rewrites the whole file without its blank lines"},
      {"the value already stored leaves the file as it was", "[s]\r\nk = 1\r\n", "s", "k", "1",
       "[s]\r\nk = 1\r\n"},
      {"other lines keep their spaces", "[s]\r\na = 1\r\nk=1\r\n", "s", "k", "2",
       "[s]\r\na = 1\r\nk=2\r\n", "Wine rewrites every line as key=value"},
      {"the written line loses the spaces around its equals sign", "[s]\r\n\tk\t=\t1\r\n", "s", "k",
       "2", "[s]\r\nk=2\r\n"},
      {"a value is stored with its spaces", "[s]\r\n", "s", "k", " v ", "[s]\r\nk= v \r\n",
       "Wine drops the leading spaces of the value it writes", "v"},
      {"keys before the first section stay", "k=v\r\n", "s", "k", "w", "k=v\r\n[s]\r\nk=w\r\n"},
      {"a line without an equals sign gets the value", "[s]\r\nk\r\n", "s", "k", "v",
       "[s]\r\nk=v\r\n"},
      {"writes only into the first of two equal sections", "[s]\r\na=1\r\n[s]\r\nk=1\r\n", "s", "k",
       "2", "[s]\r\na=1\r\nk=2\r\n[s]\r\nk=1\r\n"},
      // 表 is 95 5C: the backslash is its trail byte.
      {"a key with a backslash trail byte", "[s]\r\n" + J("表") + "=1\r\n", "s", J("表"), "2",
       "[s]\r\n" + J("表") + "=2\r\n"},
      // ネ is 83 6C and キ 83 4C: their trail bytes are 'l' and 'L'.
      {"a trail byte is never case-folded", "[s]\r\n" + J("ネ") + "=1\r\n", "s", J("キ"), "2",
       "[s]\r\n" + J("ネ") + "=1\r\n" + J("キ") + "=2\r\n"},
      {"a Unicode file stays Unicode", U16("[s]\r\nk=1\r\n"), "s", "k", "2", U16("[s]\r\nk=2\r\n")},
      {"a value is written into a Unicode file in UTF-16", U16("[キャラ別所持数2]\r\n0=1\r\n"), sec,
       "0", J("ソフト"), U16("[キャラ別所持数2]\r\n0=ソフト\r\n")},
      {"adds a missing key to a Unicode file after the last entry of its section",
       U16("[s]\r\na=1\r\n;c\r\n[t]\r\nb=2\r\n"), "S", "k", "v",
       U16("[s]\r\na=1\r\n;c\r\nk=v\r\n[t]\r\nb=2\r\n")},
      {"adds a missing section to a Unicode file without a last line end", U16("[s]\r\na=1"), "t",
       "k", "v", U16("[s]\r\na=1\r\n[t]\r\nk=v\r\n")},
      {"a file of only the Unicode mark gets a line end, then the section", "\xFF\xFE", "t", "k",
       "v", U16("\r\n[t]\r\nk=v\r\n"),
       "Wine rewrites the whole file, with nothing between mark and section"},
      {"the value already stored leaves a Unicode file as it was", U16("[s]\r\nk = 1\r\n"), "s",
       "k", "1", U16("[s]\r\nk = 1\r\n")},
      {"a Unicode file keeps its other lines as they were",
       U16("; 한\r\n[s]\r\n a = 1\n\r\nk=1\r\n"), "s", "k", "2",
       U16("; 한\r\n[s]\r\n a = 1\n\r\nk=2\r\n"), "Wine rewrites every line as key=value"},
      {"a UTF-8 mark hides the first section, which a write adds again",
       "\xEF\xBB\xBF[s]\r\nk=1\r\n", "s", "k", "2", "\xEF\xBB\xBF[s]\r\nk=1\r\n[s]\r\nk=2\r\n",
       kWineKnowsMoreMarks},
      {"a file with a UTF-16BE mark is written in code page 932", "\xFE\xFF\r\n[s]\r\nk=1\r\n", "s",
       "k", J("ソ"), "\xFE\xFF\r\n[s]\r\nk=" + J("ソ") + "\r\n", kWineKnowsMoreMarks},
  };
  TempFolder folder;
  const std::string file = folder / "p.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    if (c.wine_differs && test::UnderWine()) {
      std::printf("Left out under Wine: %s (%s)\n", c.rule, c.wine_differs);
      continue;
    }
    std::remove(file.c_str());
    if (c.before != "<none>") WriteBytes(file, c.before);
    WriteOne(folder.path(), "p.ini", c.section, c.key, c.value);
    EXPECT_EQ(ReadBytes(file).value_or("<none>"), c.after);
    // For the rows with equal keys or sections this also shows that reading and writing choose the
    // same one: the value read is the new one, not the old value left in the second.
    EXPECT_EQ(ReadOne(folder.path(), "p.ini", c.section, c.key, "DEFAULT"),
              c.read_back == "<value>" ? c.value : c.read_back);
  }
}

// ValueAsRead says, without a file, what a stored value reads back as; each
// row is also written and read back through the seam.
TEST(ProfileContract, ValueAsReadIsWhatAStoredValueReadsBack) {
  // Rows are std::string because one holds a zero byte. In "12\0 34" the space after \0 matters:
  // without it the compiler would read \034 as a single octal escape. The length 6 counts 1, 2,
  // the zero byte, the space, 3 and 4.
  const struct {
    std::string value;
    std::string read_back;
  } cases[] = {
      {"250", "250"},
      {"", ""},
      {" 7\t", "7"},
      {"'0'", "0"},
      {"\"  v  \"", "  v  "},
      {" \"12\" ", "12"},
      {"\"v'", "\"v'"},
      {"\"", "\""},
      {"\"a\"b\"", "a\"b"},
      {std::string("12\0 34", 6), "12"},
      {J("　ソフト　"), J("　ソフト　")},  // full-width spaces are data
      {std::string(3000, '9'), std::string(2047, '9')},
  };
  TempFolder folder;
  const std::string file = folder / "p.ini";
  for (const auto& c : cases) {
    // These rows have no rule text, so the value itself names the row. It is cut to 40 bytes to
    // keep the row of 3000 digits from filling the output.
    SCOPED_TRACE("value \"" + c.value.substr(0, 40) + "\"");
    // The same read_back is expected here and from the file below, so ValueAsRead cannot come to
    // differ from the real read on these rows without a failure.
    EXPECT_EQ(ValueAsRead(c.value), c.read_back);
    // The file is kept from row to row, and k is overwritten each time. Neighbouring rows expect
    // different results, so a write that did nothing would show up as the previous row's value.
    WriteOne(folder.path(), "p.ini", "s", "k", c.value);
    EXPECT_EQ(ReadOne(folder.path(), "p.ini", "s", "k", "DEFAULT"), c.read_back);
  }
}

// A directory under the file's name makes the write fail whichever user runs the test, while a
// read-only permission would not hold back root on Unix.
TEST(ProfileContract, AWriteThatCannotBeDoneRaisesTheMessageAndChangesNothing) {
  TempFolder folder;
  // A folder where the file should be.
  std::filesystem::create_directory(folder / "p.ini");
  // The exception is caught by hand because its full text is compared below; EXPECT_THROW would
  // check the type alone.
  try {
    WriteOne(folder.path(), "p.ini", "s", "k", "v");
    FAIL() << "no error";
  } catch (const Error& error) {
#ifdef _WIN32
    // Windows refuses to open a directory as a file with "access denied", so the cause expected
    // here speaks of missing permission or a read-only file. Elsewhere the cause is that the name
    // is not a regular file.
    const Text cause = J("書き込む権限がないか、読み取り専用です");
#else
    const Text cause = J("通常のファイルではありません");
#endif
    // The / of TempFolder joins the folder's path and the text, so the expected message starts
    // with the full path of p.ini, and the cause follows on a line of its own.
    EXPECT_EQ(std::string(error.what()), folder / J("p.ini に書き込めません\n") + cause);
  }
  // The listing holds one name, so the failed write left no temporary or half-written file next to
  // the directory.
  EXPECT_EQ(test::ListFolder(folder.path()), "p.ini");
}

TEST(ProfileContract, AMissingFolderCannotBeOpened) {
  TempFolder folder;
  try {
    const platform::Folder missing(folder / "missing-folder/");
    FAIL() << "opened";
  } catch (const FileError& error) {
    // The kind is compared so that some other failure to open does not pass for a missing folder.
    EXPECT_EQ(error.kind, FileErrorKind::kFolderNotFound);
  }
}

TEST(ProfileContract, IsExistingFileIsTrueOnlyForFiles) {
  TempFolder folder;
  WriteBytes(folder / "file", "x");
  EXPECT_TRUE(IsExistingFile(folder / "file"));
  EXPECT_FALSE(IsExistingFile(folder / "missing"));
  // path() ends in a separator, and the next check cuts it off. Without it the path is spelled
  // like a file's, so the answer has to come from the file system and not from the form of the
  // name.
  EXPECT_FALSE(IsExistingFile(folder.path()));
  EXPECT_FALSE(IsExistingFile(folder.path().substr(0, folder.path().size() - 1)));
}

}  // namespace
}  // namespace qz::data
