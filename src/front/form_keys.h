// The window's keys, for every front-end: what Esc, Enter and Tab do in
// Form1. A front-end reads a key press into a KeyPress, asks KeyActionFor
// what it does, and carries the answer out with its own toolkit.
#pragma once

#include <optional>

#include "front/form_logic.h"

namespace qz::front {

// The keys the window itself handles; every other key is kOther.
enum class Key { kEscape, kEnter, kTab, kOther };

// A key with the modifiers held down. meta is the key beside Ctrl that some
// keyboards carry (the Windows or Super key).
struct KeyPress {
  Key key = Key::kOther;
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool meta = false;
};

enum class KeyAction {
  kPass,           // the focused control, or the selector's open list, handles the key as usual
  kIgnore,         // nothing happens: no control gets the key
  kPressExit,      // Button3 (終了) is pressed
  kPressFocused,   // the focused button is pressed
  kFocusNext,      // the focus moves to the next control of the tab order
  kFocusPrevious,  // the focus moves to the previous control of the tab order
};

// True for the buttons of kControls.
bool IsButton(Control control);

// The button of kControls shown in state whose caption marks letter as its
// Alt key ("&H" in 履歴(&H); either case), which Alt with that letter
// presses; nothing for none.
std::optional<Control> ButtonForAltKey(char letter, FormState state);

// What key does in Form1, with focused the control that has the focus (none
// when the window itself has it) and list_open true while the selector's
// list is dropped down:
// - Esc without a modifier presses Button3 from anywhere, except that the
//   open list takes it and only closes. With a modifier it passes on.
// - Enter without a modifier presses the focused button; the open list takes
//   it to pick its highlighted entry. Nothing else takes Enter: there is no
//   default button, and the fields do nothing with it.
// - Tab moves the focus through the tab order, Shift+Tab backwards; with
//   Ctrl or Alt it passes on.
KeyAction KeyActionFor(const KeyPress& key, std::optional<Control> focused, bool list_open);

}  // namespace qz::front
