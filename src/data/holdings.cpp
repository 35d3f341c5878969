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

std::array<Text, kSlotCount> CharacterNamesIn(const Path& tool_folder) {
  const FolderAccess access(tool_folder);
  access.RequireOk();
  std::vector<Text> slots;
  slots.reserve(kSlotCount);
  for (int slot = 1; slot <= kSlotCount; ++slot) slots.push_back(std::to_string(slot));
  const std::vector<Text> read =
      ReadProfileStrings(access.folder(), texts::kSaveDataFile, Text(texts::kCharacterNameSection),
                         slots, Text(texts::kUnsetName));
  std::array<Text, kSlotCount> names;
  std::copy(read.begin(), read.end(), names.begin());
  return names;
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

void ResetHoldings(const CommandContext& context, platform::Folder& folder,
                   const PendingWrites& writes) {
  // In the order of the writes they would stop.
  for (const std::string_view name : {texts::kBackupFile, texts::kOwnMaterialFile}) {
    if (const WriteResult may = folder.CheckReplaceable(name); !may) {
      throw CannotWrite(folder.PathOf(name), may);
    }
  }
  // The backup and the edit are of one state: the writes are made on what
  // was read, the backup is made, and both must be the same bytes;
  // otherwise OwnMaterial.ini changed between them, and both are made again.
  WriteProfileStrings(
      folder, texts::kOwnMaterialFile, writes,
      [&folder](const std::string& original) { return BackupCopy(folder) == original; });
  if (context.written) {
    const std::optional<FileSeal> ini_seal = SealOf(folder, texts::kOwnMaterialFile);
    const std::optional<FileSeal> backup_seal = SealOf(folder, texts::kBackupFile);
    if (ini_seal && backup_seal) context.written({*ini_seal, *backup_seal});
  }
}

std::optional<FileSeal> SealOf(const platform::Folder& folder, std::string_view name) {
  try {
    return FileSeal{folder.ReadFile(name)};
  } catch (const Error&) {
    return std::nullopt;
  }
}

namespace {

// The slot's section when position has a slot and OwnMaterial.ini exists;
// otherwise nothing, after the notice that says which is missing.
// folder: the open folder, where the command holds it already.
std::optional<Text> SlotSectionToWorkOn(const CommandContext& context, int position,
                                        const platform::Folder* folder = nullptr) {
  if (!SlotForPosition(position)) {
    context.show_notice(Text(texts::kNoticeSelectCharacter));
    return std::nullopt;
  }
  if (folder != nullptr
          ? !folder->HoldsFile(texts::kOwnMaterialFile)
          : !IsExistingFile(DataFilePath(context.tool_folder, texts::kOwnMaterialFile))) {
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
    WriteGuard guard(context);
    ResetHoldings(context, guard.folder(), ZeroedHoldings(*section));
    guard.folder().Sync();
  }
  context.show_notice(Text(texts::kNoticeInitializeDone));
  return Outcome::kFinished;
}

Outcome ReadHoldings(const CommandContext& context, int position,
                     std::array<Text, kMaterialKeyCount>* counts) {
  FolderAccess access(context.tool_folder);
  access.RequireOk();
  const std::optional<Text> section = SlotSectionToWorkOn(context, position, &access.folder());
  if (!section) return Outcome::kStopped;
  std::vector<Text> keys;
  keys.reserve(kMaterialKeyCount);
  for (int key = 0; key < kMaterialKeyCount; ++key) keys.push_back(std::to_string(key));
  const std::vector<Text> read =
      ReadProfileStrings(access.folder(), texts::kOwnMaterialFile, *section, keys, Text());
  std::copy(read.begin(), read.end(), counts->begin());
  return Outcome::kFinished;
}

namespace {

// What an undo finds of the files a command left.
enum class Found { kAsLeft, kIniChanged, kBackupChanged };

// Reads OwnMaterial.org once, first, and puts its bytes in OwnMaterial.ini's
// place under a WriteGuard, where still_as_written (when given) finds both
// files as a command left them; otherwise notices which one changed and
// writes nothing. Notices done when it has restored.
Outcome PutBackupBack(const CommandContext& context,
                      const std::function<Found(const platform::Folder& folder,
                                                const std::string& backup)>& still_as_written,
                      std::string_view done) {
  std::string bytes;
  {
    const FolderAccess access(context.tool_folder);
    access.RequireOk();
    try {
      bytes = access.folder().ReadFile(texts::kBackupFile);
    } catch (const FileError& error) {
      // A folder under the name is no backup either.
      if (error.kind != FileErrorKind::kFileNotFound &&
          access.folder().HoldsFile(texts::kBackupFile))
        throw;
      // An undo names the file that changed: OwnMaterial.ini where it did.
      if (!still_as_written) {
        context.show_notice(Text(texts::kNoticeBackupMissing));
      } else if (still_as_written(access.folder(), {}) == Found::kIniChanged) {
        context.show_notice(Text(texts::kNoticeUndoRefused));
      } else {
        context.show_notice(Text(texts::kNoticeUndoRefusedBackup));
      }
      return Outcome::kStopped;
    }
  }
  Found found = Found::kAsLeft;
  {
    WriteGuard guard(context);
    platform::Folder& folder = guard.folder();
    if (still_as_written) found = still_as_written(folder, bytes);
    if (found == Found::kAsLeft) {
      if (const WriteResult copied = folder.ReplaceWithBytes(texts::kOwnMaterialFile, bytes);
          !copied) {
        throw CannotWrite(folder.PathOf(texts::kOwnMaterialFile), copied);
      }
      folder.Sync();
    }
  }
  if (found != Found::kAsLeft) {
    context.show_notice(Text(found == Found::kIniChanged ? texts::kNoticeUndoRefused
                                                         : texts::kNoticeUndoRefusedBackup));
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
      [&written](const platform::Folder& folder, const std::string& backup) {
        if (SealOf(folder, texts::kOwnMaterialFile) != written.ini) return Found::kIniChanged;
        // The backup read before the lock, and again under it.
        if (backup != written.backup.bytes || SealOf(folder, texts::kBackupFile) != written.backup)
          return Found::kBackupChanged;
        return Found::kAsLeft;
      },
      texts::kNoticeUndoDone);
}

}  // namespace qz::data
