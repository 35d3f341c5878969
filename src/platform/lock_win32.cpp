// What tells one state of a file from another, and the lock that lets one
// command at a time write in a folder: a named mutex per folder, named by
// the folder's identity.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/files_win32.h"
#include "platform/platform.h"
#include "text/encoding_win32.h"

namespace qz::platform {

namespace {

// The name of the mutex that locks the open folder: its identity (volume
// serial number and file ID), so that every spelling of its path (another
// drive letter, a short name, the \\?\ form, a link to it) shares it.
std::wstring LockName(const Folder& folder) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(win32::AsHandle(folder.handle()), &info) == 0) return {};
  wchar_t name[96];
  std::swprintf(name, 96, L"qurno-to-zanmo-folder-%08lx-%08lx%08lx",
                static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow));
  return name;
}

}  // namespace

namespace win32 {

std::optional<FileIdentity> IdentityOf(const Path& path) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return FileIdentity{};
    return std::nullopt;
  }
  const std::optional<FileIdentity> identity = IdentityOf(file);
  CloseHandle(file);
  return identity;
}

std::optional<FileIdentity> IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) == 0) return std::nullopt;
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  return FileIdentity{
      true, info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
      join(info.nFileSizeHigh, info.nFileSizeLow),
      join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
}

}  // namespace win32

using win32::AsHandle;

FolderLock::FolderLock(Folder& folder, std::string_view name, std::string_view fallback,
                       std::chrono::milliseconds wait)
    : handle_(0) {
  // Only a user who may write the file takes the lock.
  Path file = folder.FinalPathOf(name);
  if (!FileExists(file)) file = folder.FinalPathOf(fallback);
  const HANDLE writable = CreateFileW(win32::Wide(file).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writable == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED) {
      failure_ = win32::WriteFailureFromCode(code);
      return;
    }
  } else {
    CloseHandle(writable);
  }
  const std::wstring lock_name = LockName(folder);
  if (lock_name.empty()) {
    failure_ = win32::LastWriteFailure();
    return;
  }
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, lock_name.c_str());
  if (mutex == nullptr) {
    // Made by another user, whose mutex this one may not take: unlocked.
    held_ = true;
    return;
  }
  const DWORD result = WaitForSingleObject(mutex, static_cast<DWORD>(wait.count()));
  // An abandoned mutex was held by a process that ended without letting it
  // go; it is now this one's.
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
    busy_ = result == WAIT_TIMEOUT;
    failure_ = busy_ ? WriteResult{FileErrorKind::kFolderBusy, 0} : win32::LastWriteFailure();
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

}  // namespace qz::platform
