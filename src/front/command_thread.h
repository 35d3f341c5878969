// A window's command on a thread of its own, so that the window's thread
// goes on handling its events meanwhile: it repaints, and shows a wait
// notice with キャンセル while the command waits for another command or
// works for long. Without a toolkit: the window looks at it from a timer.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/error.h"
#include "data/holdings.h"
#include "front/form_logic.h"

namespace qz::front {

class CommandThread {
 public:
  // How long a command works before the window shows that it does.
  static constexpr std::chrono::milliseconds kWorkingNoticeDelay{500};

  // The wait notice the window shows: none, "ほかの操作が終わるのを待っています…"
  // or "処理しています…".
  enum class WaitNotice { kNone, kWaitingForOther, kWorking };

  // Starts command on a new thread, given the hooks that tie it to this
  // object. It runs through RunHandler, the one place its errors are
  // caught, which hands an error's message to show_error on the command's
  // thread; a stop the user asked for shows nothing. The command's notices
  // go where its FormLogic sends them, on the command's thread too: the
  // window passes them to its own thread and waits there until the user
  // has closed them.
  // after_wait, when given, is what the command asks once it holds a lock
  // it waited for (CommandHooks::after_wait); a stop asked for by then
  // stops it all the same.
  CommandThread(const std::function<void(const CommandHooks&)>& command,
                std::function<void(const Text&)> show_error, std::function<bool()> after_wait = {});
  // Asks the command to stop and waits until its thread has ended.
  ~CommandThread();
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  // Asks the command to stop (キャンセル, Esc): until it begins to write it
  // ends with nothing written; once its writes have begun it runs to its end.
  void RequestStop();

  // True once a stop was asked for (RequestStop).
  bool StopRequested() const;

  // True once the command's thread has nothing more to do.
  bool Finished() const;

  // The wait notice due at now: kWaitingForOther from when the command
  // waits for another command's lock, kWorking once it has worked for
  // kWorkingNoticeDelay. kNone before that, and for good once a stop was
  // asked for, once the window said it shows one of the command's notices
  // (NoticeShown), or once the command has finished.
  WaitNotice NoticeDue(std::chrono::steady_clock::time_point now) const;

  // Told by the window before it shows one of the command's notices.
  void NoticeShown();

  // What the command wrote (CommandHooks::written), to offer 元に戻す for with its closing notice:
  // given once only, so later notices of the same command offer nothing.
  std::optional<data::Written> TakeUndoOffer();

 private:
  const std::chrono::steady_clock::time_point started_;
  std::atomic<bool> waiting_{false};
  std::atomic<bool> notice_shown_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex mutex_;
  std::optional<data::Written> written_;  // under mutex_
  bool undo_offered_ = false;             // under mutex_
  std::function<void(const Text&)> show_error_;
  std::function<bool()> after_wait_;
  std::jthread thread_;  // last: it starts once the rest is made
};

}  // namespace qz::front
