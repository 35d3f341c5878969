/*
 * Builds the box's text from plain data and touches no window. Summarise sorts out which changes
 * are listed, ClosingLines words the summary, and ChangeLine and ReportLines fill the list,
 * changes first.
 */
#include "front/preview.h"

#include "common/texts.h"
#include "convert/catalogue.h"

namespace qz::front {

Text ChangeLine(const convert::CountChange& change) {
  const auto shown = [](const Text& count) {
    return count.empty() ? Text(texts::kPreviewNoCount) : Visible(count);
  };
  // key indexes the catalogue directly and without a range check, so it must be a valid position
  // there.
  return Text(convert::kMaterialCatalogue[static_cast<std::size_t>(change.key)]) + ": " +
         shown(change.now) + Text(texts::kPreviewArrow) + shown(change.after);
}

Preview PreviewOf(const std::vector<convert::CountChange>& changes, const LineReport& report) {
  const convert::ChangeSummary summary = convert::Summarise(changes);
  Preview preview;
  for (const Text& line : convert::ClosingLines(summary)) {
    // The separator goes before each line but the first, so the summary does not end in CR LF.
    if (!preview.summary.empty()) preview.summary += "\r\n";
    preview.summary += line;
  }
  for (const convert::CountChange& change : summary.listed) {
    preview.lines.push_back(ChangeLine(change));
  }
  std::vector<Text> told = ReportLines(report);
  // The report's first block begins with an empty line, which only a list
  // of changes above it needs.
  if (preview.lines.empty() && !told.empty()) told.erase(told.begin());
  preview.lines.insert(preview.lines.end(), told.begin(), told.end());
  return preview;
}

}  // namespace qz::front
