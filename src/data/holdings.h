// The seven character slots and their holdings sections in OwnMaterial.ini;
// the commands on Zanmo's files that are not the conversion: initialise, the
// reading of a slot's counts (show, and diff and export through it),
// restore, and the undo of a command, with the seals that tell whether it
// may still be undone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "common/error.h"
#include "data/command_context.h"
#include "data/history.h"
#include "data/profile.h"

namespace qz::data {

inline constexpr int kSlotCount = 7;

// The number of material keys in a holdings section: "0" to "58".
inline constexpr int kMaterialKeyCount = 59;

// The seal of the file name in folder as it is now; nothing when it cannot
// be read (a missing file included).
std::optional<FileSeal> SealOf(const platform::Folder& folder, std::string_view name);

// The one folder a command works on, opened once at tool_folder: every
// file of the command, its first look for SaveData.ini or OwnMaterial.ini
// included, is reached through it. Where context.folder_identity is given
// and the folder opened is another one, notices "Zanmoのフォルダが..."
// (kNoticeFolderChanged), tells context.folder_changed and returns nothing,
// having read nothing in it. The folder runs context.step at its steps.
// Raises the FileError of a folder that cannot be opened.
std::unique_ptr<platform::Folder> OpenCommandFolder(const CommandContext& context);

// True when tool_folder holds SaveData.ini, that is, when it is Zanmo's
// folder, as looked for through the folder opened there (see
// platform::Folder): false as well where no folder can be opened there.
bool IsZanmoFolder(const Path& tool_folder);
// The same for a folder opened already.
bool IsZanmoFolder(const platform::Folder& folder);

// The names of slots 1 to 7 from the "キャラクタ名" section of SaveData.ini
// in tool_folder, "未設定" for each one that is missing, read under a
// FolderAccess (data/folder_access.h): root refuses a folder others may
// write, and reads another user's folder with that user's rights. Raises
// Error when it refuses or cannot take them, and the error of a
// SaveData.ini that exists but cannot be read (ReadProfileStrings).
std::array<Text, kSlotCount> CharacterNamesIn(const Path& tool_folder);
// The same from the folder a caller opened already.
std::array<Text, kSlotCount> CharacterNamesIn(std::unique_ptr<platform::Folder> folder);

// The slot (1-7) for a selector position (0-6), or nothing for any other
// position, no selection (-1) included.
std::optional<int> SlotForPosition(int position);

// "キャラ別所持数" followed by the slot digit; the empty text when the
// position has no slot.
Text SectionForPosition(int position);

// The writes of a reset of section: "0" under keys "0" to "58", in
// ascending order. The convert command adds its counts after them.
PendingWrites ZeroedHoldings(const Text& section);

// What the initialise and convert commands write, in folder, under the
// WriteGuard the caller holds. First the refusals known before anything is
// written: an existing OwnMaterial.org, then OwnMaterial.ini, that may not
// be replaced (platform::Folder::CheckReplaceable) raises that file's
// Error("<file> に書き込めません"). Then writes, which begin with those of
// ZeroedHoldings, are made on one reading of OwnMaterial.ini and committed
// with its backup (WriteProfileStrings with OwnMaterial.org): the bytes read
// become OwnMaterial.org and the edit OwnMaterial.ini, both put in place only
// while OwnMaterial.ini is still as read, the backup first. Where
// OwnMaterial.ini changed, both are made again, kPublishAttempts times in
// all, then OwnMaterial.ini's error says that it kept changing; where the
// backup cannot be written, its error. A failure leaves both files as they
// were. The old OwnMaterial.org is kept in the history at the commit's
// backup step, with change as what replaced the state it held (KeptBackup),
// and given up again where the commit does not go through; once the writes
// are committed, the oldest kept states beyond the bounds go (TrimHistory).
// The caller flushes the folder.
void ResetHoldings(const CommandContext& context, platform::Folder& folder,
                   const PendingWrites& writes, const Change& change);

// The initialise command: without a slot, notices "キャラクタを選択して
// ください"; without OwnMaterial.ini, notices that it is missing; otherwise
// resets the slot's section under a WriteGuard and notices "初期化終了"
// (kFinished). Raises Error when a file cannot be written.
Outcome InitializeHoldings(const CommandContext& context, int position);

// The show command's reading, which changes nothing: without a slot,
// notices "キャラクタを選択してください"; without OwnMaterial.ini, notices
// that it is missing; otherwise sets (*counts)[k] to the value under key k
// of the slot's section for k from 0 to 58, as ReadProfileStrings gives it
// (the empty text when the key is missing), and returns kFinished without a
// notice. It reads under a FolderAccess, as CharacterNamesIn does, and
// raises the FileError of an OwnMaterial.ini that cannot be read.
Outcome ReadHoldings(const CommandContext& context, int position,
                     std::array<Text, kMaterialKeyCount>* counts);
// The same in the folder the command opened already (OpenCommandFolder).
Outcome ReadHoldings(const CommandContext& context, std::unique_ptr<platform::Folder> folder,
                     int position, std::array<Text, kMaterialKeyCount>* counts);

// The same reading from earlier state number (data/history.h) instead of
// OwnMaterial.ini: without OwnMaterial.org, state 1 notices
// "バックアップ[OwnMaterial.org]が見つかりません"; another state that is
// missing or cannot be read raises the error of ReadEarlierState.
Outcome ReadEarlierHoldings(const CommandContext& context, int position, int number,
                            std::array<Text, kMaterialKeyCount>* counts);

// The history command's reading, which changes nothing: under a
// FolderAccess, *states gets the earlier states, newest first
// (ListEarlierStates), and kFinished comes back; where there are none, it
// notices "バックアップ[OwnMaterial.org]も、それより前の状態もありません"
// (kStopped). Raises the errors of ListEarlierStates.
Outcome ListHistory(const CommandContext& context, std::vector<EarlierState>* states);

// The restore command, of earlier state number (data/history.h; 1 is
// OwnMaterial.org): first, under a FolderAccess, the state is opened and
// read, once (platform::InputFile, a regular file only), on one folder
// (OpenCommandFolder) from its first read to its last write; without
// OwnMaterial.org, state 1 notices "バックアップ[OwnMaterial.org]が見つかりません"
// and changes nothing; a state that is missing, is not a regular file (a
// pipe, a device, a link to one) or cannot be read raises its error at once
// (ReadEarlierState), with nothing written. Then, under a WriteGuard,
// OwnMaterial.ini, where there is one, is backed up to OwnMaterial.org as
// before any change (a commit of WriteProfileStrings with no writes, which
// keeps the old OwnMaterial.org in the history), and the state's bytes take
// OwnMaterial.ini's place as one flushed
// replacement; "復元終了" is noticed (kFinished), and context.written told
// what it left, so that it can be undone. So the next restore of state 1
// undoes it. Raises Error when OwnMaterial.ini or OwnMaterial.org cannot be
// written.
Outcome RestoreBackup(const CommandContext& context, int number = 1);

// Undoes the initialise or convert command that left written, on one
// folder as RestoreBackup works: under a WriteGuard, while OwnMaterial.ini and OwnMaterial.org
// still hold exactly what written says, OwnMaterial.org is copied back over OwnMaterial.ini as
// RestoreBackup copies it, but with no backup first: OwnMaterial.org stays
// as the command left it. "元に戻しました" is noticed (kFinished).
// Where either file changed since, or is gone, it notices which one was
// changed by another program (OwnMaterial.ini where it changed, else
// OwnMaterial.org) and changes nothing (kStopped). Where another program
// holds either file open (a sharing violation, on Windows), so that it can
// be neither read nor replaced, it notices that program's hold on the file,
// changes nothing, and tells context.written of written again, so that the
// undo may be offered once more (kStopped). Raises Error when
// OwnMaterial.ini cannot be written for any other cause.
Outcome UndoCommand(const CommandContext& context, const Written& written);

}  // namespace qz::data
