// The window's modal dialogs and its one place for errors. Every message box
// and the file dialog run through here, so tests can answer them through the
// hooks below instead of leaving a modal loop waiting for a user.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "common/error.h"
#include "front/preview.h"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace qz::ui {

// ShowNotice for the window: text in a box modal for parent, captioned with
// the application title, without an icon, with one OK button as the style
// draws it that is both the default and the escape button. The box is at
// least as wide as its caption needs in the title bar (MessageBoxWidth) and
// is centred on the screen. A text of several paragraphs, each separated by
// an empty line (CR LF CR LF), shows its first paragraph as the box's text
// and the rest as its informative text. Returns once the box is closed.
void ShowNoticeBox(QWidget* parent, const Text& text);

// ShowError for the window: text, already after the full-stop rule, in a box
// like ShowNoticeBox's with the stop icon.
void ShowErrorBox(QWidget* parent, const Text& text);

// ShowNoticeBox with the button 元に戻す(&U) beside OK, which stays the
// default and the escape button. True when the user chose 元に戻す.
bool ShowNoticeBoxOfferingUndo(QWidget* parent, const Text& text);

// The question before 復元 of the history box: text in a box like
// ShowNoticeBox's, with the question icon and the buttons 復元(&R) and
// キャンセル, which is the default and the escape button. True for 復元.
bool AskToRestore(QWidget* parent, const Text& text);

// The 確認 box: like ShowNoticeBox's, preview's summary as its text and,
// below it, its lines in a list (objectName "PreviewList") that scrolls and
// is named for screen readers, then 変換(&V) and 閉じる(&C), the default and
// escape button. The box's size follows its font, up to half the screen
// across and a list of kPreviewRows rows. True when the user chose 変換.
// A message box hook gets it as it gets the other boxes.
inline constexpr int kPreviewRows = 15;
bool ShowPreviewBox(QWidget* parent, const front::Preview& preview);

// Opens, without waiting, a box like ShowNoticeBox's with text and the one
// button キャンセル, the default and the escape button, modal for the whole
// program. However the user closes it (キャンセル, Enter, Esc, the title
// bar's close button, Alt+F4), it closes and closed is called. It deletes
// itself once closed. Message box hooks do not answer it: it is shown as
// it is.
QMessageBox* OpenWaitBox(QWidget* parent, const Text& text, const std::function<void()>& closed);

// Closes a box that OpenWaitBox opened, without calling its closed; nothing
// when box is null.
void CloseWaitBox(QMessageBox* box);

// The width a message box needs at least for its caption: the application
// title in the platform theme's title bar font, with room on each side of it
// for two of the window manager's title bar buttons (the icon and the close
// button, say), each as wide as the style's title bar is high.
int MessageBoxWidth(const QWidget& box);

// Runs one of parent's event handlers through front::RunHandler: an
// exception that ends it is shown by ShowErrorBox and goes no further, so
// the window stays usable. This is the event loop's error
// handler: Qt lets no exception pass out of a slot or an
// event handler (its widget libraries are built without exception support),
// so every handler of the window is called through here.
void RunHandler(QWidget* parent, const std::function<void()>& handler);

// Runs dialog modally. Returns the chosen file's full path, or nothing when
// the user cancelled. The dialog keeps what the user chose (the file and
// the filter) for its next run.
std::optional<QString> RunFileDialog(QFileDialog& dialog);

// Test hooks. While a message box hook is set, every box is built as usual
// and handed to the hook instead of being run (the hook may show it). While a file dialog hook is
// set, the hook answers for the user: it may look at or change the dialog
// (select a filter, say) and returns the chosen path or nothing to cancel.
// Pass nullptr to show the real dialogs again.
using MessageBoxHook = std::function<void(QMessageBox&)>;
using FileDialogHook = std::function<std::optional<QString>(QFileDialog&)>;
void SetMessageBoxHook(MessageBoxHook hook);
void SetFileDialogHook(FileDialogHook hook);

}  // namespace qz::ui
