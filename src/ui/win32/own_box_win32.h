// A box of the window's own with the message box's look, for what
// MessageBoxA cannot offer: buttons of its own captions (元に戻す, キャンセル)
// and a box that stays up while the window goes on.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <vector>

#include "common/error.h"

namespace qz::ui::win32 {

// A button of the box: its caption (code page 932; "&" marks the key that
// presses it with Alt) and the id it answers with.
struct OwnBoxButton {
  Text caption;
  int id;
};

// What the box shows: the text in the system's message font (CR LF starts a
// new line; lines wider than half the screen wrap at word boundaries; "&"
// is shown as it is), captioned with the application title, centred on the
// screen, with the buttons in a row at its bottom right. Enter presses the
// default button; Esc and the close box answer escape_id. With a list, its
// lines stand below the text in a list box that scrolls both ways, at most
// kOwnBoxListRows rows high and half the screen wide, which takes the focus
// first; screen readers name it by the text, the label before it.
inline constexpr int kOwnBoxListRows = 15;
struct OwnBox {
  Text text;
  std::vector<OwnBoxButton> buttons;
  int default_id;
  int escape_id;
  std::vector<Text> list = {};
};

// The empty dialog a box of the window's own is made from (a popup with a
// caption, a close box and a modal frame); its controls are made in
// WM_INITDIALOG. A DLGTEMPLATE followed by its menu, class and title, each
// empty.
struct alignas(DWORD) EmptyDialogTemplate {
  std::array<WORD, (sizeof(DLGTEMPLATE) + 3 * sizeof(WORD) + 1) / sizeof(WORD)> words{};
};
EmptyDialogTemplate MakeEmptyDialogTemplate();

// Gives box the outer size of a client area of client_width x
// client_height and puts it in the middle of the screen.
void SizeAndCentre(HWND box, int client_width, int client_height);

// The system's message font, made anew; the caller deletes it.
HFONT MessageFont();

// Shows box owned by owner (disabled meanwhile) and returns the id of the
// button the user pressed.
int ShowOwnBox(HWND owner, const OwnBox& box);

// Opens box owned by owner without waiting, and returns it; the caller's
// message loop hands it its messages (IsDialogMessageA). When the user
// presses a button, pressed gets its id and the box is destroyed.
HWND OpenOwnBox(HWND owner, const OwnBox& box, std::function<void(int id)> pressed);

}  // namespace qz::ui::win32
