// What a command holds while it changes Zanmo's files.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "data/command_context.h"
#include "data/folder_access.h"
#include "data/profile.h"
#include "platform/platform.h"

namespace qz::data {

// Held by a command while it backs up or writes Zanmo's files in
// tool_folder, from the backup copy to its last write and the folder's
// flush:
//  - first, the refusal of root in a folder that others may write
//    (RefuseSharedFolderForRoot, data/folder_access.h), with nothing done;
//  - where the command runs as root and tool_folder belongs to another
//    user, that user's rights for the thread's file work, taken first, so
//    that the lock and every file the command reads or writes are those the
//    user could reach (see platform::FolderOwnersRights);
//  - the exclusive lock of OwnMaterial.ini and OwnMaterial.org, which only a
//    user who may write them can take, so that one command at a time changes
//    them, in this folder or any other that shares them (see
//    platform::FolderLock). It waits up to 30 s for another command, then
//    raises Error("<OwnMaterial.ini> に書き込めません") with nothing written,
//    as it does where the lock or the rights cannot be taken, with the
//    cause under it;
//  - until it is destroyed, interruptions held (SIGINT, SIGTERM and SIGHUP
//    on Linux, where SIGXFSZ is also ignored so that a file size limit fails
//    a write instead of ending the process; Ctrl+C and Ctrl+Break in the
//    Windows console), so that they take effect once the command has
//    finished and the character ends either as before or fully written (see
//    platform::HeldInterruptions).
// An interruption while it waits for the lock takes effect at once.
//
// When another command holds the lock, waiting is told once, and the wait
// is taken in steps of a few milliseconds, so that a stop requested through
// stop ends it at once with Stopped, nothing written; a lock that comes
// free once the stop was asked for is let go unused. Once a lock it waited
// for is held, after_wait (when given) is asked whether to go on: false
// lets it go with Stopped, nothing written.
class WriteGuard {
 public:
  explicit WriteGuard(std::unique_ptr<platform::Folder> opened,
                      std::chrono::milliseconds wait = platform::kFolderLockWait,
                      const std::stop_token& stop = {}, const std::function<void()>& waiting = {},
                      const std::function<void(platform::Step)>& step = {},
                      const std::function<bool()>& after_wait = {});
  // The same on the folder at tool_folder, which it opens.
  explicit WriteGuard(const Path& tool_folder,
                      std::chrono::milliseconds wait = platform::kFolderLockWait);
  // The guard for a command run with context: its folder, its stop request
  // and its waiting callback, with the usual wait.
  explicit WriteGuard(const CommandContext& context);
  // The same on the folder the command opened already (folder), which the
  // guard then holds.
  WriteGuard(const CommandContext& context, std::unique_ptr<platform::Folder> folder);
  ~WriteGuard();
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

  // The folder, opened once, through which the command reaches its files.
  platform::Folder& folder() { return access_.folder(); }

 private:
  FolderAccess access_;                       // before the lock, which is taken with its rights
  std::optional<platform::FolderLock> lock_;  // waited for before the interruptions are held
  std::optional<platform::HeldInterruptions> interruptions_;  // once the lock is held
};

}  // namespace qz::data
