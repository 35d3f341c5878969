#include "convert/export.h"

#include <algorithm>

#include "common/texts.h"
#include "convert/catalogue.h"
#include "text/cp932.h"
#include "text/encoding.h"

namespace qz::convert {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a count left out of an export holds nothing worth telling: it is
// empty (or missing), or the "0" convert leaves there anyway.
bool ReadsAsNothing(std::string_view count) { return count.empty() || count == "0"; }

// Whether file lies in Zanmo's folder (as the file system tells folders
// apart) under one of its data files' names but for letter case. A file
// system that ignores case takes it for that file, also where the kernel
// still holds a stale lookup of that spelling (lowntfs-3g ignore_case after
// a rename: the spelling reads as missing, yet a rename onto it replaces the
// file), and Wine finds one by the other's name.
bool NamedAsDataFile(const data::Path& file, const data::Path& tool_folder, std::string_view name) {
  const data::Path folder = data::FolderOf(file);
  const std::string_view leaf = std::string_view(file).substr(folder.size());
  // The names are ASCII: a byte of any other character never matches.
  return cp932::EqualIgnoringCase(leaf, name) &&
         platform::SameFile(folder.empty() ? data::Path(".") : folder, tool_folder);
}

}  // namespace

bool IsExportedCount(std::string_view count) {
  return count.find_first_not_of('0') != std::string_view::npos &&
         std::all_of(count.begin(), count.end(), IsDigit);
}

Text QurnoFileOf(const std::array<Text, data::kMaterialKeyCount>& counts) {
  Text lines;
  for (std::size_t key = 0; key < counts.size(); ++key) {
    if (!IsExportedCount(counts[key])) continue;
    lines.append(kMaterialCatalogue[key]).append(",").append(counts[key]).append("\r\n");
  }
  return lines;
}

Outcome ExportHoldingsTo(const data::CommandContext& context, int position,
                         const std::function<void(const Text& bytes)>& write,
                         std::vector<CountChange>* left_out) {
  left_out->clear();
  // The counts under the folder's access, which ends before the file is
  // written: that is the caller's own.
  std::array<Text, data::kMaterialKeyCount> counts;
  if (const Outcome read = data::ReadHoldings(context, position, &counts);
      read != Outcome::kFinished) {
    return read;
  }
  write(QurnoFileOf(counts));
  for (std::size_t key = 0; key < counts.size(); ++key) {
    if (!IsExportedCount(counts[key]) && !ReadsAsNothing(counts[key])) {
      left_out->push_back({static_cast<int>(key), counts[key], "0"});
    }
  }
  context.show_notice(Text(texts::kNoticeExportDone));
  return Outcome::kFinished;
}

Outcome ExportHoldings(const data::CommandContext& context, int position, const data::Path& file,
                       platform::TakenName taken, std::vector<CountChange>* left_out,
                       const platform::PlaceNewFileHooks& hooks) {
  left_out->clear();
  if (!data::SlotForPosition(position)) {
    context.show_notice(Text(texts::kNoticeSelectCharacter));
    return Outcome::kStopped;
  }
  if (file.empty()) {
    context.show_notice(Text(texts::kNoticeSelectQurnoFile));
    return Outcome::kStopped;
  }
  return ExportHoldingsTo(
      context, position,
      [&](const Text& bytes) {
        const Text shown = encoding::PathToText(file);
        // --force must not turn the only copy of every character's counts
        // into one character's Qurno file.
        for (const std::string_view name : data::kDataFiles) {
          if (platform::SameFile(file, data::DataFilePath(context.tool_folder, name)) ||
              NamedAsDataFile(file, context.tool_folder, name)) {
            throw Error(Text(texts::kErrorExportOntoDataFile), shown);
          }
        }
        if (const WriteResult placed = platform::PlaceNewFile(file, bytes, taken, hooks); !placed) {
          if (placed.cause() == FileErrorKind::kAlreadyExists) {
            throw Error(Text(texts::kErrorExportFileExists), shown);
          }
          // The user's own file, held by whatever program has it open, not
          // Zanmo's.
          if (placed.cause() == FileErrorKind::kSharingViolation) {
            throw Error::Because(FillIn(texts::kErrorCannotWrite, shown),
                                 Text(texts::kCauseHeldByAnother));
          }
          throw data::CannotWrite(file, placed);
        }
      },
      left_out);
}

}  // namespace qz::convert
