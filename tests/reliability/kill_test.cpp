// A command killed at any moment leaves Zanmo's files whole and the
// character as it was before the command or as it is after it, never
// between: OwnMaterial.ini is either the original or the command's result,
// and OwnMaterial.org is always a complete earlier state. The real
// command-line companion runs as a child process on a large OwnMaterial.ini
// and gets SIGKILL at moments spread over a whole run, a few hundred times.
//
// A kill tests what the process leaves in the file system, not what reaches
// the disk, so most kills happen on a memory file system, where a run's
// length is steady; a smaller set runs on the disk as well.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "cli_process.h"
#include "common/texts.h"
#include "data/profile.h"
#include "support/temp_folder.h"
#include "zanmo_files.h"

namespace qz::test {
namespace {

using Clock = std::chrono::steady_clock;

class KillTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Lays the Zanmo folder out afresh, with or without a backup from an
  // earlier command.
  void Lay(bool with_old_backup) {
    for (const auto& entry : std::filesystem::directory_iterator(zanmo_.path())) {
      std::filesystem::remove_all(entry.path());
    }
    WriteBytes(zanmo_ / "SaveData.ini", SaveDataIni());
    WriteBytes(ini_, original_);
    if (with_old_backup) WriteBytes(org_, old_backup_);
  }

  // Runs a command to its end a few times; the middle duration.
  Clock::duration WholeRun(const std::vector<std::string>& args, const std::string& last) {
    std::vector<Clock::duration> runs;
    for (int i = 0; i < 5; ++i) {
      Lay(false);
      const auto start = Clock::now();
      StopCli(StartCli(args), 0);
      runs.push_back(Clock::now() - start);
      EXPECT_EQ(ReadBytes(ini_), last) << "a whole run ends elsewhere";
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
  }

  // Kills the command `kills` times and checks the files after each kill.
  // The moments: a few at once, the rest spread evenly over a whole run and a
  // little past it (golden ratio steps).
  void KillAtManyMoments(const std::vector<std::string>& args, const std::string& after,
                         int kills) {
    const Clock::duration run = WholeRun(args, after);
    int before_seen = 0;
    int after_seen = 0;
    int while_committing = 0;
    int leftovers = 0;
    // On a busy machine a run's length varies, and kills may miss the
    // moments that matter: then more kills, up to four times as many, until
    // some landed while the new files were written beside their names and
    // some after the command.
    const auto enough = [&](int i) {
      return i >= kills && ((while_committing > 0 && after_seen > 0) || i >= 4 * kills);
    };
    for (int i = 0; !enough(i) && !HasFailure(); ++i) {
      const bool with_old_backup = i % 2 == 1;
      Lay(with_old_backup);
      const double fraction = i * 0.6180339887 - static_cast<int>(i * 0.6180339887);
      const pid_t child = StartCli(args);
      if (i % 20 != 0) {
        std::this_thread::sleep_for(
            std::chrono::duration_cast<Clock::duration>(run * 1.1 * fraction));
      }
      StopCli(child, SIGKILL);

      SCOPED_TRACE("kill " + std::to_string(i) + " after " +
                   std::to_string(static_cast<int>(fraction * 110)) + " % of a run");
      const std::string ini = ReadBytes(ini_).value_or("(missing)");
      EXPECT_TRUE(ini == original_ || ini == after)
          << "OwnMaterial.ini is neither as before nor as after the command";
      before_seen += ini == original_;
      after_seen += ini == after;

      const std::optional<std::string> org = ReadBytes(org_);
      if (org) {
        EXPECT_TRUE(*org == original_ || (with_old_backup && *org == old_backup_))
            << "OwnMaterial.org is no complete earlier state";
      }
      // Every earlier state is somewhere: the old backup in its place or
      // kept whole in the history, whose every state is whole.
      const std::vector<std::string> kept = KeptStates(zanmo_.path());
      for (const std::string& state : kept) {
        EXPECT_TRUE(with_old_backup && state == old_backup_) << "a state kept half or twice";
      }
      if (with_old_backup && org != old_backup_) {
        EXPECT_EQ(kept.size(), 1u) << "the old backup vanished";
      }
      if (ini == after) {
        EXPECT_EQ(org, original_) << "written before the backup was made";
      }

      // A kill cannot clean up: at most the two side files of the commit it
      // stopped stay (the new backup and the new file, or the old backup
      // once the new one took its name), each under a name of its own, and
      // the side file of the state the commit was keeping.
      std::vector<std::string> extra;
      for (const auto& entry : std::filesystem::directory_iterator(zanmo_.path())) {
        const std::string name = entry.path().filename().string();
        if (std::find(data::kLeftNames.begin(), data::kLeftNames.end(), name) ==
            data::kLeftNames.end()) {
          extra.push_back(name);
        }
      }
      // And the side file of the state being kept, in the history.
      for (const std::string& name : HistoryTemporaries()) extra.push_back(name);
      EXPECT_LE(extra.size(), 3u);
      for (const auto& name : extra) {
        EXPECT_TRUE(std::any_of(data::kWrittenFiles.begin(), data::kWrittenFiles.end(),
                                [&](std::string_view written) {
                                  return name.starts_with("." + std::string(written) + ".");
                                }) ||
                    name.starts_with(".0000"))
            << name;
      }
      leftovers += !extra.empty();
      while_committing += !extra.empty() && ini == original_;
    }
    std::cout << kills << " kills over " << std::chrono::duration<double, std::milli>(run).count()
              << " ms runs: " << before_seen << " as before (" << while_committing
              << " of them while committing), " << after_seen
              << " as after; a temporary file left by " << leftovers << "\n";
    EXPECT_GT(while_committing, 0) << "no kill landed while the new files were written";
    EXPECT_GT(after_seen, 0) << "no kill landed after the command";
  }

  // The names in the history folder that are neither a state nor the
  // record: a keep's side files.
  std::vector<std::string> HistoryTemporaries() const {
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(history_)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(history_)) {
      const std::string name = entry.path().filename().string();
      const bool state = name.ends_with(".org") && name[0] != '.';
      // The record of what made the backup, and its replace's temporary file.
      const bool record =
          name.starts_with("OwnMaterial.org.") || name.starts_with(".OwnMaterial.org.");
      if (!state && !record) {
        names.push_back(name);
      }
    }
    return names;
  }

