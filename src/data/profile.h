// Zanmo's data files: where they are, and the four ways the commands touch
// them. Every call is complete in itself: nothing is cached between calls.
// Each write's bytes are flushed to the disk before the call returns, so a
// crash leaves the file before or after the write; on POSIX the replaced
// file's new name is durable only once the command calls
// platform::SyncFolderOf, which it does once, before it reports success.
#pragma once

#include <string_view>

#include "common/error.h"
#include "platform/platform.h"

namespace qz::data {

using platform::Path;

// The folder of the running executable, ending with its separator. The cut
// is made on whole code page 932 characters (see FolderPart).
Path ToolFolder();

// Everything of path up to and including its last separator character (one
// of `separators`), or empty when there is none. A separator byte that is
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

// Stores value under key in section of file, adding what is missing. Each
// argument ends at its first 0x00 byte, as the system takes them. Raises
// Error("<file> に書き込めません") when the file cannot be written; the file
// is then as it was.
void WriteProfileString(const Path& file, const Text& section, const Text& key, const Text& value);

// Copies OwnMaterial.ini onto OwnMaterial.org in tool_folder, replacing the
// old backup. Raises Error("<OwnMaterial.org> に書き込めません") when the
// copy cannot be made, so no command changes a file it could not back up.
void BackupCopy(const Path& tool_folder);

// The "cannot write" error for path.
Error CannotWrite(const Path& path);

}  // namespace qz::data
