// The folder lock and the held interruptions on POSIX. The lock is an open
// file description's write lock (F_OFD_SETLK) on each guarded file, opened
// for writing, and on its lock file where there is one: only a descriptor
// opened for writing takes a write lock, but any reader may take a read
// lock, which would keep every command waiting. So a command that meets a
// read lock makes a lock file beside the file that only the file's writers
// may open at all, and from then on every command locks that as well, and
// passes a read lock on the file by. A lock belongs to the descriptor, not
// the process, so no other open and close of the file in the process lets
// go of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_files.h"

namespace qz::platform {

namespace {

// The signals a user sends to interrupt a command, and while they are held,
// the actions they had before and whether each has arrived. A signal only
// sets its flag, whichever thread it is delivered to.
constexpr std::array<int, 3> kInterruptions = {SIGINT, SIGTERM, SIGHUP};
int held_count = 0;
std::array<struct sigaction, kInterruptions.size()> previous_actions;
volatile sig_atomic_t arrived[kInterruptions.size()];
// What SIGXFSZ did before it was ignored.
struct sigaction previous_file_size_action;

void RecordInterruption(int signal) {
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    if (kInterruptions[i] == signal) arrived[i] = 1;
  }
}

enum class Locked { kYes, kBusy, kNo, kWithoutLocks };

// One try at the write lock of the open file description fd, without
// waiting. kWithoutLocks where its file system has none; errno is set for
// kNo.
Locked TryLock(int fd) {
  for (;;) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return Locked::kYes;
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return Locked::kWithoutLocks;
    if (errno == EAGAIN || errno == EACCES) return Locked::kBusy;
    return Locked::kNo;
  }
}

