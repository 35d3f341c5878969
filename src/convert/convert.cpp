#include "convert/convert.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "common/texts.h"
#include "convert/catalogue.h"
#include "convert/log_reader.h"
#include "data/write_guard.h"
#include "platform/ini_engine.h"

namespace qz::convert {
namespace {

// What the writes of one material's counts, in file order, would leave in
// its key after the reset to "0". A write of the value a key already stores
// changes nothing, so keeping only the last count is not always enough to
// end with the same bytes: the state remembers the last value that did
// change the key, and one value that is stored as something other than "0".
class KeyHistory {
 public:
  void Write(Text value) {
    value.resize(std::min(value.find('\0'), value.size()));  // the system cuts it there
    if (CurrentlyStores() == value) return;
    stored_ = value;
    if (ini::ValueAsStored(value) != "0") not_zero_ = value;
  }

  // The writes that leave the key as the whole sequence would have.
  std::array<std::optional<Text>, 2> Replay() const {
    if (!stored_) return {};
    // A plain "0" is skipped after the reset unless the key first stores
    // something else, as it did at some point in the sequence.
    if (*stored_ == "0") return {not_zero_, stored_};
    return {stored_, std::nullopt};
  }

 private:
  std::string_view CurrentlyStores() const {
    return stored_ ? ini::ValueAsStored(*stored_) : std::string_view("0");
  }

  std::optional<Text> stored_;  // nothing: still as the reset left it
  std::optional<Text> not_zero_;
};

}  // namespace

Outcome ConvertLog(const data::CommandContext& context, int position, const data::Path& log_path) {
  if (!data::SlotForPosition(position)) {
    context.show_notice(Text(texts::kNoticeSelectCharacter));
    return Outcome::kStopped;
  }
  const Text section = data::SectionForPosition(position);
  if (log_path.empty()) {
    context.show_notice(Text(texts::kNoticeSelectQurnoFile));
    return Outcome::kStopped;
  }
  const data::Path ini = data::DataFilePath(context.tool_folder, texts::kOwnMaterialFile);
  if (!data::IsExistingFile(ini)) {
    context.show_notice(Text(texts::kNoticeOwnMaterialMissing));
    return Outcome::kStopped;
  }

  // Read the whole file before touching anything, so that a file that cannot
  // be read leaves both data files as they were.
  std::array<KeyHistory, kMaterialCatalogue.size()> counts;
  {
    LogReader reader(log_path);
    Text line;
    for (std::size_t line_number = 1; !reader.AtEnd(); ++line_number) {
      reader.NextLine(&line);
      if (const std::optional<int> key = KeyOf(FieldOf(',', line, 0))) {
        counts[static_cast<std::size_t>(*key)].Write(ExtractField(',', line, 1));
      } else if (context.skipped_line && !Trimmed(line).empty()) {
        context.skipped_line(line_number, line);
      }
    }
    reader.Close();
  }

  {
    const data::WriteGuard guard(context.tool_folder);
    data::ResetHoldings(context.tool_folder, section);
    for (std::size_t key = 0; key < counts.size(); ++key) {
      for (const std::optional<Text>& value : counts[key].Replay()) {
        if (value) data::WriteProfileString(ini, section, std::to_string(key), *value);
      }
    }
    platform::SyncFolderOf(ini);
  }
  context.show_notice(Text(texts::kNoticeConvertDone));
  return Outcome::kFinished;
}

}  // namespace qz::convert
