// What the 確認 box shows, for both windows: what 変換 would do for the
// chosen character and Qurno file, read as diff reads it.
#pragma once

#include <vector>

#include "common/error.h"
#include "convert/diff.h"
#include "front/skipped_lines.h"

namespace qz::front {

// The box's text and its list. Each window draws it with 変換(&V) and
// 閉じる(&C), the default and escape button, and a list that scrolls.
struct Preview {
  // convert::ClosingLines of the changes, joined by CR LF.
  Text summary;
  // Each listed change (ChangeLine), in catalogue order; then the lines of
  // the report (ReportLines). Empty when there is nothing to list.
  std::vector<Text> lines;

  bool operator==(const Preview&) const = default;
};

// One change as the list shows it: "NAME: NOW → AFTER", an empty count
// shown as "（なし）", control bytes visibly (Visible).
Text ChangeLine(const convert::CountChange& change);

// The box for what DiffLog found (changes) and what the reading told
// (report).
Preview PreviewOf(const std::vector<convert::CountChange>& changes, const LineReport& report);

}  // namespace qz::front
