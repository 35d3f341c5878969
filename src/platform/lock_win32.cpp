// What tells one state of a file from another, and the lock that lets one
// command at a time write in a folder: a named mutex per folder.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/files_win32.h"
#include "platform/platform.h"
#include "text/encoding_win32.h"

namespace qz::platform {

using win32::FullWide;

namespace {

// The name of the mutex that locks folder: its full path with its letters in
// one case and without a trailing separator, hashed (FNV-1a), since a
// mutex name may not hold a backslash nor be longer than MAX_PATH.
std::wstring LockName(const Path& folder) {
  const std::wstring given = encoding::Utf8ToWide(folder.empty() ? std::string(".") : folder);
  std::wstring wide = FullWide(given).value_or(given);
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
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!known) return std::nullopt;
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
    busy_ = result == WAIT_TIMEOUT;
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
