/*
 * Runs a window's command on a worker thread while the window's thread stays in its event loop,
 * and ferries boxes from one to the other. Run repeats RunOne for the command and then for each
 * undo the user chooses. The loop's tick first serves a call the worker has posted through
 * OnWindowThread, then checks whether the thread has finished, then updates the wait box. current_
 * and its Running belong to the window's thread, so worker-side methods reach them only inside a
 * posted call; mutex_ guards just the handover.
 */
#include "front/command_flow.h"

#include <utility>

#include "common/texts.h"

namespace qz::front {

using WaitNotice = CommandThread::WaitNotice;

CommandFlow::CommandFlow(CommandScreen& screen)
    : screen_(screen), window_thread_(std::this_thread::get_id()) {}

void CommandFlow::Run(const WindowCommand& command, const UndoCommand& undo) {
  // An undo offers 元に戻す again only where it could not be done yet (a
  // file held open), with the same files to put back.
  for (std::optional<data::Written> written = RunOne(command); written;) {
    written =
        RunOne([&undo, undone = *written](const CommandHooks& hooks) { undo(undone, hooks); });
  }
}

void CommandFlow::RunButton(const ControlEntry& entry, const FormLogic& logic,
                            const CommandInput& input) {
  // Written on the command's thread, read once it has ended.
  bool convert_next = false;
  // The command's thread writes convert_next through a reference, which holds because Run returns
  // only after that thread has been joined.
  Run(
      [&](const CommandHooks& hooks) {
        CommandHooks with_preview = hooks;
        with_preview.preview = [this, &convert_next](const Preview& preview) {
          convert_next = ShowPreview(preview);
        };
        entry.command(logic, input, with_preview);
      },
      [&logic](const data::Written& written, const CommandHooks& hooks) {
        logic.Undo(written, hooks);
      });
  if (convert_next) RunButton(EntryOf(ConvertButton()), logic, input);
}

// The inner block joins the thread before run goes out of scope and before Restore puts the outer
// run back, so posted calls always find a live Running.
std::optional<data::Written> CommandFlow::RunOne(const WindowCommand& command) {
  Running run;
  Running* const outer = std::exchange(current_, &run);
  struct Restore {
    Running*& current;
    Running* outer;
    ~Restore() { current = outer; }
  } const restore{current_, outer};
  {
    CommandThread thread(
        command, [this](const Text& error) { ShowError(error); },
        [this] { return GoOnAfterWait(); });
    run.thread = &thread;
    screen_.RunEvents([&] {
      RunPendingCall();
      if (thread.Finished()) return false;
      UpdateWaitBox(run);
      return true;
    });
    CloseWaitBox(run);
  }
  return run.undo;
}

// Acts only on a change: kWorking followed by kWaitingForOther closes one box and opens the other,
// while an equal notice leaves the box alone.
void CommandFlow::UpdateWaitBox(Running& run) {
  const WaitNotice due = run.thread->NoticeDue(std::chrono::steady_clock::now());
  if (due == run.shown) return;
  CloseWaitBox(run);
  if (due == WaitNotice::kNone) return;
  screen_.OpenWaitBox(Text(due == WaitNotice::kWaitingForOther ? texts::kNoticeWaitingForOther
                                                               : texts::kNoticeWorking));
  run.shown = due;
}

void CommandFlow::CloseWaitBox(Running& run) {
  if (run.shown != WaitNotice::kNone) screen_.CloseWaitBox();
  run.shown = WaitNotice::kNone;
}

void CommandFlow::WaitBoxClosed() {
  if (current_ == nullptr || current_->shown == WaitNotice::kNone) return;
  // The box is gone already; the command is not to show another.
  current_->shown = WaitNotice::kNone;
  current_->thread->RequestStop();
}

// NoticeShown comes first because a box's own loop may tick again, and NoticeDue must by then give
// kNone or the wait box would reopen.
void CommandFlow::MakeWayForABox() {
  if (current_ == nullptr) return;
  current_->thread->NoticeShown();
  CloseWaitBox(*current_);
}

void CommandFlow::ShowNotice(const Text& text) {
  OnWindowThread([this, &text] {
    Running* const run = current_;
    MakeWayForABox();
    const std::optional<data::Written> offer =
        run != nullptr ? run->thread->TakeUndoOffer() : std::nullopt;
    // The offer is used up even when the user only presses OK, so a later notice of the same
    // command has no undo button.
    if (screen_.ShowNotice(text, offer.has_value()) && offer) run->undo = offer;
  });
}

bool CommandFlow::ShowPreview(const Preview& preview) {
  bool convert = false;
  OnWindowThread([this, &preview, &convert] {
    MakeWayForABox();
    convert = screen_.ShowPreview(preview);
  });
  return convert;
}

bool CommandFlow::GoOnAfterWait() {
  bool go_on = true;
  OnWindowThread([this, &go_on] {
    // Pending input may call WaitBoxClosed, which requests the stop, so it has to be handled
    // before StopRequested is read.
    screen_.HandlePendingInput();
    go_on = current_ == nullptr || !current_->thread->StopRequested();
  });
  return go_on;
}

void CommandFlow::ShowError(const Text& text) {
  try {
    OnWindowThread([this, &text] {
      MakeWayForABox();
      screen_.ShowError(text);
    });
  } catch (...) {
    // The error box itself failed (no memory for it, say): there is no
    // other place to tell, and the command has ended all the same.
  }
}

void CommandFlow::OnWindowThread(const std::function<void()>& function) {
  // Waiting here on the window's own thread would block the very tick that serves the call.
  if (std::this_thread::get_id() == window_thread_) {
    function();
    return;
  }
  std::unique_lock lock(mutex_);
  call_ = &function;
  // Both conditions are needed: call_ becomes null when the call is taken, while the function and
  // the caller's locals it refers to are still in use.
  call_done_.wait(lock, [this] { return call_ == nullptr && !call_running_; });
  if (std::exception_ptr error = std::exchange(call_error_, nullptr)) {
    lock.unlock();
    std::rethrow_exception(error);
  }
}

void CommandFlow::RunPendingCall() {
  const std::function<void()>* call = nullptr;
  {
    const std::scoped_lock lock(mutex_);
    // A box's own loop may call the tick again while the call runs.
    if (call_running_) return;
    call = std::exchange(call_, nullptr);
    call_running_ = call != nullptr;
  }
  // The call runs without mutex_, since a nested tick locks it again.
  if (call == nullptr) return;
  std::exception_ptr error;
  try {
    (*call)();
  } catch (...) {
    error = std::current_exception();
  }
  {
    const std::scoped_lock lock(mutex_);
    call_running_ = false;
    call_error_ = error;
  }
  call_done_.notify_all();
}

}  // namespace qz::front
