// The earlier states of OwnMaterial.org: what each backup keeps, how long,
// and what a command that fails leaves of it.
#include "data/history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/texts.h"
#include "data/holdings.h"
#include "data/profile.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"

namespace qz::data {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

class HistoryTest : public ::testing::Test {
 protected:
  CommandContext Context() const {
    return {folder_.path(), [this](const Text& notice) { notices_.push_back(notice); }};
  }

  // The bytes of every earlier state, newest first.
  std::vector<std::string> States() const {
    const platform::Folder folder(folder_.path());
    std::vector<std::string> states;
    for (const EarlierState& state : ListEarlierStates(folder)) {
      states.push_back(ReadEarlierState(folder, state.number));
    }
    return states;
  }

  // Backs OwnMaterial.ini up as a command's commit does, keeping the old
  // backup in the history.
  static void BackUp(platform::Folder& folder, const Change& change) {
    KeptBackup kept(folder, change);
    WriteProfileStrings(folder, texts::kOwnMaterialFile, PendingWrites(Text()), texts::kBackupFile,
                        kept.keeper());
  }

  TempFolder folder_;
  const std::string ini_ = folder_ / "OwnMaterial.ini";
  const std::string org_ = folder_ / "OwnMaterial.org";
  mutable std::vector<Text> notices_;
};

// Each command's backup keeps the one it replaces, with what replaced each
// state; restoring any of them is itself kept, so nothing is ever lost.
TEST_F(HistoryTest, EveryBackupKeepsTheOneItReplacesWithWhatReplacedIt) {
  WriteBytes(ini_, "[a]\r\nx=1\r\n");
  const std::string first = *ReadBytes(ini_);
  ASSERT_EQ(InitializeHoldings(Context(), 0), Outcome::kFinished);
  const std::string after_init = *ReadBytes(ini_);
  ASSERT_EQ(InitializeHoldings(Context(), 2), Outcome::kFinished);
  const std::string after_second = *ReadBytes(ini_);

  const platform::Folder folder(folder_.path());
  const std::vector<EarlierState> states = ListEarlierStates(folder);
  ASSERT_EQ(states.size(), 2U);
  EXPECT_EQ(states[0].number, 1);
  EXPECT_EQ(states[0].name, texts::kBackupFile);
  EXPECT_EQ(states[0].replaced_by.kind, ChangeKind::kInitialize);
  EXPECT_EQ(states[0].replaced_by.slot, 3);
  EXPECT_EQ(states[1].number, 2);
  EXPECT_EQ(states[1].replaced_by.kind, ChangeKind::kInitialize);
  EXPECT_EQ(states[1].replaced_by.slot, 1);
  EXPECT_GT(states[1].replaced_by.time, 0);
  EXPECT_EQ(States(), (std::vector<std::string>{after_init, first}));

  // restore 2, then restore 1, which undoes it.
  ASSERT_EQ(RestoreBackup(Context(), 2), Outcome::kFinished);
  EXPECT_EQ(ReadBytes(ini_), first);
  EXPECT_EQ(States(), (std::vector<std::string>{after_second, after_init, first}));
  EXPECT_EQ(ListEarlierStates(folder)[0].replaced_by.kind, ChangeKind::kRestore);
  ASSERT_EQ(RestoreBackup(Context(), 1), Outcome::kFinished);
  EXPECT_EQ(ReadBytes(ini_), after_second);
}

TEST_F(HistoryTest, AStateThatIsNotThereIsAnErrorNamingIt) {
  WriteBytes(ini_, "[a]\r\n");
  InitializeHoldings(Context(), 0);
  for (const int number : {0, 2, 3, -1}) {
    SCOPED_TRACE(number);
    try {
      RestoreBackup(Context(), number);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()),
                FillIn(texts::kErrorHistoryStateMissing, std::to_string(number)));
    }
  }
  EXPECT_EQ(States().size(), 1U) << "something was kept";
}

// The newest kHistoryKeptAtLeast always stay; past them, states go oldest
// first at kHistoryKeptAtMost in all or once they take kHistorySizeLimit.
TEST_F(HistoryTest, TheOldestStatesGoPastTheBounds) {
  const struct {
    const char* rule;
    std::size_t size;  // of each state
    std::size_t kept;
  } cases[] = {
      {"small states: the most states", 64, kHistoryKeptAtMost},
      {"large states: up to the size limit", kHistorySizeLimit / 32, 32},
      {"huge states: still the fewest", kHistorySizeLimit / 16, kHistoryKeptAtLeast},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    std::filesystem::remove_all(std::filesystem::path(folder_.path()));
    std::filesystem::create_directory(std::filesystem::path(folder_.path()));
    platform::Folder folder(folder_.path());
    WriteBytes(org_, "first");
    std::string body(c.size, 'x');
    for (std::size_t i = 0; i < c.kept + 3; ++i) {
      body.replace(0, std::to_string(i).size(), std::to_string(i));
      WriteBytes(ini_, body);
      BackUp(folder, ChangeNow(ChangeKind::kInitialize, 1));
      TrimHistory(folder);
    }
    const std::vector<EarlierState> states = ListEarlierStates(folder);
    ASSERT_EQ(states.size(), c.kept + 1);
    // The newest kept state is what the last backup replaced; "first" and
    // the two after it went.
    const std::string newest = std::to_string(c.kept + 1);
    EXPECT_EQ(ReadEarlierState(folder, 2).substr(0, newest.size()), newest);
    EXPECT_EQ(ReadEarlierState(folder, static_cast<int>(c.kept) + 1).substr(0, 1), "2");
  }
}

// A command that fails after keeping takes its keep back, and drops no old
// state for it: the history is as before.
TEST_F(HistoryTest, ACommandThatFailsKeepsNothingAndDropsNothing) {
  platform::Folder folder(folder_.path());
  WriteBytes(org_, "0");
  for (std::size_t i = 1; i <= kHistoryKeptAtMost; ++i) {
    WriteBytes(ini_, std::to_string(i));
    BackUp(folder, ChangeNow(ChangeKind::kInitialize, 1));
  }
  const std::vector<std::string> before = States();
  ASSERT_EQ(before.size(), kHistoryKeptAtMost + 1);
  // OwnMaterial.ini is written at every commit once the old backup went:
  // each commit is taken back, its keep with it.
  CommandContext context = Context();
  int change = 0;
  context.step = [&](platform::Step step) {
    if (step == platform::Step::kAfterBackupReplaced)
      WriteBytes(ini_, "changed " + std::to_string(++change));
  };
  EXPECT_THROW(InitializeHoldings(context, 0), Error);
  EXPECT_EQ(States(), before);
  EXPECT_EQ(test::ListFolder(folder_ / std::string(texts::kHistoryFolder)).find(" ."),
            std::string::npos)
      << "a temporary file was left";
}

}  // namespace
}  // namespace qz::data
