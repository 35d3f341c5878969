#include "ui/win32/selector_box_win32.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "text/encoding_win32.h"
#include "ui/win32/dialogs_win32.h"

// The edit part keeps its text in UTF-16 (the common controls' windows are
// Unicode windows) and counts offsets in UTF-16 units, so it is read and
// written through the wide-character functions and converted here; the
// rules work on code page 932 bytes.

namespace qz::ui::win32 {
namespace {

constexpr UINT_PTR kSubclassId = 1;

// What the subclass keeps for one selector.
struct Selector {
  HWND combo;
  HWND owner;
  wchar_t high_surrogate = 0;  // the first half of a character typed as two WM_CHARs
};

COMBOBOXINFO InfoOf(HWND combo) {
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  GetComboBoxInfo(combo, &info);
  return info;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Bytes of the code page 932 form of text's first `units` UTF-16 units.
std::size_t ByteOffset(const std::wstring& text, DWORD units) {
  return encoding::WideToCp932(std::wstring_view(text).substr(0, units)).size();
}

// UTF-16 units of the wide form of text's first `bytes` bytes.
DWORD UnitOffset(const Text& text, std::size_t bytes) {
  return static_cast<DWORD>(encoding::Cp932ToWide(std::string_view(text).substr(0, bytes)).size());
}

std::vector<Text> EntriesOf(HWND combo) {
  std::vector<Text> entries;
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring entry(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const LRESULT copied = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                        reinterpret_cast<LPARAM>(entry.data()));
    entry.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    entries.push_back(encoding::WideToCp932(entry));
  }
  return entries;
}

void Type(Selector& selector, std::wstring_view character) {
  const std::vector<Text> entries = EntriesOf(selector.combo);
  WriteSelector(selector.combo, front::TypeIntoSelector(entries, ReadSelector(selector.combo),
                                                        encoding::WideToCp932(character)));
}

bool Held(int key) { return GetKeyState(key) < 0; }

// True when the message is the selector's own: the typing rules took it.
bool Take(Selector& selector, UINT message, WPARAM wparam) {
  switch (message) {
    case WM_KEYDOWN:
      if (wparam == VK_BACK && !Held(VK_CONTROL) && !Held(VK_MENU)) {
        WriteSelector(selector.combo, front::BackspaceInSelector(ReadSelector(selector.combo)));
        return true;
      }
      return false;
    case WM_CHAR: {
      const auto unit = static_cast<wchar_t>(wparam);
      // Backspace was handled as a key; the other control characters (Ctrl+C,
      // Ctrl+V and the like) are the edit's own.
      if (unit == L'\b') return !Held(VK_CONTROL) && !Held(VK_MENU);
      if (unit < 0x20 || unit == 0x7F) return false;
      if (IS_HIGH_SURROGATE(unit)) {
        selector.high_surrogate = unit;
        return true;
      }
      if (IS_LOW_SURROGATE(unit) && selector.high_surrogate != 0) {
        const wchar_t pair[] = {selector.high_surrogate, unit};
        selector.high_surrogate = 0;
        Type(selector, std::wstring_view(pair, 2));
        return true;
      }
      selector.high_surrogate = 0;
      Type(selector, std::wstring_view(&unit, 1));
      return true;
    }
    default:
      return false;
  }
}

LRESULT CALLBACK SelectorEditProcedure(HWND edit, UINT message, WPARAM wparam, LPARAM lparam,
                                       UINT_PTR, DWORD_PTR data) noexcept {
  auto* selector = reinterpret_cast<Selector*>(data);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(edit, SelectorEditProcedure, kSubclassId);
    delete selector;
    return DefSubclassProc(edit, message, wparam, lparam);
  }
  bool taken = false;
  RunHandler(selector->owner, [&] { taken = Take(*selector, message, wparam); });
  return taken ? 0 : DefSubclassProc(edit, message, wparam, lparam);
}

}  // namespace

void AttachSelectorTyping(HWND combo, HWND owner) {
  auto* selector = new Selector{combo, owner};
  if (!SetWindowSubclass(SelectorEdit(combo), SelectorEditProcedure, kSubclassId,
                         reinterpret_cast<DWORD_PTR>(selector))) {
    delete selector;
  }
}

HWND SelectorEdit(HWND combo) { return InfoOf(combo).hwndItem; }

front::SelectorState ReadSelector(HWND combo) {
  const HWND edit = SelectorEdit(combo);
  const std::wstring text = TextOf(edit);
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  front::SelectorState state;
  state.text = encoding::WideToCp932(text);
  state.highlight_start = ByteOffset(text, start);
  state.highlight_length = ByteOffset(text, end) - state.highlight_start;
  state.caret = ByteOffset(text, end);
  state.selected = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
  return state;
}

void WriteSelector(HWND combo, const front::SelectorState& state) {
  const COMBOBOXINFO info = InfoOf(combo);
  // A change of the edit part's text makes the list drop its selection (or,
  // with the list open, select what the text matches), so the text goes in
  // first and the selection is set on the list itself afterwards: the
  // combo box's own CB_SETCURSEL would rewrite the text.
  SetWindowTextW(info.hwndItem, encoding::Cp932ToWide(state.text).c_str());
  SendMessageW(info.hwndList, LB_SETCURSEL, static_cast<WPARAM>(state.selected), 0);
  if (state.highlight_length > 0) {
    SendMessageW(info.hwndItem, EM_SETSEL, UnitOffset(state.text, state.highlight_start),
                 UnitOffset(state.text, state.highlight_start + state.highlight_length));
  } else {
    const DWORD caret = UnitOffset(state.text, state.caret);
    SendMessageW(info.hwndItem, EM_SETSEL, caret, caret);
  }
}

}  // namespace qz::ui::win32
