/*
 * Applies one keystroke to a copy of the selector's state and returns the new state, keeping
 * nothing between calls. Both entry points clamp the offsets first, then edit text, highlight and
 * caret together so that they still agree afterwards.
 */
#include "front/selector_typing.h"

#include <algorithm>

#include "text/cp932.h"

namespace qz::front {
namespace {

// The state with its offsets inside the text, so a damaged state from a
// front-end cannot make the rules read past the end.
SelectorState Clamped(SelectorState state) {
  const std::size_t size = state.text.size();
  state.highlight_start = std::min(state.highlight_start, size);
  // Needs the start already clamped, or the subtraction would wrap: size 5, start 9, length 4
  // become start 5, length 0.
  state.highlight_length = std::min(state.highlight_length, size - state.highlight_start);
  state.caret = std::min(state.caret, size);
  return state;
}

// Where the character that ends at end begins.
std::size_t PreviousCharStart(std::string_view text, std::size_t end) {
  std::size_t start = 0;
  // Walks from the front because in code page 932 a second byte can look like a first byte or an
  // ASCII letter, so stepping back from end could split a character.
  for (std::size_t pos = 0; pos < end; pos += cp932::CharLength(text, pos)) start = pos;
  return start;
}

}  // namespace

SelectorState TypeIntoSelector(std::span<const Text> entries, const SelectorState& current,
                               std::string_view character) {
  SelectorState state = Clamped(current);
  const bool highlighted = state.highlight_length > 0;
  const Text lookup =
      (highlighted ? state.text.substr(0, state.highlight_start) : state.text) + Text(character);

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Text& entry = entries[i];
    if (!cp932::StartsWithIgnoringCase(entry, lookup)) continue;
    // What was typed keeps its case and only the tail comes from the entry: lookup "al" on "Alice"
    // gives "alice", highlight at 2 for 3 bytes, caret at 5.
    state.text = lookup + entry.substr(lookup.size());
    state.highlight_start = lookup.size();
    state.highlight_length = state.text.size() - lookup.size();
    state.caret = state.text.size();
    state.selected = static_cast<int>(i);
    return state;
  }

  const std::size_t at = highlighted ? state.highlight_start : state.caret;
  // Without a highlight the length is 0, so the same call only inserts.
  state.text.replace(at, state.highlight_length, character);
  state.caret = at + character.size();
  state.highlight_start = 0;
  state.highlight_length = 0;
  return state;
}

SelectorState BackspaceInSelector(const SelectorState& current) {
  SelectorState state = Clamped(current);
  if (state.text.empty()) return state;
  // Cleared even when the caret is at the start and no text is deleted.
  state.selected = -1;
  if (state.highlight_length > 0) {
    state.text.erase(state.highlight_start, state.highlight_length);
    state.caret = state.highlight_start;
  } else if (state.caret > 0) {
    const std::size_t start = PreviousCharStart(state.text, state.caret);
    state.text.erase(start, state.caret - start);
    state.caret = start;
  }
  state.highlight_start = 0;
  state.highlight_length = 0;
  return state;
}

}  // namespace qz::front
