/*
 * Checks how a path, a SaveData.ini and a list position become folders, names and sections, then
 * runs InitializeHoldings and RestoreBackup on real files in a temporary folder. The command tests
 * share a fixture that writes OwnMaterial.ini first and collects notices. They judge a command by
 * its Outcome or Error, its notices, the bytes of OwnMaterial.ini and OwnMaterial.org, and the
 * folder listing, which would show a stray file. RestoreBackup swaps the roles of the two files,
 * so the order of calls decides what each holds.
 */
#include "data/holdings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/texts.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "support/under_wine.h"

namespace qz::data {
namespace {

using test::J;
using test::ReadBytes;
using test::TempFolder;
using test::WithoutBlankLinesUnderWine;
using test::WriteBytes;

TEST(ToolFolder, IsTheExecutablesFolderWithItsSeparator) {
  const Path folder = ToolFolder();
  // Ends the test on an empty path, because back() below needs at least one character.
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(platform::kPathSeparators.find(folder.back()), std::string_view::npos);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(folder)));
  EXPECT_EQ(folder, FolderOf(platform::ExecutablePath()));
}

// A Path is UTF-8, whose bytes after a lead byte are never a separator: read
// as code page 932, あ (E3 81 82) would join 82 with the backslash after it.
TEST(ToolFolder, APathIsCutAtItsLastSeparatorByte) {
  const std::string sep(1, platform::kPathSeparators.front());
  struct Case {
    const char* rule;
    std::string path;
    std::string folder;
  };
  const Case cases[] = {
      {"a folder ending in a three-byte character", "top" + sep + "あ" + sep + "tool.exe",
       "top" + sep + "あ" + sep},
      {"a name code page 932 lacks", "Zanmö" + sep + "tool.exe", "Zanmö" + sep},
      {"an emoji, four bytes", "z😀" + sep + "q😀.exe", "z😀" + sep},
      {"no separator at all", "tool.exe", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The folder keeps its trailing separator, so a file name can be appended directly; a bare
    // "tool.exe" gives an empty folder.
    EXPECT_EQ(FolderOf(c.path), c.folder);
  }
}

TEST(CharacterSlots, NamesComeFromSaveDataWithDefaults) {
  TempFolder folder;
  const std::string save_data = folder / "SaveData.ini";
  WriteBytes(save_data, "[" + J("キャラクタ名") + "]\r\n1=Alice\r\n3=\r\n7=" + J("ボブ") + "\r\n");
  const auto names = CharacterNamesIn(folder.path());
  const std::string unset = J("未設定");
  // Keys count from 1 and the array from 0: key 3, present but empty, stays "" at index 2, while
  // the absent key 2 gives the default at index 1.
  EXPECT_EQ(names, (std::array<Text, 7>{"Alice", unset, "", unset, unset, unset, J("ボブ")}));

  // Key 1 exists here, but under another section, so it must not be taken for a name.
  WriteBytes(save_data, "[other]\r\n1=Alice\r\n");
  EXPECT_EQ(CharacterNamesIn(folder.path()),
            (std::array<Text, 7>{unset, unset, unset, unset, unset, unset, unset}));
}

TEST(CharacterSlots, PositionsMapToSections) {
  for (int position = 0; position < 7; ++position) {
    EXPECT_EQ(SlotForPosition(position), position + 1);
    EXPECT_EQ(SectionForPosition(position), J("キャラ別所持数") + std::to_string(position + 1));
  }
  // Just below and just above 0 to 6, then far outside; the last value is the smallest int,
  // written as a subtraction because 2147483648 does not fit in an int.
  for (int position : {-1, 7, 100, -2147483647 - 1}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(SlotForPosition(position), std::nullopt);
    EXPECT_EQ(SectionForPosition(position), "");
  }
}

// A Zanmo folder with a small OwnMaterial.ini, and the notices a command shows.
class InitializeTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteBytes(ini_, kIni); }

  // The callback holds this fixture, and notices pile up over several commands until a test clears
  // them.
  CommandContext Context() {
    return {folder_.path(), [this](const Text& notice) { notices_.push_back(notice); }};
  }

  // Takes the slot, which counts from 1, not the position: position 1 needs
  // ExpectedZeroedSection(2). The keys run from 0 to 58 in ascending order.
  std::string ExpectedZeroedSection(int slot) const {
    std::string section = "[" + J("キャラ別所持数") + std::to_string(slot) + "]\r\n";
    for (int key = 0; key < 59; ++key) section += std::to_string(key) + "=0\r\n";
    return section;
  }

  // Slot 1 has just its first and last keys, and a foreign section follows, so a test can tell
  // replaced keys from added ones and see that the rest survives.
  const std::string kIni =
      "[" + J("キャラ別所持数") + "1]\r\n0=12\r\n58=3\r\n\r\n[other]\r\nx=1\r\n";
  // Must stay declared before ini_ and org_, whose initializers use it.
  TempFolder folder_;
  const std::string ini_ = folder_ / "OwnMaterial.ini";
  const std::string org_ = folder_ / "OwnMaterial.org";
  std::vector<Text> notices_;
};

