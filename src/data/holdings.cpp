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
                   const PendingWrites& writes, const Change& change) {
  // In the order of the writes they would stop.
  for (const std::string_view name : {texts::kBackupFile, texts::kOwnMaterialFile}) {
    if (const WriteResult may = folder.CheckReplaceable(name); !may) {
      throw CannotWrite(folder.PathOf(name), may);
    }
  }
  // The backup and the edit are of one state: the writes are made on what
  // was read, the backup is made, and both must be the same bytes;
  // otherwise OwnMaterial.ini changed between them, and both are made again.
  WriteProfileStrings(folder, texts::kOwnMaterialFile, writes, [&](const std::string& original) {
    return BackupCopy(folder, change) == original;
  });
  TrimHistory(folder);
  if (context.written) {
    const std::optional<FileSeal> ini_seal = SealOf(folder, texts::kOwnMaterialFile);
    const std::optional<FileSeal> backup_seal = SealOf(folder, texts::kBackupFile);
    if (ini_seal && backup_seal) context.written({*ini_seal, *backup_seal});
  }
}

namespace {

// The seal of name in folder; nothing when it cannot be read, with held
// set where that is because another program holds it open.
std::optional<FileSeal> SealOrHeld(const platform::Folder& folder, std::string_view name,
                                   bool& held) {
  held = false;
  try {
    return FileSeal{folder.ReadFile(name)};
  } catch (const FileError& error) {
    held = error.kind == FileErrorKind::kSharingViolation;
  } catch (const Error&) {
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileSeal> SealOf(const platform::Folder& folder, std::string_view name) {
  bool held = false;
  return SealOrHeld(folder, name, held);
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
    ResetHoldings(context, guard.folder(), ZeroedHoldings(*section),
                  ChangeNow(ChangeKind::kInitialize, *SlotForPosition(position)));
    guard.folder().Sync();
  }
  context.show_notice(Text(texts::kNoticeInitializeDone));
  return Outcome::kFinished;
}

namespace {

// The slot's 59 counts, as read from the profile file name in folder by
// read, into *counts, after the checks of SlotSectionToWorkOn.
Outcome ReadCounts(
    const CommandContext& context, int position, std::array<Text, kMaterialKeyCount>* counts,
    const std::function<std::vector<Text>(const platform::Folder& folder, const Text& section,
                                          const std::vector<Text>& keys)>& read) {
  FolderAccess access(context.tool_folder);
  access.RequireOk();
  const std::optional<Text> section = SlotSectionToWorkOn(context, position, &access.folder());
  if (!section) return Outcome::kStopped;
  std::vector<Text> keys;
  keys.reserve(kMaterialKeyCount);
  for (int key = 0; key < kMaterialKeyCount; ++key) keys.push_back(std::to_string(key));
  const std::vector<Text> values = read(access.folder(), *section, keys);
  std::copy(values.begin(), values.end(), counts->begin());
  return Outcome::kFinished;
}

}  // namespace

Outcome ReadHoldings(const CommandContext& context, int position,
                     std::array<Text, kMaterialKeyCount>* counts) {
  return ReadCounts(
      context, position, counts,
      [](const platform::Folder& folder, const Text& section, const std::vector<Text>& keys) {
        return ReadProfileStrings(folder, texts::kOwnMaterialFile, section, keys, Text());
      });
}

Outcome ReadEarlierHoldings(const CommandContext& context, int position, int number,
                            std::array<Text, kMaterialKeyCount>* counts) {
  try {
    return ReadCounts(context, position, counts,
                      [number](const platform::Folder& folder, const Text& section,
                               const std::vector<Text>& keys) {
                        return EarlierStateValues(folder, number, section, keys);
                      });
  } catch (const FileError& error) {
    // State 1 is the backup, whose absence is a notice, as for restore.
    if (number != 1 || error.kind != FileErrorKind::kFileNotFound) throw;
    context.show_notice(Text(texts::kNoticeBackupMissing));
    return Outcome::kStopped;
  }
}

Outcome ListHistory(const CommandContext& context, std::vector<EarlierState>* states) {
  const FolderAccess access(context.tool_folder);
  access.RequireOk();
  *states = ListEarlierStates(access.folder());
  if (!states->empty()) return Outcome::kFinished;
  context.show_notice(Text(texts::kNoticeHistoryEmpty));
  return Outcome::kStopped;
}

namespace {

// What an undo finds of the files a command left; a restore finds kAsLeft,
// or no backup at all.
enum class Found {
  kAsLeft,
  kIniChanged,
  kBackupChanged,
  kIniHeld,     // another program holds OwnMaterial.ini open
  kBackupHeld,  // another program holds OwnMaterial.org open
  kBackupMissing,
};

using StillAsWritten =
    std::function<Found(const platform::Folder& folder, const std::string& backup)>;

// Backs OwnMaterial.ini up before it is replaced, as every change does, so
// that the state it holds is kept; where it is missing there is nothing to
// back up.
void BackUpBeforeReplacing(platform::Folder& folder, const Change& change) {
  if (!folder.HoldsFile(texts::kOwnMaterialFile)) return;
  for (const std::string_view name : {texts::kBackupFile, texts::kOwnMaterialFile}) {
    if (const WriteResult may = folder.CheckReplaceable(name); !may) {
      throw CannotWrite(folder.PathOf(name), may);
    }
  }
  BackupCopy(folder, change);
}

// Reads earlier state number (1: OwnMaterial.org) once, first, and puts its
// bytes in OwnMaterial.ini's place under a WriteGuard, after the backup of
// OwnMaterial.ini, where still_as_written (when given) finds both files as a
// command left them; otherwise writes nothing. An undo (with
// still_as_written) that finds a file held open, or cannot replace
// OwnMaterial.ini because it is held, says so rather than raising. Returns
// what it found: kAsLeft when it has restored, with *left (when given) set
// to what it left.
Found PutBackupBack(const CommandContext& context, int number,
                    const StillAsWritten& still_as_written,
                    std::optional<Written>* left = nullptr) {
  std::string bytes;
  {
    const FolderAccess access(context.tool_folder);
    access.RequireOk();
    if (number != 1) {
      bytes = ReadEarlierState(access.folder(), number);
    } else
      try {
        bytes = access.folder().ReadFile(texts::kBackupFile);
      } catch (const FileError& error) {
        if (still_as_written && error.kind == FileErrorKind::kSharingViolation) {
          return Found::kBackupHeld;
        }
        // A folder under the name is no backup either.
        if (error.kind != FileErrorKind::kFileNotFound &&
            access.folder().HoldsFile(texts::kBackupFile))
          throw;
        if (!still_as_written) return Found::kBackupMissing;
        // An undo names the file that changed: OwnMaterial.ini where it did.
        return still_as_written(access.folder(), {}) == Found::kIniChanged ? Found::kIniChanged
                                                                           : Found::kBackupChanged;
      }
  }
  WriteGuard guard(context);
  platform::Folder& folder = guard.folder();
  if (still_as_written) {
    if (const Found found = still_as_written(folder, bytes); found != Found::kAsLeft) return found;
  }
  // An undo puts back the backup the command made, and leaves it.
  if (!still_as_written) BackUpBeforeReplacing(folder, ChangeNow(ChangeKind::kRestore));
  if (const WriteResult copied = folder.ReplaceWithBytes(texts::kOwnMaterialFile, bytes); !copied) {
    if (still_as_written && copied.cause() == FileErrorKind::kSharingViolation) {
      return Found::kIniHeld;
    }
    throw CannotWrite(folder.PathOf(texts::kOwnMaterialFile), copied);
  }
  folder.Sync();
  TrimHistory(folder);
  if (left != nullptr) {
    const std::optional<FileSeal> ini_seal = SealOf(folder, texts::kOwnMaterialFile);
    const std::optional<FileSeal> backup_seal = SealOf(folder, texts::kBackupFile);
    if (ini_seal && backup_seal) *left = Written{*ini_seal, *backup_seal};
  }
  return Found::kAsLeft;
}

}  // namespace

Outcome RestoreBackup(const CommandContext& context, int number) {
  std::optional<Written> left;
  if (PutBackupBack(context, number, nullptr, &left) == Found::kBackupMissing) {
    context.show_notice(Text(texts::kNoticeBackupMissing));
    return Outcome::kStopped;
  }
  if (left && context.written) context.written(*left);
  context.show_notice(Text(texts::kNoticeRestoreDone));
  return Outcome::kFinished;
}

Outcome UndoCommand(const CommandContext& context, const Written& written) {
  const Found found = PutBackupBack(
      context, 1, [&written](const platform::Folder& folder, const std::string& backup) {
        bool held = false;
        if (SealOrHeld(folder, texts::kOwnMaterialFile, held) != written.ini) {
          return held ? Found::kIniHeld : Found::kIniChanged;
        }
        // The backup read before the lock, and again under it.
        if (backup != written.backup.bytes) return Found::kBackupChanged;
        if (SealOrHeld(folder, texts::kBackupFile, held) != written.backup) {
          return held ? Found::kBackupHeld : Found::kBackupChanged;
        }
        return Found::kAsLeft;
      });
  std::string_view notice;
  switch (found) {
    case Found::kAsLeft:
      context.show_notice(Text(texts::kNoticeUndoDone));
      return Outcome::kFinished;
    case Found::kIniChanged:
      notice = texts::kNoticeUndoRefused;
      break;
    case Found::kBackupChanged:
    case Found::kBackupMissing:
      notice = texts::kNoticeUndoRefusedBackup;
      break;
    case Found::kIniHeld:
    case Found::kBackupHeld:
      // Nothing was written: once the other program lets go, the files are
      // still as the command left them, and the undo is offered again.
      if (context.written) context.written(written);
      notice = found == Found::kIniHeld ? texts::kNoticeUndoHeld : texts::kNoticeUndoHeldBackup;
      break;
  }
  context.show_notice(Text(notice));
  return Outcome::kStopped;
}

}  // namespace qz::data
