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

std::unique_ptr<platform::Folder> OpenCommandFolder(const CommandContext& context) {
  auto folder = std::make_unique<platform::Folder>(context.tool_folder);
  if (context.step) folder->SetStepHook(context.step);
  if (context.folder_identity && folder->Id() != *context.folder_identity) {
    context.show_notice(Text(texts::kNoticeFolderChanged));
    if (context.folder_changed) context.folder_changed();
    return nullptr;
  }
  return folder;
}

std::array<Text, kSlotCount> CharacterNamesIn(const Path& tool_folder) {
  return CharacterNamesIn(std::make_unique<platform::Folder>(tool_folder));
}

std::array<Text, kSlotCount> CharacterNamesIn(std::unique_ptr<platform::Folder> folder) {
  const FolderAccess access(std::move(folder));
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
  try {
    return IsZanmoFolder(platform::Folder(tool_folder));
  } catch (const FileError&) {
    return false;
  }
}

bool IsZanmoFolder(const platform::Folder& folder) {
  return folder.HoldsFile(texts::kSaveDataFile);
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
  // The backup and the edit are of one state, put in place in one commit,
  // which keeps the backup it replaces.
  KeptBackup kept(folder, change);
  WriteProfileStrings(folder, texts::kOwnMaterialFile, writes, texts::kBackupFile, kept.keeper());
  if (context.written) {
    const std::optional<FileSeal> ini_seal = SealOf(folder, texts::kOwnMaterialFile);
    const std::optional<FileSeal> backup_seal = SealOf(folder, texts::kBackupFile);
    if (ini_seal && backup_seal) context.written({*ini_seal, *backup_seal});
  }
  TrimHistory(folder);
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

// Whether position has a slot; otherwise noticed.
bool HasSlot(const CommandContext& context, int position) {
  if (SlotForPosition(position)) return true;
  context.show_notice(Text(texts::kNoticeSelectCharacter));
  return false;
}

// Whether the command's folder holds OwnMaterial.ini; otherwise noticed.
// A folder removed meanwhile is an error of its own, not a missing file.
bool HoldsOwnMaterial(const CommandContext& context, const platform::Folder& folder) {
  if (folder.HoldsFile(texts::kOwnMaterialFile)) return true;
  if (folder.Gone()) throw FileError(FileErrorKind::kFolderNotFound, 0, folder.path());
  context.show_notice(Text(texts::kNoticeOwnMaterialMissing));
  return false;
}

}  // namespace

Outcome InitializeHoldings(const CommandContext& context, int position) {
  if (!HasSlot(context, position)) return Outcome::kStopped;
  std::unique_ptr<platform::Folder> folder = OpenCommandFolder(context);
  if (!folder || !HoldsOwnMaterial(context, *folder)) return Outcome::kStopped;
  {
    WriteGuard guard(context, std::move(folder));
    ResetHoldings(context, guard.folder(), ZeroedHoldings(SectionForPosition(position)),
                  ChangeNow(ChangeKind::kInitialize, *SlotForPosition(position)));
    guard.folder().Sync();
  }
  context.show_notice(Text(texts::kNoticeInitializeDone));
  return Outcome::kFinished;
}

namespace {

// Reads the values under keys in section of a file of folder.
using ReadValues = std::function<std::vector<Text>(
    const platform::Folder& folder, const Text& section, const std::vector<Text>& keys)>;

// The slot's 59 counts, as read by read, into *counts, in folder (the
// command's own where it is null), after the checks of ReadHoldings.
Outcome ReadCounts(const CommandContext& context, std::unique_ptr<platform::Folder> folder,
                   int position, std::array<Text, kMaterialKeyCount>* counts,
                   const ReadValues& read) {
  if (!HasSlot(context, position)) return Outcome::kStopped;
  if (!folder) folder = OpenCommandFolder(context);
  if (!folder) return Outcome::kStopped;
  const FolderAccess access(std::move(folder));
  access.RequireOk();
  if (!HoldsOwnMaterial(context, access.folder())) return Outcome::kStopped;
  std::vector<Text> keys;
  keys.reserve(kMaterialKeyCount);
  for (int key = 0; key < kMaterialKeyCount; ++key) keys.push_back(std::to_string(key));
  const std::vector<Text> values = read(access.folder(), SectionForPosition(position), keys);
  std::copy(values.begin(), values.end(), counts->begin());
  return Outcome::kFinished;
}

}  // namespace

