// The Windows window's side of its commands (front/command_flow.h): its
// boxes and its message loop while a command runs on a thread of its own.
#pragma once

#include <windows.h>

#include <functional>

#include "common/error.h"
#include "front/command_flow.h"

namespace qz::ui::win32 {

// The boxes of a window's commands and the flow that decides when they
// show. window is the window's handle as it stands when a box comes (it is
// set once the window is made). Made on the window's thread.
class CommandBoxes final : public front::CommandScreen {
 public:
  explicit CommandBoxes(const HWND& window);

  front::CommandFlow& flow() { return flow_; }

  // Handles the thread's messages while the window is disabled (it
  // repaints but takes no input); the wait box gets its keys.
  void RunEvents(const std::function<bool()>& tick) override;
  // A box of our own (OpenOwnBox) with キャンセル, which Enter, Esc, the
  // close box and Alt+F4 press too.
  void OpenWaitBox(const Text& text) override;
  void CloseWaitBox() override;
  // The thread's messages queued by now, the wait box's keys among them.
  void HandlePendingInput() override;
  // ShowNoticeBox, or ShowNoticeBoxOfferingUndo.
  bool ShowNotice(const Text& text, bool offer_undo) override;
  // ShowErrorBox.
  void ShowError(const Text& text) override;
  // ShowPreviewBox.
  bool ShowPreview(const front::Preview& preview) override;

 private:
  const HWND& window_;
  HWND wait_box_ = nullptr;
  front::CommandFlow flow_;
};

}  // namespace qz::ui::win32
