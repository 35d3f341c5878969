#include "data/write_guard.h"

#include <algorithm>

#include "common/texts.h"

namespace qz::data {

namespace {

// The steps of a wait for another command's lock: a stop request is looked
// at between them.
constexpr std::chrono::milliseconds kLockStep{100};

}  // namespace

WriteGuard::WriteGuard(std::unique_ptr<platform::Folder> opened, std::chrono::milliseconds wait,
                       const std::stop_token& stop, const std::function<void()>& waiting,
                       const std::function<void(platform::Step)>& step)
    : access_(std::move(opened)) {
  platform::Folder& folder = access_.folder();
  if (step) folder.SetStepHook(step);
  const Path ini = folder.PathOf(texts::kOwnMaterialFile);
  if (!access_.ok()) throw CannotWrite(ini, WriteResult(FileErrorKind::kAccessDenied, 0));
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait;
  bool told = false;
  for (;;) {
    const Clock::time_point step_start = Clock::now();
    const auto step_wait =
        std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - step_start),
                   std::chrono::milliseconds(0), kLockStep);
    lock_.emplace(folder, texts::kOwnMaterialFile, texts::kBackupFile, step_wait);
    if (lock_->held()) break;
    // A lock that cannot be taken at all says so at once; one that another
    // command holds is waited for until the deadline.
    const bool held_by_another = lock_->busy();
    const WriteResult failure = lock_->failure();
    lock_.reset();
    if (!held_by_another) throw CannotWrite(ini, failure);
    if (Clock::now() >= deadline)
      throw CannotWrite(ini, WriteResult(FileErrorKind::kFolderBusy, 0));
    if (!told && waiting) waiting();
    told = true;
    if (stop.stop_requested()) throw Stopped();
  }
  // A stop asked for while the lock was being taken: nothing is written yet.
  if (stop.stop_requested()) throw Stopped();
  interruptions_.emplace();
}

WriteGuard::WriteGuard(const Path& tool_folder, std::chrono::milliseconds wait)
    : WriteGuard(std::make_unique<platform::Folder>(tool_folder), wait) {}

WriteGuard::WriteGuard(const CommandContext& context)
    : WriteGuard(context, std::make_unique<platform::Folder>(context.tool_folder)) {}

WriteGuard::WriteGuard(const CommandContext& context, std::unique_ptr<platform::Folder> folder)
    : WriteGuard(std::move(folder), platform::kFolderLockWait, context.stop, context.waiting,
                 context.step) {}

// The interruptions take effect while the lock is still held (members go in
// reverse order): a process they end lets go of it as it ends.
WriteGuard::~WriteGuard() = default;

}  // namespace qz::data
