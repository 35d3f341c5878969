// Every command works on the one folder it opened, the window's commands on
// the folder it read the names from; the lock is shared by folders that
// share a file, and a stop is never lost to a lock that comes free: on the
// real file system, here and under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "common/texts.h"
#include "convert/convert.h"
#include "convert/diff.h"
#include "data/holdings.h"
#include "front/form_logic.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "support/under_wine.h"

namespace qz::data {
namespace {

using test::J;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// Two Zanmo folders: the one at the path the commands are given (zanmo/),
// and another one that a swap puts there (other/), moving the first aside
// (moved/).
class CommandFolder : public ::testing::Test {
 protected:
  void SetUp() override { Lay(); }

  void Lay() {
    for (const std::string& folder : {zanmo_, other_, moved_}) std::filesystem::remove_all(folder);
    std::filesystem::create_directory(zanmo_);
    std::filesystem::create_directory(other_);
    WriteBytes(zanmo_ + "SaveData.ini", J("[キャラクタ名]\r\n1=アリス\r\n"));
    WriteBytes(zanmo_ + "OwnMaterial.ini", kIni);
    WriteBytes(zanmo_ + "OwnMaterial.org", kOrg);
    WriteBytes(other_ + "SaveData.ini", J("[キャラクタ名]\r\n1=別人\r\n"));
    WriteBytes(other_ + "OwnMaterial.ini", kOtherIni);
    WriteBytes(other_ + "OwnMaterial.org", kOtherOrg);
    WriteBytes(qurno_, "unknown,1\r\n");
  }

  // Puts the other folder at the path and the first aside; false where the
  // system refuses.
  bool Swap() {
    std::error_code failed;
    std::filesystem::rename(Bare(zanmo_), Bare(moved_), failed);
    if (failed) return false;
    std::filesystem::rename(Bare(other_), Bare(zanmo_));
    return true;
  }

  // Slot 1 reset: "0" under every key.
  static std::string Zeroed() {
    std::string zeroed = J("[キャラ別所持数1]\r\n");
    for (int key = 0; key < kMaterialKeyCount; ++key) zeroed += std::to_string(key) + "=0\r\n";
    return zeroed;
  }

  static std::string Bare(const std::string& folder) { return folder.substr(0, folder.size() - 1); }

  CommandContext Context() {
    CommandContext context{zanmo_, [this](const Text& text) { notices_.push_back(text); }};
    context.written = [this](const Written& written) { written_ = written; };
    return context;
  }

