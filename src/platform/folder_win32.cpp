// Zanmo's folder on Windows: one handle, opened without FILE_SHARE_DELETE so
// that the folder cannot be renamed or replaced while a command holds it,
// and its final path as the system reports it for that handle, by which
// every file in it is reached (the profile functions take only paths).
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/files_win32.h"
#include "platform/platform.h"

namespace qz::platform {

using win32::AsHandle;
using win32::FileIdentity;
using win32::IdentityOf;
using win32::Wide;

namespace {

// The final path of the open folder, ending with a separator; nothing when
// the system cannot tell.
std::optional<Path> FinalPath(HANDLE folder) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int round = 0; round < 2; ++round) {
    const DWORD n = GetFinalPathNameByHandleW(
        folder, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      Path path = win32::FromWide(std::wstring_view(buffer.data(), n));
      if (!path.empty() && path.back() != '\\') path.push_back('\\');
      return path;
    }
    buffer.resize(n + 1);
  }
  return std::nullopt;
}

// error, about Zanmo's file at path. One that another program holds open
// (Zanmo, most likely) is that program's sharing violation, as when it is
// written; the reader's own number is for the Qurno file.
FileError ZanmoFileError(const FileError& error, const Path& path) {
  const bool held =
      error.system_code == ERROR_SHARING_VIOLATION || error.system_code == ERROR_LOCK_VIOLATION;
  return FileError(held ? FileErrorKind::kSharingViolation : error.kind, error.system_code, path);
}

}  // namespace

Folder::Folder(const Path& path) : handle_(0), path_(path) {
  const Path shown = path.empty() ? Path(".") : path;
  // Opened to list it: a handle with no access but to its attributes takes
  // no part in sharing, and would not keep the folder from being renamed.
  const HANDLE folder = CreateFileW(Wide(shown).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    const FileErrorKind kind = code == ERROR_ACCESS_DENIED ? FileErrorKind::kAccessDenied
                               : code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                                   ? FileErrorKind::kFolderNotFound
                                   : FileErrorKind::kPathNotFound;
    throw FileError(kind, static_cast<int>(code), shown);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(folder, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(folder);
    throw FileError(FileErrorKind::kPathNotFound, ERROR_DIRECTORY, shown);
  }
  handle_ = reinterpret_cast<std::intptr_t>(folder);
  const std::optional<Path> final_path = FinalPath(folder);
  if (final_path) {
    final_path_ = *final_path;
  } else if (const std::optional<win32::FullName> full = win32::FullNameOf(shown)) {
    final_path_ = full->path;
    if (!final_path_.empty() && final_path_.back() != '\\') final_path_.push_back('\\');
  } else {
    final_path_ = path;
  }
}

Folder::~Folder() { CloseHandle(AsHandle(handle_)); }

Path Folder::PathOf(std::string_view name) const {
  Path file = path_;
  file.append(name);
  return file;
}

Path Folder::FinalPathOf(std::string_view name) const {
  Path file = final_path_;
  file.append(name);
  return file;
}

FolderIdentity Folder::Id() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(AsHandle(handle_), &info) == 0) return {};
  FolderIdentity identity;
  identity.volume = info.dwVolumeSerialNumber;
  identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return identity;
}

OtherWriters Folder::WrittenByOthers() const { return OtherWriters::kNobody; }

bool Folder::OwnedByAnotherUser(unsigned*, unsigned*) const { return false; }

bool Folder::HoldsFile(std::string_view name) const { return FileExists(FinalPathOf(name)); }

bool Folder::Gone() const { return false; }

std::string Folder::ReadFile(std::string_view name) const {
  try {
    InputFile file(FinalPathOf(name));
    std::string bytes = file.ReadAll();
    file.Close();
    return bytes;
  } catch (const FileError& error) {
    throw ZanmoFileError(error, PathOf(name));
  }
}

std::vector<std::string> Folder::GetProfileValues(std::string_view name, const std::string& section,
                                                  const std::vector<std::string>& keys,
                                                  const std::string& default_value) const {
  const Path file = FinalPathOf(name);
  const std::optional<FileIdentity> identity = IdentityOf(file);
  if (identity && identity->exists) {
    // A file the profile functions cannot reach is an error with its
    // cause, never a file read as empty.
    if (PathTooLong(file)) {
      throw FileError(FileErrorKind::kPathNotFound, ERROR_FILENAME_EXCED_RANGE, PathOf(name));
    }
    if (!win32::IsReadableDataFile(file)) {
      throw FileError(FileErrorKind::kAccessDenied, ERROR_ACCESS_DENIED, PathOf(name));
    }
    // One that cannot be opened says why.
    try {
      InputFile check(file);
      check.Close();
    } catch (const FileError& error) {
      throw ZanmoFileError(error, PathOf(name));
    }
  } else if (!identity) {
    if (FileExists(file)) {
      throw FileError(FileErrorKind::kAccessDenied, static_cast<int>(GetLastError()), PathOf(name));
    }
    // No file (a folder, say): read as a file without the keys, the
    // default without its trailing spaces.
    if (!win32::IsReadableDataFile(file)) {
      return std::vector<std::string>(
          keys.size(), default_value.substr(0, default_value.find_last_not_of(' ') + 1)
                           .substr(0, kProfileValueLimit));
    }
  }
  // Checked above, once for all the keys: the profile functions are asked
  // only of a readable data file, or of none.
  return win32::ProfileValues(file, section, keys, default_value);
}

WriteResult Folder::CheckReplaceable(std::string_view name) const {
  const Path file = FinalPathOf(name);
  // A file the profile functions cannot reach is refused before anything is
  // written, the backup included.
  if (PathTooLong(file)) return {FileErrorKind::kPathNotFound, ERROR_FILENAME_EXCED_RANGE};
  return win32::MayReplace(file);
}

WriteResult Folder::ReplaceWithBytes(std::string_view name, std::string_view bytes) {
  const Path file = FinalPathOf(name);
  if (PathTooLong(file)) return {FileErrorKind::kPathNotFound, ERROR_FILENAME_EXCED_RANGE};
  return platform::ReplaceWithBytes(std::string(bytes), file);
}

// Every write here is flushed with its name: MoveFileExW is told to write
// through, and after ReplaceFileW the file in its new place is flushed.
void Folder::Sync() {}

}  // namespace qz::platform
