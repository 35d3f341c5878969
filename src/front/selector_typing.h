// The typing rules of the character selector: an editable drop-down list
// whose text part completes what is typed from the list's entries. Plain
// functions over code page 932 texts, so every front-end applies the same
// rules; the front-end only reads its control into a SelectorState and
// writes the result back.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "common/error.h"

namespace qz::front {

// What the selector shows and which entry it has selected. Offsets count
// bytes of text and fall between whole characters.
struct SelectorState {
  Text text;
  std::size_t highlight_start = 0;
  std::size_t highlight_length = 0;  // 0: nothing is highlighted
  std::size_t caret = 0;
  int selected = -1;  // position of the selected entry; -1 for none

  bool operator==(const SelectorState&) const = default;
};

// One typed character (one or two bytes). The lookup text is the text up to
// the start of its highlighted part (all of it when nothing is highlighted)
// followed by the character, wherever the caret stands. The first entry
// that starts with the lookup text, ASCII letters compared without regard to
// case, becomes selected; the text becomes the lookup text followed by the
// rest of that entry, and the rest is highlighted with the caret after it.
// When no entry starts with it, the character replaces the highlighted part
// or goes in at the caret, and the selected entry stays.
SelectorState TypeIntoSelector(std::span<const Text> entries, const SelectorState& current,
                               std::string_view character);

// Backspace. On an empty text nothing changes. Otherwise the selection is
// cleared, and the highlighted part, or else the whole character before the
// caret, is deleted; with the caret at the start and nothing highlighted
// the text stays as it is.
SelectorState BackspaceInSelector(const SelectorState& current);

}  // namespace qz::front
