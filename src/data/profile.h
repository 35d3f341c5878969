// Zanmo's data files: where they are, and the ways the commands touch them.
// Every call is complete in itself: nothing is cached between calls. The
// unit of durability is one publish: a command's writes of OwnMaterial.ini
// are made on a working copy that takes the file's place in one flushed
// step (WriteProfileStrings), so a crash or a kill leaves the file as it was
// before the command or as it is after all of its writes, never between. The
// backup copy is one such step of its own, before it. On POSIX the new names
// are durable once the command calls platform::Folder::Sync, which it does
// once, before it reports success.
#pragma once

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/texts.h"
#include "platform/ini_engine.h"
#include "platform/platform.h"

namespace qz::data {

using platform::Path;

// The files of Zanmo's folder that a command writes and leaves there:
// OwnMaterial.ini and its backup. Nothing else stays behind once a command
// has ended, but for the side file of a write that a kill stopped (named
// after one of these).
inline constexpr auto kWrittenFiles =
    std::to_array<std::string_view>({texts::kOwnMaterialFile, texts::kBackupFile});

// Every file of Zanmo's folder the tool reads or writes: SaveData.ini, which
// it only reads, and kWrittenFiles.
inline constexpr auto kDataFiles = std::to_array<std::string_view>(
    {texts::kSaveDataFile, texts::kOwnMaterialFile, texts::kBackupFile});

// Every name a command leaves in Zanmo's folder: kDataFiles and the tool's
// own history folder (texts::kHistoryFolder, data/history.h), which the
// first command that backs OwnMaterial.ini up makes.
inline constexpr auto kLeftNames = std::to_array<std::string_view>(
    {texts::kSaveDataFile, texts::kOwnMaterialFile, texts::kBackupFile, texts::kHistoryFolder});

// The folder of the running executable, ending with its separator
// (FolderOf its path).
Path ToolFolder();

// Everything of a Path up to and including its last separator (one of
// platform::kPathSeparators), or empty when there is none. A Path is UTF-8,
// where no separator byte is part of another character, so the last
// separator byte is the cut.
Path FolderOf(const Path& path);

// tool_folder followed directly by file_name.
Path DataFilePath(const Path& tool_folder, std::string_view file_name);

// True when path names an existing file; a folder or nothing gives false.
bool IsExistingFile(const Path& path);

// The values under keys in section of the profile file name in folder, from
// one reading of it (see platform::Folder::GetProfileValues): each as the
// system reads it, default_value (without trailing spaces) where the file,
// the section or the key is missing, at most 2047 bytes. A file that exists
// but cannot be read raises its FileError; one whose path is too long for
// the system's profile functions (Windows) raises "<file> のパスが長すぎます",
// as a write of it does.
std::vector<Text> ReadProfileStrings(const platform::Folder& folder, std::string_view name,
                                     const Text& section, const std::vector<Text>& keys,
                                     const Text& default_value);

// text up to its first 0x00 byte: a section, key or value as the system
// takes it.
Text UpToZero(const Text& text);

// Writes into one section, held until they are published: at most one
// pending value per key, so that they take memory by the key, not by the
// write (see ini::PendingValues). Add them cut at their first 0x00 byte
// (UpToZero), as the system cuts them.
using PendingWrites = ini::PendingValues;

// The value as it reads back: what ReadProfileStrings gives for a key after
// WriteProfileStrings stored value under it. That is value up to its first
// 0x00 byte, without surrounding spaces and tabs, without one pair of
// matching quotes (" or ') around the rest, and at most 2047 bytes. Reads
// no file; a preview shows a count with it as the commands would read it.
Text ValueAsRead(const Text& value);

// How many times WriteProfileStrings makes its writes when another program
// keeps changing the file meanwhile.
inline constexpr int kPublishAttempts = 5;

// What keeps the state an old backup holds when a commit replaces it (see
// WriteProfileStrings; data::KeptBackup keeps it in the history). Plain
// functions rather than a class to derive from, so that a command short of
// descriptors checks no dynamic type on its way.
struct BackupKeeper {
  // Keeps what the old backup holds, durably, just before it is replaced.
  // Raises Error where it cannot, having kept nothing.
  std::function<void()> keep;
  // After a try that called keep: backup_replaced tells whether the old
  // backup went; otherwise it is still in its place, and the keep goes.
  // Raises nothing.
  std::function<void(bool backup_replaced)> settle;
};

// Stores the pending writes in their section of the file name in folder,
// in order, and publishes the result once: the writes are made on the bytes
// of one reading of the file, and the result takes its place in one flushed
// step (see platform::ProfileEdit), so the file is either as it was or holds
// every write. Where backup names a file of the folder, those very bytes
// take its place first, in the same commit, and only with the edit: a
// command that fails leaves both files as they were. When another program
// changed the file after it was read, or wrote the old file before the new
// one took its place, or the file reads short or empty where it had bytes at
// the first try (it is being written), the writes are made again on its new
// content, kPublishAttempts times in all. A result too large to be read back
// (past platform::kWholeFileLimit) is refused before anything is written.
// Raises CannotWrite's error when the file cannot be read or written, or
// keeps changing (the backup's error where the backup could not be
// written); the files are then as they were, or as the other program left
// them.
//
// keeper, where given (its keep set) with a backup, keeps what the old
// backup holds before it is replaced: at each try, once the file is checked
// and just before the old backup is replaced, keeper.keep runs; where it
// raises, nothing is put in place and its error ends the writes. Once the
// try is over, keeper.settle is told whether the old backup went, so that
// what was kept for a backup that stays is given up again.
void WriteProfileStrings(platform::Folder& folder, std::string_view name,
                         const PendingWrites& writes, std::string_view backup = {},
                         const BackupKeeper& keeper = {});

// The "cannot write" error for path: "<path> に書き込めません", and under it
// the cause of the failure (WriteFailureCause), or "フォルダが見つかりません"
// where the path was not found because its folder is gone; where path is
// longer than the system takes (platform::PathTooLong), the error says that
// instead, as where the write failed because a path was too long
// (kPathTooLong: a side file's name beside path, longer than path).
Error CannotWrite(const Path& path, const WriteResult& failure);

}  // namespace qz::data
