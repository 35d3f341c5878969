#include "ui/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <exception>

#include "front/full_stop.h"
#include "ui/window_text.h"

namespace qz::ui {
namespace {

MessageBoxHook& MessageHook() {
  static MessageBoxHook hook;
  return hook;
}

FileDialogHook& FileHook() {
  static FileDialogHook hook;
  return hook;
}

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const Text& text) {
  QMessageBox box(parent);
  box.setWindowTitle(ApplicationTitle());
  box.setIcon(icon);
  box.setTextFormat(Qt::PlainText);
  box.setText(ToWindowLines(text));
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  if (MessageHook()) {
    MessageHook()(box);
  } else {
    box.exec();
  }
}

}  // namespace

void ShowNoticeBox(QWidget* parent, const Text& text) {
  ShowBox(parent, QMessageBox::NoIcon, text);
}

void ShowErrorBox(QWidget* parent, const Text& message) {
  ShowBox(parent, QMessageBox::Critical, front::WithFullStop(message));
}

void RunHandler(QWidget* parent, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowErrorBox(parent, error.what());
  }
}

std::optional<QString> RunFileDialog(QFileDialog& dialog) {
  std::optional<QString> chosen;
  if (FileHook()) {
    chosen = FileHook()(dialog);
  } else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    chosen = dialog.selectedFiles().constFirst();
  }
  // The next run starts in the chosen file's folder with its name filled
  // in. A folder that does not exist cannot be opened; the dialog then keeps
  // the path as typed.
  if (chosen && QFileInfo(*chosen).absoluteDir().exists()) dialog.selectFile(*chosen);
  return chosen;
}

void SetMessageBoxHook(MessageBoxHook hook) { MessageHook() = std::move(hook); }

void SetFileDialogHook(FileDialogHook hook) { FileHook() = std::move(hook); }

}  // namespace qz::ui
