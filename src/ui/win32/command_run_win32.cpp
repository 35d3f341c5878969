#include "ui/win32/command_run_win32.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "common/texts.h"
#include "front/command_thread.h"
#include "ui/win32/dialogs_win32.h"
#include "ui/win32/own_box_win32.h"

namespace qz::ui::win32 {
namespace {

using WaitNotice = front::CommandThread::WaitNotice;

// How often, at least, the window looks at its command.
constexpr DWORD kPollMilliseconds = 15;

// The message that runs a function on the window's thread: its lparam
// points to a std::function<void()>.
constexpr UINT kCallMessage = WM_APP + 1;

// The command that runs, as the window's thread sees it.
struct Run {
  front::CommandThread* thread = nullptr;
  HWND wait_box = nullptr;
  WaitNotice shown = WaitNotice::kNone;
  std::optional<data::Written> undo;  // when 元に戻す was chosen
};

// The run on the window's thread; only that thread touches it.
Run* current_run = nullptr;
// The window's thread, and a window of its own that calls functions sent
// to it from other threads.
std::atomic<DWORD> window_thread{0};
std::atomic<HWND> call_window{nullptr};

LRESULT CALLBACK CallProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message != kCallMessage) return DefWindowProcA(window, message, wparam, lparam);
  RunHandler(nullptr, *reinterpret_cast<const std::function<void()>*>(lparam));
  return 0;
}

// Made once, on the window's thread: a message-only window.
void MakeCallWindow() {
  if (call_window.load() != nullptr) return;
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA call_class{};
  call_class.lpfnWndProc = CallProcedure;
  call_class.hInstance = instance;
  call_class.lpszClassName = "QurnoToZanmoCall";
  RegisterClassA(&call_class);
  window_thread = GetCurrentThreadId();
  call_window = CreateWindowExA(0, call_class.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, instance, nullptr);
}

// Calls function on the window's thread and returns once it has run there.
void OnWindowThread(const std::function<void()>& function) {
  if (GetCurrentThreadId() == window_thread.load() || call_window.load() == nullptr) {
    function();
  } else {
    SendMessageA(call_window.load(), kCallMessage, 0, reinterpret_cast<LPARAM>(&function));
  }
}

void CloseWaitBox(Run& run) {
  if (run.wait_box) DestroyWindow(run.wait_box);
  run.wait_box = nullptr;
  run.shown = WaitNotice::kNone;
}

// Opens, changes or closes the wait box as the command's state asks.
void UpdateWaitBox(HWND window, Run& run) {
  const WaitNotice due = run.thread->NoticeDue(std::chrono::steady_clock::now());
  if (due == run.shown) return;
  CloseWaitBox(run);
  if (due == WaitNotice::kNone) return;
  const Text text(due == WaitNotice::kWaitingForOther ? texts::kNoticeWaitingForOther
                                                      : texts::kNoticeWorking);
  run.wait_box = OpenOwnBox(
      window, {text, {{Text(texts::kButtonCancel), IDCANCEL}}, IDCANCEL, IDCANCEL}, [&run](int) {
        run.wait_box = nullptr;
        run.thread->RequestStop();
      });
  run.shown = due;
}

// Before one of the command's own boxes: the wait box makes way for good.
void MakeWayForABox(Run* run) {
  if (run == nullptr) return;
  run->thread->NoticeShown();
  CloseWaitBox(*run);
}

}  // namespace

std::optional<data::Written> RunOffThread(
    HWND window, const std::function<void(const front::CommandHooks&)>& command) {
  MakeCallWindow();
  Run run;
  Run* const outer = std::exchange(current_run, &run);
  const bool was_disabled = EnableWindow(window, FALSE) != FALSE;
  {
    front::CommandThread thread(command, [window](const Text& error) {
      OnWindowThread([window, &error] {
        MakeWayForABox(current_run);
        ShowErrorBox(window, error);
      });
    });
    run.thread = &thread;
    while (!thread.Finished()) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMilliseconds, QS_ALLINPUT);
      MSG msg{};
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          // For the program's own loop, once the command is done.
          PostQuitMessage(static_cast<int>(msg.wParam));
          break;
        }
        if (run.wait_box && IsDialogMessageA(run.wait_box, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      if (!thread.Finished()) UpdateWaitBox(window, run);
    }
    CloseWaitBox(run);
  }
  if (!was_disabled) {
    EnableWindow(window, TRUE);
    SetActiveWindow(window);
  }
  current_run = outer;
  return run.undo;
}

void ShowCommandNotice(HWND window, const Text& text) {
  OnWindowThread([window, &text] {
    Run* const run = current_run;
    MakeWayForABox(run);
    const std::optional<data::Written> offer =
        run != nullptr ? run->thread->TakeUndoOffer() : std::nullopt;
    if (offer) {
      if (ShowNoticeBoxOfferingUndo(window, text)) run->undo = offer;
    } else {
      ShowNoticeBox(window, text);
    }
  });
}

}  // namespace qz::ui::win32
