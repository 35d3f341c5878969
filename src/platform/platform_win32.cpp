// Windows implementation of the platform seam: the system's own profile
// functions and file calls, through their ANSI forms, so paths and texts are
// code page 932 bytes as they are everywhere else in the tool. Our profile
// engine is not used here; the system is the reference it imitates.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/platform.h"
#include "text/encoding_win32.h"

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

// The name of the mutex that locks folder: its full path with its letters in
// one case and without a trailing separator, hashed (FNV-1a), since a
// mutex name may not hold a backslash nor be longer than MAX_PATH.
std::wstring LockName(const Path& folder) {
  const std::string given = folder.empty() ? std::string(".") : folder;
  std::string full(MAX_PATH, '\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameA(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) {
      full = given;
      break;
    }
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  std::wstring wide = encoding::Cp932ToWide(full);
  while (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  std::uint64_t hash = 0xCBF29CE484222325;
  for (const wchar_t c : wide) {
    hash = (hash ^ static_cast<std::uint16_t>(c == L'/' ? L'\\' : c)) * 0x100000001B3;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"qurno-to-zanmo-folder-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// Whether Ctrl+C or Ctrl+Break arrived while they were held.
int held_count = 0;
std::atomic<bool> interrupted{false};

// Called on a thread of its own for each console event.
BOOL WINAPI HoldInterruption(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupted = true;
  return TRUE;
}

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

bool ReplaceWithCopy(const Path& from, const Path& to) {
  const DWORD attributes = GetFileAttributesA(to.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return false;
  }
  // The copy goes into to's folder, so that it can take to's place; the
  // system finds where the folder ends, double-byte names included.
  char full[MAX_PATH];
  char* name = nullptr;
  const DWORD length = GetFullPathNameA(to.c_str(), MAX_PATH, full, &name);
  if (length == 0 || length >= MAX_PATH || name == nullptr) return false;
  const std::string folder(full, static_cast<std::size_t>(name - full));
  char temp[MAX_PATH];
  if (GetTempFileNameA(folder.c_str(), "qz", 0, temp) == 0) return false;

  bool copied = CopyFileA(from.c_str(), temp, /*bFailIfExists=*/FALSE) != 0;
  if (copied) {
    const HANDLE file =
        CreateFileA(temp, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    copied = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file) != 0;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  const bool replaced =
      copied && (exists ? ReplaceFileA(to.c_str(), temp, nullptr, 0, nullptr, nullptr) != 0
                        : MoveFileExA(temp, to.c_str(), MOVEFILE_WRITE_THROUGH) != 0);
  if (!replaced) DeleteFileA(temp);
  return replaced;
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

bool InputFile::Rewind() {
  if (GetFileType(AsHandle(handle_)) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN)) {
    throw ErrorFromCode(GetLastError());
  }
  return true;
}

void InputFile::Close() {
  if (!open_) return;
  open_ = false;
  if (!CloseHandle(AsHandle(handle_))) throw ErrorFromCode(GetLastError());
}

ScratchFile::ScratchFile() {
  char folder[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof folder, folder);
  if (n == 0 || n > MAX_PATH || GetTempFileNameA(folder, "qz", 0, name) == 0) {
    throw ErrorFromCode(GetLastError());
  }
  const HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    DeleteFileA(name);
    throw ErrorFromCode(code);
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

ScratchFile::~ScratchFile() { CloseHandle(AsHandle(handle_)); }

void ScratchFile::Append(const char* bytes, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
    if (!WriteFile(AsHandle(handle_), bytes, wanted, &written, nullptr)) {
      throw ErrorFromCode(GetLastError());
    }
    bytes += written;
    size -= written;
  }
}

std::size_t ScratchFile::Read(char* buffer, std::size_t size) {
  if (!reading_) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN)) {
      throw ErrorFromCode(GetLastError());
    }
    reading_ = true;
  }
  DWORD n = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (!ReadFile(AsHandle(handle_), buffer, wanted, &n, nullptr)) {
    throw ErrorFromCode(GetLastError());
  }
  return n;
}

FolderLock::FolderLock(const Path& file, std::chrono::milliseconds wait) : handle_(0) {
  // The file's folder: the system takes "\.." off the full path.
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, LockName(file + "\\..").c_str());
  if (mutex == nullptr) {
    // Made by another user, whose mutex this one may not take: unlocked.
    held_ = true;
    return;
  }
  const DWORD result = WaitForSingleObject(mutex, static_cast<DWORD>(wait.count()));
  // An abandoned mutex was held by a process that ended without letting it
  // go; it is now this one's.
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
  held_ = true;
}

FolderLock::~FolderLock() {
  if (handle_ == 0) return;
  ReleaseMutex(AsHandle(handle_));
  CloseHandle(AsHandle(handle_));
}

// Windows has no privileged user acting in another's folder this way.
FolderOwnersRights::FolderOwnersRights(const Path&) {}
FolderOwnersRights::~FolderOwnersRights() = default;

HeldInterruptions::HeldInterruptions() {
  if (held_count++ > 0) return;
  interrupted = false;
  SetConsoleCtrlHandler(HoldInterruption, TRUE);
}

HeldInterruptions::~HeldInterruptions() {
  if (--held_count > 0) return;
  SetConsoleCtrlHandler(HoldInterruption, FALSE);
  // What the system does with Ctrl+C or Ctrl+Break when no handler takes it.
  constexpr UINT kControlCExit = 0xC000013A;
  if (interrupted) ExitProcess(kControlCExit);
}

}  // namespace qz::platform
