// diff: what a conversion would change, read as the conversion reads; export:
// a slot's counts as a Qurno file that converts back to them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "common/texts.h"
#include "convert/convert.h"
#include "convert/diff.h"
#include "convert/export.h"
#include "platform/platform.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"

namespace qz::convert {

// GoogleTest finds this through the namespace of CountChange, so it has to stay outside the
// unnamed namespace below. It makes a failed comparison print the key and both counts instead of
// raw bytes.
void PrintTo(const CountChange& change, std::ostream* out) {
  *out << "{" << change.key << ", \"" << change.now << "\", \"" << change.after << "\"}";
}

namespace {

namespace fs = std::filesystem;
using test::J;
using test::ReadBytes;
using test::U16;
using test::WriteBytes;
using Counts = std::array<Text, data::kMaterialKeyCount>;

// A holdings section in UTF-8 with every key "0" to "58": the given counts,
// "0" for the others; a key given as "-" is left out.
std::string Section(int slot, const std::map<int, std::string>& counts) {
  // The slot number here starts at 1, while the commands take a position that starts at 0:
  // Section(2, ...) goes with position 1.
  std::string section = "[キャラ別所持数" + std::to_string(slot) + "]\r\n";
  for (int key = 0; key < data::kMaterialKeyCount; ++key) {
    const auto found = counts.find(key);
    // Leaving the key out is different from giving it an empty count, which would write "7=".
    if (found != counts.end() && found->second == "-") continue;
    section += std::to_string(key) + "=" + (found == counts.end() ? "0" : found->second) + "\r\n";
  }
  return section;
}

// Unlike a conversion's fixture, this one writes no file at the start; each test lays out the
// OwnMaterial.ini it needs. Show and Diff wrap the reading commands and expect them to finish, so
// tests of a stop call DiffLog directly.
class DiffExportTest : public ::testing::Test {
 protected:
  data::CommandContext Context() {
    return {folder_.path(), [this](const Text& notice) { notices_.push_back(notice); },
            [this](std::size_t number, const Text&) { skipped_.push_back(number); }};
  }

  Counts Show(int position) {
    Counts counts;
    // EXPECT rather than ASSERT, here and in Diff, because ASSERT returns without a value and will
    // not compile in a function that returns one.
    EXPECT_EQ(data::ReadHoldings(Context(), position, &counts), Outcome::kFinished);
    return counts;
  }

  std::vector<CountChange> Diff(int position, const std::string& qurno_path) {
    std::vector<CountChange> changes;
    EXPECT_EQ(DiffLog(Context(), position, qurno_path, &changes), Outcome::kFinished);
    return changes;
  }

