// The folder lock and the held interruptions on POSIX.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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

void RecordInterruption(int signal) {
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    if (kInterruptions[i] == signal) arrived[i] = 1;
  }
}

}  // namespace

FolderLock::FolderLock(const Path& folder, std::chrono::milliseconds wait) : handle_(-1) {
  // The folder itself is locked, so that no lock file shows in it. Opening it
  // needs read permission; without that, or without locks on its file
  // system, the command runs unlocked.
  const int fd = posix::OpenRetrying(posix::Openable(folder).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    held_ = true;
    return;
  }
  handle_ = fd;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        deadline - now, std::chrono::milliseconds(10)));
  }
  held_ = true;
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
}

HeldInterruptions::~HeldInterruptions() {
  if (--held_count > 0) return;
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    ::sigaction(kInterruptions[i], &previous_actions[i], nullptr);
  }
  // Delivered to this thread at once, and handled as it would have been.
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    if (arrived[i] != 0) ::raise(kInterruptions[i]);
  }
}

}  // namespace qz::platform