// Opens name in dir with flags (never following a link, never waiting),
// and keeps it only where it is a regular file: -1 with errno set otherwise
// (EISDIR for anything else).
int OpenRegularAt(int dir, const std::string& name, int flags, mode_t mode = 0) {
  const int fd =
      posix::OpenAtRetrying(dir, name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, mode);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

// Opens the regular file at place for writing, looked at before it is
// opened as every data file is: -1 with errno set otherwise.
int OpenForLocking(const posix::Place& place) {
  struct stat look;
  if (::fstatat(place.dir, place.name.c_str(), &look, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISREG(look.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  return OpenRegularAt(place.dir, place.name, O_WRONLY);
}

// The permission bits of a lock file for a file with mode: read and write
// for each class that may write the file, nothing for the others, so that
// only those who may write it can open the lock file at all.
mode_t LockFileMode(mode_t mode) {
  const mode_t writers = mode & (S_IWUSR | S_IWGRP | S_IWOTH);
  return writers | (writers << 1) | S_IRUSR | S_IWUSR;
}

// The name of the lock file beside name: "." + name + ".lock".
std::string LockFileName(const std::string& name) { return "." + name + ".lock"; }

// What a lock file takes from the file it guards.
struct LockFileRights {
  mode_t mode = S_IRUSR | S_IWUSR;
  std::optional<gid_t> group;
};

// Opens the lock file beside place, without following a link; with make,
// makes it where missing, with rights. -1 with errno set where it cannot
// (ENOENT: there is none, and make is false).
int OpenLockFile(const posix::Place& place, bool make, const LockFileRights& rights) {
  const int fd = OpenRegularAt(place.dir, LockFileName(place.name), O_RDWR | (make ? O_CREAT : 0),
                               rights.mode);
  if (fd < 0 || !make) return fd;
  // Made under the umask, or left when the guarded file's writers were
  // others: the bits follow the file's writers now. Only its owner may
  // change them; a name that is another file's too is left as it is.
  struct stat info;
  if (::fstat(fd, &info) == 0 && info.st_nlink == 1) {
    if ((info.st_mode & 07777) != rights.mode) (void)::fchmod(fd, rights.mode);
    if (rights.group && info.st_gid != *rights.group) {
      (void)::fchown(fd, static_cast<uid_t>(-1), *rights.group);
    }
  }
  return fd;
}

// The kind of lock that keeps fd's write lock from being taken: F_RDLCK
// where only read locks do (nobody who waits for the lock takes one),
// F_WRLCK, or F_UNLCK where none does any more.
short ConflictingLock(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &whole) != 0) return F_WRLCK;
  return whole.l_type;
}

// What one round of taking the locks came to.
enum class Round { kHeld, kBusy, kAgain, kFailed };

// One round of taking the locks of a command's files.
struct LockRound {
  Folder& folder;
  LockFileRights rights;
  std::vector<posix::FileDescriptor> held;
  std::vector<std::pair<dev_t, ino_t>> locked_files;
  WriteResult failure;

  Round Fail(int code) {
    failure =
        code == EISDIR ? WriteResult{FileErrorKind::kNotRegularFile, 0} : posix::WriteFailure(code);
    return Round::kFailed;
  }

  // The lock file beside place where there is one, locked into *lock_file;
  // kHeld also where there is none.
  Round TakeLockFile(const posix::Place& place, posix::FileDescriptor* lock_file) {
    *lock_file = posix::FileDescriptor(OpenLockFile(place, false, rights));
    if (!lock_file->valid()) return errno == ENOENT ? Round::kHeld : Fail(errno);
    const Locked locked = TryLock(lock_file->get());
    if (locked == Locked::kBusy) return Round::kBusy;
    if (locked == Locked::kNo) return Fail(errno);
    return Round::kHeld;
  }

  // The lock of the file itself, opened as file, after its lock file's
  // (held_lock_file). A read lock in the way is passed by where the lock
  // file is held; otherwise the lock file is made for the next round (or,
  // where it cannot be, the read lock waited for). One that holds the
  // file's own lock looks for a lock file afterwards, so that two commands
  // never pass each other by.
  Round TakeFileLock(const posix::Place& place, posix::FileDescriptor file, bool held_lock_file) {
    folder.RunStep(Step::kBeforeLock);
    const Locked locked = TryLock(file.get());
    if (locked == Locked::kNo) return Fail(errno);
    if (locked == Locked::kWithoutLocks) return Round::kHeld;
    struct stat opened;
    if (::fstat(file.get(), &opened) != 0) return Fail(errno);
    if (locked == Locked::kBusy) {
      // Where the file has further hard links, their names have lock files
      // of their own: a read lock is waited for there.
      if (ConflictingLock(file.get()) != F_RDLCK || opened.st_nlink > 1) return Round::kBusy;
      if (held_lock_file) return Round::kHeld;
      const posix::FileDescriptor made(OpenLockFile(place, true, rights));
      return made.valid() ? Round::kAgain : Round::kBusy;
    }
    // Another command may have renamed a new file into place meanwhile, or
    // made a lock file since this one looked.
    struct stat under_name;
    if (::fstatat(place.dir, place.name.c_str(), &under_name, AT_SYMLINK_NOFOLLOW) != 0 ||
        under_name.st_dev != opened.st_dev || under_name.st_ino != opened.st_ino) {
      return Round::kAgain;
    }
    struct stat lock_info;
    if (!held_lock_file && ::fstatat(place.dir, LockFileName(place.name).c_str(), &lock_info,
                                     AT_SYMLINK_NOFOLLOW) == 0) {
      return Round::kAgain;
    }
    held.push_back(std::move(file));
    return Round::kHeld;
  }

  // The locks of name: its lock file's, then the file's own. first: the
  // file that must be writable to take the lock.
  Round Take(std::string_view name, bool first) {
    const posix::Reached reached = posix::Reach(folder, name);
    // A name refused here is refused by the command too, under its own name.
    if (!reached.refused) return Round::kHeld;
    const posix::Place& place = reached.place;
    posix::FileDescriptor lock_file;
    if (const Round taken = TakeLockFile(place, &lock_file); taken != Round::kHeld) return taken;
    Round taken = Round::kHeld;
    struct stat info;
    const bool missing =
        ::fstatat(place.dir, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT;
    if (!missing) {
      posix::FileDescriptor file(OpenForLocking(place));
      struct stat opened;
      if (!file.valid()) {
        // A second file that may not be written is the command's to refuse.
        if (first) return Fail(errno);
      } else if (::fstat(file.get(), &opened) == 0 &&
                 std::find(locked_files.begin(), locked_files.end(),
                           std::pair{opened.st_dev, opened.st_ino}) == locked_files.end()) {
        // The same file under both names is locked once.
        locked_files.emplace_back(opened.st_dev, opened.st_ino);
        taken = TakeFileLock(place, std::move(file), lock_file.valid());
      }
    }
    if (taken == Round::kHeld && lock_file.valid()) held.push_back(std::move(lock_file));
    return taken;
  }
};

// The steps of a wait: a stop request is looked at between them.
constexpr std::chrono::milliseconds kLockStep{5};

}  // namespace

FolderLock::FolderLock(Folder& folder, std::string_view first, std::string_view second,
                       std::chrono::milliseconds wait, const std::stop_token& stop,
                       const std::function<void()>& waiting) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + wait;
  // A lock file takes the writers of the first guarded file that exists.
  LockFileRights rights;
  for (const std::string_view name : {first, second}) {
    const posix::Reached reached = posix::Reach(folder, name);
    struct stat info;
    if (reached.refused &&
        ::fstatat(reached.place.dir, reached.place.name.c_str(), &info, 0) == 0 &&
        S_ISREG(info.st_mode)) {
      rights = {LockFileMode(info.st_mode), info.st_gid};
      break;
    }
  }
  bool told = false;
  for (int round = 0;; ++round) {
    // Every lock of the round, or none: where one is held, those taken go.
    LockRound taking{folder, rights, {}, {}, {}};
    Round result = taking.Take(first, true);
    if (result == Round::kHeld) result = taking.Take(second, false);
    if (result == Round::kFailed) {
      failure_ = taking.failure;
      return;
    }
    if (stop.stop_requested()) {
      // A lock that came free once the stop was asked for is never used.
      stopped_ = true;
      failure_ = {FileErrorKind::kFolderBusy, 0};
      return;
    }
    if (result == Round::kHeld) {
      for (posix::FileDescriptor& fd : taking.held) handles_.push_back(fd.Release());
      held_ = true;
      return;
    }
    if (Clock::now() >= deadline || round > 1000000) {
      busy_ = true;
      failure_ = {FileErrorKind::kFolderBusy, 0};
      return;
    }
    if (result == Round::kAgain) continue;
    if (!told && waiting) waiting();
    told = true;
    std::this_thread::sleep_for(kLockStep);
  }
}

FolderLock::~FolderLock() {
  for (const std::intptr_t fd : handles_) ::close(static_cast<int>(fd));
}

HeldInterruptions::HeldInterruptions() {
  if (held_count++ > 0) return;
  struct sigaction action {};
  action.sa_handler = RecordInterruption;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    arrived[i] = 0;
    ::sigaction(kInterruptions[i], &action, &previous_actions[i]);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous_file_size_action);
}

HeldInterruptions::~HeldInterruptions() {
  if (--held_count > 0) return;
  ::sigaction(SIGXFSZ, &previous_file_size_action, nullptr);
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    ::sigaction(kInterruptions[i], &previous_actions[i], nullptr);
  }
  // Delivered to this thread at once, and handled as it would have been.
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    if (arrived[i] != 0) ::raise(kInterruptions[i]);
  }
}

}  // namespace qz::platform