  const std::string kIni = J("[キャラ別所持数1]\r\n0=1\r\n");
  const std::string kOrg = J("[キャラ別所持数1]\r\n0=2\r\n");
  const std::string kOtherIni = J("[キャラ別所持数1]\r\n0=7\r\n");
  const std::string kOtherOrg = J("[キャラ別所持数1]\r\n0=8\r\n");
  TempFolder base_;
  const std::string zanmo_ = base_ / "zanmo/";
  const std::string other_ = base_ / "other/";
  const std::string moved_ = base_ / "moved/";
  const std::string qurno_ = base_ / "qurno.txt";
  std::vector<Text> notices_;
  std::optional<Written> written_;
};

// The path swapped for another Zanmo folder between two steps of a command,
// where its first open by path and any second one lie: it goes on in the
// folder it opened, and the other folder is never read or written.
TEST_F(CommandFolder, EveryCommandWorksOnTheFolderItOpened) {
  // Windows reaches a folder's files by its final path, and keeps the
  // folder from being moved only where the system enforces the share mode
  // of a handle without data access, which Wine does not.
  if (test::UnderWine()) GTEST_SKIP() << "a folder held open is moved under Wine";
  enum class Command { kRestore, kUndo, kDiff, kConvert, kInit };
  struct Case {
    const char* rule;
    Command command;
    // What the folder that was first at the path then holds; nothing for a
    // command that writes nothing.
    std::optional<std::string> ini_after;
  };
  const Case cases[] = {
      {"restore swapped while it reads the backup puts it back where it read it", Command::kRestore,
       kOrg},
      {"元に戻す swapped while it reads the backup undoes where the command wrote", Command::kUndo,
       kIni},
      {"diff swapped while it reads the Qurno file tells the counts of its folder", Command::kDiff,
       std::nullopt},
      {"convert swapped while it reads the Qurno file writes into its folder", Command::kConvert,
       Zeroed()},
      {"init swapped while it takes the lock writes into its folder", Command::kInit, Zeroed()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Lay();
    written_.reset();
    if (c.command == Command::kUndo) {
      ASSERT_EQ(InitializeHoldings(Context(), 0), Outcome::kFinished);
      ASSERT_TRUE(written_);
    }
    const std::optional<std::string> before = ReadBytes(zanmo_ + "OwnMaterial.ini");
    notices_.clear();
    bool swapped = false;
    bool tried = false;
    const auto swap_once = [&] {
      if (tried) return;
      tried = true;
      swapped = Swap();
    };
    CommandContext context = Context();
    // While the backup is read, where the system has that step; else as
    // the lock is taken, when Windows holds the folder already.
    const bool reads_backup = c.command == Command::kRestore || c.command == Command::kUndo;
    const platform::Step at = reads_backup && !test::UnderWine() ? platform::Step::kBeforeOpen
                                                                 : platform::Step::kBeforeLock;
    context.step = [&](platform::Step step) {
      if (step == at) swap_once();
    };
    context.skipped_line = [&](std::size_t, const Text&) { swap_once(); };
    std::vector<convert::CountChange> changes;
    Outcome outcome = Outcome::kStopped;
    switch (c.command) {
      case Command::kRestore:
        outcome = RestoreBackup(context);
        break;
      case Command::kUndo:
        outcome = UndoCommand(context, *written_);
        break;
      case Command::kDiff:
        outcome = convert::DiffLog(context, 0, qurno_, &changes);
        break;
      case Command::kConvert:
        outcome = convert::ConvertLog(context, 0, qurno_);
        break;
      case Command::kInit:
        outcome = InitializeHoldings(context, 0);
        break;
    }
    EXPECT_TRUE(tried) << "the step never came";
    EXPECT_TRUE(swapped);
    EXPECT_EQ(outcome, Outcome::kFinished);
    const std::string opened = swapped ? moved_ : zanmo_;
    const std::string other = swapped ? zanmo_ : other_;
    EXPECT_EQ(ReadBytes(opened + "OwnMaterial.ini"), c.ini_after.value_or(before.value()));
    EXPECT_EQ(ReadBytes(other + "OwnMaterial.ini"), kOtherIni) << "the other folder was written";
    EXPECT_EQ(ReadBytes(other + "OwnMaterial.org"), kOtherOrg) << "the other folder was written";
    if (c.command == Command::kDiff) {
      ASSERT_FALSE(changes.empty());
      EXPECT_EQ(changes[0].key, 0);
      EXPECT_EQ(changes[0].now, "1") << "the counts are the other folder's";
    }
  }
}

// The window's command, once another folder has taken the place of the one
// it read the names from, writes nothing anywhere and says so; the names
// are then read again, and the next command works on the new folder.
TEST_F(CommandFolder, AWindowCommandOnAnotherFolderWritesNothingAndTheNamesAreReadAgain) {
  enum class Command { kInit, kConvert, kUndo };
  const struct {
    const char* rule;
    Command command;
  } cases[] = {
      {"初期化", Command::kInit},
      {"変換", Command::kConvert},
      {"元に戻す", Command::kUndo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Lay();
    front::FormLogic logic(zanmo_, [this](const Text& text) { notices_.push_back(text); });
    ASSERT_EQ(logic.Create().entries.at(0), J("アリス"));
    std::optional<Written> written;
    front::CommandHooks hooks;
    hooks.written = [&written](const Written& w) { written = w; };
    if (c.command == Command::kUndo) {
      ASSERT_EQ(logic.Initialize(0, hooks), Outcome::kFinished);
      ASSERT_TRUE(written);
    }
    const std::optional<std::string> ini = ReadBytes(zanmo_ + "OwnMaterial.ini");
    const std::optional<std::string> org = ReadBytes(zanmo_ + "OwnMaterial.org");
    notices_.clear();
    ASSERT_TRUE(Swap()) << "no command holds the folder now";

    Outcome outcome = Outcome::kFinished;
    switch (c.command) {
      case Command::kInit:
        outcome = logic.Initialize(0);
        break;
      case Command::kConvert:
        outcome = logic.Convert(0, qurno_);
        break;
      case Command::kUndo:
        outcome = logic.Undo(*written);
        break;
    }
    EXPECT_EQ(outcome, Outcome::kStopped);
    EXPECT_EQ(notices_, std::vector<Text>{Text(texts::kNoticeFolderChanged)});
    EXPECT_EQ(ReadBytes(moved_ + "OwnMaterial.ini"), ini);
    EXPECT_EQ(ReadBytes(moved_ + "OwnMaterial.org"), org);
    EXPECT_EQ(ReadBytes(zanmo_ + "OwnMaterial.ini"), kOtherIni);
    EXPECT_EQ(ReadBytes(zanmo_ + "OwnMaterial.org"), kOtherOrg);
    EXPECT_TRUE(logic.TakeFolderChanged());
    EXPECT_FALSE(logic.TakeFolderChanged()) << "told twice";

    EXPECT_EQ(logic.Create().entries.at(0), J("別人"));
    notices_.clear();
    EXPECT_EQ(logic.Initialize(0), Outcome::kFinished);
    EXPECT_EQ(notices_, std::vector<Text>{Text(texts::kNoticeInitializeDone)});
    EXPECT_EQ(ReadBytes(zanmo_ + "OwnMaterial.org"), kOtherIni);
    EXPECT_FALSE(logic.TakeFolderChanged());
  }
}

// Folders whose OwnMaterial.ini or OwnMaterial.org is one file wait for
// each other; folders of separate files do not. (Hard links: Wine makes no
// symbolic links.)
TEST_F(CommandFolder, FoldersThatShareAFileShareItsLock) {
  const struct {
    const char* rule;
    const char* shared;  // nothing for separate files
  } cases[] = {
      {"OwnMaterial.ini hard-linked into the other folder", "OwnMaterial.ini"},
      {"OwnMaterial.org hard-linked into the other folder", "OwnMaterial.org"},
      {"separate files", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Lay();
    if (c.shared != nullptr) {
      std::filesystem::remove(other_ + c.shared);
      std::filesystem::create_hard_link(zanmo_ + c.shared, other_ + c.shared);
    }
    platform::Folder first(zanmo_);
    const platform::FolderLock held(first, "OwnMaterial.ini", "OwnMaterial.org");
    ASSERT_TRUE(held.held());
    // From another thread: on Windows a thread takes its own lock again.
    const bool busy = std::async(std::launch::async, [this] {
                        platform::Folder second(other_);
                        return platform::FolderLock(second, "OwnMaterial.ini", "OwnMaterial.org",
                                                    std::chrono::milliseconds(100))
                            .busy();
                      }).get();
    EXPECT_EQ(busy, c.shared != nullptr);
  }
}

// A stop asked for at the very moment the lock comes free ends the wait:
// the lock is let go unused, and a command asked after its wait whether to
// go on writes nothing when told not to.
TEST_F(CommandFolder, AStopIsNeverLostToALockThatComesFree) {
  platform::Folder held_folder(zanmo_);
  std::optional<platform::FolderLock> other(std::in_place, held_folder, "OwnMaterial.ini",
                                            "OwnMaterial.org");
  ASSERT_TRUE(other->held());
  std::stop_source stop;
  std::promise<void> at_lock;
  std::promise<void> freed;
  std::future<void> freed_seen = freed.get_future();
  std::future<std::pair<bool, bool>> waiter = std::async(std::launch::async, [&] {
    platform::Folder folder(zanmo_);
    bool first = true;
    folder.SetStepHook([&](platform::Step step) {
      if (step != platform::Step::kBeforeLock || !first) return;
      first = false;
      at_lock.set_value();
      freed_seen.wait();
    });
    const platform::FolderLock lock(folder, "OwnMaterial.ini", "OwnMaterial.org",
                                    std::chrono::seconds(20), stop.get_token());
    return std::pair{lock.stopped(), lock.held()};
  });
  at_lock.get_future().wait();
  other.reset();
  stop.request_stop();
  freed.set_value();
  const auto [stopped, held] = waiter.get();
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(held) << "a lock that came free after the stop was used";
  EXPECT_TRUE(std::async(std::launch::async,
                         [this] {
                           platform::Folder again(zanmo_);
                           return platform::FolderLock(again, "OwnMaterial.ini", "OwnMaterial.org",
                                                       std::chrono::milliseconds(100))
                               .held();
                         })
                  .get())
      << "the lock was kept";

  // Through a command that waited: told not to go on once it holds the lock.
  other.emplace(held_folder, "OwnMaterial.ini", "OwnMaterial.org");
  ASSERT_TRUE(other->held());
  std::promise<void> waiting;
  CommandContext context = Context();
  context.waiting = [&waiting] { waiting.set_value(); };
  context.after_wait = [] { return false; };
  std::future<Outcome> outcome = std::async(std::launch::async, [&context] {
    try {
      return InitializeHoldings(context, 0);
    } catch (const Stopped&) {
      return Outcome::kStopped;
    }
  });
  waiting.get_future().wait();
  other.reset();
  EXPECT_EQ(outcome.get(), Outcome::kStopped);
  EXPECT_EQ(ReadBytes(zanmo_ + "OwnMaterial.ini"), kIni);
  EXPECT_EQ(ReadBytes(zanmo_ + "OwnMaterial.org"), kOrg);
  EXPECT_TRUE(notices_.empty());
}

}  // namespace
}  // namespace qz::data
