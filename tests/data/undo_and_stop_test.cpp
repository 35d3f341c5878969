// Undoing the last initialise or convert while the files are as it left
// them, and stopping a command before it writes: on the real file system,
// with a real lock held by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/texts.h"
#include "convert/convert.h"
#include "data/holdings.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "support/under_wine.h"

namespace qz::data {
namespace {

using test::J;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// GoogleTest builds a new fixture for each test, so folders, notices and the record of the last
// write start out empty. The loops inside a test share one fixture and must reset these
// themselves.
class UndoAndStop : public ::testing::Test {
 protected:
  // No OwnMaterial.org is made here, so one that exists after a command is that command's backup.
  void SetUp() override {
    WriteBytes(folder_ / "SaveData.ini", J("[キャラクタ名]\r\n1=アリス\r\n"));
    WriteBytes(ini_, original_);
    WriteBytes(qurno_, J("幹,250\r\n糸,80\r\n"));
  }

  // The callbacks hold this, so a context must not outlive the fixture. All contexts feed the same
  // notices_ and written_; stop and waiting are left for the test to set.
  CommandContext Context() {
    CommandContext context{folder_.path(), [this](const Text& text) { notices_.push_back(text); }};
    context.written = [this](const Written& written) { written_ = written; };
    return context;
  }

