// A new file of the caller's on Windows: written under a side name nobody
// else holds, flushed, and then moved to its name, which a move without
// MOVEFILE_REPLACE_EXISTING never takes from anything that has it.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files_win32.h"
#include "platform/platform.h"

namespace qz::platform {
namespace {

using win32::Wide;

// How many side names are tried before giving up: another program would
// have to have taken each one of them, chosen at random.
constexpr int kSideNameAttempts = 16;

// Writes bytes into a new file at side, flushed. False, with the last error
// set and nothing left, when it could not; a name someone else holds gives
// ERROR_FILE_EXISTS.
bool WriteSideFile(const Path& side, std::string_view bytes) {
  const HANDLE file = CreateFileW(Wide(side).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD code = win32::WriteFlushAndClose(file, bytes);
  if (code == ERROR_SUCCESS) return true;
  DeleteFileW(Wide(side).c_str());
  SetLastError(code);
  return false;
}

// Whether something other than a file of the disk's has the name: a device
// (NUL, CON, COM1, the \\.\ form), a pipe, or a folder.
bool HoldsOtherThanFile(const win32::FullName& full) {
  if (full.path.starts_with("\\\\.\\") ||
      win32::IsDeviceName(std::string_view(full.path).substr(full.name))) {
    return true;
  }
  const HANDLE file = CreateFileW(Wide(full.path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool other = GetFileType(file) != FILE_TYPE_DISK ||
                     GetFileInformationByHandle(file, &info) == 0 ||
                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(file);
  return other;
}

}  // namespace

WriteResult PlaceNewFile(const Path& path, std::string_view bytes, TakenName taken,
                         const PlaceNewFileHooks& hooks) {
  const std::optional<win32::FullName> full = win32::FullNameOf(path);
  if (!full) return win32::LastWriteFailure();
  if (taken == TakenName::kReplace && HoldsOtherThanFile(*full)) {
    return {FileErrorKind::kNotRegularFile, 0};
  }
  win32::RemoveLeftoversBeside(full->path);
  Path side;
  bool written = false;
  for (int attempt = 0; !written && attempt < kSideNameAttempts; ++attempt) {
    side = win32::SideNameBeside(*full);
    written = WriteSideFile(side, bytes);
    if (!written && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!written) return win32::LastWriteFailure();
  if (hooks.before_naming) hooks.before_naming();
  // Written through: the name is on the disk when the move returns.
  DWORD flags = MOVEFILE_WRITE_THROUGH;
  if (taken == TakenName::kReplace) flags |= MOVEFILE_REPLACE_EXISTING;
  if (MoveFileExW(Wide(side).c_str(), Wide(path).c_str(), flags) != 0) return {};
  const DWORD code = GetLastError();
  DeleteFileW(Wide(side).c_str());
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
    return {FileErrorKind::kAlreadyExists, static_cast<int>(code)};
  }
  // A folder under the name is no file to replace; a file another program
  // holds is told as held, not as one that may not be written.
  if (code == ERROR_ACCESS_DENIED && FolderExists(path)) {
    return {FileErrorKind::kNotRegularFile, static_cast<int>(code)};
  }
  return win32::WriteFailureAt(code, path);
}

}  // namespace qz::platform
