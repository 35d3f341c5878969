#include "convert/convert.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "common/texts.h"
#include "convert/catalogue.h"
#include "convert/log_reader.h"
#include "data/folder_access.h"
#include "data/profile.h"
#include "data/write_guard.h"
#include "text/encoding.h"

namespace qz::convert {

std::optional<data::OddCount> OddCountOf(std::string_view line) {
  const Text count = data::ValueAsRead(ExtractField(',', line, 1));
  const bool digits = !count.empty() && std::all_of(count.begin(), count.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return data::OddCount::kNotWholeNumber;
  // A line without a second comma has the count as its last field.
  const std::string_view trimmed = Trimmed(line);
  const std::size_t first = trimmed.find(',');
  const std::size_t second = first == std::string_view::npos ? first : trimmed.find(',', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view rest = trimmed.substr(second + 1);
  if (rest.find_first_not_of(", \t") == std::string_view::npos) return std::nullopt;
  return data::OddCount::kMoreFields;
}

std::optional<Conversion> ReadConversion(const data::CommandContext& context, int position,
                                         const data::Path& log_path) {
  if (!data::SlotForPosition(position)) {
    context.show_notice(Text(texts::kNoticeSelectCharacter));
    return std::nullopt;
  }
  const Text section = data::SectionForPosition(position);
  if (log_path.empty()) {
    context.show_notice(Text(texts::kNoticeSelectQurnoFile));
    return std::nullopt;
  }
  // The folder is opened before anything is looked for in it, and refused
  // to root where others may write it, before the Qurno file is read; the
  // command then works on it alone.
  std::unique_ptr<platform::Folder> folder = data::OpenCommandFolder(context);
  if (!folder) return std::nullopt;
  if (!folder->HoldsFile(texts::kOwnMaterialFile)) {
    context.show_notice(Text(texts::kNoticeOwnMaterialMissing));
    return std::nullopt;
  }
  data::RefuseSharedFolderForRoot(*folder);

  // The reset, then each recognised line's count under its material's key,
  // in file order: one pending value per key.
  data::PendingWrites writes = data::ZeroedHoldings(section);
  LogReader reader =
      context.dash_is_standard_input && log_path == "-"
          ? LogReader(platform::InputFile::StandardInput(log_path), encoding::PathToText(log_path),
                      {.stop = context.stop})
          : LogReader(log_path,
                      context.qurno_file_may_be_pipe ? platform::Readable::kFileOrPipe
                                                     : platform::Readable::kRegularFile,
                      {.stop = context.stop});
  Text line;
  for (std::size_t line_number = 1; !reader.AtEnd(); ++line_number) {
    reader.NextLine(&line);
    if (const std::optional<int> key = KeyOf(FieldOf(',', line, 0))) {
      writes.Add(std::to_string(*key), data::UpToZero(ExtractField(',', line, 1)));
      if (context.odd_count) {
        if (const std::optional<data::OddCount> odd = OddCountOf(line)) {
          context.odd_count(line_number, line, *odd);
        }
      }
    } else if (context.skipped_line && !Trimmed(line).empty()) {
      context.skipped_line(line_number, line);
    }
  }
  reader.Close();
  return Conversion{std::move(writes), std::move(folder)};
}

Outcome ConvertLog(const data::CommandContext& context, int position, const data::Path& log_path) {
  // Read the whole file before touching anything, so that a file that cannot
  // be read leaves both data files as they were.
  std::optional<Conversion> read = ReadConversion(context, position, log_path);
  if (!read) return Outcome::kStopped;
  {
    data::WriteGuard guard(context, std::move(read->folder));
    data::ResetHoldings(
        context, guard.folder(), read->writes,
        data::ChangeNow(data::ChangeKind::kConvert, *data::SlotForPosition(position)));
    guard.folder().Sync();
  }
  context.show_notice(Text(texts::kNoticeConvertDone));
  return Outcome::kFinished;
}

}  // namespace qz::convert
