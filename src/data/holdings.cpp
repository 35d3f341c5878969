#include "data/holdings.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

PendingWrites ZeroedHoldings(const Text& section) {
  PendingWrites writes(UpToZero(section));
  for (int key = 0; key < kMaterialKeyCount; ++key) writes.Add(std::to_string(key), "0");
  return writes;
}

void ResetHoldings(const CommandContext& context, const PendingWrites& writes) {
  const Path ini = DataFilePath(context.tool_folder, texts::kOwnMaterialFile);
  const Path backup = DataFilePath(context.tool_folder, texts::kBackupFile);
  // In the order of the writes they would stop.
  for (const Path& file : {backup, ini}) {
    if (const WriteResult may = platform::MayReplace(file); !may) throw CannotWrite(file, may);
  }
  BackupCopy(context.tool_folder);
  WriteProfileStrings(ini, writes, context.before_publish);
  if (context.written) {
    const std::optional<FileSeal> ini_seal = SealOf(ini);
    const std::optional<FileSeal> backup_seal = SealOf(backup);
    if (ini_seal && backup_seal) context.written({*ini_seal, *backup_seal});
  }
}

FileSeal SealOfBytes(std::string_view bytes) {
  return FileSeal{bytes.size(), std::hash<std::string_view>{}(bytes)};
}

std::optional<FileSeal> SealOf(const Path& path) {
  try {
    platform::InputFile file(path, platform::Readable::kRegularFile);
    const std::string bytes = file.ReadAll();
    file.Close();
    return SealOfBytes(bytes);
  } catch (const Error&) {
    return std::nullopt;
  }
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
    const WriteGuard guard(context);
    ResetHoldings(context, ZeroedHoldings(*section));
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

namespace {

// Reads OwnMaterial.org once, first, and puts its bytes in OwnMaterial.ini's
// place under a WriteGuard, where still_as_written (when given) finds
// OwnMaterial.ini and those bytes as a command left them; otherwise notices
// that OwnMaterial.ini was changed and writes nothing. Notices done when it
// has restored.
Outcome PutBackupBack(
    const CommandContext& context,
    const std::function<bool(const Path& ini, const std::string& backup)>& still_as_written,
    std::string_view done) {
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
      context.show_notice(
          Text(still_as_written ? texts::kNoticeUndoRefused : texts::kNoticeBackupMissing));
      return Outcome::kStopped;
    }
    bytes = file->ReadAll();
    file->Close();
  }
  const Path ini = DataFilePath(context.tool_folder, texts::kOwnMaterialFile);
  bool changed = false;
  {
    const WriteGuard guard(context);
    changed = still_as_written && !still_as_written(ini, bytes);
    if (!changed) {
      if (const WriteResult copied = platform::ReplaceWithBytes(bytes, ini); !copied) {
        throw CannotWrite(ini, copied);
      }
      platform::SyncFolderOf(ini);
    }
  }
  if (changed) {
    context.show_notice(Text(texts::kNoticeUndoRefused));
    return Outcome::kStopped;
  }
  context.show_notice(Text(done));
  return Outcome::kFinished;
}

}  // namespace

Outcome RestoreBackup(const CommandContext& context) {
  return PutBackupBack(context, nullptr, texts::kNoticeRestoreDone);
}

Outcome UndoCommand(const CommandContext& context, const Written& written) {
  return PutBackupBack(
      context,
      [&written](const Path& ini, const std::string& backup) {
        return SealOf(ini) == written.ini && SealOfBytes(backup) == written.backup;
      },
      texts::kNoticeUndoDone);
}

}  // namespace qz::data
