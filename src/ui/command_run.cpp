#include "ui/command_run.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "ui/dialogs.h"

namespace qz::ui {
namespace {

// Keeps the user's input and close requests from window while a command
// runs; its boxes, windows of their own, take theirs.
class InputHold final : public QObject {
 public:
  explicit InputHold(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~InputHold() override { qApp->removeEventFilter(this); }
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != window_) return false;
    switch (event->type()) {
      case QEvent::Close:
        event->ignore();
        return true;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::InputMethod:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return true;
      default:
        return false;
    }
  }

 private:
  QWidget* window_;
};

}  // namespace

CommandBoxes::CommandBoxes(QWidget* window) : window_(window), flow_(*this) {}

void CommandBoxes::RunEvents(const std::function<bool()>& tick) {
  const InputHold hold(window_);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(front::CommandFlow::kPollInterval);
  bool going = true;
  // The timer fires in the boxes' own loops as well; the flow allows that.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (going && !tick()) {
      going = false;
      loop.quit();
    }
  });
  poll.start();
  // The loop is left early when the program is told to quit; the command
  // is waited for all the same.
  while (going) loop.exec();
}

// Called within RunEvents, whose hold on the window's input stays.
void CommandBoxes::HandlePendingInput() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void CommandBoxes::OpenWaitBox(const Text& text) {
  wait_box_ = ui::OpenWaitBox(window_, text, [this] {
    wait_box_ = nullptr;
    flow_.WaitBoxClosed();
  });
}

void CommandBoxes::CloseWaitBox() {
  ui::CloseWaitBox(wait_box_);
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

}  // namespace qz::ui
