#include "front/form_keys.h"

namespace qz::front {

bool IsButton(Control control) { return EntryOf(control).kind == ControlKind::kButton; }

KeyAction KeyActionFor(const KeyPress& key, std::optional<Control> focused, bool list_open) {
  const bool plain = !key.shift && !key.control && !key.alt && !key.meta;
  switch (key.key) {
    case Key::kEscape:
      if (list_open || !plain) return KeyAction::kPass;
      return KeyAction::kPressExit;
    case Key::kEnter:
      if (list_open) return KeyAction::kPass;
      if (plain && focused && IsButton(*focused)) return KeyAction::kPressFocused;
      return KeyAction::kIgnore;
    case Key::kTab:
      if (key.control || key.alt) return KeyAction::kPass;
      return key.shift ? KeyAction::kFocusPrevious : KeyAction::kFocusNext;
    case Key::kOther:
      break;
  }
  return KeyAction::kPass;
}

}  // namespace qz::front
