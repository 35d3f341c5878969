// One command at a time per Zanmo folder, and interruptions held while a
// command writes: real command-line processes on one folder.
#include "data/write_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "cli_process.h"
#include "common/texts.h"
#include "platform/ini_engine.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "zanmo_files.h"

namespace qz::test {
namespace {

constexpr int kOtherSlot = 6;

class WriteGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(qurno_, QurnoOfEveryMaterial());
    WriteBytes(other_qurno_, J("幹,777\r\n"));
  }

  void Lay() {
    WriteBytes(zanmo_ / "SaveData.ini", SaveDataIni());
    WriteBytes(ini_, original_);
    std::filesystem::remove(org_);
  }

  std::vector<std::string> Convert(int slot, const std::string& qurno) const {
    return {"--folder", zanmo_.path(), "convert", std::to_string(slot), qurno};
  }

  // Whether a command's new file is beside Zanmo's files: it holds the
  // lock, and has not yet put its files in place.
  bool Committing() const {
    for (const auto& entry : std::filesystem::directory_iterator(zanmo_.path())) {
      if (entry.path().filename().string().starts_with(".OwnMaterial.")) return true;
    }
    return false;
  }

  // Lays the folder out and starts a command with args, stopped once it has
  // written a new file beside Zanmo's and before it has put its files in
  // place: while it holds the lock and writes. A command that got past that
  // moment before it could be stopped is run again; -1 when every attempt
  // did.
  pid_t StartStoppedWhileWriting(const std::vector<std::string>& args) {
    for (int attempt = 0; attempt < 30; ++attempt) {
      Lay();
      const pid_t child = StartCli(args);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!Committing() && !Ended(child) && std::chrono::steady_clock::now() < deadline) {
      }
      // SIGSTOP takes effect a moment after kill() returns: wait until it
      // has, so that the file read below is the file it stopped at.
      ::kill(child, SIGSTOP);
      siginfo_t state{};
      ::waitid(P_PID, static_cast<id_t>(child), &state, WSTOPPED | WEXITED | WNOWAIT);
      if (state.si_code == CLD_STOPPED && Committing() && ReadBytes(ini_) == original_ &&
          !ReadBytes(org_)) {
        return child;
      }
      ::kill(child, SIGCONT);
      StopCli(child, 0);
    }
    return -1;
  }

  static bool Ended(pid_t child) {
    siginfo_t ended{};
    return ::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           ended.si_pid == child;
  }

  // OwnMaterial.ini holds what both conversions wrote.
  void ExpectBothConverted() const {
    const std::string after = ReadBytes(ini_).value_or("");
    for (int key = 0; key < 59; ++key) {
      EXPECT_EQ(ini::ReadValue(after, SlotSection(), std::to_string(key)), CountOf(key))
          << "slot " << kSlot << ", key " << key;
    }
    const Text other = Text(texts::kHoldingsSectionPrefix) + std::to_string(kOtherSlot);
    EXPECT_EQ(ini::ReadValue(after, other, "0"), "777");
    EXPECT_EQ(ini::ReadValue(after, other, "1"), "0");
  }

  // On the disk, where each write waits for it: the moments between writes
  // are long enough to stop or interrupt a command at.
  TempFolder zanmo_{DiskFolder()};
  const std::vector<std::string> states_ = StatesAfter(RealisticOwnMaterial(), ConvertWrites());
  TempFolder outside_;
  const std::string qurno_ = outside_ / "qurno.txt";
  const std::string other_qurno_ = outside_ / "other.txt";
  const std::string ini_ = zanmo_ / "OwnMaterial.ini";
  const std::string org_ = zanmo_ / "OwnMaterial.org";
  const std::string original_ = RealisticOwnMaterial();
};

TEST_F(WriteGuardTest, TwoConversionsIntoOneFolderAtOnceBothLand) {
  for (int pair = 0; pair < 6 && !HasFailure(); ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    Lay();
    CliResult other;
    std::thread thread([&] { other = RunCli(Convert(kOtherSlot, other_qurno_)); });
    const CliResult first = RunCli(Convert(kSlot, qurno_));
    thread.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(other.status, 0) << other.err;
    ExpectBothConverted();
  }
}

// A command stopped in the middle of its writes keeps the folder locked.
TEST_F(WriteGuardTest, ACommandWaitsForTheLockWithNothingWrittenAndGivesUpAfterItsWait) {
  const pid_t first = StartStoppedWhileWriting(Convert(kSlot, qurno_));
  ASSERT_GT(first, 0) << "it always got past its writes before it could be stopped";
  const std::optional<std::string> ini = ReadBytes(ini_);
  const std::optional<std::string> org = ReadBytes(org_);

  try {
    const data::WriteGuard guard(zanmo_.path(), std::chrono::milliseconds(200));
    ADD_FAILURE() << "locked twice";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), CannotWrite(ini_, FileErrorKind::kFolderBusy));
  }

  const pid_t second = StartCli(Convert(kOtherSlot, other_qurno_));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(ReadBytes(ini_), ini) << "written while another command held the lock";
  EXPECT_EQ(ReadBytes(org_), org) << "backed up while another command held the lock";

  ::kill(first, SIGCONT);
  for (const pid_t child : {first, second}) {
    const int status = StopCli(child, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  }
  ExpectBothConverted();
}

// SIGINT, SIGTERM and SIGHUP while the command writes its new files beside
// Zanmo's: it finishes its writes, then ends by the signal.
TEST_F(WriteGuardTest, AnInterruptionDuringTheWritesTakesEffectWhenTheyAreDone) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    const pid_t child = StartStoppedWhileWriting(Convert(kSlot, qurno_));
    ASSERT_GT(child, 0) << "it always got past its writes before it could be stopped";
    ::kill(child, signal);
    ::kill(child, SIGCONT);
    const int status = StopCli(child, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
    EXPECT_EQ(ReadBytes(ini_), states_.back()) << "not fully converted";
    EXPECT_EQ(ReadBytes(org_), original_);
  }
}

}  // namespace
}  // namespace qz::test