Outcome ReadHoldings(const CommandContext& context, int position,
                     std::array<Text, kMaterialKeyCount>* counts) {
  return ReadHoldings(context, nullptr, position, counts);
}

Outcome ReadHoldings(const CommandContext& context, std::unique_ptr<platform::Folder> folder,
                     int position, std::array<Text, kMaterialKeyCount>* counts) {
  return ReadCounts(
      context, std::move(folder), position, counts,
      [](const platform::Folder& in, const Text& section, const std::vector<Text>& keys) {
        return ReadProfileStrings(in, texts::kOwnMaterialFile, section, keys, Text());
      });
}

Outcome ReadEarlierHoldings(const CommandContext& context, int position, int number,
                            std::array<Text, kMaterialKeyCount>* counts) {
  try {
    return ReadCounts(
        context, nullptr, position, counts,
        [number](const platform::Folder& in, const Text& section, const std::vector<Text>& keys) {
          return EarlierStateValues(in, number, section, keys);
        });
  } catch (const FileError& error) {
    // State 1 is the backup, whose absence is a notice, as for restore.
    if (number != 1 || error.kind != FileErrorKind::kFileNotFound) throw;
    context.show_notice(Text(texts::kNoticeBackupMissing));
    return Outcome::kStopped;
  }
}

Outcome ListHistory(const CommandContext& context, std::vector<EarlierState>* states) {
  std::unique_ptr<platform::Folder> folder = OpenCommandFolder(context);
  if (!folder) return Outcome::kStopped;
  const FolderAccess access(std::move(folder));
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
  kFolderChanged,  // another folder at the path: noticed already
};

using StillAsWritten =
    std::function<Found(const platform::Folder& folder, const std::string& backup)>;

// Backs OwnMaterial.ini up before it is replaced, as every change does, in
// a commit of its own that keeps the old backup; where it is missing there
// is nothing to back up.
void BackUpBeforeReplacing(platform::Folder& folder, const Change& change) {
  if (!folder.HoldsFile(texts::kOwnMaterialFile)) return;
  for (const std::string_view name : {texts::kBackupFile, texts::kOwnMaterialFile}) {
    if (const WriteResult may = folder.CheckReplaceable(name); !may) {
      throw CannotWrite(folder.PathOf(name), may);
    }
  }
  KeptBackup kept(folder, change);
  WriteProfileStrings(folder, texts::kOwnMaterialFile, PendingWrites(Text()), texts::kBackupFile,
                      kept.keeper());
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
  // One folder from the first read to the last write: what is read is what
  // is restored, in the folder it was read from.
  std::unique_ptr<platform::Folder> folder = OpenCommandFolder(context);
  if (!folder) return Found::kFolderChanged;
  std::string bytes;
  {
    FolderAccess access(std::move(folder));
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
    folder = access.Release();
  }
  WriteGuard guard(context, std::move(folder));
  platform::Folder& held = guard.folder();
  if (still_as_written) {
    if (const Found found = still_as_written(held, bytes); found != Found::kAsLeft) return found;
  }
  // An undo puts back the backup the command made, and leaves it.
  if (!still_as_written) BackUpBeforeReplacing(held, ChangeNow(ChangeKind::kRestore));
  if (const WriteResult copied = held.ReplaceWithBytes(texts::kOwnMaterialFile, bytes); !copied) {
    if (still_as_written && copied.cause() == FileErrorKind::kSharingViolation) {
      return Found::kIniHeld;
    }
    throw CannotWrite(held.PathOf(texts::kOwnMaterialFile), copied);
  }
  held.Sync();
  if (left != nullptr) {
    const std::optional<FileSeal> ini_seal = SealOf(held, texts::kOwnMaterialFile);
    const std::optional<FileSeal> backup_seal = SealOf(held, texts::kBackupFile);
    if (ini_seal && backup_seal) *left = Written{*ini_seal, *backup_seal};
  }
  TrimHistory(held);
  return Found::kAsLeft;
}

}  // namespace

Outcome RestoreBackup(const CommandContext& context, int number) {
  std::optional<Written> left;
  const Found found = PutBackupBack(context, number, nullptr, &left);
  if (found == Found::kFolderChanged) return Outcome::kStopped;
  if (found == Found::kBackupMissing) {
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
    case Found::kFolderChanged:
      return Outcome::kStopped;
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
