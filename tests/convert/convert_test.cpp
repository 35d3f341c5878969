/*
 * Runs whole conversions on real files in a temporary folder and compares the resulting bytes.
 * Each conversion reads a Qurno file, backs up OwnMaterial.ini as OwnMaterial.org, sets the slot's
 * 59 keys to "0" and writes the counts found. Notices, skipped lines and odd counts come back
 * through the callbacks of the command context. The tests also cover the stops and errors that
 * must leave the files as they were.
 */
#include "convert/convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "common/texts.h"
#include "convert/catalogue.h"
#include "convert/log_reader.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"

namespace qz::convert {
namespace {

using test::J;
using test::ReadBytes;
using test::WriteBytes;

// Every test starts with kIni on disk in a folder of its own, with no backup and no Qurno file.
// The callbacks append to the vectors below, so a test that runs several cases has to clear what
// it compares.
class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteBytes(ini_, kIni); }

  // The lambdas hold this, so a context must not outlive the fixture.
  data::CommandContext Context() {
    data::CommandContext context{
        folder_.path(), [this](const Text& notice) { notices_.push_back(notice); },
        [this](std::size_t number, const Text& line) { skipped_.emplace_back(number, line); }};
    context.odd_count = [this](std::size_t number, const Text& line, data::OddCount why) {
      odd_.emplace_back(number, line, why);
    };
    return context;
  }

  // Converts a Qurno file with these lines into slot 2 (position 1).
  Outcome Convert(const std::string& qurno) {
    WriteBytes(qurno_, qurno);
    // What was told of an earlier conversion goes, so a table row sees its own lines only.
    // notices_ is left to pile up.
    skipped_.clear();
    odd_.clear();
    return ConvertLog(Context(), 1, qurno_);
  }

  // Slot 2's section after a conversion: its keys 0, 5 and 49 stay first,
  // the others follow in ascending order; counts not given are "0".
  std::string Slot2(const std::map<int, std::string>& counts) const {
    // kSlot1 and kSlot2 stop before the closing bracket, which is added where they are used.
    std::string section = kSlot2 + "]\r\n";
    const auto line = [&](int key) {
      const auto found = counts.find(key);
      section += std::to_string(key) + "=" + (found == counts.end() ? "0" : found->second) + "\r\n";
    };
    // These three are the keys kIni already has in slot 2. They are rewritten where they stand,
    // while the missing ones are added after them.
    for (int key : {0, 5, 49}) line(key);
    for (int key = 1; key < 59; ++key) {
      if (key != 5 && key != 49) line(key);
    }
    return section;
  }

  // Slot 1 and the section after slot 2 are spelled out too, so a write that strays outside the
  // slot fails the comparison.
  std::string Expected(const std::map<int, std::string>& counts) const {
    return kSlot1 + "]\r\n0=120\r\n" + Slot2(counts) + "[" + J("メモ") + "]\r\nx=1\r\n";
  }

  const std::string kSlot1 = "[" + J("キャラ別所持数1");
  const std::string kSlot2 = "[" + J("キャラ別所持数2");
  // No blank lines or comments: Wine's profile functions, which the Windows
  // build runs against, drop them; where new keys go around them is the
  // profile engine's own test.
  const std::string kIni = kSlot1 + "]\r\n0=120\r\n" + kSlot2 + "]\r\n0=3\r\n5=12\r\n49=1\r\n[" +
                           J("メモ") + "]\r\nx=1\r\n";
  // The order of these members matters: they are initialised from top to bottom, and the paths
  // below are built from folder_, as kIni is from the two section names.
  test::TempFolder folder_;
  const std::string ini_ = folder_ / "OwnMaterial.ini";
  const std::string org_ = folder_ / "OwnMaterial.org";
  const std::string qurno_ = folder_ / "qurno.txt";
  std::vector<Text> notices_;
  std::vector<std::pair<std::size_t, Text>> skipped_;
  using Odd = std::vector<std::tuple<std::size_t, Text, data::OddCount>>;
  Odd odd_;
};

