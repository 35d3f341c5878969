// Windows implementation of the platform seam: the system's own profile
// functions and file calls, through their ANSI forms, so paths and texts are
// code page 932 bytes as they are everywhere else in the tool. Our profile
// engine is not used here; the system is the reference it imitates.
#include <windows.h>

#include <algorithm>

#include "platform/platform.h"

namespace qz::platform {

const std::string_view kPathSeparators = "\\:";

namespace {

// What the profile-file object does when it is released after each read and
// write: no section, no key, no value makes the system write its cached copy
// of the file to disk. Its result says nothing about the value written.
void FlushProfile(const Path& file) {
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
}

FileError ErrorFromCode(DWORD code) {
  const int number = static_cast<int>(code);
  switch (code) {
    case ERROR_FILE_NOT_FOUND:  // 2
      return FileError(FileErrorKind::kFileNotFound, number);
    case ERROR_PATH_NOT_FOUND:  // 3
      return FileError(FileErrorKind::kPathNotFound, number);
    case ERROR_TOO_MANY_OPEN_FILES:  // 4
      return FileError(FileErrorKind::kTooManyOpenFiles, number);
    case ERROR_ACCESS_DENIED:  // 5
      return FileError(FileErrorKind::kAccessDenied, number);
    // The numbers 100, 101 and 106 have messages of their own, whatever the
    // system means by them.
    case 100:
      return FileError(FileErrorKind::kReadBeyondEnd, number);
    case 101:
      return FileError(FileErrorKind::kDiskFull, number);
    case 106:
      return FileError(FileErrorKind::kInvalidNumeric, number);
    default:
      return FileError(FileErrorKind::kOther, number);
  }
}

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

Path ExecutablePath() {
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // n == MAX_PATH means the path was cut off.
  if (n == 0 || n >= MAX_PATH) return {};
  return Path(buffer, n);
}

bool FileExists(const Path& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string GetProfileValue(const Path& file, const std::string& section, const std::string& key,
                            const std::string& default_value) {
  char buffer[kProfileValueLimit + 1];
  const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), default_value.c_str(),
                                           buffer, sizeof buffer, file.c_str());
  FlushProfile(file);
  return std::string(buffer, std::min<std::size_t>(n, kProfileValueLimit));
}

bool PutProfileValue(const Path& file, const std::string& section, const std::string& key,
                     const std::string& value) {
  const bool written =
      WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0;
  FlushProfile(file);
  return written;
}

bool CopyOver(const Path& from, const Path& to) {
  return CopyFileA(from.c_str(), to.c_str(), /*bFailIfExists=*/FALSE) != 0;
}

void SyncFolderOf(const Path&) {}

InputFile::InputFile(const Path& path) {
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw ErrorFromCode(GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  open_ = true;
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
    throw ErrorFromCode(code);
  }
  return n;
}

void InputFile::Close() {
  if (!open_) return;
  open_ = false;
  if (!CloseHandle(AsHandle(handle_))) throw ErrorFromCode(GetLastError());
}

}  // namespace qz::platform
