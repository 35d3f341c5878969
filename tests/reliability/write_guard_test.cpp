// One command at a time per Zanmo folder, and interruptions held while a
// command writes: real command-line processes on one folder.
#include "data/write_guard.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "cli_process.h"
#include "common/texts.h"
#include "data/holdings.h"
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

// How a user who may only read a file can lock it, or the folder.
enum class ReadersLock { kOpenFileRead, kProcessRead, kLockf, kFlockExclusive, kFlockShared };

constexpr uid_t kNobody = 65534;

// A process of the user nobody that holds how on the file or folder at
// path, opened for reading (all such a user may), until it is destroyed.
class ReaderHolding {
 public:
  ReaderHolding(const std::string& path, ReadersLock how) {
    int ready[2];
    int release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const passwd* nobody = ::getpwuid(kNobody);
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody ? nobody->pw_gid : kNobody) != 0 ||
          ::setuid(kNobody) != 0) {
        ::_exit(2);
      }
      const char locked = Take(path, how) ? '1' : '0';
      (void)!::write(ready[1], &locked, 1);
      char end;
      (void)!::read(release[0], &end, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char locked = '0';
    EXPECT_EQ(::read(ready[0], &locked, 1), 1) << "the reader never said";
    ::close(ready[0]);
    locked_ = locked == '1';
  }
  ~ReaderHolding() {
    ::close(release_);
    ::waitpid(child_, nullptr, 0);
  }
  ReaderHolding(const ReaderHolding&) = delete;
  ReaderHolding& operator=(const ReaderHolding&) = delete;

  // Whether the reader got its lock (lockf needs a file open for writing).
  bool locked() const { return locked_; }

 private:
  static bool Take(const std::string& path, ReadersLock how) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct flock whole {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    switch (how) {
      case ReadersLock::kOpenFileRead:
        return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
      case ReadersLock::kProcessRead:
        return ::fcntl(fd, F_SETLK, &whole) == 0;
      case ReadersLock::kLockf:
        return ::lockf(fd, F_TLOCK, 0) == 0;
      case ReadersLock::kFlockExclusive:
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      case ReadersLock::kFlockShared:
        return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    }
    return false;
  }

  pid_t child_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// Root's folder and files, which the user nobody may read but not write:
// whatever lock nobody takes on them, or on the folder, root's commands
// neither wait nor fail, and still wait for each other.
class ReadersLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
    ASSERT_EQ(::chmod(zanmo_.path().c_str(), 0755), 0);
    WriteBytes(zanmo_ / "SaveData.ini", SaveDataIni());
    WriteBytes(ini_, RealisticOwnMaterial());
    WriteBytes(org_, RealisticOwnMaterial());
    for (const std::string& file : {ini_, org_}) ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  }

  // Initialises a slot, telling whether it had to wait.
  Outcome InitWaiting(bool* waited) const {
    *waited = false;
    data::CommandContext context{zanmo_.path(), [](const Text&) {}};
    context.waiting = [waited] { *waited = true; };
    return data::InitializeHoldings(context, kSlot - 1);
  }

  // Whether a command's guard finds the lock held by another.
  bool Busy() const {
    try {
      const data::WriteGuard guard(zanmo_.path(), std::chrono::milliseconds(100));
      return false;
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), CannotWrite(ini_, FileErrorKind::kFolderBusy));
      return true;
    }
  }

  TempFolder zanmo_;
  const std::string ini_ = zanmo_ / "OwnMaterial.ini";
  const std::string org_ = zanmo_ / "OwnMaterial.org";
};

TEST_F(ReadersLockTest, AUserWhoMayOnlyReadCannotMakeACommandWait) {
  const struct {
    const char* rule;
    std::string path;
    ReadersLock how;
  } cases[] = {
      {"a read lock of an open file on OwnMaterial.ini", ini_, ReadersLock::kOpenFileRead},
      {"a process's read lock on OwnMaterial.ini", ini_, ReadersLock::kProcessRead},
      {"lockf on OwnMaterial.ini", ini_, ReadersLock::kLockf},
      {"flock on OwnMaterial.ini", ini_, ReadersLock::kFlockExclusive},
      {"a read lock of an open file on OwnMaterial.org", org_, ReadersLock::kOpenFileRead},
      {"a shared flock on OwnMaterial.org", org_, ReadersLock::kFlockShared},
      {"flock on the folder", zanmo_.path(), ReadersLock::kFlockExclusive},
      // Made by the first row's command, where it met the read lock.
      {"a read lock on the lock file", zanmo_ / ".OwnMaterial.ini.lock",
       ReadersLock::kOpenFileRead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const ReaderHolding reader(c.path, c.how);
    bool waited = true;
    EXPECT_EQ(InitWaiting(&waited), Outcome::kFinished);
    EXPECT_FALSE(waited);
  }
}

// Past a reader's read lock the lock file is what the commands share: a
// second command waits for the first while the reader holds its lock and
// once it has let go, and a command that takes the file's own lock still
// finds the lock file another took meanwhile.
TEST_F(ReadersLockTest, CommandsStillWaitForEachOtherPastAReadersLock) {
  {
    std::optional<ReaderHolding> reader(std::in_place, ini_, ReadersLock::kOpenFileRead);
    ASSERT_TRUE(reader->locked());
    const data::WriteGuard first(zanmo_.path(), std::chrono::milliseconds(1000));
    EXPECT_TRUE(Busy()) << "while the reader holds its lock";
    reader.reset();
    EXPECT_TRUE(Busy()) << "once the reader let go";
  }
  EXPECT_FALSE(Busy()) << "once the first command let go";

  // The lock file made while this command looked for one and locked the
  // file itself: it takes the lock file too, which the other holds. (No
  // backup yet, so OwnMaterial.ini is all the two share.)
  std::filesystem::remove(zanmo_ / ".OwnMaterial.ini.lock");
  std::filesystem::remove(zanmo_ / ".OwnMaterial.org.lock");
  std::filesystem::remove(org_);
  platform::Folder folder(zanmo_.path());
  std::optional<ReaderHolding> reader;
  platform::Folder other_folder(zanmo_.path());
  std::optional<platform::FolderLock> other;
  bool once = false;
  folder.SetStepHook([&](platform::Step step) {
    if (step != platform::Step::kBeforeLock || once) return;
    once = true;
    reader.emplace(ini_, ReadersLock::kOpenFileRead);
    other.emplace(other_folder, "OwnMaterial.ini", "OwnMaterial.org", std::chrono::seconds(5));
    EXPECT_TRUE(other->held()) << "past the reader's lock";
    reader.reset();
  });
  const platform::FolderLock lock(folder, "OwnMaterial.ini", "OwnMaterial.org",
                                  std::chrono::milliseconds(200));
  EXPECT_TRUE(once);
  EXPECT_TRUE(lock.busy()) << "both commands held the lock";
}

}  // namespace
}  // namespace qz::test
