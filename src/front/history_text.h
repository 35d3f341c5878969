// How an earlier state is told to the user, in the command line's history
// and in the windows' history box alike.
#pragma once

#include "common/error.h"
#include "data/history.h"

namespace qz::front {

// When the state was replaced, in local time: "2026-12-18 06:40:12"; "（日時
// 不明）" where that is not known.
Text StateTime(const data::Change& change);

// What replaced the state: "初期化（キャラクタ2）", "変換（キャラクタ2）",
// "復元", or "（記録なし）" where the history has no record of it.
Text StateCause(const data::Change& change);

// The line of the state in the history: its number, a tab, StateTime, a tab,
// StateCause.
Text HistoryLine(const data::EarlierState& state);

// The line of the state in the windows' history box: StateTime, two spaces,
// StateCause.
Text HistoryBoxLine(const data::EarlierState& state);

// The question before the state is restored, which names when it was
// replaced: "2026-12-18 06:40:12 の時点の状態に戻します。よろしいですか？".
Text RestoreQuestion(const data::EarlierState& state);

}  // namespace qz::front