  TempFolder zanmo_{GetParam()};
  TempFolder outside_;
  const std::string ini_ = zanmo_ / "OwnMaterial.ini";
  const std::string org_ = zanmo_ / "OwnMaterial.org";
  const std::string history_ = zanmo_ / std::string(texts::kHistoryFolder);
  // Large enough that reading, editing and writing it take a while.
  const std::string original_ = RealisticOwnMaterial(2 << 20);
  const std::string old_backup_ = RealisticOwnMaterial(40);

  // Fewer kills where every unit waits for the disk.
  int Kills(int on_memory) const {
    return GetParam() == MemoryFolder() ? on_memory : on_memory / 10;
  }
};

TEST_P(KillTest, AConversionKilledAtAnyMomentLeavesTheCharacterAsBeforeOrAfter) {
  const std::string qurno = outside_ / "qurno.txt";
  WriteBytes(qurno, QurnoOfEveryMaterial());
  KillAtManyMoments({"--folder", zanmo_.path(), "convert", std::to_string(kSlot), qurno},
                    StateAfter(original_, ConvertWrites()), Kills(320));
}

TEST_P(KillTest, AnInitialisationKilledAtAnyMomentLeavesTheCharacterAsBeforeOrAfter) {
  KillAtManyMoments({"--folder", zanmo_.path(), "init", std::to_string(kSlot)},
                    StateAfter(original_, InitializeWrites()), Kills(120));
}

// Whether the child ends within bound; when it does not, it is killed.
bool EndsWithin(pid_t child, Clock::duration bound) {
  const auto deadline = Clock::now() + bound;
  while (::waitpid(child, nullptr, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// SIGTERM, which a command holds while it writes, at moments spread over a
// whole run of each command that writes: every run ends, soon (the bound is
// generous, for a busy machine; a held interruption that waited for a read
// without end would never come), leaving the character as before or after
// and the backup a complete earlier state.
TEST_P(KillTest, ATerminatedCommandAlwaysEndsAsBeforeOrAfter) {
  const std::string qurno = outside_ / "qurno.txt";
  WriteBytes(qurno, QurnoOfEveryMaterial());
  const std::string slot = std::to_string(kSlot);
  struct Command {
    std::vector<std::string> args;
    std::string after;
  };
  const Command commands[] = {
      {{"convert", slot, qurno}, StateAfter(original_, ConvertWrites())},
      {{"init", slot}, StateAfter(original_, InitializeWrites())},
      {{"restore"}, old_backup_},
  };
  for (const Command& command : commands) {
    std::vector<std::string> args{"--folder", zanmo_.path()};
    args.insert(args.end(), command.args.begin(), command.args.end());
    Lay(true);
    const auto start = Clock::now();
    StopCli(StartCli(args), 0);
    const Clock::duration run = Clock::now() - start;
    ASSERT_EQ(ReadBytes(ini_), command.after) << command.args[0] << ": a whole run ends elsewhere";

    const int terms = Kills(40);
    for (int i = 0; i < terms && !HasFailure(); ++i) {
      const double fraction = i * 0.6180339887 - static_cast<int>(i * 0.6180339887);
      SCOPED_TRACE(command.args[0] + ", SIGTERM after " +
                   std::to_string(static_cast<int>(fraction * 110)) + " % of a run");
      Lay(true);
      const pid_t child = StartCli(args);
      std::this_thread::sleep_for(
          std::chrono::duration_cast<Clock::duration>(run * 1.1 * fraction));
      ::kill(child, SIGTERM);
      ASSERT_TRUE(EndsWithin(child, std::chrono::seconds(20))) << "still running after SIGTERM";
      const std::string ini = ReadBytes(ini_).value_or("(missing)");
      EXPECT_TRUE(ini == original_ || ini == command.after)
          << "OwnMaterial.ini is neither as before nor as after the command";
      const std::optional<std::string> org = ReadBytes(org_);
      EXPECT_TRUE(org == original_ || org == old_backup_) << "OwnMaterial.org is no earlier state";
      // Every earlier state is somewhere: the one before the command in
      // OwnMaterial.ini or its backup, the old backup in its place or kept.
      EXPECT_TRUE(ini == original_ || org == original_) << "the state before the command is gone";
      const std::vector<std::string> kept = KeptStates(zanmo_.path());
      EXPECT_TRUE(kept.empty() || kept == std::vector<std::string>{old_backup_})
          << "a state kept half or twice";
      EXPECT_TRUE(org == old_backup_ || !kept.empty()) << "the old backup vanished";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OnMemoryAndDisk, KillTest, ::testing::Values(MemoryFolder(), DiskFolder()),
                         [](const auto& row) { return row.index == 0 ? "Memory" : "Disk"; });

}  // namespace
}  // namespace qz::test
