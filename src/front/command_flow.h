// A window's command from the press of its button to its last box, for
// every front-end: the command on a thread of its own (CommandThread),
// when the wait box shows and goes, the boxes that make it go for good,
// the offer of 元に戻す and what its answer does. A window decides none of
// this: it implements CommandScreen with its own toolkit's boxes and loop,
// and hands its commands to a CommandFlow.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/error.h"
#include "data/holdings.h"
#include "front/command_thread.h"
#include "front/form_logic.h"

namespace qz::front {

// What a window draws for its commands. Every call comes on the window's
// thread.
class CommandScreen {
 public:
  virtual ~CommandScreen() = default;

  // Runs the window's events until tick returns false, calling tick at
  // least every CommandFlow::kPollInterval meanwhile. The window repaints
  // but takes no input and no request to close; its boxes take theirs.
  // Returns only once tick has returned false.
  virtual void RunEvents(const std::function<bool()>& tick) = 0;

  // Opens, without waiting, the wait box: text with the one button
  // キャンセル, which Enter and Esc press. However the user closes it
  // (キャンセル, Enter, Esc, the title bar's close button, Alt+F4), the box
  // goes and the window tells CommandFlow::WaitBoxClosed.
  virtual void OpenWaitBox(const Text& text) = 0;
  // Closes the wait box, which the user has not closed, without telling
  // WaitBoxClosed.
  virtual void CloseWaitBox() = 0;
  // Handles, without waiting, the input the user has given by now (a close
  // of the wait box among it), before a command that waited goes on.
  virtual void HandlePendingInput() {}

  // The notice box (ShowNotice): text with OK, and with offer_undo the
  // button 元に戻す beside it; OK stays the default. Returns once the box
  // is closed: true when the user chose 元に戻す.
  virtual bool ShowNotice(const Text& text, bool offer_undo) = 0;
  // The error box: text, already after the full-stop rule. Returns once
  // the box is closed.
  virtual void ShowError(const Text& text) = 0;

  // The 確認 box: preview's summary and its lines in a list that scrolls,
  // with 変換(&V) and 閉じる(&C), which is the default button and the one
  // Esc and the close box press. Returns once the box is closed: true when
  // the user chose 変換.
  virtual bool ShowPreview(const Preview& preview) = 0;
};

// A command of the window (変換, 初期化), given the hooks that tie it to its
// thread; and the undo of what one wrote (FormLogic::Undo).
using WindowCommand = std::function<void(const CommandHooks&)>;
using UndoCommand = std::function<void(const data::Written&, const CommandHooks&)>;

class CommandFlow {
 public:
  // How often, at least, the window looks at its command.
  static constexpr std::chrono::milliseconds kPollInterval{15};

  // screen must outlive the flow. Made on the window's thread.
  explicit CommandFlow(CommandScreen& screen);
  CommandFlow(const CommandFlow&) = delete;
  CommandFlow& operator=(const CommandFlow&) = delete;
  ~CommandFlow() = default;

  // Runs command on a thread of its own and returns once it has ended; the
  // window runs its events meanwhile (CommandScreen::RunEvents). The wait
  // box shows the wait notice CommandThread::NoticeDue names, changes with
  // it and goes when none is due; closing it asks the command to stop. An
  // error that ends the command goes to the error box. The first notice of
  // a command that wrote offers 元に戻す; when the user chose it, undo runs
  // in the same way with what the command wrote. Its own notice offers
  // 元に戻す again only where the undo tells its hooks what the command
  // wrote once more (it could not be done yet), and so on.
  void Run(const WindowCommand& command, const UndoCommand& undo);

  // Run for a command button: its command (ControlEntry::command) with
  // logic on input, undone by FormLogic::Undo. Where the command shows the
  // 確認 box (CommandHooks::preview) and the user chooses 変換 there, the
  // button ConvertButton() then runs on the same input, as if pressed: the
  // Qurno file is read afresh.
  void RunButton(const ControlEntry& entry, const FormLogic& logic, const CommandInput& input);

  // ShowNotice for the commands that Run runs, from any thread: the wait
  // box makes way for good, and the notice box comes on the window's thread;
  // returns once it is closed. Outside a run, the notice alone.
  void ShowNotice(const Text& text);

  // Told by the window when the user closed the wait box, in any way: the
  // command is asked to stop, and no wait box shows again for it. Nothing
  // happens when no wait box is up. A command that waited for another asks,
  // once it holds the lock, the window's thread whether to go on: the input
  // given by then is handled first (CommandScreen::HandlePendingInput), so
  // that a wait box closed before the lock came free stops it.
  void WaitBoxClosed();

 private:
  struct Running {
    CommandThread* thread = nullptr;
    CommandThread::WaitNotice shown = CommandThread::WaitNotice::kNone;
    std::optional<data::Written> undo;  // when 元に戻す was chosen
  };

  // Runs command as Run says; returns what it wrote when 元に戻す was chosen.
  std::optional<data::Written> RunOne(const WindowCommand& command);
  // Opens, changes or closes the wait box as the command's state asks.
  void UpdateWaitBox(Running& run);
  void CloseWaitBox(Running& run);
  // Before one of the command's own boxes: the wait box makes way for good.
  void MakeWayForABox();
  void ShowError(const Text& text);
  // The 確認 box for the command's thread, as ShowNotice shows a notice;
  // true when the user chose 変換.
  bool ShowPreview(const Preview& preview);
  // Whether the command that waited may go on (see WaitBoxClosed); from
  // the command's thread.
  bool GoOnAfterWait();
  // Calls function on the window's thread and returns once it has run
  // there, passing on what it threw. From another thread the call waits
  // for the window's next tick (RunPendingCall).
  void OnWindowThread(const std::function<void()>& function);
  void RunPendingCall();

  CommandScreen& screen_;
  const std::thread::id window_thread_;
  Running* current_ = nullptr;  // the window's thread's alone

  std::mutex mutex_;
  std::condition_variable call_done_;
  const std::function<void()>* call_ = nullptr;  // under mutex_: waiting to run
  bool call_running_ = false;                    // under mutex_
  std::exception_ptr call_error_;                // under mutex_
};

}  // namespace qz::front
