/*
 * Builds message-box-like dialogs with buttons of the caller's choice and an optional list, and
 * offers helpers for other dialogs made the same way. ShowOwnBox runs a box modally and returns
 * the pressed id; OpenOwnBox returns at once and reports the id through a callback. Both start
 * from an empty template and share BoxProcedure, which calls Build on WM_INITDIALOG. Whether
 * pressed is set decides how a box ends and who owns its BoxState: the caller's stack for a modal
 * box, the box itself for a modeless one.
 */
#include "ui/win32/own_box_win32.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "common/texts.h"

namespace qz::ui::win32 {
namespace {

// What a box needs while it is up.
struct BoxState {
  // A copy, since a modeless box outlives the call that opened it.
  OwnBox box;
  std::function<void(int)> pressed;  // empty for a modal box
  HFONT font = nullptr;
};

int Width(const RECT& rect) { return rect.right - rect.left; }
int Height(const RECT& rect) { return rect.bottom - rect.top; }

// Makes the text and the buttons, and sizes and centres the box for them.
void Build(HWND dialog, BoxState& state) {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  SetWindowTextA(dialog, Text(texts::kApplicationTitle).c_str());
  state.font = MessageFont();
  const HDC dc = GetDC(dialog);
  const HGDIOBJ old_font = SelectObject(dc, state.font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  const int line = metrics.tmHeight;
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  // The text wraps at half the screen's width. DT_CALCRECT then sets the rectangle to the size the
  // text really takes, so a short text gives a narrow box.
  RECT text{0, 0, std::max(screen_width / 2, line), 0};
  DrawTextA(dc, state.box.text.c_str(), -1, &text,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  // The buttons as wide as a message box's, or as their captions need.
  int button_width = MulDiv(75, line, 13);
  for (const OwnBoxButton& button : state.box.buttons) {
    RECT caption{};
    // Measured without DT_NOPREFIX, unlike the text above, because a button draws & as an
    // underline and not as a character.
    DrawTextA(dc, button.caption.c_str(), -1, &caption, DT_CALCRECT | DT_SINGLELINE);
    button_width = std::max<int>(button_width, Width(caption) + 2 * line);
  }
  // The list's widest line, which its horizontal scroll reaches.
  int widest = 0;
  for (const Text& row : state.box.list) {
    SIZE extent{};
    GetTextExtentPoint32A(dc, row.c_str(), static_cast<int>(row.size()), &extent);
    widest = std::max<int>(widest, extent.cx);
  }
  SelectObject(dc, old_font);
  ReleaseDC(dialog, dc);

  const int margin = line;
  const int gap = line / 2;
  const int button_height = MulDiv(23, line, 13);
  const int count = static_cast<int>(state.box.buttons.size());
  // With a 13 pixel line, two buttons of 75 and a gap of 6 take 156 pixels.
  const int buttons_width = count * button_width + (count - 1) * gap;
  const int scroll_bar = GetSystemMetrics(SM_CXVSCROLL);
  const int border = 2 * GetSystemMetrics(SM_CXEDGE);
  // An empty list gives zero rows, which drops the list and its margin from all the sizes below. A
  // long list is cut to kOwnBoxListRows visible rows and scrolls.
  const int rows = std::min(static_cast<int>(state.box.list.size()), kOwnBoxListRows);
  // Wide enough for the widest line, the scroll bar and the border, but at most half the screen;
  // the horizontal scroll bar reaches what is left.
  const int list_width =
      rows == 0 ? 0
                : std::min(widest + scroll_bar + border + line, std::max(screen_width / 2, line));
  const int list_height = rows == 0 ? 0 : rows * line + GetSystemMetrics(SM_CYHSCROLL) + border;
  const int list_room = rows == 0 ? 0 : list_height + margin;
  const int client_width = std::max({Width(text), buttons_width, list_width}) + 2 * margin;
  const int client_height = margin + Height(text) + margin + list_room + button_height + margin;

  const HWND label = CreateWindowExA(0, "STATIC", state.box.text.c_str(),
                                     WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, margin, margin,
                                     Width(text), Height(text), dialog, nullptr, instance, nullptr);
  SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), FALSE);
  HWND list = nullptr;
  if (rows > 0) {
    // LBS_NOINTEGRALHEIGHT keeps the height worked out above instead of shrinking it to whole
    // rows. LBS_NOSEL makes the lines read-only.
    list = CreateWindowExA(WS_EX_CLIENTEDGE, "LISTBOX", nullptr,
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL |
                               LBS_NOINTEGRALHEIGHT | LBS_NOSEL,
                           margin, margin + Height(text) + margin, client_width - 2 * margin,
                           list_height, dialog, nullptr, instance, nullptr);
    SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), FALSE);
    // Fixes the row height to the one list_height was worked out with. It comes after WM_SETFONT,
    // which sets a row height of its own.
    SendMessageA(list, LB_SETITEMHEIGHT, 0, line);
    for (const Text& row : state.box.list) {
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
    }
    // A list box does not measure its lines, so without this its horizontal scroll bar would not
    // work.
    SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + line), 0);
  }
  // The row of buttons ends at the right margin, in the order of the buttons in the box.
  int left = client_width - margin - buttons_width;
  const int top = client_height - margin - button_height;
  HWND focus = nullptr;
  for (const OwnBoxButton& button : state.box.buttons) {
    const bool is_default = button.id == state.box.default_id;
    const HWND made = CreateWindowExA(
        0, "BUTTON", button.caption.c_str(),
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), left,
        top, button_width, button_height, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(button.id)), instance, nullptr);
    SendMessageA(made, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), FALSE);
    if (is_default) focus = made;
    left += button_width + gap;
  }
  SendMessageA(dialog, DM_SETDEFID, static_cast<WPARAM>(state.box.default_id), 0);

  SizeAndCentre(dialog, client_width, client_height);
  // The list gets the focus first so that the arrow keys scroll it at once; Enter still presses
  // the default button set by DM_SETDEFID.
  if (list) focus = list;
  if (focus) SetFocus(focus);
}

