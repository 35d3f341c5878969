// The window's history box, for every front-end: 履歴 lists the earlier
// states, 復元 puts the chosen one back after a question that names it, as
// a command of the window, with 元に戻す on its closing notice. A window
// only draws the box and the question (HistoryScreen).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "common/error.h"
#include "front/command_flow.h"
#include "front/form_logic.h"

namespace qz::front {

// What a window draws for its history. Every call comes on the window's
// thread.
class HistoryScreen {
 public:
  virtual ~HistoryScreen() = default;

  // The box 履歴, modal: lines (HistoryBoxLine of each state, newest first)
  // in a list whose first line is chosen, with 復元 (the default button, so
  // Enter presses it) and 閉じる (Esc, and closing the box, press it); each
  // control has a name a screen reader reads, and its Alt key. Returns the
  // index of the line chosen with 復元, or nothing for 閉じる.
  virtual std::optional<std::size_t> ChooseState(const std::vector<Text>& lines) = 0;

  // The question before 復元, modal: question with 復元 and キャンセル, which
  // is the default and Esc's. True for 復元.
  virtual bool ConfirmRestore(const Text& question) = 0;
};

// 履歴 pressed: reads the earlier states on the window's thread (where there
// are none, the notice says so and nothing opens), lets the user choose one
// (HistoryScreen::ChooseState), asks (RestoreQuestion), and restores it
// through flow as a command of the window (FormLogic::Restore), undone by
// FormLogic::Undo. Raises what reading the history raises.
void RunHistory(const FormLogic& logic, CommandFlow& flow, HistoryScreen& screen);

}  // namespace qz::front
