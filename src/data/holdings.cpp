#include "data/holdings.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "common/texts.h"
#include "data/folder_access.h"
#include "data/write_guard.h"

namespace qz::data {

std::array<Text, kSlotCount> LoadCharacterNames(const Path& save_data_path) {
  std::vector<Text> slots;
  slots.reserve(kSlotCount);
  for (int slot = 1; slot <= kSlotCount; ++slot) slots.push_back(std::to_string(slot));
  const std::vector<Text> read = ReadProfileStrings(
      save_data_path, Text(texts::kCharacterNameSection), slots, Text(texts::kUnsetName));
  std::array<Text, kSlotCount> names;
  std::copy(read.begin(), read.end(), names.begin());
  return names;
}

std::array<Text, kSlotCount> CharacterNamesIn(const Path& tool_folder) {
  const FolderAccess access(tool_folder);
  access.RequireOk();
  return LoadCharacterNames(DataFilePath(tool_folder, texts::kSaveDataFile));
}

bool IsZanmoFolder(const Path& tool_folder) {
  return IsExistingFile(DataFilePath(tool_folder, texts::kSaveDataFile));
}

std::optional<int> SlotForPosition(int position) {
  if (position < 0 || position >= kSlotCount) return std::nullopt;
  return position + 1;
}

Text SectionForPosition(int position) {
  const std::optional<int> slot = SlotForPosition(position);
  if (!slot) return {};
  return Text(texts::kHoldingsSectionPrefix) + std::to_string(*slot);
}

void ResetHoldings(const CommandContext& context, const Text& section, std::vector<KeyValue> then) {
  const Path ini = DataFilePath(context.tool_folder, texts::kOwnMaterialFile);
  const Path backup = DataFilePath(context.tool_folder, texts::kBackupFile);
  // In the order of the writes they would stop.
  for (const Path& file : {backup, ini}) {
    if (!platform::MayReplace(file)) throw CannotWrite(file);
  }
  BackupCopy(context.tool_folder);
  std::vector<KeyValue> zeros;
  zeros.reserve(kMaterialKeyCount);
  for (int key = 0; key < kMaterialKeyCount; ++key) zeros.push_back({std::to_string(key), "0"});
  then.insert(then.begin(), std::make_move_iterator(zeros.begin()),
              std::make_move_iterator(zeros.end()));
  WriteProfileStrings(ini, section, then, context.before_publish);
}

namespace {

// The slot's section when position has a slot and OwnMaterial.ini exists;
// otherwise nothing, after the notice that says which is missing.
std::optional<Text> SlotSectionToWorkOn(const CommandContext& context, int position) {
  if (!SlotForPosition(position)) {
    context.show_notice(Text(texts::kNoticeSelectCharacter));
    return std::nullopt;
  }
  if (!IsExistingFile(DataFilePath(context.tool_folder, texts::kOwnMaterialFile))) {
    context.show_notice(Text(texts::kNoticeOwnMaterialMissing));
    return std::nullopt;
  }
  return SectionForPosition(position);
}

}  // namespace

Outcome InitializeHoldings(const CommandContext& context, int position) {
  const std::optional<Text> section = SlotSectionToWorkOn(context, position);
  if (!section) return Outcome::kStopped;
  {
    const WriteGuard guard(context.tool_folder);
    ResetHoldings(context, *section);
    platform::SyncFolderOf(DataFilePath(context.tool_folder, texts::kOwnMaterialFile));
  }
  context.show_notice(Text(texts::kNoticeInitializeDone));
  return Outcome::kFinished;
}

Outcome ShowHoldings(const CommandContext& context, int position,
                     std::array<Text, kMaterialKeyCount>* counts) {
  const FolderAccess access(context.tool_folder);
  access.RequireOk();
  const std::optional<Text> section = SlotSectionToWorkOn(context, position);
  if (!section) return Outcome::kStopped;
  const Path ini = DataFilePath(context.tool_folder, texts::kOwnMaterialFile);
  std::vector<Text> keys;
  keys.reserve(kMaterialKeyCount);
  for (int key = 0; key < kMaterialKeyCount; ++key) keys.push_back(std::to_string(key));
  const std::vector<Text> read = ReadProfileStrings(ini, *section, keys, Text());
  std::copy(read.begin(), read.end(), counts->begin());
  return Outcome::kFinished;
}

Outcome RestoreBackup(const CommandContext& context) {
  const Path backup = DataFilePath(context.tool_folder, texts::kBackupFile);
  std::string bytes;
  {
    const FolderAccess access(context.tool_folder);
    access.RequireOk();
    std::optional<platform::InputFile> file;
    try {
      file.emplace(backup, platform::Readable::kRegularFile);
    } catch (const FileError& error) {
      // A folder under the name is no backup either.
      if (error.kind != FileErrorKind::kFileNotFound && IsExistingFile(backup)) throw;
      context.show_notice(Text(texts::kNoticeBackupMissing));
      return Outcome::kStopped;
    }
    bytes = file->ReadAll();
    file->Close();
  }
  const Path ini = DataFilePath(context.tool_folder, texts::kOwnMaterialFile);
  {
    const WriteGuard guard(context.tool_folder);
    if (!platform::ReplaceWithBytes(bytes, ini)) throw CannotWrite(ini);
    platform::SyncFolderOf(ini);
  }
  context.show_notice(Text(texts::kNoticeRestoreDone));
  return Outcome::kFinished;
}

}  // namespace qz::data
