/*
 * Turns the change that replaced a state into wording, so what the user reads is the moment and
 * cause of the state's end, not of its making. StateTime and StateCause make the parts, and the
 * two line builders and the question only combine them.
 */
#include "front/history_text.h"

#include <array>
#include <ctime>
#include <string>

#include "common/texts.h"
#include "platform/platform.h"

namespace qz::front {

Text StateTime(const data::Change& change) {
  // Zero and negative times count as not known and never reach LocalTime.
  if (change.time <= 0) return Text(texts::kHistoryTimeUnknown);
  const std::tm local = platform::LocalTime(change.time);
  std::array<char, 32> text{};
  // A four-digit year gives 19 characters, well within 32; strftime returns 0 when the text does
  // not fit, and the result is then empty.
  const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
  return Text(text.data(), n);
}

Text StateCause(const data::Change& change) {
  switch (change.kind) {
    case data::ChangeKind::kInitialize:
      return FillIn(texts::kHistoryByInitialize, std::to_string(change.slot));
    case data::ChangeKind::kConvert:
      return FillIn(texts::kHistoryByConvert, std::to_string(change.slot));
    case data::ChangeKind::kRestore:
      return Text(texts::kHistoryByRestore);
    case data::ChangeKind::kUnknown:
      break;
  }
  // Reached by kUnknown and by a value outside the enumerators.
  return Text(texts::kHistoryByUnknown);
}

Text HistoryLine(const data::EarlierState& state) {
  return std::to_string(state.number) + "\t" + StateTime(state.replaced_by) + "\t" +
         StateCause(state.replaced_by);
}

Text HistoryBoxLine(const data::EarlierState& state) {
  return StateTime(state.replaced_by) + "  " + StateCause(state.replaced_by);
}

Text RestoreQuestion(const data::EarlierState& state) {
  return FillIn(texts::kConfirmRestoreState, StateTime(state.replaced_by));
}

}  // namespace qz::front