bool IsButtonOf(const BoxState& state, int id) {
  return std::any_of(state.box.buttons.begin(), state.box.buttons.end(),
                     [id](const OwnBoxButton& button) { return button.id == id; });
}

INT_PTR CALLBACK BoxProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  // Null for messages that come before WM_INITDIALOG has stored the pointer.
  auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lparam);
      Build(dialog, *reinterpret_cast<BoxState*>(lparam));
      return FALSE;  // the focus is set
    case WM_COMMAND: {
      if (state == nullptr || HIWORD(wparam) != BN_CLICKED) return FALSE;
      int id = LOWORD(wparam);
      // Esc and the close box arrive as IDCANCEL even when there is no such button. A box with
      // only IDOK and 100, whose escape_id is IDOK, thus answers Esc as IDOK. A real IDCANCEL
      // button keeps its own id.
      if (id == IDCANCEL && !IsButtonOf(*state, IDCANCEL)) id = state->box.escape_id;
      if (!IsButtonOf(*state, id)) return FALSE;
      if (state->pressed) {
        // DestroyWindow deletes state during WM_NCDESTROY, so the callback is copied first and
        // state must not be touched afterwards. Calling it last means the window is already gone
        // when the callback runs.
        const std::function<void(int)> pressed = state->pressed;
        DestroyWindow(dialog);
        pressed(id);
      } else {
        EndDialog(dialog, id);
      }
      return TRUE;
    }
    case WM_CLOSE:
      // Sent on as a cancel command so that the close box follows the same escape_id rule as Esc.
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return TRUE;
    case WM_NCDESTROY:
      if (state != nullptr) {
        if (state->font) DeleteObject(state->font);
        if (state->pressed) delete state;  // a modal box's state lives on its caller's stack
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

// The item count in the template stays zero, as Build makes the controls itself once the font's
// size is known. The style has no WS_VISIBLE, so a modeless box has to be shown by its opener.
EmptyDialogTemplate MakeEmptyDialogTemplate() {
  DLGTEMPLATE dialog{};
  dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  EmptyDialogTemplate made;
  std::memcpy(made.words.data(), &dialog, sizeof dialog);
  return made;
}

void SizeAndCentre(HWND box, int client_width, int client_height) {
  RECT outer{0, 0, client_width, client_height};
  // Turns the wanted client size into the outer size with caption and frame, reading the styles
  // from the box itself. FALSE says that it has no menu.
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrA(box, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(box, GWL_EXSTYLE)));
  SetWindowPos(box, nullptr, (GetSystemMetrics(SM_CXSCREEN) - Width(outer)) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - Height(outer)) / 2, Width(outer), Height(outer),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes a new font on each call. The caller owns it and must delete it once no control uses it, as
// the box procedures do in WM_NCDESTROY.
HFONT MessageFont() {
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  return CreateFontIndirectA(&metrics.lfMessageFont);
}

int ShowOwnBox(HWND owner, const OwnBox& box) {
  // An empty pressed marks the box as modal, so it ends through EndDialog and its state is not
  // deleted. The state may live on the stack because the call below returns only after the box has
  // closed.
  BoxState state{box, nullptr};
  const EmptyDialogTemplate made = MakeEmptyDialogTemplate();
  return static_cast<int>(DialogBoxIndirectParamA(
      GetModuleHandleA(nullptr), reinterpret_cast<const DLGTEMPLATE*>(made.words.data()), owner,
      BoxProcedure, reinterpret_cast<LPARAM>(&state)));
}

// The caller's message loop must pass messages through IsDialogMessageA for Tab, Enter and Esc to
// work in the box.
HWND OpenOwnBox(HWND owner, const OwnBox& box, std::function<void(int id)> pressed) {
  auto state = std::make_unique<BoxState>(BoxState{box, std::move(pressed)});
  const EmptyDialogTemplate made = MakeEmptyDialogTemplate();
  const HWND dialog = CreateDialogIndirectParamA(
      GetModuleHandleA(nullptr), reinterpret_cast<const DLGTEMPLATE*>(made.words.data()), owner,
      BoxProcedure, reinterpret_cast<LPARAM>(state.get()));
  // No box was made, so state is still owned here and is freed on return, and pressed is not
  // called.
  if (dialog == nullptr) return nullptr;
  state.release();  // the box deletes it once destroyed
  ShowWindow(dialog, SW_SHOW);
  return dialog;
}

}  // namespace qz::ui::win32