  test::TempFolder folder_;
  // folder_ is declared first because these paths are built from it.
  const std::string ini_ = folder_ / "OwnMaterial.ini";
  const std::string org_ = folder_ / "OwnMaterial.org";
  const std::string qurno_ = folder_ / "qurno.txt";
  const std::string exported_ = folder_ / "exported.txt";
  std::vector<Text> notices_;
  std::vector<std::size_t> skipped_;
};

TEST_F(DiffExportTest, DiffListsWhatAConversionWouldChange) {
  struct Case {
    const char* rule;
    std::string ini;  // UTF-8
    bool unicode_ini;
    std::string qurno;  // bytes
    std::vector<CountChange> changes;
    std::vector<std::size_t> skipped = {};
  };
  // In the second row the file names key 58 before key 0, yet the changes come as 0, 5, 58. Key 5
  // is not in the file, and a conversion resets the whole slot, so its 12 goes to 0. A key the
  // slot lacks has an empty count now, and differs from the "0" it would get.
  const Case cases[] = {
      {"the counts the slot holds: nothing changes",
       Section(2, {{0, "250"}, {1, "80"}}),
       false,
       J("幹,250\r\n糸,80\r\n"),
       {}},
      {"changes in catalogue order, a material left out going to 0",
       Section(2, {{0, "3"}, {5, "12"}, {58, "2"}}),
       false,
       J("ジェムストーン：Sグレード,9\r\n幹,250\r\n"),
       {{0, "3", "250"}, {5, "12", "0"}, {58, "2", "9"}}},
      {"unknown names are skipped and told",
       Section(2, {{0, "3"}}),
       false,
       J("アデナ,9\r\n\r\n幹,3\r\n"),
       {},
       {1}},
      {"a UTF-8 Qurno file", Section(2, {}), false, "幹,250\n", {{0, "0", "250"}}},
      {"a UTF-16 Qurno file", Section(2, {}), false, U16("糸,80\r\n"), {{1, "0", "80"}}},
      {"counts compare as they would read: spaces and quotes go",
       Section(2, {{0, "3"}, {1, "4"}}),
       false,
       J("幹, 3\r\n糸,\"4\"\r\n"),
       {}},
      {"the last line of a material wins", Section(2, {{0, "7"}}), false, J("幹,5\n幹,7\n"), {}},
      {"a key the slot lacks would be written", Section(2, {{7, "-"}}), false, "", {{7, "", "0"}}},
      {"other slots do not count",
       Section(1, {{0, "5"}}) + Section(2, {{0, "3"}}),
       false,
       J("幹,3\r\n"),
       {}},
      {"a Unicode OwnMaterial.ini",
       Section(2, {{0, "3"}}),
       true,
       J("幹,250\r\n"),
       {{0, "3", "250"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The table holds UTF-8 source text; the file on disk is UTF-16 or code page 932.
    const std::string ini = c.unicode_ini ? U16(c.ini) : J(c.ini);
    WriteBytes(ini_, ini);
    WriteBytes(qurno_, c.qurno);
    skipped_.clear();
    EXPECT_EQ(Diff(1, qurno_), c.changes);
    EXPECT_EQ(skipped_, c.skipped);
    // A diff leaves the file's bytes alone and makes no backup, which a conversion would do first.
    EXPECT_EQ(ReadBytes(ini_), ini);
    EXPECT_FALSE(ReadBytes(org_));
  }
  EXPECT_TRUE(notices_.empty());
}

// diff reads as convert reads: the same notices and errors, and nothing
// written; it takes no lock, so another command's does not hold it up.
TEST_F(DiffExportTest, DiffStopsAsConvertStopsAndNeverWaits) {
  WriteBytes(qurno_, J("幹,1\r\n"));
  std::vector<CountChange> changes;
  // OwnMaterial.ini does not exist yet, so a good slot and path stop at the missing file. The next
  // call has the same gap and a bad slot as well, and the slot is told first.
  EXPECT_EQ(DiffLog(Context(), 1, qurno_, &changes), Outcome::kStopped);
  EXPECT_EQ(DiffLog(Context(), -1, qurno_, &changes), Outcome::kStopped);
  // From here on the file exists, so the empty path is the one thing left to stop at.
  WriteBytes(ini_, J(Section(2, {})));
  EXPECT_EQ(DiffLog(Context(), 1, "", &changes), Outcome::kStopped);
  EXPECT_EQ(notices_, (std::vector<Text>{Text(texts::kNoticeOwnMaterialMissing),
                                         Text(texts::kNoticeSelectCharacter),
                                         Text(texts::kNoticeSelectQurnoFile)}));
  try {
    DiffLog(Context(), 1, folder_ / "missing.txt", &changes);
    ADD_FAILURE() << "read a missing file";
  } catch (const FileError& error) {
    EXPECT_EQ(error.kind, FileErrorKind::kFileNotFound);
  }
  // The lock is held under the names a conversion would lock, through a Folder of its own, as
  // another command would hold it. It lasts to the end of the test, so the diff below runs while
  // it is taken.
  platform::Folder held_folder(folder_.path());
  const platform::FolderLock other(held_folder, "OwnMaterial.ini", "OwnMaterial.org");
  // If the lock had not been obtained, the diff would finish anyway and the test would show
  // nothing.
  ASSERT_TRUE(other.held());
  EXPECT_EQ(Diff(1, qurno_), (std::vector<CountChange>{{0, "0", "1"}}));
  EXPECT_EQ(ReadBytes(ini_), J(Section(2, {})));
}

// What matters first: the counts that go from none to 0 are only counted,
// after the others, in the closing lines.
TEST(DiffSummary, CountsTheMaterialsGoingFromNoneToZeroInOneClosingLine) {
  struct Case {
    const char* rule;
    std::vector<CountChange> changes;
    std::vector<CountChange> listed;
    std::vector<const char*> closing;
  };
  // In the third row keys 1 and 3 go from empty to "0" and are only counted, which gives the 2 of
  // the second line. Key 4 holds a space, which is not empty, so it is listed with 0 and 2: three
  // in all.
  const Case cases[] = {
      {"nothing changes", {}, {}, {"所持数が変わる素材はありません"}},
      {"only real changes",
       {{0, "3", "250"}, {5, "12", "0"}},
       {{0, "3", "250"}, {5, "12", "0"}},
       {"2 種類の素材の所持数が変わります"}},
      {"none to 0 is counted, none to a count and a count to 0 are listed",
       {{0, "", "250"}, {1, "", "0"}, {2, "7", "0"}, {3, "", "0"}, {4, " ", "0"}},
       {{0, "", "250"}, {2, "7", "0"}, {4, " ", "0"}},
       {"3 種類の素材の所持数が変わります", "ほかに 2 種類の素材が空から 0 になります"}},
      {"only none to 0",
       {{1, "", "0"}},
       {},
       {"所持数が変わる素材はありません", "ほかに 1 種類の素材が空から 0 になります"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const ChangeSummary summary = Summarise(c.changes);
    EXPECT_EQ(summary.listed, c.listed);
    // Every change is either listed or counted, so the two numbers must add up to the whole.
    EXPECT_EQ(summary.empty_to_zero, c.changes.size() - c.listed.size());
    std::vector<Text> closing;
    for (const char* line : c.closing) closing.push_back(J(line));
    EXPECT_EQ(ClosingLines(summary), closing);
  }
}

TEST(ExportedCounts, AreWholeNumbersAboveZero) {
  struct Case {
    const char* count;
    bool exported;
  };
  // The row of twenty nines is larger than a 64-bit integer holds, so the check has to look at the
  // digits and not convert them. "007" keeps its zeros and counts as above zero, whereas "00" does
  // not.
  const Case cases[] = {
      {"250", true}, {"1", true},    {"007", true},  {"99999999999999999999", true},
      {"0", false},  {"00", false},  {"", false},    {"-5", false},
      {"+5", false}, {"1.5", false}, {"12a", false}, {"1 2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(IsExportedCount(c.count), c.exported);
  }
  EXPECT_FALSE(IsExportedCount(J("１２")));  // full-width digits
}

// What export writes, and that convert takes it back: into the same slot it
// changes nothing but the counts export had to leave out (which diff lists),
// into another slot it gives the same counts.
TEST_F(DiffExportTest, ExportThenConvertGivesTheSameCounts) {
  struct Case {
    const char* rule;
    std::map<int, std::string> counts;  // slot 2's
    std::string file;                   // UTF-8
    std::vector<int> left_out = {};
  };
  // The counts that stay out and are told are those that are neither exported nor plainly "0":
  // "00" is told although it is worth nothing, because a conversion would respell it as "0".
  const Case cases[] = {
      {"whole numbers go out as they are, zeros stay out",
       {{0, "250"}, {8, "007"}, {58, "2"}},
       "幹,250\r\nスウェード,007\r\nジェムストーン：Sグレード,2\r\n"},
      {"counts read without their quotes and spaces",
       {{0, "\"250\""}, {1, "  80 "}},
       "幹,250\r\n糸,80\r\n"},
      {"a slot of zeros gives an empty file", {}, ""},
      {"other counts stay out and are told",
       {{0, "-5"}, {1, "abc"}, {2, "1.5"}, {3, "00"}, {5, "9"}},
       "鉄鉱石,9\r\n",
       {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // Slot 3 starts with a single key, so the last conversion of the row has to fill in the other
    // 58.
    WriteBytes(ini_, J(Section(2, c.counts) + "[キャラ別所持数3]\r\n0=1\r\n"));
    // The export below refuses an existing file, and the row before left one.
    fs::remove(fs::u8path(exported_));
    const Counts before = Show(1);
    std::vector<CountChange> left_out;
    ASSERT_EQ(ExportHoldings(Context(), 1, exported_, platform::TakenName::kRefuse, &left_out),
              Outcome::kFinished);
    EXPECT_EQ(ReadBytes(exported_), J(c.file));
    std::vector<CountChange> expected_left_out;
    for (const int key : c.left_out) {
      // A count left out is reported as the change that converting the file back would make: what
      // it reads as now, then "0".
      expected_left_out.push_back({key, before[static_cast<std::size_t>(key)], "0"});
    }
    EXPECT_EQ(left_out, expected_left_out);
    // Notices pile up over exports and conversions, so the last one is the export's.
    EXPECT_EQ(notices_.back(), texts::kNoticeExportDone);

    // Back into the same slot: what diff says, and no more, changes.
    EXPECT_EQ(Diff(1, exported_), expected_left_out);
    ASSERT_EQ(ConvertLog(Context(), 1, exported_), Outcome::kFinished);
    // For the last row this turns "-5", "abc", "1.5" and "00" into "0" and keeps the 9 of key 5.
    Counts expected = before;
    for (const CountChange& change : expected_left_out) {
      expected[static_cast<std::size_t>(change.key)] = change.after;
    }
    EXPECT_EQ(Show(1), expected);
    // Into another slot: the same counts.
    ASSERT_EQ(ConvertLog(Context(), 2, exported_), Outcome::kFinished);
    // Slot 1 of the array is position 1, already converted above, so both sides come from the same
    // file.
    EXPECT_EQ(Show(2), Show(1));
  }
}

// The file export writes is its caller's: an existing one is never replaced
// without kReplace, not even one that appears between the start of the
// export and its write, and Zanmo's own files never, whatever is asked.
TEST_F(DiffExportTest, ExportRefusesWhatItMustNotReplace) {
  using Setup = std::function<bool()>;
  const std::string qurno = J("幹,250\r\n");
  struct Case {
    const char* rule;
    std::string file;
    // Returns false where the row cannot be set up, and the row is then left out.
    Setup setup;
    platform::TakenName taken;
    bool racer;
    const char* error;  // null: exported
    std::optional<std::string> holds;
  };
  const Setup nothing = [] { return true; };
  const Setup old_file = [&] {
    WriteBytes(exported_, "old");
    return true;
  };
  const Setup dangling_link = [&] {
    std::error_code error;
    // The error code form does not throw where links may not be made, as for a Windows user
    // without that right.
    fs::create_symlink("nowhere.txt", fs::u8path(exported_), error);
    return !error;
  };
  const Setup backup = [&] {
    WriteBytes(org_, "backup");
    return true;
  };
  const auto refuse = platform::TakenName::kRefuse;
  const auto replace = platform::TakenName::kReplace;
  // A row whose last field is nullopt has no contents to compare: a dangling link cannot be read,
  // and OwnMaterial.ini is compared after every row in any case.
  const Case cases[] = {
      {"an existing file is refused and kept", exported_, old_file, refuse, false,
       texts::kErrorExportFileExists.data(), "old"},
      {"a link that leads nowhere is refused", exported_, dangling_link, refuse, false,
       texts::kErrorExportFileExists.data(), std::nullopt},
      {"a file that appears between the start and the write is kept", exported_, nothing, refuse,
       true, texts::kErrorExportFileExists.data(), "racer"},
      {"an existing file is replaced when asked", exported_, old_file, replace, false, nullptr,
       qurno},
      {"a link that leads nowhere is replaced itself when asked", exported_, dangling_link, replace,
       false, nullptr, qurno},
      {"OwnMaterial.ini is never replaced", ini_, nothing, replace, false,
       texts::kErrorExportOntoDataFile.data(), std::nullopt},
      {"nor its backup", org_, backup, replace, false, texts::kErrorExportOntoDataFile.data(),
       "backup"},
      {"nor a name of theirs in other letter case beside them, which a file system that ignores "
       "case takes for them",
       data::FolderOf(ini_) + "ownmaterial.INI", nothing, replace, false,
       texts::kErrorExportOntoDataFile.data(), std::nullopt},
  };
  const std::string ini = J(Section(2, {{0, "250"}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // Removes a link itself and not what it points to, so the next row starts with a free name.
    fs::remove(fs::u8path(exported_));
    WriteBytes(ini_, ini);
    if (!c.setup()) {
      std::printf("left out, no symbolic link can be made here: %s\n", c.rule);
      continue;
    }
    platform::PlaceNewFileHooks hooks;
    // The hook runs after the export has begun and before its file gets its name, so a check made
    // only at the start would miss the new file.
    if (c.racer) hooks.before_naming = [&] { WriteBytes(c.file, "racer"); };
    std::vector<CountChange> left_out;
    try {
      EXPECT_EQ(ExportHoldings(Context(), 1, c.file, c.taken, &left_out, hooks),
                Outcome::kFinished);
      // Reached when nothing was thrown, which is right only for rows without an expected error.
      EXPECT_EQ(c.error, nullptr) << "exported";
    } catch (const Error& error) {
      // Building a string from a null pointer is undefined, so an unexpected error has to end the
      // test here, with its message.
      ASSERT_NE(c.error, nullptr) << error.what();
      EXPECT_EQ(std::string(error.what()), c.error);
      EXPECT_EQ(error.file(), c.file);
    }
    if (c.holds) {
      EXPECT_EQ(ReadBytes(c.file), *c.holds);
    }
    // Holds for the exports that succeed as well, since exporting only reads the slot.
    EXPECT_EQ(ReadBytes(ini_), ini);
  }
}

}  // namespace
}  // namespace qz::convert