TEST_F(InitializeTest, ZeroesTheSlotsKeysInOrderAfterABackup) {
  EXPECT_EQ(InitializeHoldings(Context(), 1), Outcome::kFinished);
  EXPECT_EQ(notices_, std::vector<Text>{J("初期化終了")});
  EXPECT_EQ(ReadBytes(org_), kIni);
  // Slot 2 has no section in kIni, so the whole section is appended at the end of the file.
  EXPECT_EQ(ReadBytes(ini_), WithoutBlankLinesUnderWine(kIni + ExpectedZeroedSection(2)));
}

TEST_F(InitializeTest, ReplacesExistingCountsAndKeepsTheRest) {
  InitializeHoldings(Context(), 0);
  // Keys 0 and 58 are zeroed where they stand; the missing 1 to 57 follow them, still ahead of the
  // blank line that closes the section.
  std::string expected = "[" + J("キャラ別所持数") + "1]\r\n0=0\r\n58=0\r\n";
  for (int key = 1; key < 58; ++key) expected += std::to_string(key) + "=0\r\n";
  expected += "\r\n[other]\r\nx=1\r\n";
  EXPECT_EQ(ReadBytes(ini_), WithoutBlankLinesUnderWine(expected));
}

TEST_F(InitializeTest, TwiceLeavesTheZeroedFileAsBackup) {
  InitializeHoldings(Context(), 1);
  InitializeHoldings(Context(), 1);
  // The second run backs up a file that is already zeroed and zeroes it again, so both files end
  // up the same.
  EXPECT_EQ(ReadBytes(org_), ReadBytes(ini_));
  EXPECT_EQ(notices_.size(), 2u);
}

TEST_F(InitializeTest, WithoutOwnMaterialIniNothingIsWritten) {
  std::remove(ini_.c_str());
  InitializeHoldings(Context(), 0);
  EXPECT_EQ(notices_, std::vector<Text>{J("Zanmo倉庫データ[OwnMaterial.ini]が見つかりません")});
  EXPECT_EQ(test::ListFolder(folder_.path()), "");
}

TEST_F(InitializeTest, WithoutASlotNothingIsWritten) {
  for (int position : {-1, 7}) {
    EXPECT_EQ(InitializeHoldings(Context(), position), Outcome::kStopped);
  }
  EXPECT_EQ(notices_, std::vector<Text>(2, J("キャラクタを選択してください")));
  EXPECT_EQ(ReadBytes(ini_), kIni);
  // No OwnMaterial.org in the listing: the position is rejected before a backup is made.
  EXPECT_EQ(test::ListFolder(folder_.path()), "OwnMaterial.ini");
}

TEST_F(InitializeTest, AFailedBackupEndsTheCommandBeforeAnyChange) {
  // A folder where the backup should go: the copy cannot replace it.
  std::filesystem::create_directory(std::filesystem::path(org_));
  try {
    InitializeHoldings(Context(), 0);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()),
              org_ + J(" に書き込めません\n通常のファイルではありません"));
  }
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(ReadBytes(ini_), kIni);
  EXPECT_EQ(test::ListFolder(folder_.path()), "OwnMaterial.ini OwnMaterial.org");
}

TEST_F(InitializeTest, TheBackupReplacesAnOlderOne) {
  WriteBytes(org_, "old backup");
  InitializeHoldings(Context(), 0);
  EXPECT_EQ(ReadBytes(org_), kIni);
}

