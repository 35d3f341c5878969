/*
 * Shows the boxes a command flow asks for and keeps the window's thread handling messages while a
 * command runs. RunEvents alternates between tick and HandlePendingInput until tick returns false.
 * The wait box is modeless, so its keys reach it through that same loop, and wait_box_ says
 * whether there is one to serve.
 */
#include "ui/win32/command_run_win32.h"

#include "common/texts.h"
#include "ui/win32/dialogs_win32.h"
#include "ui/win32/own_box_win32.h"

namespace qz::ui::win32 {

CommandBoxes::CommandBoxes(const HWND& window) : window_(window), flow_(*this) {}

void CommandBoxes::HandlePendingInput() {
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // PeekMessageA has taken the quit message off the queue, so it is posted again. Without the
    // break the loop would fetch it again without end.
    if (msg.message == WM_QUIT) {
      // For the program's own loop, once the command is done.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (wait_box_ && IsDialogMessageA(wait_box_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void CommandBoxes::RunEvents(const std::function<bool()>& tick) {
  const HWND window = window_;
  // EnableWindow returns whether the window was disabled before, so a window that was already
  // disabled stays so at the end.
  const bool was_disabled = EnableWindow(window, FALSE) != FALSE;
  while (tick()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE,
                              static_cast<DWORD>(front::CommandFlow::kPollInterval.count()),
                              QS_ALLINPUT);
    HandlePendingInput();
  }
  if (!was_disabled) {
    EnableWindow(window, TRUE);
    SetActiveWindow(window);
  }
}

void CommandBoxes::OpenWaitBox(const Text& text) {
  wait_box_ = OpenOwnBox(
      window_, {text, {{Text(texts::kButtonCancel), IDCANCEL}}, IDCANCEL, IDCANCEL}, [this](int) {
        wait_box_ = nullptr;  // the box destroys itself
        flow_.WaitBoxClosed();
      });
}

void CommandBoxes::CloseWaitBox() {
  // Destroying the box from here runs no button callback, so the flow gets no WaitBoxClosed.
  if (wait_box_) DestroyWindow(wait_box_);
  wait_box_ = nullptr;
}

bool CommandBoxes::ShowNotice(const Text& text, bool offer_undo) {
  if (offer_undo) return ShowNoticeBoxOfferingUndo(window_, text);
  ShowNoticeBox(window_, text);
  return false;
}

void CommandBoxes::ShowError(const Text& text) { ShowErrorBox(window_, text); }

bool CommandBoxes::ShowPreview(const front::Preview& preview) {
  return ShowPreviewBox(window_, preview);
}

}  // namespace qz::ui::win32
