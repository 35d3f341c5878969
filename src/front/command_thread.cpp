/*
 * Owns the thread a command runs on and the state the window polls meanwhile. The command reports
 * through its hooks, which set waiting_ and written_; the window reads these through NoticeDue and
 * TakeUndoOffer, and asks for a stop through the thread's stop token.
 */
#include "front/command_thread.h"

#include <utility>

#include "front/runner.h"

namespace qz::front {

// The thread may start before the constructor returns, so it keeps its own copy of command, and
// thread_ must be declared after the members its body uses.
CommandThread::CommandThread(const std::function<void(const CommandHooks&)>& command,
                             std::function<void(const Text&)> show_error,
                             std::function<bool()> after_wait)
    : started_(std::chrono::steady_clock::now()),
      show_error_(std::move(show_error)),
      after_wait_(std::move(after_wait)),
      thread_([this, command](const std::stop_token& stop) {
        const CommandHooks hooks{
            .stop = stop,
            .waiting = [this] { waiting_ = true; },
            .written =
                [this](const data::Written& written) {
                  const std::scoped_lock lock(mutex_);
                  written_ = written;
                },
            .after_wait =
                [this, stop] { return (!after_wait_ || after_wait_()) && !stop.stop_requested(); },
        };
        RunHandler([&] { command(hooks); }, show_error_);
        // Set last, so the window keeps ticking while the command or its error box still needs a
        // call served.
        finished_ = true;
      }) {}

CommandThread::~CommandThread() = default;  // the thread is asked to stop and joined

void CommandThread::RequestStop() { thread_.request_stop(); }

bool CommandThread::StopRequested() const { return thread_.get_stop_token().stop_requested(); }

bool CommandThread::Finished() const { return finished_; }

CommandThread::WaitNotice CommandThread::NoticeDue(
    std::chrono::steady_clock::time_point now) const {
  // A stop request or a shown box outranks the rest, and waiting for another command outranks
  // elapsed time.
  if (finished_ || notice_shown_ || thread_.get_stop_token().stop_requested())
    return WaitNotice::kNone;
  if (waiting_) return WaitNotice::kWaitingForOther;
  if (now - started_ >= kWorkingNoticeDelay) return WaitNotice::kWorking;
  return WaitNotice::kNone;
}

void CommandThread::NoticeShown() { notice_shown_ = true; }

std::optional<data::Written> CommandThread::TakeUndoOffer() {
  const std::scoped_lock lock(mutex_);
  // Gives the written data out once; before the command has reported a write, the offer stays
  // unused.
  if (!written_ || undo_offered_) return std::nullopt;
  undo_offered_ = true;
  return written_;
}

}  // namespace qz::front
