#include "data/write_guard.h"

#include "common/texts.h"

namespace qz::data {

WriteGuard::WriteGuard(std::unique_ptr<platform::Folder> opened, std::chrono::milliseconds wait,
                       const std::stop_token& stop, const std::function<void()>& waiting,
                       const std::function<void(platform::Step)>& step,
                       const std::function<bool()>& after_wait)
    : access_(std::move(opened)) {
  platform::Folder& folder = access_.folder();
  if (step) folder.SetStepHook(step);
  const Path ini = folder.PathOf(texts::kOwnMaterialFile);
  if (!access_.ok()) throw CannotWrite(ini, WriteResult(FileErrorKind::kAccessDenied, 0));
  // A stop asked for before the wait: nothing is locked or written.
  if (stop.stop_requested()) throw Stopped();
  bool waited = false;
  lock_.emplace(folder, texts::kOwnMaterialFile, texts::kBackupFile, wait, stop, [&] {
    waited = true;
    if (waiting) waiting();
  });
  if (lock_->stopped()) throw Stopped();
  if (!lock_->held()) throw CannotWrite(ini, lock_->failure());
  // A lock that came free after the user asked to stop is let go unused,
  // however late the request reached the command.
  if (waited && after_wait && !after_wait()) throw Stopped();
  if (stop.stop_requested()) throw Stopped();
  interruptions_.emplace();
}

WriteGuard::WriteGuard(const Path& tool_folder, std::chrono::milliseconds wait)
    : WriteGuard(std::make_unique<platform::Folder>(tool_folder), wait) {}

WriteGuard::WriteGuard(const CommandContext& context)
    : WriteGuard(context, std::make_unique<platform::Folder>(context.tool_folder)) {}

WriteGuard::WriteGuard(const CommandContext& context, std::unique_ptr<platform::Folder> folder)
    : WriteGuard(std::move(folder), platform::kFolderLockWait, context.stop, context.waiting,
                 context.step, context.after_wait) {}

// The interruptions take effect while the lock is still held (members go in
// reverse order): a process they end lets go of it as it ends.
WriteGuard::~WriteGuard() = default;

}  // namespace qz::data
