/*
 * Carries one restore from list to command: the states read first give the box its lines, the
 * chosen index picks the state, the question names it, and flow gets it only once confirmed. Until
 * then each exit leaves flow untouched.
 */
#include "front/history_box.h"

#include "front/history_text.h"

namespace qz::front {

void RunHistory(const FormLogic& logic, CommandFlow& flow, HistoryScreen& screen) {
  std::vector<data::EarlierState> states;
  if (logic.EarlierStates(&states) != Outcome::kFinished) return;
  std::vector<Text> lines;
  lines.reserve(states.size());
  for (const data::EarlierState& state : states) lines.push_back(HistoryBoxLine(state));
  const std::optional<std::size_t> chosen = screen.ChooseState(lines);
  // The index fits states because lines was built in the same order; one past the end counts as no
  // choice.
  if (!chosen || *chosen >= states.size()) return;
  const data::EarlierState& state = states[*chosen];
  if (!screen.ConfirmRestore(RestoreQuestion(state))) return;
  flow.Run(
      [&](const CommandHooks& hooks) { logic.Restore(state.number, hooks); },
      [&](const data::Written& written, const CommandHooks& hooks) { logic.Undo(written, hooks); });
}

}  // namespace qz::front
