// What tells one state of a file from another, and the lock that lets one
// command at a time write the files of a folder: named mutexes, one for the
// folder's identity and one for each file's, taken at once.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/files_win32.h"
#include "platform/platform.h"
#include "text/encoding_win32.h"

namespace qz::platform {

namespace {

// The name of a mutex for an identity (volume serial number and file ID):
// kind says whether it is a folder's or a file's.
std::wstring LockName(const wchar_t* kind, DWORD volume, std::uint64_t file) {
  wchar_t name[96];
  std::swprintf(name, 96, L"qurno-to-zanmo-%ls-%08lx-%016llx", kind,
                static_cast<unsigned long>(volume), static_cast<unsigned long long>(file));
  return name;
}

// The names of the mutexes that lock the files under first and second in
// folder: the folder's, so that every spelling of its path shares it, and
// each existing file's, reached by whatever link, so that folders sharing a
// file share its lock. *files gets the files' identities as they were.
std::vector<std::wstring> LockNames(const Folder& folder, std::string_view first,
                                    std::string_view second,
                                    std::vector<std::optional<win32::FileIdentity>>* files) {
  std::vector<std::wstring> names;
  const FolderIdentity identity = folder.Id();
  names.push_back(LockName(L"folder", static_cast<DWORD>(identity.volume), identity.file));
  files->clear();
  for (const std::string_view name : {first, second}) {
    const std::optional<win32::FileIdentity> file = win32::IdentityOf(folder.FinalPathOf(name));
    files->push_back(file);
    if (!file || !file->exists) continue;
    std::wstring lock = LockName(L"file", file->volume, file->index);
    if (std::find(names.begin(), names.end(), lock) == names.end()) names.push_back(lock);
  }
  return names;
}

// Whether the files under the names are still those whose mutexes are held:
// the same files (size and times may change; a new file under a name is
// another).
bool SameFiles(const std::vector<std::optional<win32::FileIdentity>>& before,
               const std::vector<std::optional<win32::FileIdentity>>& now) {
  if (before.size() != now.size()) return false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].has_value() != now[i].has_value()) return false;
    if (!before[i]) continue;
    if (before[i]->exists != now[i]->exists || before[i]->volume != now[i]->volume ||
        before[i]->index != now[i]->index) {
      return false;
    }
  }
  return true;
}

void LetGo(std::vector<HANDLE>& mutexes, bool owned) {
  for (const HANDLE mutex : mutexes) {
    if (owned) ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  mutexes.clear();
}

// The steps of a wait: a stop request is looked at between them.
constexpr DWORD kLockStep = 5;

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

FolderLock::FolderLock(Folder& folder, std::string_view first, std::string_view second,
                       std::chrono::milliseconds wait, const std::stop_token& stop,
                       const std::function<void()>& waiting) {
  // Only a user who may write the file takes the lock.
  Path file = folder.FinalPathOf(first);
  if (!FileExists(file)) file = folder.FinalPathOf(second);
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
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait.count());
  bool told = false;
  for (;;) {
    std::vector<std::optional<win32::FileIdentity>> files;
    const std::vector<std::wstring> names = LockNames(folder, first, second, &files);
    std::vector<HANDLE> mutexes;
    for (const std::wstring& name : names) {
      // Made by another user, whose mutex this one may not take: that one
      // is not waited for.
      if (const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str())) mutexes.push_back(mutex);
    }
    folder.RunStep(Step::kBeforeLock);
    DWORD result = WAIT_OBJECT_0;
    if (!mutexes.empty()) {
      // All at once, so that two commands never hold one each.
      result = WaitForMultipleObjects(static_cast<DWORD>(mutexes.size()), mutexes.data(), TRUE,
                                      kLockStep);
    }
    // An abandoned mutex was held by a process that ended without letting
    // it go; it is now this one's.
    const bool taken = result < WAIT_OBJECT_0 + mutexes.size() ||
                       (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + mutexes.size());
    if (!taken && result != WAIT_TIMEOUT) {
      failure_ = win32::LastWriteFailure();
      LetGo(mutexes, false);
      return;
    }
    if (stop.stop_requested()) {
      // A lock that came free once the stop was asked for is never used.
      LetGo(mutexes, taken);
      stopped_ = true;
      failure_ = {FileErrorKind::kFolderBusy, 0};
      return;
    }
    if (taken) {
      std::vector<std::optional<win32::FileIdentity>> now;
      LockNames(folder, first, second, &now);
      if (SameFiles(files, now)) {
        for (const HANDLE mutex : mutexes)
          handles_.push_back(reinterpret_cast<std::intptr_t>(mutex));
        held_ = true;
        return;
      }
      // Another command put a new file under a name meanwhile: its lock too.
      LetGo(mutexes, true);
      continue;
    }
    LetGo(mutexes, false);
    if (GetTickCount64() >= deadline) {
      busy_ = true;
      failure_ = {FileErrorKind::kFolderBusy, 0};
      return;
    }
    if (!told && waiting) waiting();
    told = true;
  }
}

FolderLock::~FolderLock() {
  for (const std::intptr_t mutex : handles_) {
    ReleaseMutex(AsHandle(mutex));
    CloseHandle(AsHandle(mutex));
  }
}

}  // namespace qz::platform
