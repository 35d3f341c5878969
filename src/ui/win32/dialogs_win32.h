// The Windows window's modal dialogs and its one place for errors. Every
// message box and the open-file dialog run through here, so tests can
// answer them through the hooks below instead of leaving a modal loop
// waiting for a user.
#pragma once

#include <windows.h>
// After <windows.h>, which it builds on.
#include <commdlg.h>

#include <functional>
#include <optional>

#include "common/error.h"
#include "data/profile.h"
#include "front/preview.h"

namespace qz::ui::win32 {

// ShowNotice for the window: MessageBoxA owned by owner (which it disables
// while it is up), captioned with the application title, without an icon,
// with one OK button that both Enter and Esc press. Returns once it is
// closed.
void ShowNoticeBox(HWND owner, const Text& text);

// ShowNoticeBox with 元に戻す(&U) beside OK, in a box of our own with the
// message box's look (ShowOwnBox); OK stays the default, and Esc presses
// it. True when the user chose 元に戻す. A message box hook gets it as a
// notice box (MB_OK), which it answers with OK.
bool ShowNoticeBoxOfferingUndo(HWND owner, const Text& text);

// While a message box hook is set: hands it text as a box of flags (for a
// box of the window's own that it answers with its first button) and
// returns true. Returns false, doing nothing, otherwise.
bool AnswerByHook(HWND owner, const Text& text, UINT flags);

// The 確認 box, of our own (ShowOwnBox): preview's summary as its text, its
// lines in a list below, then 変換(&V) and 閉じる(&C), the default button,
// which Esc presses too. True when the user chose 変換. A message box hook
// gets it as a box with MB_OKCANCEL, the summary and the lines each on a
// line of their own, which it answers with 閉じる.
bool ShowPreviewBox(HWND owner, const front::Preview& preview);

// ShowError for the window: the text, already after the full-stop rule, in
// a box like ShowNoticeBox's with the stop icon.
void ShowErrorBox(HWND owner, const Text& text);

// Runs one of the window's handlers through front::RunHandler: an exception
// that ends it is shown by ShowErrorBox over owner and goes no further.
// Every window procedure of the program calls its handlers through here, so
// no C++ exception leaves a window procedure for the system's code.
void RunHandler(HWND owner, const std::function<void()>& handler);

// OpenDialog1: the system's open-file dialog with the filters "txt
// files(*.txt)" and "All files(*.*)", resizable, the read-only box hidden,
// no title, starting folder or default extension of its own, and not
// demanding that the file or its folder exist. It remembers the last chosen
// file and filter for its next use in the same run.
class OpenDialog {
 public:
  // Runs the dialog over owner (GetOpenFileNameW). Returns the chosen
  // file's full path (a Path, UTF-8), or nothing when the user cancelled,
  // which changes nothing.
  std::optional<data::Path> Execute(HWND owner);

  const data::Path& file_name() const { return file_name_; }
  DWORD filter_index() const { return filter_index_; }

 private:
  data::Path file_name_;
  DWORD filter_index_ = 1;  // counted from 1, as the dialog counts
};

// The filter list as the open-file dialog takes it (in UTF-16): name,
// pattern, each ended by a zero byte, the list ended by another.
Text OpenDialogFilter();

// Test hooks. While a message box hook is set, every box goes to the hook
// (owner, text, caption and MessageBoxA's flags) instead of being shown.
// While a file dialog hook is set, it answers for the user: it gets the
// dialog's settings as they would go to GetOpenFileNameW, may change the
// filter index and the file buffer as the dialog would, and returns true for
// OK or false for Cancel. Pass nullptr to show the real dialogs again.
using MessageBoxHook =
    std::function<void(HWND owner, const Text& text, const Text& caption, UINT flags)>;
using FileDialogHook = std::function<bool(OPENFILENAMEW&)>;
void SetMessageBoxHook(MessageBoxHook hook);
void SetFileDialogHook(FileDialogHook hook);

}  // namespace qz::ui::win32
