// Paths as the wide file functions take them, long ones in the \\?\ form,
// and what the system says of a path: its full form, where it really lies,
// whether it names a device, a file or the same file as another.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/files_win32.h"
#include "platform/platform.h"
#include "text/encoding_win32.h"

namespace qz::platform {

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

// Where the old limit of a path ends: a folder's path must leave room for a
// name of 8.3 characters.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

}  // namespace

namespace win32 {

std::optional<std::wstring> FullWide(const std::wstring& wide) {
  std::wstring full(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return std::nullopt;
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
  return std::nullopt;
}

std::wstring Wide(const Path& path) {
  std::wstring wide = encoding::Utf8ToWide(path);
  if (wide.starts_with(kLongPrefix) || wide.starts_with(L"\\\\.\\")) return wide;
  const std::optional<std::wstring> full = FullWide(wide);
  if (!full || full->size() < kShortPathLimit) return wide;
  if (full->starts_with(L"\\\\")) return std::wstring(kLongUncPrefix) + full->substr(2);
  return std::wstring(kLongPrefix) + *full;
}

Path FromWide(std::wstring_view wide) {
  if (wide.starts_with(kLongUncPrefix)) {
    return "\\\\" + encoding::WideToUtf8(wide.substr(kLongUncPrefix.size()));
  }
  if (wide.starts_with(kLongPrefix)) return encoding::WideToUtf8(wide.substr(kLongPrefix.size()));
  return encoding::WideToUtf8(wide);
}

std::wstring ProfileName(const Path& file) {
  const std::wstring wide = Wide(file);
  if (!wide.starts_with(kLongPrefix)) return wide;
  const std::wstring plain = encoding::Utf8ToWide(FromWide(wide));
  const std::size_t cut = wide.rfind(L'\\');
  std::wstring folder(MAX_PATH, L'\0');
  const std::wstring long_folder = wide.substr(0, cut);
  const DWORD n =
      GetShortPathNameW(long_folder.c_str(), folder.data(), static_cast<DWORD>(folder.size()));
  if (n == 0 || n >= folder.size()) return plain;
  folder.resize(n);
  std::wstring name = encoding::Utf8ToWide(FromWide(folder)) + wide.substr(cut);
  return name.size() < MAX_PATH ? name : plain;
}

std::optional<FullName> FullNameOf(const Path& path) {
  const std::optional<std::wstring> full = FullWide(encoding::Utf8ToWide(path));
  if (!full) return std::nullopt;
  const std::size_t name = full->find_last_of(L"\\:");
  return FullName{FromWide(*full),
                  name == std::wstring::npos ? 0 : FromWide(full->substr(0, name + 1)).size()};
}

std::optional<Path> RealPathOf(const Path& path) {
  const std::optional<FullName> full = FullNameOf(path);
  if (!full) return std::nullopt;
  const HANDLE file = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return full->path;
  std::wstring real(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, real.data(), static_cast<DWORD>(real.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= real.size()) {
    real.resize(n);
    n = GetFinalPathNameByHandleW(file, real.data(), static_cast<DWORD>(real.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(file);
  if (n == 0 || n >= real.size()) return full->path;
  real.resize(n);
  // The system answers in the \\?\ form.
  return FromWide(real);
}

bool IsDeviceName(std::string_view name) {
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace win32

using win32::ProfileName;
using win32::Wide;

bool PathTooLong(const Path& path) { return ProfileName(path).size() >= MAX_PATH; }

namespace {

// The volume and the index on it of the file or folder at path, asked of
// the file system through a handle that reads nothing: the same for every
// spelling of it (letter case, a short name, the \\?\ form, another drive
// letter or a folder link that leads there). Nothing for a device or when
// the path cannot be opened.
std::optional<std::pair<DWORD, std::uint64_t>> VolumeAndIndex(const Path& path) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<win32::FileIdentity> identity;
  if (GetFileType(file) == FILE_TYPE_DISK) identity = win32::IdentityOf(file);
  CloseHandle(file);
  if (!identity) return std::nullopt;
  return std::pair{identity->volume, identity->index};
}

}  // namespace

bool SameFile(const Path& a, const Path& b) {
  const auto first = VolumeAndIndex(a);
  return first && first == VolumeAndIndex(b);
}

bool FileExists(const Path& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FolderExists(const Path& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path.empty() ? Path(".") : path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace qz::platform