  // Members are initialised in the order they are declared, so both folders must stay above the
  // paths built from them.
  TempFolder folder_;
  TempFolder outside_;
  const std::string ini_ = folder_ / "OwnMaterial.ini";
  const std::string org_ = folder_ / "OwnMaterial.org";
  const std::string qurno_ = outside_ / "qurno.txt";
  const std::string original_ = J("[キャラ別所持数2]\r\n0=9\r\n1=9\r\n58=9\r\n");
  std::vector<Text> notices_;
  // Empty until a command reports a write, which is how a test tells a silent command from one
  // that wrote.
  std::optional<Written> written_;
};

TEST_F(UndoAndStop, WrittenSealsTheFilesAsTheCommandLeftThem) {
  ASSERT_EQ(convert::ConvertLog(Context(), 0, qurno_), Outcome::kFinished);
  ASSERT_TRUE(written_) << "the convert command told nothing of what it wrote";
  const platform::Folder folder(folder_.path());
  // SealOf gives an optional. An empty one is unequal to any seal, so a missing file fails here
  // too.
  EXPECT_EQ(SealOf(folder, "OwnMaterial.ini"), written_->ini);
  EXPECT_EQ(SealOf(folder, "OwnMaterial.org"), written_->backup);
  EXPECT_EQ(written_->backup.bytes, original_);
  EXPECT_NE(written_->ini, written_->backup);
  EXPECT_EQ(SealOf(folder, "missing.ini"), std::nullopt);
}

// Each row runs a real command, may alter the folder, and then asks for the undo. The seals taken
// by the command decide whether it is carried out.
TEST_F(UndoAndStop, UndoPutsTheFileBackOnlyWhileItIsAsTheCommandLeftIt) {
  struct Case {
    const char* rule;
    bool convert;  // else initialise
    // What happens to the folder between the command and 元に戻す.
    std::function<void(const TempFolder&)> meanwhile;
    bool undone;
    // The default names OwnMaterial.ini, and the rows about the backup replace it. The last row
    // keeps it although both files changed, so the check of OwnMaterial.ini takes precedence.
    std::string_view refusal = texts::kNoticeUndoRefused;  // the notice when not undone
  };
  const Case cases[] = {
      {"after 初期化, nothing changed since", false, nullptr, true},
      {"after 変換, nothing changed since", true, nullptr, true},
      {"OwnMaterial.ini changed by Zanmo", true,
       [](const TempFolder& f) {
         platform::Folder folder(f.path());
         PendingWrites writes(J("キャラ別所持数3"));
         writes.Add("0", "5");
         WriteProfileStrings(folder, "OwnMaterial.ini", writes);
       },
       false},
      {"OwnMaterial.ini the same length with other bytes", false,
       [](const TempFolder& f) {
         std::string bytes = ReadBytes(f / "OwnMaterial.ini").value();
         // The length stays the same and the last byte is sure to differ: it becomes x, or y if it
         // was x already. A comparison of sizes alone would miss this.
         bytes.back() = bytes.back() == 'x' ? 'y' : 'x';
         WriteBytes(f / "OwnMaterial.ini", bytes);
       },
       false},
      {"OwnMaterial.org replaced by another backup", true,
       [](const TempFolder& f) { WriteBytes(f / "OwnMaterial.org", "[other]\r\n"); }, false,
       texts::kNoticeUndoRefusedBackup},
      {"OwnMaterial.org gone", false,
       [](const TempFolder& f) { std::filesystem::remove(f / "OwnMaterial.org"); }, false,
       texts::kNoticeUndoRefusedBackup},
      {"OwnMaterial.org linked to another file", false,
       [](const TempFolder& f) {
         WriteBytes(f / "elsewhere.org", "[other]\r\n");
         std::filesystem::remove(f / "OwnMaterial.org");
         // Wine makes no symbolic links: a hard link to another file there.
         if (test::UnderWine()) {
           std::filesystem::create_hard_link(f / "elsewhere.org", f / "OwnMaterial.org");
         } else {
           // A relative symlink target is resolved from the link's own folder, so the bare name is
           // enough. The hard link above needs the full path, as its target is resolved from the
           // working directory.
           std::filesystem::create_symlink("elsewhere.org", f / "OwnMaterial.org");
         }
       },
       false, texts::kNoticeUndoRefusedBackup},
      {"OwnMaterial.ini gone", false,
       [](const TempFolder& f) { std::filesystem::remove(f / "OwnMaterial.ini"); }, false},
      {"both changed: OwnMaterial.ini is named", false,
       [](const TempFolder& f) {
         WriteBytes(f / "OwnMaterial.ini", "[changed]\r\n");
         std::filesystem::remove(f / "OwnMaterial.org");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    WriteBytes(ini_, original_);
    // After the linked row this name may be a symbolic link; remove takes away the link and not
    // its target, which goes on the next line. A missing file is no error for remove.
    std::filesystem::remove(org_);
    std::filesystem::remove(folder_ / "elsewhere.org");
    // Otherwise a command that reported nothing would pass with the record of the row before.
    written_.reset();
    const Outcome done =
        c.convert ? convert::ConvertLog(Context(), 0, qurno_) : InitializeHoldings(Context(), 1);
    ASSERT_EQ(done, Outcome::kFinished);
    ASSERT_TRUE(written_);
    if (c.meanwhile) c.meanwhile(folder_);
    // Taken after the meddling, so a removed file is recorded as nullopt, and the checks below
    // then also show that a refused undo does not bring it back.
    const std::optional<std::string> ini_before = ReadBytes(ini_);
    const std::optional<std::string> org_before = ReadBytes(org_);
    // Drops the command's own closing notice, so that the count below covers the undo alone.
    notices_.clear();

    const Outcome undo = UndoCommand(Context(), *written_);

    ASSERT_EQ(notices_.size(), 1U);
    EXPECT_EQ(ReadBytes(org_), org_before) << "the backup is never changed";
    if (c.undone) {
      EXPECT_EQ(undo, Outcome::kFinished);
      EXPECT_EQ(notices_[0], texts::kNoticeUndoDone);
      EXPECT_EQ(ReadBytes(ini_), original_);
      // Once undone, the file is no longer what the command wrote.
      notices_.clear();
      EXPECT_EQ(UndoCommand(Context(), *written_), Outcome::kStopped) << "undone twice";
      EXPECT_EQ(ReadBytes(ini_), original_);
    } else {
      EXPECT_EQ(undo, Outcome::kStopped);
      EXPECT_EQ(notices_[0], c.refusal);
      EXPECT_EQ(ReadBytes(ini_), ini_before) << "changed although it had been changed since";
    }
  }
}

// Another command holds the folder (the lock taken here) while a command on
// a thread of its own waits for it: told that it waits, it ends on a stop
// request with nothing written, and goes on once the lock is let go.
TEST_F(UndoAndStop, ACommandWaitingForAnotherStopsOnRequestOrGoesOnWhenItIsFree) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped while it waits" : "the other command ends");
    WriteBytes(ini_, original_);
    std::filesystem::remove(org_);
    platform::Folder held_folder(folder_.path());
    // The optional lets reset() release the lock in the middle of the pass. held_folder is
    // declared first and so outlives the lock.
    std::optional<platform::FolderLock> other(std::in_place, held_folder, "OwnMaterial.ini",
                                              "OwnMaterial.org");
    ASSERT_TRUE(other->held());

    std::promise<void> waiting;
    std::stop_source stop_source;
    CommandContext context = Context();
    context.stop = stop_source.get_token();
    // set_value throws on a second call, so the command may say only once per run that it waits.
    context.waiting = [&waiting] { waiting.set_value(); };
    // The thread uses context, waiting and stop_source by reference. They are declared before the
    // future, whose destructor waits for the thread, so they outlive it.
    std::future<Outcome> outcome = std::async(std::launch::async, [&context] {
      try {
        return InitializeHoldings(context, 1);
      } catch (const Stopped&) {
        return Outcome::kStopped;
      }
    });
    // Once this is signalled the command has met the lock. Without it, the unchanged file below
    // could merely mean that the thread had not started yet.
    ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the command never said that it waits";
    EXPECT_EQ(ReadBytes(ini_), original_) << "written while another command held the folder";
    if (stop) {
      stop_source.request_stop();
    } else {
      other.reset();
    }
    // get() has no time limit, so the bounded wait comes first. After get() the thread's changes
    // to notices_ can be read without a race.
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the command did not end";
    if (stop) {
      EXPECT_EQ(outcome.get(), Outcome::kStopped);
      EXPECT_TRUE(notices_.empty());
      EXPECT_EQ(ReadBytes(ini_), original_);
      EXPECT_EQ(ReadBytes(org_), std::nullopt);
    } else {
      EXPECT_EQ(outcome.get(), Outcome::kFinished);
      EXPECT_EQ(ReadBytes(org_), original_);
      EXPECT_NE(ReadBytes(ini_), original_);
    }
    notices_.clear();
  }
}

TEST_F(UndoAndStop, AConversionAskedToStopWhileItReadsWritesNothing) {
  std::string qurno;
  for (int i = 0; i < 20000; ++i) qurno += J("幹,250\r\n");
  WriteBytes(qurno_, qurno);
  std::stop_source stop_source;
  // The stop is requested before the command starts, so the result does not depend on timing. The
  // 20000 lines leave plenty of reading in which to notice it.
  stop_source.request_stop();
  CommandContext context = Context();
  context.stop = stop_source.get_token();
  // Here the exception reaches the caller directly, since the command runs on the test's own
  // thread with nothing to turn it into an outcome.
  EXPECT_THROW(convert::ConvertLog(context, 1, qurno_), Stopped);
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(ReadBytes(ini_), original_);
  EXPECT_EQ(ReadBytes(org_), std::nullopt);
}

}  // namespace
}  // namespace qz::data
