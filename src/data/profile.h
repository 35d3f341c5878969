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

#include <functional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "data/history.h"
#include "platform/ini_engine.h"
#include "platform/platform.h"

namespace qz::data {

using platform::Path;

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

// Stores the pending writes in their section of the file name in folder,
// in order, and publishes the result once: the writes are made on a working
// copy of the file that then takes its place in one flushed step (see
// platform::ProfileEdit), so the file is either as it was or holds every
// write. before_publish, when given, runs once the writes are made on the
// copy and before it is published, with the bytes they were made on; it may
// raise, which leaves the file as it was, or return false to have the
// writes made again on the file as it is now. When another program changed
// the file after it was read, or wrote the old file before the new one took
// its place, the writes are made again on its new content, kPublishAttempts
// times in all. A result too large to be read back (past
// platform::kWholeFileLimit) is refused before before_publish runs. Raises
// CannotWrite's error when the file cannot be read or written, or keeps
// changing; the file is then as it was, or as the other program left it.
void WriteProfileStrings(
    platform::Folder& folder, std::string_view name, const PendingWrites& writes,
    const std::function<bool(const std::string& original)>& before_publish = {});

// Copies OwnMaterial.ini onto OwnMaterial.org in folder, replacing the old
// backup, and returns the bytes copied. The old backup is kept first as the
// newest earlier state, with change as what replaces the state the new
// backup holds (KeptBackup, data/history.h); a keep that cannot be made
// raises its error with nothing copied. Raises Error("<OwnMaterial.org> に
// 書き込めません") when the copy cannot be made, so no command changes a file
// it could not back up; the keep is then taken back. The copy is of one
// whole state of OwnMaterial.ini (see platform::Folder::CopyOver): the old
// backup stays when none could be read within the tries.
std::string BackupCopy(platform::Folder& folder, const Change& change);

// The "cannot write" error for path: "<path> に書き込めません", and under it
// the cause of the failure (WriteFailureCause); where path is longer than the
// system takes (platform::PathTooLong), the error says that instead.
Error CannotWrite(const Path& path, const WriteResult& failure);

}  // namespace qz::data
