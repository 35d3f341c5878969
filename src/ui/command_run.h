// The Qt window's side of its commands (front/command_flow.h): its boxes
// and its event loop while a command runs on a thread of its own.
#pragma once

#include <QPointer>
#include <functional>

#include "common/error.h"
#include "front/command_flow.h"

class QMessageBox;
class QWidget;

namespace qz::ui {

// The boxes of window's commands and the flow that decides when they show.
// Made on the window's thread.
class CommandBoxes final : public front::CommandScreen {
 public:
  explicit CommandBoxes(QWidget* window);

  front::CommandFlow& flow() { return flow_; }

  // While a command runs the window repaints but takes no input and no
  // request to close; its boxes, windows of their own, take theirs.
  void RunEvents(const std::function<bool()>& tick) override;
  // OpenWaitBox (ui/dialogs.h), modal for the whole program.
  void OpenWaitBox(const Text& text) override;
  void CloseWaitBox() override;
  // The events queued by now, the wait box's keys and close among them.
  void HandlePendingInput() override;
  // ShowNoticeBox, or ShowNoticeBoxOfferingUndo.
  bool ShowNotice(const Text& text, bool offer_undo) override;
  // ShowErrorBox.
  void ShowError(const Text& text) override;
  // ShowPreviewBox.
  bool ShowPreview(const front::Preview& preview) override;

 private:
  QWidget* window_;
  QPointer<QMessageBox> wait_box_;
  front::CommandFlow flow_;
};

}  // namespace qz::ui
