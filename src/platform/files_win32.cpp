// Reading files: the system's error codes as the seam's errors, whether a
// file may be read as data, the input file every read goes through and the
// scratch file.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/files_win32.h"
#include "platform/platform.h"
#include "text/encoding_win32.h"

namespace qz::platform {

namespace {

FileError ErrorFromCode(DWORD code, const Path& path) {
  const int number = static_cast<int>(code);
  switch (code) {
    case ERROR_FILE_NOT_FOUND:  // 2
      return FileError(FileErrorKind::kFileNotFound, number, path);
    case ERROR_PATH_NOT_FOUND:  // 3
      return FileError(FileErrorKind::kPathNotFound, number, path);
    case ERROR_TOO_MANY_OPEN_FILES:  // 4
      return FileError(FileErrorKind::kTooManyOpenFiles, number, path);
    case ERROR_ACCESS_DENIED:  // 5
      return FileError(FileErrorKind::kAccessDenied, number, path);
    case ERROR_FILENAME_EXCED_RANGE:  // 206
      return FileError(FileErrorKind::kPathTooLong, number, path);
    // The reader's messages go by number, and 100, 101 and 106 have texts
    // of their own: "read beyond end of file", "disk full" and "not a
    // number". Those are a text-file reader's run-time error numbers, not
    // what the numbers mean to Windows, which are semaphore errors that no
    // file call here is known to give; they keep those texts all the same,
    // so that each number shows the one message it has. A full disk is
    // ERROR_DISK_FULL (112), which shows as any other code.
    case ERROR_TOO_MANY_SEMAPHORES:  // 100
      return FileError(FileErrorKind::kReadBeyondEnd, number, path);
    case ERROR_EXCL_SEM_ALREADY_OWNED:  // 101
      return FileError(FileErrorKind::kDiskFull, number, path);
    case ERROR_SEM_USER_LIMIT:  // 106
      return FileError(FileErrorKind::kInvalidNumeric, number, path);
    default:
      return FileError(FileErrorKind::kOther, number, path);
  }
}

}  // namespace

namespace win32 {

WriteResult WriteFailureFromCode(DWORD code) {
  const int number = static_cast<int>(code);
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {FileErrorKind::kDiskFull, number};
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return {FileErrorKind::kAccessDenied, number};
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
      return {FileErrorKind::kSharingViolation, number};
    case ERROR_FILE_TOO_LARGE:
      return {FileErrorKind::kFileTooLarge, number};
    case ERROR_DIRECTORY:
      return {FileErrorKind::kNotRegularFile, number};
    case ERROR_FILENAME_EXCED_RANGE:  // 206
      return {FileErrorKind::kPathTooLong, number};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return {FileErrorKind::kPathNotFound, number};
    default:
      return {FileErrorKind::kOther, number};
  }
}

WriteResult LastWriteFailure() { return WriteFailureFromCode(GetLastError()); }

WriteResult WriteFailureAt(DWORD code, const Path& path) {
  if (code == ERROR_ACCESS_DENIED) {
    // Where a file another program holds would be replaced, the system may
    // say no more than "access denied": a file that cannot even be opened
    // for removal, sharing everything, is held.
    const HANDLE file = CreateFileW(Wide(path).c_str(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
    } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
      return {FileErrorKind::kSharingViolation, ERROR_SHARING_VIOLATION};
    }
  }
  return WriteFailureFromCode(code);
}

bool IsReadableDataFile(const Path& path) {
  const std::optional<FullName> full = FullNameOf(path);
  if (!full || full->path.starts_with("\\\\.\\") ||
      IsDeviceName(std::string_view(full->path).substr(full->name))) {
    return false;
  }
  const HANDLE file = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool readable =
      GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      ((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) <=
          kWholeFileLimit;
  CloseHandle(file);
  return readable;
}

}  // namespace win32

using win32::AsHandle;
using win32::FromWide;
using win32::Wide;

InputFile::InputFile(const Path& path, Readable accept) : path_(path) {
  const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A folder cannot be opened as a file: the system says no more than
    // "access denied".
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw FileError(FileErrorKind::kIsFolder, static_cast<int>(code), path_);
    }
    throw ErrorFromCode(code, path_);
  }
  // A console, a printer port or a serial line is no file to read; a pipe
  // only where accept allows one.
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK && !(type == FILE_TYPE_PIPE && accept == Readable::kFileOrPipe)) {
    CloseHandle(handle);
    throw ErrorFromCode(ERROR_ACCESS_DENIED, path_);
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  open_ = true;
}

std::unique_ptr<InputFile> InputFile::StandardInput(const Path& name) {
  HANDLE own = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, GetStdHandle(STD_INPUT_HANDLE), process, &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    throw ErrorFromCode(GetLastError(), name);
  }
  std::unique_ptr<InputFile> file(new InputFile(reinterpret_cast<std::intptr_t>(own), name));
  file->rewinds_ = false;
  return file;
}

InputFile::~InputFile() {
  if (open_) CloseHandle(AsHandle(handle_));
}

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  DWORD n = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (!ReadFile(AsHandle(handle_), buffer, wanted, &n, nullptr)) {
    const DWORD code = GetLastError();
    // The writing end of a pipe has closed: the data is complete.
    if (code == ERROR_BROKEN_PIPE) return 0;
    throw ErrorFromCode(code, path_);
  }
  return n;
}

std::string InputFile::ReadAll() {
  std::string bytes;
  char buffer[65536];
  while (const std::size_t n = Read(buffer, sizeof buffer)) {
    if (bytes.size() + n > kWholeFileLimit) throw ErrorFromCode(ERROR_FILE_TOO_LARGE, path_);
    bytes.append(buffer, n);
  }
  return bytes;
}

bool InputFile::Rewind() {
  if (!rewinds_ || GetFileType(AsHandle(handle_)) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN)) {
    throw ErrorFromCode(GetLastError(), path_);
  }
  return true;
}

void InputFile::Close() {
  if (!open_) return;
  open_ = false;
  if (!CloseHandle(AsHandle(handle_))) throw ErrorFromCode(GetLastError(), path_);
}

ScratchFile::ScratchFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n > 0 && n <= MAX_PATH) folder_ = FromWide(std::wstring_view(folder, n));
  if (n == 0 || n > MAX_PATH || GetTempFileNameW(folder, L"qz", 0, name) == 0) {
    throw ErrorFromCode(GetLastError(), folder_);
  }
  const HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    DeleteFileW(name);
    throw ErrorFromCode(code, folder_);
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

ScratchFile::~ScratchFile() { CloseHandle(AsHandle(handle_)); }

void ScratchFile::Append(const char* bytes, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
    if (!WriteFile(AsHandle(handle_), bytes, wanted, &written, nullptr)) {
      throw ErrorFromCode(GetLastError(), folder_);
    }
    bytes += written;
    size -= written;
  }
}

std::size_t ScratchFile::Read(char* buffer, std::size_t size) {
  if (!reading_) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN)) {
      throw ErrorFromCode(GetLastError(), folder_);
    }
    reading_ = true;
  }
  DWORD n = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (!ReadFile(AsHandle(handle_), buffer, wanted, &n, nullptr)) {
    throw ErrorFromCode(GetLastError(), folder_);
  }
  return n;
}

}  // namespace qz::platform