TEST_F(ConvertTest, WritesTheCountsOfKnownMaterialsAfterABackupAndAReset) {
  const Text qurno = J(
      "幹,250\r\n鉄鉱石,42\r\nアデナ,1500000\r\nクリスタル：Dグレード,120\r\nジェムストーン：Sグレード,2\r\n");
  EXPECT_EQ(Outcome::kFinished, Convert(qurno));
  EXPECT_EQ(notices_, std::vector<Text>{J("変換終了")});
  EXPECT_EQ(ReadBytes(org_), kIni);
  // 鉄鉱石 goes from 12 to 42 and Dグレード from 1 to 120, and 58 is a key the slot did not have. アデナ is
  // no material, so its 1500000 appears nowhere.
  EXPECT_EQ(ReadBytes(ini_), Expected({{0, "250"}, {5, "42"}, {49, "120"}, {58, "2"}}));
}

// Each line whose name is no material is skipped, and told of with its
// number unless it is blank.
TEST_F(ConvertTest, CountsAreWrittenAsExtracted) {
  using Skipped = std::vector<std::pair<std::size_t, Text>>;
  struct Case {
    const char* rule;
    std::string qurno;
    std::map<int, std::string> counts;
    Skipped skipped = {};
    Odd odd = {};
  };
  constexpr data::OddCount kNotWhole = data::OddCount::kNotWholeNumber;
  constexpr data::OddCount kMore = data::OddCount::kMoreFields;
  const Case cases[] = {
      {"the last of two lines wins", J("幹,5\n幹,7\n"), {{0, "7"}}},
      {"unknown names are skipped",
       J("アデナ,5\n\n \t\r\n,,\n"),
       {},
       {{1, J("アデナ,5")}, {4, ",,"}}},
      {"a name with a trailing space is unknown",
       J("糸,1\n幹 ,5\n"),
       {{1, "1"}},
       {{2, J("幹 ,5")}}},
      {"a bare name is its own count, told as odd",
       J("炭\n"),
       {{7, J("炭")}},
       {},
       {{1, J("炭"), kNotWhole}}},
      {"a count keeps inner spaces and is written, but told as odd",
       J("幹,1 2\r\n糸,abc\n"),
       {{0, "1 2"}, {1, "abc"}},
       {},
       {{1, J("幹,1 2"), kNotWhole}, {2, J("糸,abc"), kNotWhole}}},
      {"an empty count is told as odd", J("幹,\n"), {{0, ""}}, {}, {{1, J("幹,"), kNotWhole}}},
      {"a 0x00 cuts the count, which then reads as a number",
       J("幹,1") + std::string("\0"
                               "9\n",
                               3),
       {{0, "1"}}},
      {"signs, points, quotes and wide digits are written as they stand and told",
       J("黒炭,abc\n研磨剤,-3\n幹,+3\n糸,1.5\n鋼鉄,\"1,500\"\n鉄鉱石,５\n"),
       {{6, "abc"}, {4, "-3"}, {0, "+3"}, {1, "1.5"}, {24, "\"1"}, {5, J("５")}},
       {},
       {{1, J("黒炭,abc"), kNotWhole},
        {2, J("研磨剤,-3"), kNotWhole},
        {3, J("幹,+3"), kNotWhole},
        {4, J("糸,1.5"), kNotWhole},
        {5, J("鋼鉄,\"1,500\""), kNotWhole},
        {6, J("鉄鉱石,５"), kNotWhole}}},
      {"a field after the count is told; the count before it is written",
       J("炭,1,500\n幹,5,\n糸,7, ,\n"),
       {{7, "1"}, {0, "5"}, {1, "7"}},
       {},
       {{1, J("炭,1,500"), kMore}}},
      // (A space after the comma is written as it stands here and dropped
      // by Windows' profile functions, so it has no row.)
      {"counts that read back as digits are not told",
       J("幹,5 \n糸,\"7\"\n炭,007\n"),
       {{0, "5"}, {1, "\"7\""}, {7, "007"}}},
      {"an odd count on a skipped line is only skipped",
       J("アデナ,abc\n"),
       {},
       {{1, J("アデナ,abc")}}},
      {"lines after the end mark are not read", J("幹,1\n\x1A糸,2\n"), {{0, "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // Each row starts again from the same file; otherwise the counts and key order of the row
    // before would carry over. With counts {0: "7"}, keys 5 and 49 must drop from 12 and 1 to "0".
    WriteBytes(ini_, kIni);
    Convert(c.qurno);
    EXPECT_EQ(ReadBytes(ini_), Expected(c.counts));
    EXPECT_EQ(skipped_, c.skipped);
    EXPECT_EQ(odd_, c.odd);
  }
}

// What is odd is what Zanmo would read: the count as it reads back.
TEST(OddCountOf, TheCountAsItReadsBack) {
  struct Case {
    const char* line;
    std::optional<data::OddCount> odd;
  };
  // Outer spaces and one pair of quotes go before the count is judged, so '5' passes, while " 5"
  // in quotes keeps its inner space and fails. A further field matters only if it is not blank,
  // and a count that is no number is reported before further fields are, as "a,x,500" shows.
  const Case cases[] = {
      {"a,5", std::nullopt},
      {"a, 5\t", std::nullopt},
      {"a,'5'", std::nullopt},
      {"a,\" 5\"", data::OddCount::kNotWholeNumber},
      {"a,\"\"", data::OddCount::kNotWholeNumber},
      {"a,1,500", data::OddCount::kMoreFields},
      {"a,1, ,\t", std::nullopt},
      {"a,x,500", data::OddCount::kNotWholeNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(OddCountOf(c.line), c.odd);
  }
}

// The bytes a conversion leaves are those of backing up, writing "0" under
// the 59 keys, then writing each recognised line's count in file order.
TEST_F(ConvertTest, EndsWithTheBytesOfWritingEveryLineInOrder) {
  const std::string section = J("キャラ別所持数2");
  // These pairs of lines tell a conversion that merges its writes from one that does not: the same
  // key is written twice with values that differ in spelling but may read alike. Which spelling
  // stays in the file depends on every step in between.
  const std::string qurno_cases[] = {
      J("幹,3\n幹,0\n"),          // the key must not keep its old spelling
      J("幹, 7\n幹,7\n"),         // "7" reads the same as " 7": no second change
      J("幹,'0'\n幹,0\n糸,1\n"),  // a quoted zero reads as zero
      J("幹,3\n幹, 0\n幹,0\n"),
  };
  // The second file has zeros with spaces and quotes around them, so the reset to "0" meets values
  // that already read as zero.
  const std::string inis[] = {
      kIni,
      kSlot2 + "]\r\n  0 = 0 \r\n1=\"0\"\r\n",
  };
  for (const auto& ini : inis) {
    for (const auto& qurno : qurno_cases) {
      SCOPED_TRACE(qurno);
      // Every write done one by one, on a copy.
      const std::string copy = folder_ / "copy.ini";
      WriteBytes(copy, ini);
      platform::Folder folder(folder_.path());
      // A PendingWrites with a single key makes each call a write of its own, which is the slow
      // sequence the conversion has to match byte for byte.
      const auto write_one = [&](const std::string& key, const std::string& value) {
        data::PendingWrites one(section);
        one.Add(key, value);
        data::WriteProfileStrings(folder, "copy.ini", one);
      };
      for (int key = 0; key < 59; ++key) write_one(std::to_string(key), "0");
      // Each line must end in LF. Without one, find gives npos, end + 1 wraps to 0 and the loop
      // starts over without end.
      for (std::size_t start = 0; start < qurno.size();) {
        const std::size_t end = qurno.find('\n', start);
        const std::string line = qurno.substr(start, end - start);
        if (const auto key = KeyOf(ExtractField(',', line, 0))) {
          write_one(std::to_string(*key), ExtractField(',', line, 1));
        }
        start = end + 1;
      }
      // The conversion starts from the same bytes the copy started from.
      WriteBytes(ini_, ini);
      Convert(qurno);
      EXPECT_EQ(ReadBytes(ini_), ReadBytes(copy));
    }
  }
}

TEST_F(ConvertTest, NoticesComeInTheirOrderAndWriteNothing) {
  struct Case {
    const char* rule;
    int position;
    std::string path;
    bool ini_exists;
    std::string notice;
  };
  // The rows fail in several ways at once to fix the order of the checks. The first has no slot,
  // no path and no file, and only the slot is told; the third lacks path and file, and the path is
  // told. So the order is slot, path, OwnMaterial.ini.
  const Case cases[] = {
      {"no slot comes first", -1, "", false, J("キャラクタを選択してください")},
      {"a position past the slots", 7, "x", true, J("キャラクタを選択してください")},
      {"no file before no OwnMaterial.ini", 0, "", false, J("Qurnoファイルを選択してください")},
      {"no OwnMaterial.ini", 0, "x", false, J("Zanmo倉庫データ[OwnMaterial.ini]が見つかりません")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // The fixture wrote this file, so a row that wants it missing has to delete it.
    std::remove(ini_.c_str());
    if (c.ini_exists) WriteBytes(ini_, kIni);
    notices_.clear();
    EXPECT_EQ(ConvertLog(Context(), c.position, c.path), Outcome::kStopped);
    EXPECT_EQ(notices_, std::vector<Text>{c.notice});
    // The listing also shows that no backup was made before the command stopped.
    EXPECT_EQ(test::ListFolder(folder_.path()), c.ini_exists ? "OwnMaterial.ini" : "");
  }
}

TEST_F(ConvertTest, AQurnoFileThatCannotBeReadChangesNothing) {
  // An old backup lies ready, so a conversion that backed up before reading the Qurno file would
  // be seen to overwrite it.
  WriteBytes(org_, "last good backup");
  struct Case {
    const char* rule;
    std::string path;
    std::string message;
  };
  // A vector and not an array, because Linux adds one more row below.
  std::vector<Case> cases = {
      {"a missing file", folder_ / "missing.txt", J("ファイルが見つかりません")},
#ifdef _WIN32
      {"a path of spaces is a name, not an empty field", "   ",
       J("ファイル名の指定が間違っています")},
#else
      {"a path of spaces is a name, not an empty field", "   ", J("ファイルが見つかりません")},
#endif
      {"a folder is named as one", folder_.path(), J("ファイルではなくフォルダです")},
  };
#ifdef __linux__
  // Opens, then fails on its first read with EIO.
  cases.push_back({"a file that cannot be read", "/proc/self/mem", J("I/O エラー (5)")});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    try {
      ConvertLog(Context(), 1, c.path);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    // These failures arrive as exceptions; a notice as well would tell the user twice.
    EXPECT_TRUE(notices_.empty());
    EXPECT_EQ(ReadBytes(ini_), kIni);
    EXPECT_EQ(ReadBytes(org_), "last good backup");
  }
}

TEST_F(ConvertTest, AFailedBackupEndsTheCommandBeforeAnyChange) {
  // A folder under the backup's name makes the backup fail, which has to happen before the first
  // key is reset.
  std::filesystem::create_directory(std::filesystem::path(org_));
  try {
    Convert(J("幹,1\n"));
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()),
              org_ + J(" に書き込めません\n通常のファイルではありません"));
  }
  // With no backup to go back to, the counts must still be the old ones.
  EXPECT_EQ(ReadBytes(ini_), kIni);
}

}  // namespace
}  // namespace qz::convert
