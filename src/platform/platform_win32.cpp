// Windows implementation of the platform seam: the system's own profile
// functions and file calls, through their wide (UTF-16) forms, so a file is
// opened by its real name (Paths are UTF-8, see platform.h). The texts of
// the profile functions stay code page 932 and are converted as the ANSI
// forms convert them, so the files' bytes are what those would write. Our
// profile engine is not used here; the system is the reference it imitates.
// The concerns have files of their own: paths (paths_win32.cpp), reading
// files and error codes (files_win32.cpp), replacing files
// (replace_win32.cpp), profile files (profile_win32.cpp), identity and the
// lock (lock_win32.cpp), the console (console_win32.cpp); their shared
// helpers in files_win32.h. This file holds the rest.
#include <windows.h>

#include <string>

#include "platform/files_win32.h"
#include "platform/platform.h"

namespace qz::platform {

const std::string_view kPathSeparators = "\\:";

using win32::FromWide;

std::tm LocalTime(std::int64_t seconds) {
  const auto moment = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_s(&local, &moment);
  return local;
}

Path ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  // The longest path the system has.
  constexpr std::size_t kLongest = 32768;
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // n == the buffer's size means the path was cut off.
    if (n < buffer.size()) return FromWide(std::wstring_view(buffer.data(), n));
    if (buffer.size() >= kLongest) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// Windows has no privileged user acting in another's folder this way.
bool CallerIsPrivileged() { return false; }

FolderOwnersRights::FolderOwnersRights(const Folder&) {}
FolderOwnersRights::~FolderOwnersRights() = default;

}  // namespace qz::platform
