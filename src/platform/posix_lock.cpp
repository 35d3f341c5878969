// The folder lock and the held interruptions on POSIX.
#include <fcntl.h>
#include <sys/file.h>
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

// Takes the exclusive lock on fd, waiting until deadline for another holder.
// kWithoutLocks where its file system has none.
Locked LockWaiting(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Locked::kYes;
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return Locked::kWithoutLocks;
    if (errno != EWOULDBLOCK) return Locked::kNo;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Locked::kBusy;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        deadline - now, std::chrono::milliseconds(10)));
  }
}

}  // namespace

FolderLock::FolderLock(const Path& file, std::chrono::milliseconds wait) : handle_(-1) {
  // The folder itself is locked, so that no lock file shows in it: the one
  // the file really lies in, whatever links lead to it. Opening it needs read
  // permission.
  const Path target = posix::ResolveLinks(file);
  const int fd = posix::OpenRetrying(posix::Openable(posix::Split(target).folder).c_str(),
                                     O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  handle_ = fd;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const Locked folder = LockWaiting(fd, deadline);
  busy_ = folder == Locked::kBusy;
  if (folder == Locked::kNo || folder == Locked::kBusy) return;
  if (folder == Locked::kWithoutLocks) {
    held_ = true;
    return;
  }
  // Another folder may hold the same file under another name; it is written
  // in place then, so the file's own lock stays with it.
  struct stat info;
  if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1) {
    const int file_fd = posix::OpenRetrying(target.c_str(), O_RDONLY | O_NONBLOCK);
    if (file_fd < 0) return;
    file_handle_ = file_fd;
    const Locked own = LockWaiting(file_fd, deadline);
    busy_ = own == Locked::kBusy;
    if (own == Locked::kNo || own == Locked::kBusy) return;
  }
  held_ = true;
}

FolderLock::~FolderLock() {
  if (file_handle_ >= 0) ::close(static_cast<int>(file_handle_));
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
