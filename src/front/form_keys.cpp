/*
 * Maps key presses to answers without changing any state; a front-end carries them out.
 * ButtonForAltKey reads kControls through Shows, so a hidden button's letter presses nothing.
 */
#include "front/form_keys.h"

namespace qz::front {

bool IsButton(Control control) { return EntryOf(control).kind == ControlKind::kButton; }

std::optional<Control> ButtonForAltKey(char letter, FormState state) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (const ControlEntry& entry : kControls) {
    if (entry.kind != ControlKind::kButton || !Shows(state, ControlOf(entry))) continue;
    // '&' is 0x26, below every code page 932 trail byte, so the byte search cannot hit half a
    // character. A caption that ends in '&' marks no letter.
    const std::size_t mark = entry.caption.find('&');
    if (mark != std::string_view::npos && mark + 1 < entry.caption.size() &&
        lower(entry.caption[mark + 1]) == lower(letter)) {
      return ControlOf(entry);
    }
  }
  return std::nullopt;
}

KeyAction KeyActionFor(const KeyPress& key, std::optional<Control> focused, bool list_open) {
  const bool plain = !key.shift && !key.control && !key.alt && !key.meta;
  switch (key.key) {
    case Key::kEscape:
      if (list_open || !plain) return KeyAction::kPass;
      return KeyAction::kPressExit;
    case Key::kEnter:
      // Tested before the modifiers: an open list gets Enter even with Shift or Ctrl held, which
      // is otherwise ignored.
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
