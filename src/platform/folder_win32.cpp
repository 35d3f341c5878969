// Zanmo's folder on Windows: one handle, opened without FILE_SHARE_DELETE so
// that the folder cannot be renamed or replaced while a command holds it,
// and its final path as the system reports it for that handle, by which
// every file in it is reached (the profile functions take only paths).
#include <windows.h>

#include <memory>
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

// The final path of the open folder, else its full path, else fallback,
// ending with a separator.
Path FinalPathOr(HANDLE folder, const Path& shown, const Path& fallback) {
  if (const std::optional<Path> final_path = FinalPath(folder)) return *final_path;
  if (const std::optional<win32::FullName> full = win32::FullNameOf(shown)) {
    Path path = full->path;
    if (!path.empty() && path.back() != '\\') path.push_back('\\');
    return path;
  }
  return fallback;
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
  final_path_ = FinalPathOr(folder, shown, path);
}

std::unique_ptr<Folder> Folder::OpenSubfolder(const Folder& parent, std::string_view name,
                                              bool make, WriteResult* failure) {
  const Path path = parent.FinalPathOf(name);
  const std::wstring wide = Wide(path);
  if (make && CreateDirectoryW(wide.c_str(), nullptr) == 0 &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    *failure = win32::LastWriteFailure();
    return nullptr;
  }
  // A link (a junction, a symbolic link) under the name is opened itself,
  // and refused.
  const HANDLE folder = CreateFileW(
      wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    *failure = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                   ? WriteResult(FileErrorKind::kPathNotFound, static_cast<int>(code))
                   : win32::WriteFailureFromCode(code);
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(folder, &info) != 0;
  if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(folder);
    *failure = known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                   ? WriteResult(FileErrorKind::kUntrustedLink, ERROR_DIRECTORY)
                   : WriteResult(FileErrorKind::kPathNotFound, ERROR_DIRECTORY);
    return nullptr;
  }
  std::unique_ptr<Folder> opened(
      new Folder(reinterpret_cast<std::intptr_t>(folder), parent.PathOf(name) + "\\"));
  opened->final_path_ = FinalPathOr(folder, path, path);
  return opened;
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

WriteResult Folder::ListNames(std::size_t limit, std::vector<std::string>* names,
                              bool* complete) const {
  names->clear();
  *complete = true;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileExW(Wide(final_path_ + "*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    return win32::LastWriteFailure();
  }
  do {
    const std::wstring_view entry = found.cFileName;
    if (entry == L"." || entry == L"..") continue;
    if (names->size() == limit) {
      *complete = false;
      break;
    }
    names->push_back(win32::FromWide(entry));
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
  return {};
}

std::optional<FileFacts> Folder::RegularFileFacts(std::string_view name) const {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(Wide(FinalPathOf(name)).c_str(), GetFileExInfoStandard, &data) == 0 ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return std::nullopt;
  }
  // A FILETIME counts 100 ns steps from 1601-01-01 UTC.
  constexpr std::int64_t kStepsPerSecond = 10000000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  const std::uint64_t steps = (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32U) |
                              data.ftLastWriteTime.dwLowDateTime;
  return FileFacts{(std::uint64_t{data.nFileSizeHigh} << 32U) | data.nFileSizeLow,
                   static_cast<std::int64_t>(steps) / kStepsPerSecond - kSecondsFrom1601To1970};
}

WriteResult Folder::CopyInto(std::string_view name, Folder& to, std::string_view as) {
  const Path source = FinalPathOf(name);
  const Path target = to.FinalPathOf(as);
  if (FileExists(target)) return {FileErrorKind::kAlreadyExists, ERROR_ALREADY_EXISTS};
  if (!win32::IsReadableDataFile(source)) return {FileErrorKind::kNotRegularFile, 0};
  const std::optional<Path> copy = win32::SideNameOf(target);
  if (!copy) return win32::LastWriteFailure();
  // The system's copy, with the attributes it gives, flushed beside its
  // name and then named (never over a file there), so that it is there
  // whole or not at all.
  const std::optional<DWORD> attributes = win32::MakeSideCopy(source, *copy);
  if (!attributes) return win32::LastWriteFailure();
  if (win32::FlushFile(*copy) && SetFileAttributesW(Wide(*copy).c_str(), *attributes) != 0 &&
      MoveFileExW(Wide(*copy).c_str(), Wide(target).c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
    return {};
  }
  const DWORD code = GetLastError();
  win32::RemoveSideCopy(*copy);
  return win32::WriteFailureAt(code, target);
}

WriteResult Folder::Remove(std::string_view name) {
  if (DeleteFileW(Wide(FinalPathOf(name)).c_str()) != 0) return {};
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
  return win32::WriteFailureFromCode(code);
}

// Every write here is flushed with its name: MoveFileExW is told to write
// through, and after ReplaceFileW the file in its new place is flushed.
void Folder::Sync() {}

}  // namespace qz::platform
