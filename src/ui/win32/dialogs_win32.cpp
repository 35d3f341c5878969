/*
 * Puts up the window's modal boxes and its open-file dialog, or hands them to a hook when one is
 * set. Plain boxes go through ShowBox to MessageBoxA; boxes with captions of their own go to
 * ShowOwnBox, after a check for the hook. The two hooks are shared by the whole program, and an
 * empty one means the real dialog is shown.
 */
#include "ui/win32/dialogs_win32.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/texts.h"
#include "front/form_logic.h"
#include "text/encoding_win32.h"
#include "ui/win32/own_box_win32.h"

namespace qz::ui::win32 {
namespace {

// Room for the chosen path, its zero included, in UTF-16 units. The explorer-style
// dialog can return paths far longer than MAX_PATH.
constexpr DWORD kFileBufferUnits = 32768;

MessageBoxHook& MessageHook() {
  static MessageBoxHook hook;
  return hook;
}

FileDialogHook& FileHook() {
  static FileDialogHook hook;
  return hook;
}

void ShowBox(HWND owner, const Text& text, UINT flags) {
  const Text caption(texts::kApplicationTitle);
  if (MessageHook()) {
    MessageHook()(owner, text, caption, flags);
    return;
  }
  MessageBoxA(owner, text.c_str(), caption.c_str(), flags);
}

}  // namespace

void ShowNoticeBox(HWND owner, const Text& text) { ShowBox(owner, text, MB_OK); }

bool ShowNoticeBoxOfferingUndo(HWND owner, const Text& text) {
  // Differs from IDOK (1) and IDCANCEL (2), so the returned id tells the buttons apart.
  constexpr int kUndo = 100;
  if (MessageHook()) {
    ShowBox(owner, text, MB_OK);
    return false;
  }
  return ShowOwnBox(owner, {text, {{"OK", IDOK}, {Text(texts::kButtonUndo), kUndo}}, IDOK, IDOK}) ==
         kUndo;
}

// ShowBox would open a real message box without a hook, hence the check first.
bool AnswerByHook(HWND owner, const Text& text, UINT flags) {
  if (!MessageHook()) return false;
  ShowBox(owner, text, flags);
  return true;
}

bool ShowPreviewBox(HWND owner, const front::Preview& preview) {
  constexpr int kConvert = 100;
  if (MessageHook()) {
    Text text = preview.summary;
    for (const Text& line : preview.lines) text += "\r\n" + line;
    ShowBox(owner, text, MB_OKCANCEL);
    return false;
  }
  return ShowOwnBox(owner, {preview.summary,
                            {{Text(texts::kPreviewConvert), kConvert},
                             {Text(texts::kPreviewClose), IDCANCEL}},
                            IDCANCEL,
                            IDCANCEL,
                            preview.lines}) == kConvert;
}

void ShowErrorBox(HWND owner, const Text& text) { ShowBox(owner, text, MB_OK | MB_ICONSTOP); }

void RunHandler(HWND owner, const std::function<void()>& handler) {
  front::RunHandler(handler, [owner](const Text& shown) { ShowErrorBox(owner, shown); });
}

// For a name N and a pattern P the result is N, zero, P, zero for each choice, then one more zero.
// The list thus ends in two zeros, which is how the dialog finds its end.
Text OpenDialogFilter() {
  Text filter;
  for (const front::FileFilter& choice : front::kOpenDialogFilters) {
    filter.append(choice.name).push_back('\0');
    filter.append(choice.pattern).push_back('\0');
  }
  filter.push_back('\0');
  return filter;
}

std::optional<data::Path> OpenDialog::Execute(HWND owner) {
  const std::wstring filter = encoding::Cp932ToWide(OpenDialogFilter());
  std::vector<wchar_t> file(kFileBufferUnits, L'\0');
  const std::wstring last = encoding::Utf8ToWide(file_name_);
  // Copies at most 32767 units, so the last one stays zero and ends the path however long it is.
  // An empty file_name_ leaves the buffer empty, and the dialog starts with no name.
  last.copy(file.data(), std::min<std::size_t>(last.size(), file.size() - 1));

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = filter_index_;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = kFileBufferUnits;
  dialog.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;

  const bool chosen = FileHook() ? FileHook()(dialog) : GetOpenFileNameW(&dialog) != FALSE;
  // A failure of the dialog looks like Cancel here. Either way the remembered file and filter stay
  // as they were.
  if (!chosen) return std::nullopt;
  // The buffer is read as a zero-ended string next, so an end is guaranteed even if it was filled
  // to the last unit.
  file.back() = L'\0';
  file_name_ = encoding::WideToUtf8(file.data());
  filter_index_ = dialog.nFilterIndex;
  return file_name_;
}

void SetMessageBoxHook(MessageBoxHook hook) { MessageHook() = std::move(hook); }

void SetFileDialogHook(FileDialogHook hook) { FileHook() = std::move(hook); }

}  // namespace qz::ui::win32
