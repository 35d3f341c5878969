// The Windows window's history box (front/history_box.h): a dialog of the
// window's own with the list of earlier states, 復元 and 閉じる, and the
// question before 復元 in a box with the message box's look.
#pragma once

#include <windows.h>

#include <functional>

#include "front/history_box.h"

namespace qz::ui::win32 {

// The ids of the box's controls.
inline constexpr int kHistoryListId = 201;

// Test hook: while set, it gets each history box once it is made, before it
// takes input (the test may post it keys). nullptr for none.
using HistoryBoxHook = std::function<void(HWND box)>;
void SetHistoryBoxHook(HistoryBoxHook hook);

// The window's HistoryScreen. The box: the label 戻せる状態（新しい順）(&L),
// which Alt+L moves to the list, the list (a list box, whose name for a
// screen reader is the label's), 復元(&R), the default button, and
// 閉じる(&C), which Esc and the close box press; arrows move in the list,
// and a double click is 復元. The question: ShowOwnBox with 復元(&R) and
// キャンセル, the default and Esc's; a message box hook gets it as
// MB_OKCANCEL and answers 復元.
class HistoryBoxes final : public front::HistoryScreen {
 public:
  explicit HistoryBoxes(const HWND& window) : window_(window) {}
  std::optional<std::size_t> ChooseState(const std::vector<Text>& lines) override;
  bool ConfirmRestore(const Text& question) override;

 private:
  const HWND& window_;
};

}  // namespace qz::ui::win32
