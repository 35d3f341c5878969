// A new file of the caller's on Windows: written under a side name nobody
// else holds, flushed, and then moved to its name, which a move without
// MOVEFILE_REPLACE_EXISTING never takes from anything that has it.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <random>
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

// What every side name begins with; then the process id, "." and eight
// random hexadecimal digits.
constexpr std::string_view kSidePrefix = ".qurno-to-zanmo.";

// A side name in path's folder, with the process id, random enough that
// nobody else holds it by chance.
Path SideNameBeside(const win32::FullName& full) {
  std::random_device random;
  Path name = full.path.substr(0, full.name) + std::string(kSidePrefix) +
              std::to_string(GetCurrentProcessId()) + ".";
  for (unsigned bits = random(), digit = 0; digit < 8; ++digit, bits >>= 4U) {
    name += "0123456789abcdef"[bits & 15U];
  }
  return name;
}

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

bool IsFolder(const Path& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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

// Whether the process with id still runs (or cannot be told from one that
// does).
bool ProcessRuns(DWORD id) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool runs = GetExitCodeProcess(process, &code) == 0 || code == STILL_ACTIVE;
  CloseHandle(process);
  return runs;
}

// Removes the side files that killed runs left in full's folder: the side
// name's form (six random characters where a Linux run made it on a shared
// drive) with the id of a process that no longer runs.
void RemoveLeftovers(const win32::FullName& full) {
  const Path folder = full.path.substr(0, full.name);
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileW(Wide(folder + std::string(kSidePrefix) + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const Path name = win32::FromWide(found.cFileName);
    const std::string_view rest = std::string_view(name).substr(kSidePrefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot > 9 ||
        (rest.size() != dot + 7 && rest.size() != dot + 9) ||
        rest.substr(0, dot).find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    if (!ProcessRuns(static_cast<DWORD>(std::stoul(std::string(rest.substr(0, dot)))))) {
      DeleteFileW(Wide(folder + name).c_str());
    }
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
}

}  // namespace

WriteResult PlaceNewFile(const Path& path, std::string_view bytes, TakenName taken,
                         const PlaceNewFileHooks& hooks) {
  const std::optional<win32::FullName> full = win32::FullNameOf(path);
  if (!full) return win32::LastWriteFailure();
  if (taken == TakenName::kReplace && HoldsOtherThanFile(*full)) {
    return {FileErrorKind::kNotRegularFile, 0};
  }
  RemoveLeftovers(*full);
  Path side;
  bool written = false;
  for (int attempt = 0; !written && attempt < kSideNameAttempts; ++attempt) {
    side = SideNameBeside(*full);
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
  // A folder under the name is no file to replace.
  if (code == ERROR_ACCESS_DENIED && IsFolder(path)) {
    return {FileErrorKind::kNotRegularFile, static_cast<int>(code)};
  }
  return win32::WriteFailureFromCode(code);
}

}  // namespace qz::platform
