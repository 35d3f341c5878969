// A command killed at any moment leaves Zanmo's files whole: OwnMaterial.ini
// is always a state that some first part of the command's writes would have
// left, and OwnMaterial.org is always a complete earlier state, never a part
// of one. The real command-line companion runs as a child process and gets
// SIGKILL after delays spread over a whole run, a few hundred times.
//
// A kill tests what the process leaves in the file system, not what reaches
// the disk, so most kills happen on a memory file system, where a run is
// short and its length steady; a smaller set runs on the disk as well.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

#include "cli_process.h"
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
      std::filesystem::remove(entry.path());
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

  // Waits until OwnMaterial.ini has been replaced `count` times (each unit
  // makes a new file, so a new inode), or the child has ended. Polls without
  // sleeping: a unit on a memory file system takes well under a millisecond.
  void WaitForReplacements(pid_t child, int count) {
    struct stat info {};
    ino_t last = ::stat(ini_.c_str(), &info) == 0 ? info.st_ino : 0;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (int seen = 0; seen < count && Clock::now() < deadline;) {
      siginfo_t ended{};
      if (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          ended.si_pid == child) {
        return;  // left unreaped, so that its process id cannot be reused before the kill
      }
      if (::stat(ini_.c_str(), &info) == 0 && info.st_ino != last) {
        last = info.st_ino;
        ++seen;
      }
    }
  }

  // Kills the command `kills` times and checks the files after each kill.
  // The moments: a few at once, some while the process starts (timed by a
  // command that writes nothing), and the rest after the k-th write for k
  // spread evenly over the whole write sequence and one past its end
  // (golden ratio steps), a part of one unit's time later.
  void KillAtManyMoments(const std::vector<std::string>& args,
                         const std::vector<std::string>& states, int kills) {
    const Clock::duration start_up = WholeRun({"--folder", zanmo_.path(), "names"}, original_);
    const Clock::duration run = std::max(WholeRun(args, states.back()), start_up);
    const int writes = static_cast<int>(states.size()) - 1;
    const Clock::duration unit = (run - start_up) / writes;
    const std::string outside = OutsideSlotSection(original_);
    std::set<int> seen;
    int leftovers = 0;
    for (int i = 0; i < kills && !HasFailure(); ++i) {
      const bool with_old_backup = i % 2 == 1;
      Lay(with_old_backup);
      const auto fraction = [i](double step) { return i * step - static_cast<int>(i * step); };
      const pid_t child = StartCli(args);
      std::string moment;
      if (i % 20 == 0) {
        moment = "at once";
      } else if (i % 10 == 5) {
        const auto delay = std::chrono::duration_cast<Clock::duration>(start_up * fraction(0.618));
        std::this_thread::sleep_for(delay);
        moment = "while starting";
      } else {
        const int after = static_cast<int>(fraction(0.6180339887) * (writes + 2));
        WaitForReplacements(child, after);
        std::this_thread::sleep_for(
            std::chrono::duration_cast<Clock::duration>(unit * fraction(0.4142135623)));
        moment = "after write " + std::to_string(after);
      }
      StopCli(child, SIGKILL);

      SCOPED_TRACE("kill " + std::to_string(i) + " " + moment);
      const std::string ini = ReadBytes(ini_).value_or("(missing)");
      const int state = StateIndex(states, ini);
      EXPECT_GE(state, 0) << "OwnMaterial.ini is no state of the write sequence";
      EXPECT_EQ(OutsideSlotSection(ini), outside) << "another section changed";
      seen.insert(state);

      const std::optional<std::string> org = ReadBytes(org_);
      if (org) {
        EXPECT_TRUE(*org == original_ || (with_old_backup && *org == old_backup_))
            << "OwnMaterial.org is no complete earlier state";
      } else {
        EXPECT_FALSE(with_old_backup) << "the old backup vanished";
      }
      if (state > 0) {
        EXPECT_EQ(org, original_) << "written before the backup was made";
      }

      // A kill cannot clean up: at most the one unit's temporary file stays.
      std::vector<std::string> extra;
      for (const auto& entry : std::filesystem::directory_iterator(zanmo_.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "SaveData.ini" && name != "OwnMaterial.ini" && name != "OwnMaterial.org") {
          extra.push_back(name);
        }
      }
      EXPECT_LE(extra.size(), 1u);
      for (const auto& name : extra) {
        EXPECT_TRUE(name.rfind(".OwnMaterial.ini.", 0) == 0 ||
                    name.rfind(".OwnMaterial.org.", 0) == 0)
            << name;
      }
      leftovers += !extra.empty();
    }
    std::cout << kills << " kills over " << std::chrono::duration<double, std::milli>(run).count()
              << " ms runs: " << seen.size() << " of " << states.size()
              << " states seen, a temporary file left by " << leftovers << "\n";
    RecordProperty("states_seen", static_cast<int>(seen.size()));
    EXPECT_GE(seen.size(), 5u) << "the kills did not land inside the command";
  }

  TempFolder zanmo_{GetParam()};
  TempFolder outside_;
  const std::string ini_ = zanmo_ / "OwnMaterial.ini";
  const std::string org_ = zanmo_ / "OwnMaterial.org";
  const std::string original_ = RealisticOwnMaterial();
  const std::string old_backup_ = RealisticOwnMaterial(40);

  // Fewer kills where every unit waits for the disk.
  int Kills(int on_memory) const {
    return GetParam() == MemoryFolder() ? on_memory : on_memory / 10;
  }
};

TEST_P(KillTest, AConversionKilledAtAnyMomentLeavesWholeFiles) {
  const std::string qurno = outside_ / "qurno.txt";
  WriteBytes(qurno, QurnoOfEveryMaterial());
  KillAtManyMoments({"--folder", zanmo_.path(), "convert", std::to_string(kSlot), qurno},
                    StatesAfter(original_, ConvertWrites()), Kills(320));
}

TEST_P(KillTest, AnInitialisationKilledAtAnyMomentLeavesWholeFiles) {
  KillAtManyMoments({"--folder", zanmo_.path(), "init", std::to_string(kSlot)},
                    StatesAfter(original_, InitializeWrites()), Kills(120));
}

INSTANTIATE_TEST_SUITE_P(OnMemoryAndDisk, KillTest, ::testing::Values(MemoryFolder(), DiskFolder()),
                         [](const auto& row) { return row.index == 0 ? "Memory" : "Disk"; });

}  // namespace
}  // namespace qz::test
