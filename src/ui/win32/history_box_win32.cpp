/*
 * Lets the user pick an earlier state from a list and confirm restoring it. ChooseState runs a
 * modal dialog made from an empty template: BoxProcedure has Build fill it on WM_INITDIALOG, then
 * turns the buttons and a double click into a result. That result is the row plus one, so that
 * zero can mean nothing was chosen. BoxState lives on ChooseState's stack and reaches the
 * procedure through DWLP_USER.
 */
#include "ui/win32/history_box_win32.h"

#include <algorithm>

#include "common/texts.h"
#include "ui/win32/dialogs_win32.h"
#include "ui/win32/own_box_win32.h"

namespace qz::ui::win32 {
namespace {

HistoryBoxHook& BoxHook() {
  static HistoryBoxHook hook;
  return hook;
}

// The dialog manager sends IDOK for Enter and IDCANCEL for Esc, so with these ids the keys work as
// the buttons do.
constexpr int kRestoreId = IDOK;
constexpr int kCloseId = IDCANCEL;

struct BoxState {
  // Borrowed from ChooseState's caller, which outlasts the modal box.
  const std::vector<Text>* lines;
  HFONT font = nullptr;
};

// box does not hold edges here: right and bottom are passed on as width and height.
HWND Child(HWND dialog, const char* kind, const Text& text, DWORD style, RECT box, int id,
           HFONT font) {
  const HWND made = CreateWindowExA(
      kind == std::string_view("LISTBOX") ? WS_EX_CLIENTEDGE : 0, kind, text.c_str(),
      WS_CHILD | WS_VISIBLE | style, box.left, box.top, box.right, box.bottom, dialog,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
  SendMessageA(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return made;
}

// Makes the label, the list and the buttons, in their tab order, and sizes
// and centres the box for the longest line.
void Build(HWND dialog, BoxState& state) {
  SetWindowTextA(dialog, Text(texts::kHistoryBoxTitle).c_str());
  state.font = MessageFont();
  const HDC dc = GetDC(dialog);
  const HGDIOBJ old_font = SelectObject(dc, state.font);
  TEXTMETRICA text_metrics{};
  GetTextMetricsA(dc, &text_metrics);
  const int line = text_metrics.tmHeight;
  // Sizes are given for a 13 pixel line and scaled to the font. With a 16 pixel line the least
  // width is 300 * 16 / 13, rounded to 369.
  int width = MulDiv(300, line, 13);
  for (const Text& text : *state.lines) {
    RECT measured{};
    DrawTextA(dc, text.c_str(), -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    width = std::max<int>(width, measured.right + 2 * line);
  }
  SelectObject(dc, old_font);
  ReleaseDC(dialog, dc);
  const int margin = line;
  // Four rows show even for an empty list; 20 lines show 12 rows, and the rest are scrolled to.
  const int rows = std::clamp(static_cast<int>(state.lines->size()), 4, 12);
  const int list_height = rows * (line + 2) + 4;
  const int button_width = MulDiv(75, line, 13);
  const int button_height = MulDiv(23, line, 13);
  // Made just before the list, because the label's Alt key moves to the next control that can take
  // the focus.
  Child(dialog, "STATIC", Text(texts::kHistoryBoxLabel), SS_LEFT, {margin, margin, width, line}, -1,
        state.font);
  // LBS_NOTIFY makes the list report double clicks. There is no LBS_SORT, so row numbers stay
  // equal to indexes into lines.
  const HWND list =
      Child(dialog, "LISTBOX", {}, WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY,
            {margin, margin + line + 4, width, list_height}, kHistoryListId, state.font);
  for (const Text& text : *state.lines) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // Selects the first row so that Enter has something to restore at once. On an empty list this
  // selects nothing.
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  const int top = margin + line + 4 + list_height + margin;
  const int client_width = width + 2 * margin;
  // Both buttons are set from the right edge. With a 13 pixel line and the least width,
  // client_width is 326, so this one starts at 157 and ends at 232, and the next starts at 238.
  Child(dialog, "BUTTON", Text(texts::kButtonRestoreState), WS_TABSTOP | BS_DEFPUSHBUTTON,
        {client_width - margin - 2 * button_width - line / 2, top, button_width, button_height},
        kRestoreId, state.font);
  Child(dialog, "BUTTON", Text(texts::kButtonCloseBox), WS_TABSTOP | BS_PUSHBUTTON,
        {client_width - margin - button_width, top, button_width, button_height}, kCloseId,
        state.font);
  SendMessageA(dialog, DM_SETDEFID, kRestoreId, 0);
  SizeAndCentre(dialog, client_width, top + button_height + margin);
  SetFocus(list);
}

INT_PTR CALLBACK BoxProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lparam);
      Build(dialog, *reinterpret_cast<BoxState*>(lparam));
      if (BoxHook()) BoxHook()(dialog);
      return FALSE;  // the focus is set
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      // A single click or a move in the list also arrives as WM_COMMAND, so the notification code
      // has to be checked for the list's id.
      const bool restore =
          id == kRestoreId || (id == kHistoryListId && HIWORD(wparam) == LBN_DBLCLK);
      if (restore) {
        const LRESULT row = SendDlgItemMessageA(dialog, kHistoryListId, LB_GETCURSEL, 0, 0);
        // Row 0 is returned as 1. With no row selected the box closes as if nothing was chosen.
        EndDialog(dialog, row == LB_ERR ? 0 : row + 1);
        return TRUE;
      }
      if (id == kCloseId) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    case WM_NCDESTROY:
      // WM_NCDESTROY comes after the child windows are gone, so no control still uses the font.
      if (state != nullptr && state->font) DeleteObject(state->font);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void SetHistoryBoxHook(HistoryBoxHook hook) { BoxHook() = std::move(hook); }

std::optional<std::size_t> HistoryBoxes::ChooseState(const std::vector<Text>& lines) {
  BoxState state{&lines};
  const EmptyDialogTemplate made = MakeEmptyDialogTemplate();
  // 0 for 閉じる, else the chosen row plus one.
  const INT_PTR chosen = DialogBoxIndirectParamA(
      GetModuleHandleA(nullptr), reinterpret_cast<const DLGTEMPLATE*>(made.words.data()), window_,
      BoxProcedure, reinterpret_cast<LPARAM>(&state));
  // Also covers -1, which the call returns when the dialog could not be made.
  if (chosen <= 0) return std::nullopt;
  return static_cast<std::size_t>(chosen - 1);
}

bool HistoryBoxes::ConfirmRestore(const Text& question) {
  constexpr int kCancel = IDCANCEL;
  // MB_DEFBUTTON2 tells the hook that the second button, cancel, is the default, as in the real
  // box below.
  if (AnswerByHook(window_, question, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2)) return true;
  return ShowOwnBox(window_, {question,
                              {{Text(texts::kButtonRestoreState), kRestoreId},
                               {Text(texts::kButtonCancel), kCancel}},
                              kCancel,
                              kCancel}) == kRestoreId;
}

}  // namespace qz::ui::win32
