// The character selector on Windows: an editable drop-down list (COMBOBOX,
// CBS_DROPDOWN) whose edit part is subclassed so that typing follows
// front/selector_typing.h. Entries keep the order they were added in; typed
// text never adds one.
#pragma once

#include <windows.h>

#include "front/selector_typing.h"

namespace qz::ui::win32 {

// Takes over the edit part of combo: typed characters (WM_CHAR, a surrogate
// pair as one character) go through TypeIntoSelector, and Backspace without
// Ctrl or Alt through BackspaceInSelector. Errors on the way are shown over
// owner. The subclass removes itself when the edit part is destroyed.
void AttachSelectorTyping(HWND combo, HWND owner);

// The edit part of combo.
HWND SelectorEdit(HWND combo);

// combo's text, highlight, caret and selected entry as the typing rules see
// them, in code page 932 with byte offsets.
front::SelectorState ReadSelector(HWND combo);

// Makes combo show state: its selected entry first (selecting an entry
// rewrites the text), then the text, the highlight or the caret.
void WriteSelector(HWND combo, const front::SelectorState& state);

}  // namespace qz::ui::win32