// Restoring puts the backup back after backing up the file it replaces, so
// that the next restore undoes it; nothing is lost on the way.
TEST_F(InitializeTest, RestoreCopiesTheBackupBackAndTheNextRestoreUndoesIt) {
  InitializeHoldings(Context(), 0);
  const std::string zeroed = ReadBytes(ini_).value_or("");
  EXPECT_NE(zeroed, kIni);
  // The files trade contents on each pass. OwnMaterial.ini goes from zeroed to kIni, to zeroed, to
  // kIni, which leaves the zeroed bytes in OwnMaterial.org for the last check below.
  for (const std::string& expected : {kIni, zeroed, kIni}) {
    SCOPED_TRACE(expected == kIni ? "back to the file before init" : "back to the zeroed file");
    // Read before the restore overwrites it; these bytes must turn up in OwnMaterial.org
    // afterwards.
    const std::string replaced = ReadBytes(ini_).value_or("");
    notices_.clear();
    EXPECT_EQ(RestoreBackup(Context()), Outcome::kFinished);
    EXPECT_EQ(notices_, std::vector<Text>{J("復元終了")});
    EXPECT_EQ(ReadBytes(ini_), expected);
    EXPECT_EQ(ReadBytes(org_), replaced);
  }
  EXPECT_EQ(test::ListFolder(folder_.path()), test::WithHistory("OwnMaterial.ini OwnMaterial.org"));

  // Without OwnMaterial.ini the backup is all there is: restoring makes it.
  std::filesystem::remove(std::filesystem::path(ini_));
  EXPECT_EQ(RestoreBackup(Context()), Outcome::kFinished);
  EXPECT_EQ(ReadBytes(ini_), zeroed);
}

TEST_F(InitializeTest, RestoreWithoutABackupChangesNothing) {
  EXPECT_EQ(RestoreBackup(Context()), Outcome::kStopped);
  EXPECT_EQ(notices_, std::vector<Text>{J("バックアップ[OwnMaterial.org]が見つかりません")});
  EXPECT_EQ(ReadBytes(ini_), kIni);
  // The missing backup is noticed before OwnMaterial.ini is backed up; otherwise OwnMaterial.org
  // would appear here.
  EXPECT_EQ(test::ListFolder(folder_.path()), "OwnMaterial.ini");

  // A folder named OwnMaterial.org is no backup either.
  std::filesystem::create_directory(std::filesystem::path(org_));
  EXPECT_EQ(RestoreBackup(Context()), Outcome::kStopped);
  EXPECT_EQ(ReadBytes(ini_), kIni);
}

TEST_F(InitializeTest, ARestoreThatCannotWriteSaysSoAndKeepsBothFiles) {
  namespace fs = std::filesystem;
  WriteBytes(org_, "backup");
  const struct {
    const char* rule;
    std::function<void()> make;
    // Lifts the obstacle again, so the next row starts from a regular, writable OwnMaterial.ini
    // holding kIni.
    std::function<void()> undo;
    Text cause;  // the line under the message
  } cases[] = {
      // Read-only: no write permission bit on POSIX, which stops the
      // administrator too; the read-only attribute on Windows.
      {"a read-only OwnMaterial.ini",
       [&] {
         fs::permissions(ini_,
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       [&] { fs::permissions(ini_, fs::perms::owner_write, fs::perm_options::add); },
       J("書き込む権限がないか、読み取り専用です")},
      {"a folder named OwnMaterial.ini",
       [&] {
         fs::remove(ini_);
         fs::create_directory(ini_);
       },
       [&] {
         fs::remove(ini_);
         WriteBytes(ini_, kIni);
       },
       J("通常のファイルではありません")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    c.make();
    try {
      RestoreBackup(Context());
      // Records the failure without leaving the test, so undo still runs.
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), ini_ + J(" に書き込めません\n") + c.cause);
    }
    EXPECT_TRUE(notices_.empty());
    // A restore that succeeds puts the replaced file here, so the old bytes show that the failure
    // came before the backup was touched.
    EXPECT_EQ(ReadBytes(org_), "backup");
    // In the folder row there are no bytes to compare.
    if (fs::is_regular_file(ini_)) {
      EXPECT_EQ(ReadBytes(ini_), kIni);
    }
    c.undo();
    // Listed after undo, when both rows must show the same two names and no temporary file.
    EXPECT_EQ(test::ListFolder(folder_.path()), "OwnMaterial.ini OwnMaterial.org");
  }
}

}  // namespace
}  // namespace qz::data
