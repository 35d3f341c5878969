#include "convert/diff.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "common/texts.h"
#include "convert/convert.h"

namespace qz::convert {

Outcome DiffLog(const data::CommandContext& context, int position, const data::Path& log_path,
                std::vector<CountChange>* changes) {
  changes->clear();
  // The Qurno file first, with the caller's own rights, as the conversion
  // reads it; then the counts, under the access of the folder it opened.
  std::optional<Conversion> conversion = ReadConversion(context, position, log_path);
  if (!conversion) return Outcome::kStopped;
  const data::PendingWrites& writes = conversion->writes;
  std::array<Text, data::kMaterialKeyCount> now;
  if (const Outcome read =
          data::ReadHoldings(context, std::move(conversion->folder), position, &now);
      read != Outcome::kFinished) {
    return read;
  }
  // Every key is written (the reset comes first); the last write of a key
  // is what it holds afterwards.
  std::array<Text, data::kMaterialKeyCount> after;
  writes.Replay([&after](std::string_view, std::string_view key, std::string_view value) {
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
    if (error == std::errc() && end == key.data() + key.size() && index < after.size()) {
      after[index] = Text(value);
    }
  });
  for (std::size_t key = 0; key < now.size(); ++key) {
    Text read = data::ValueAsRead(after[key]);
    if (read != now[key]) {
      changes->push_back({static_cast<int>(key), now[key], std::move(read)});
    }
  }
  return Outcome::kFinished;
}

ChangeSummary Summarise(const std::vector<CountChange>& changes) {
  ChangeSummary summary;
  for (const CountChange& change : changes) {
    if (change.now.empty() && change.after == "0") {
      ++summary.empty_to_zero;
    } else {
      summary.listed.push_back(change);
    }
  }
  return summary;
}

std::vector<Text> ClosingLines(const ChangeSummary& summary) {
  std::vector<Text> lines{summary.listed.empty() ? Text(texts::kDiffNothingChanges)
                                                 : FillIn(texts::kDiffChangedCount,
                                                          std::to_string(summary.listed.size()))};
  if (summary.empty_to_zero > 0) {
    lines.push_back(FillIn(texts::kDiffEmptyToZero, std::to_string(summary.empty_to_zero)));
  }
  return lines;
}

}  // namespace qz::convert
