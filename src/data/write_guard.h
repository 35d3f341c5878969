// What a command holds while it changes Zanmo's files.
#pragma once

#include <chrono>

#include "data/profile.h"
#include "platform/platform.h"

namespace qz::data {

// Held by a command while it backs up or writes Zanmo's files in
// tool_folder, from the backup copy to its last write and the folder's
// flush:
//  - the folder's exclusive lock, so that one command at a time changes its
//    files (see platform::FolderLock). It waits up to 30 s for another
//    command, then raises Error("<OwnMaterial.ini> に書き込めません") with
//    nothing written;
//  - until it is destroyed, interruptions held (SIGINT, SIGTERM and SIGHUP
//    on Linux; Ctrl+C and Ctrl+Break in the Windows console), so that they
//    take effect once the command has finished and the character ends
//    either as before or fully written (see platform::HeldInterruptions).
// An interruption while it waits for the lock takes effect at once.
class WriteGuard {
 public:
  explicit WriteGuard(const Path& tool_folder,
                      std::chrono::milliseconds wait = platform::kFolderLockWait);
  ~WriteGuard();
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  platform::FolderLock lock_;  // waited for before the interruptions are held
  platform::HeldInterruptions interruptions_;
};

}  // namespace qz::data
