// What the Windows files of the platform seam share: paths in the form the
// wide functions take, the system's error codes as the seam's errors, the
// side copy that a new content is made in and put in a file's place, and
// what tells one state of a file from another. Internal to src/platform;
// platform.h is the seam.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace qz::platform::win32 {

// Paths (paths_win32.cpp).

// The full path of a wide path, as the system makes it; nothing when it
// cannot.
std::optional<std::wstring> FullWide(const std::wstring& wide);

// path as the wide file functions take it: in UTF-16, and where its full
// path is longer than the old limit, that full path in the \\?\ form, which
// has no limit (and takes no "/" nor "..", which the full path has not).
std::wstring Wide(const Path& path);

// A path the system gave, as a Path: without the \\?\ form, which Wide
// adds again where it is needed (\\?\C:\... is C:\..., \\?\UNC\server\...
// is \\server\...).
Path FromWide(std::wstring_view wide);

// The name of a profile file as the profile functions take it. They take no
// \\?\ form, and none longer than MAX_PATH for sure (Wine's report success
// and write nothing): a long path is given by the short names of its
// folders, where the volume has them. What is still too long (PathTooLong)
// is not given to them at all.
std::wstring ProfileName(const Path& file);

// A full path, and where its last name starts in it, as the system finds
// them (double-byte names included).
struct FullName {
  Path path;
  std::size_t name = 0;
};

std::optional<FullName> FullNameOf(const Path& path);

// Where the file at path really lies, its links followed, as a full path;
// the full path itself when it is missing or the system cannot tell. A copy
// that is to take a linked file's place is made beside the file itself and
// replaces it, so the link stays and leads to the new content.
std::optional<Path> RealPathOf(const Path& path);

// The names the system takes for a device in any folder, with any
// extension: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9.
bool IsDeviceName(std::string_view name);

// Errors and reads (files_win32.cpp).

// Why a write failed, for the system's error code of the call that failed.
// A file that another program holds open (Zanmo, most likely) is a sharing
// violation, also where ReplaceFileW could not move it aside.
WriteResult WriteFailureFromCode(DWORD code);

// Why the call that failed last failed, as a write's result.
WriteResult LastWriteFailure();

// Why a write that would have put a file at path failed with code: as
// WriteFailureFromCode, except that a denied access where another program
// holds path open is that program's sharing violation.
WriteResult WriteFailureAt(DWORD code, const Path& path);

inline HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Whether the system's profile functions and copies may read path as a data
// file: a missing file (they read it as empty), or one the system calls a
// disk file (GetFileType on a handle opened only for its attributes, which
// waits for nothing) of at most kWholeFileLimit bytes. A device name, a
// pipe, a folder, or a link to one, is not read.
bool IsReadableDataFile(const Path& path);

// Side copies and putting them in place (replace_win32.cpp).

// The one scheme of side names, for every new file written beside a name
// before it takes that name, and for a replaced file kept aside: in the
// folder of full, ".qurno-to-zanmo.", the process id, "." and eight random
// hexadecimal digits, so that no two commands, nor two files of one
// command, share one.
Path SideNameBeside(const FullName& full);

// A side name beside file; nothing when the system cannot make its full
// path.
std::optional<Path> SideNameOf(const Path& file);

// Removes the side files beside file that processes which have ended left
// there (a command killed before it could remove them); the last error stays
// as it was.
void RemoveLeftoversBeside(const Path& file);

// Removes the side file at copy, read-only or not, where it is a file; the
// last error stays as it was.
void RemoveSideCopy(const Path& copy);

// Copies from's bytes and attributes to copy, which is made writable. The
// attributes from had; nothing when the copy could not be made.
std::optional<DWORD> MakeSideCopy(const Path& from, const Path& copy);

// Writes what the system holds of the file to the disk: its data and its
// metadata.
bool FlushFile(const Path& path);

// Writes all of bytes into file, flushes it and closes it, whatever fails:
// ERROR_SUCCESS, or the error of the first step that failed.
DWORD WriteFlushAndClose(HANDLE file, std::string_view bytes);

// Puts the flushed copy in file's place: keeping file's attributes and
// security where it exists (ReplaceFileW), as a new file where it does not.
// After ReplaceFileW the file is flushed again, which writes its metadata,
// the new name included; MoveFileExW is told to write through. Where file
// was replaced, before_replaced_goes (when given) runs once the copy has
// its name and the file it replaced is still under the name old, just
// before that is removed.
bool PutInPlace(const Path& copy, const Path& file, bool exists,
                const std::function<void(const Path& old)>& before_replaced_goes = {});

// Identity (lock_win32.cpp).

// What tells one file from another, and whether it changed: its volume and
// index on it, its size and its last write. A missing file has none.
struct FileIdentity {
  bool exists = false;
  DWORD volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::uint64_t write_time = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path; one that does not exist when it is
// missing. Nothing when path cannot be looked at (a folder, a missing
// folder, no right to its attributes).
std::optional<FileIdentity> IdentityOf(const Path& path);

// The identity of the open file; nothing when the system cannot tell.
std::optional<FileIdentity> IdentityOf(HANDLE file);

// The path-based work a Folder is made of, on the folder's final path
// (folder_win32.cpp calls them with the file's full path there).

// The values under keys of a data file that the profile functions can
// reach, from one call of theirs per key: file must be a readable data file
// within their length, or missing (checked by the caller, which is not done
// again here).
std::vector<std::string> ProfileValues(const Path& file, const std::string& section,
                                       const std::vector<std::string>& keys,
                                       const std::string& default_value);

// Whether a command may change the file at path (see Folder::CheckReplaceable).
WriteResult MayReplace(const Path& path);

}  // namespace qz::platform::win32
