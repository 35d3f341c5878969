#include "convert/convert.h"

#include <memory>
#include <optional>
#include <string>

#include "common/texts.h"
#include "convert/catalogue.h"
#include "convert/log_reader.h"
#include "data/folder_access.h"
#include "data/write_guard.h"

namespace qz::convert {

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
  if (!data::IsExistingFile(data::DataFilePath(context.tool_folder, texts::kOwnMaterialFile))) {
    context.show_notice(Text(texts::kNoticeOwnMaterialMissing));
    return std::nullopt;
  }

  // The reset, then each recognised line's count under its material's key,
  // in file order: one pending value per key.
  data::PendingWrites writes = data::ZeroedHoldings(section);
  // The folder is opened, and refused to root where others may write it,
  // before the Qurno file is read; the command then works on it alone.
  auto folder = std::make_unique<platform::Folder>(context.tool_folder);
  data::RefuseSharedFolderForRoot(*folder);
  LogReader reader(log_path,
                   context.qurno_file_may_be_pipe ? platform::Readable::kFileOrPipe
                                                  : platform::Readable::kRegularFile,
                   {.stop = context.stop});
  Text line;
  for (std::size_t line_number = 1; !reader.AtEnd(); ++line_number) {
    reader.NextLine(&line);
    if (const std::optional<int> key = KeyOf(FieldOf(',', line, 0))) {
      writes.Add(std::to_string(*key), data::UpToZero(ExtractField(',', line, 1)));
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
