// The folder lock and the held interruptions on POSIX. The lock is an open
// file description's write lock on OwnMaterial.ini (F_OFD_SETLK): only a
// descriptor opened for writing takes it, so a user who may only read the
// file cannot hold it, and it belongs to the descriptor, not the process, so
// no other open and close of the file in the process lets go of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <thread>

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

enum class Locked { kYes, kNo, kBusy, kWithoutLocks };

// Takes the write lock of the open file description fd, waiting until
// deadline for another holder. kWithoutLocks where its file system has none.
Locked LockWaiting(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return Locked::kYes;
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return Locked::kWithoutLocks;
    if (errno != EAGAIN && errno != EACCES) return Locked::kNo;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Locked::kBusy;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        deadline - now, std::chrono::milliseconds(10)));
  }
}

// Opens the regular file at place for writing, without waiting and without
// following a link: -1 with errno set otherwise.
int OpenForLocking(const posix::Place& place) {
  struct stat look;
  if (::fstatat(place.dir, place.name.c_str(), &look, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISREG(look.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  const int fd = posix::OpenAtRetrying(place.dir, place.name.c_str(),
                                       O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

}  // namespace

FolderLock::FolderLock(Folder& folder, std::string_view name, std::string_view fallback,
                       std::chrono::milliseconds wait)
    : handle_(-1) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Each round locks the file now under the name; where another command
  // renamed a new file into its place meanwhile, the next round locks that.
  for (int round = 0; round < 1000; ++round) {
    posix::Reached reached = posix::Reach(folder, name);
    struct stat look;
    if (reached.refused &&
        ::fstatat(reached.place.dir, reached.place.name.c_str(), &look, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT && !reached.followed) {
      reached = posix::Reach(folder, fallback);
    }
    if (!reached.refused) {
      failure_ = reached.refused;
      return;
    }
    posix::FileDescriptor fd(OpenForLocking(reached.place));
    if (!fd.valid()) {
      failure_ = errno == EISDIR ? WriteResult{FileErrorKind::kNotRegularFile, 0}
                                 : posix::WriteFailure(errno);
      return;
    }
    folder.RunStep(Step::kBeforeLock);
    const Locked locked = LockWaiting(fd.get(), deadline);
    if (locked == Locked::kBusy) {
      busy_ = true;
      failure_ = {FileErrorKind::kFolderBusy, 0};
      return;
    }
    if (locked == Locked::kNo) {
      failure_ = posix::WriteFailure(errno);
      return;
    }
    struct stat locked_file;
    struct stat now;
    if (::fstat(fd.get(), &locked_file) == 0 &&
        ::fstatat(reached.place.dir, reached.place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == locked_file.st_dev && now.st_ino == locked_file.st_ino) {
      handle_ = fd.Release();
      held_ = true;
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      busy_ = true;
      failure_ = {FileErrorKind::kFolderBusy, 0};
      return;
    }
  }
  failure_ = {FileErrorKind::kKeptChanging, 0};
}

FolderLock::~FolderLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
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
