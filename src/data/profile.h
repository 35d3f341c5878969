// Zanmo's data files: where they are, and the ways the commands touch them.
// Every call is complete in itself: nothing is cached between calls. The
// unit of durability is one publish: a command's writes of OwnMaterial.ini
// are made on a working copy that takes the file's place in one flushed
// step (WriteProfileStrings), so a crash or a kill leaves the file as it was
// before the command or as it is after all of its writes, never between. The
// backup copy is one such step of its own, before it. On POSIX the new names
// are durable once the command calls platform::SyncFolderOf, which it does
// once, before it reports success.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "common/error.h"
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

// Everything of path, code page 932 bytes, up to and including its last
// separator character (one of `separators`), or empty when there is none. A separator byte that is
// the trail byte of a double-byte character does not count: the folder of
// "C:\tools\ソフト.exe" (ソ is 0x83 0x5C) is "C:\tools\".
Path FolderPart(std::string_view path, std::string_view separators);

// tool_folder followed directly by file_name.
Path DataFilePath(const Path& tool_folder, std::string_view file_name);

// True when path names an existing file; a folder or nothing gives false.
bool IsExistingFile(const Path& path);

// The value under key in section of file; default_value (without trailing
// spaces) when the file, the section or the key is missing. At most 2047
// bytes. Never fails.
Text ReadProfileString(const Path& file, const Text& section, const Text& key,
                       const Text& default_value);

// The same for each of keys, from one reading of file (see
// platform::GetProfileValues).
std::vector<Text> ReadProfileStrings(const Path& file, const Text& section,
                                     const std::vector<Text>& keys, const Text& default_value);

// Stores value under key in section of file, adding what is missing. Each
// argument ends at its first 0x00 byte, as the system takes them. Raises
// Error("<file> に書き込めません" and the cause on a line of its own) when the
// file cannot be written; the file is then as it was.
void WriteProfileString(const Path& file, const Text& section, const Text& key, const Text& value);

// text up to its first 0x00 byte: a section, key or value as the system
// takes it.
Text UpToZero(const Text& text);

// Writes into one section, held until they are published: at most one
// pending value per key, so that they take memory by the key, not by the
// write (see ini::PendingValues). Add them cut at their first 0x00 byte
// (UpToZero), as WriteProfileString cuts them.
using PendingWrites = ini::PendingValues;

// The value as it reads back: what ReadProfileString gives for a key after
// WriteProfileString stored value under it. That is value up to its first
// 0x00 byte, without surrounding spaces and tabs, without one pair of
// matching quotes (" or ') around the rest, and at most 2047 bytes. Reads
// no file; a preview shows a count with it as the commands would read it.
Text ValueAsRead(const Text& value);

// How many times WriteProfileStrings makes its writes when another program
// keeps changing the file meanwhile.
inline constexpr int kPublishAttempts = 5;

// Stores the pending writes in their section of file, each as
// WriteProfileString would, in order, and publishes the result once: the
// writes are made on a working copy of the file that then takes its place in
// one flushed step (see platform::ProfileEdit), so the file is either as it
// was or holds every write. When another program changed the file after it
// was read, the writes are made again on its new content, kPublishAttempts
// times in all. Raises CannotWrite's error when the file cannot be read or
// written, or keeps changing; the file is then as it was, or as
// the other program left it. before_publish, when given, runs between the
// reading and the publishing of each attempt (tests use it to change the
// file there).
void WriteProfileStrings(const Path& file, const PendingWrites& writes,
                         const std::function<void()>& before_publish = {});

// Copies OwnMaterial.ini onto OwnMaterial.org in tool_folder, replacing the
// old backup. Raises Error("<OwnMaterial.org> に書き込めません") when the
// copy cannot be made, so no command changes a file it could not back up.
// The copy is of one state of OwnMaterial.ini: where another program changes
// it while it is copied, it is copied again, platform::kCopyAttempts times
// in all, and the old backup stays when no whole copy could be made (see
// platform::CopyOver, which runs after_read after each reading).
void BackupCopy(const Path& tool_folder, const std::function<void()>& after_read = {});

// The "cannot write" error for path: "<path> に書き込めません", and under it
// the cause of the failure (WriteFailureCause); where path is longer than the
// system takes (platform::PathTooLong), the error says that instead.
Error CannotWrite(const Path& path, const WriteResult& failure);

}  // namespace qz::data
