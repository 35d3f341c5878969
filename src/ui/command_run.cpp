#include "ui/command_run.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <utility>

#include "common/texts.h"
#include "front/command_thread.h"
#include "ui/dialogs.h"

namespace qz::ui {
namespace {

using WaitNotice = front::CommandThread::WaitNotice;

// How often the window looks at its command.
constexpr std::chrono::milliseconds kPollInterval{15};

// The command that runs, as the window's thread sees it.
struct Run {
  front::CommandThread* thread = nullptr;
  QPointer<QMessageBox> wait_box;
  WaitNotice shown = WaitNotice::kNone;
  std::optional<data::Written> undo;  // when 元に戻す was chosen
};

// The run on the window's thread; only that thread touches it.
Run* current_run = nullptr;

// Calls function on window's thread and returns once it has run there.
void OnWindowThread(QWidget* window, const std::function<void()>& function) {
  if (QThread::currentThread() == window->thread()) {
    function();
  } else {
    QMetaObject::invokeMethod(window, function, Qt::BlockingQueuedConnection);
  }
}

void CloseWaitBox(Run& run) {
  if (run.wait_box) run.wait_box->close();
  run.wait_box = nullptr;
  run.shown = WaitNotice::kNone;
}

// Opens, changes or closes the wait box as the command's state asks.
void UpdateWaitBox(QWidget* window, Run& run) {
  const WaitNotice due = run.thread->NoticeDue(std::chrono::steady_clock::now());
  if (due == run.shown) return;
  CloseWaitBox(run);
  if (due == WaitNotice::kNone) return;
  front::CommandThread* const thread = run.thread;
  run.wait_box =
      OpenWaitBox(window,
                  Text(due == WaitNotice::kWaitingForOther ? texts::kNoticeWaitingForOther
                                                           : texts::kNoticeWorking),
                  [thread] { thread->RequestStop(); });
  run.shown = due;
}

// Before one of the command's own boxes: the wait box makes way for good.
void MakeWayForABox(Run* run) {
  if (run == nullptr) return;
  run->thread->NoticeShown();
  CloseWaitBox(*run);
}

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

std::optional<data::Written> RunOffThread(
    QWidget* window, const std::function<void(const front::CommandHooks&)>& command) {
  Run run;
  const InputHold hold(window);
  Run* const outer = std::exchange(current_run, &run);
  {
    front::CommandThread thread(command, [window](const Text& error) {
      OnWindowThread(window, [window, &error] {
        MakeWayForABox(current_run);
        ShowErrorBox(window, error);
      });
    });
    run.thread = &thread;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPollInterval);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (thread.Finished()) {
        loop.quit();
      } else {
        UpdateWaitBox(window, run);
      }
    });
    poll.start();
    if (!thread.Finished()) loop.exec();
    CloseWaitBox(run);
  }
  current_run = outer;
  return run.undo;
}

void ShowCommandNotice(QWidget* window, const Text& text) {
  OnWindowThread(window, [window, &text] {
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

}  // namespace qz::ui
