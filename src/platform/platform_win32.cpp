// Windows implementation of the platform seam: the system's own profile
// functions and file calls, through their wide (UTF-16) forms, so a file is
// opened by its real name (Paths are UTF-8, see platform.h). The texts of
// the profile functions stay code page 932 and are converted as the ANSI
// forms convert them, so the files' bytes are what those would write. Our
// profile engine is not used here; the system is the reference it imitates.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/platform.h"
#include "text/cp932.h"
#include "text/encoding_win32.h"

namespace qz::platform {

const std::string_view kPathSeparators = "\\:";

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

// The full path of a wide path, as the system makes it; nothing when it
// cannot.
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

// Where the old limit of a path ends: a folder's path must leave room for a
// name of 8.3 characters.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

// path as the wide file functions take it: in UTF-16, and where its full
// path is longer than the old limit, that full path in the \\?\ form, which
// has no limit (and takes no "/" nor "..", which the full path has not).
std::wstring Wide(const Path& path) {
  std::wstring wide = encoding::Utf8ToWide(path);
  if (wide.starts_with(kLongPrefix) || wide.starts_with(L"\\\\.\\")) return wide;
  const std::optional<std::wstring> full = FullWide(wide);
  if (!full || full->size() < kShortPathLimit) return wide;
  if (full->starts_with(L"\\\\")) return std::wstring(kLongUncPrefix) + full->substr(2);
  return std::wstring(kLongPrefix) + *full;
}

// A path the system gave, as a Path: without the \\?\ form, which Wide
// adds again where it is needed (\\?\C:\... is C:\..., \\?\UNC\server\...
// is \\server\...).
Path FromWide(std::wstring_view wide) {
  if (wide.starts_with(kLongUncPrefix)) {
    return "\\\\" + encoding::WideToUtf8(wide.substr(kLongUncPrefix.size()));
  }
  if (wide.starts_with(kLongPrefix)) return encoding::WideToUtf8(wide.substr(kLongPrefix.size()));
  return encoding::WideToUtf8(wide);
}

// The name of a profile file as the profile functions take it. They take no
// \\?\ form, and none longer than MAX_PATH for sure (Wine's report success
// and write nothing): a long path is given by the short names of its
// folders, where the volume has them. What is still too long (PathTooLong)
// is not given to them at all.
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

// What the profile-file object does when it is released after each read and
// write: no section, no key, no value makes the system write its cached copy
// of the file to disk. Its result says nothing about the value written.
void FlushProfile(const std::wstring& file) {
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());
}

// One value into a profile file, by the system, its texts converted as the
// ANSI function converts them.
bool WriteProfileValue(const std::wstring& file, const std::string& section, const std::string& key,
                       const std::string& value) {
  return WritePrivateProfileStringW(encoding::ProfileTextToWide(section).c_str(),
                                    encoding::ProfileTextToWide(key).c_str(),
                                    encoding::ProfileTextToWide(value).c_str(), file.c_str()) != 0;
}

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
    // The numbers 100, 101 and 106 have messages of their own, whatever the
    // system means by them.
    case 100:
      return FileError(FileErrorKind::kReadBeyondEnd, number, path);
    case 101:
      return FileError(FileErrorKind::kDiskFull, number, path);
    case 106:
      return FileError(FileErrorKind::kInvalidNumeric, number, path);
    default:
      return FileError(FileErrorKind::kOther, number, path);
  }
}

// Why a write failed, for the system's error code of the call that failed.
// A file that another program holds open (Zanmo, most likely) is a sharing
// violation, also where ReplaceFileA could not move it aside.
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
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return {FileErrorKind::kPathNotFound, number};
    default:
      return {FileErrorKind::kOther, number};
  }
}

WriteResult LastWriteFailure() { return WriteFailureFromCode(GetLastError()); }

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A full path, and where its last name starts in it, as the system finds
// them (double-byte names included).
struct FullName {
  Path path;
  std::size_t name = 0;
};

std::optional<FullName> FullNameOf(const Path& path) {
  const std::optional<std::wstring> full = FullWide(encoding::Utf8ToWide(path));
  if (!full) return std::nullopt;
  const std::size_t name = full->find_last_of(L"\\:");
  return FullName{FromWide(*full),
                  name == std::wstring::npos ? 0 : FromWide(full->substr(0, name + 1)).size()};
}

// Where the file at path really lies, its links followed, as a full path;
// the full path itself when it is missing or the system cannot tell. A copy
// that is to take a linked file's place is made beside the file itself and
// replaces it, so the link stays and leads to the new content.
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

// The names the system takes for a device in any folder, with any
// extension: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9.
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

// Where a file's new content is made before it takes the file's place: a
// fixed name beside it, so that what a killed command left there is found
// and removed by the next command that writes the file (one command at a
// time writes in a folder, under its lock).
constexpr std::string_view kSideCopySuffix = ".qurno-to-zanmo";

std::optional<Path> SideCopyOf(const Path& file) {
  std::optional<FullName> full = FullNameOf(file);
  if (!full) return std::nullopt;
  full->path.append(kSideCopySuffix);
  return full->path;
}

void RemoveSideCopy(const Path& copy) {
  // The error of the call that failed before stays the last error.
  const DWORD last_error = GetLastError();
  const std::wstring wide = Wide(copy);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(last_error);
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  DeleteFileW(wide.c_str());
  SetLastError(last_error);
}

// Copies from's bytes and attributes to copy, which is made writable. The
// attributes from had; nothing when the copy could not be made.
std::optional<DWORD> MakeSideCopy(const Path& from, const Path& copy) {
  RemoveSideCopy(copy);
  const std::wstring wide = Wide(copy);
  if (CopyFileW(Wide(from).c_str(), wide.c_str(), /*bFailIfExists=*/TRUE) == 0) {
    RemoveSideCopy(copy);  // a part of one, where the disk became full
    return std::nullopt;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    RemoveSideCopy(copy);
    return std::nullopt;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) == 0) {
    RemoveSideCopy(copy);
    return std::nullopt;
  }
  return attributes;
}

// Writes what the system holds of the file to the disk: its data and its
// metadata.
bool FlushFile(const Path& path) {
  const HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return flushed;
}

// Where ReplaceFileW puts the file it replaces, until the copy is in its
// place: a name of ours, beside the file, so that the system makes no
// temporary file of its own, which a failure could leave behind. It is
// removed once the copy is in place; one that a killed command left is
// removed by the next replacement of the file.
constexpr std::string_view kOldCopySuffix = ".qurno-to-zanmo-old";

// Puts the flushed copy in file's place: keeping file's attributes and
// security where it exists (ReplaceFileW), as a new file where it does not.
// After ReplaceFileW the file is flushed again, which writes its metadata,
// the new name included; MoveFileExW is told to write through.
bool PutInPlace(const Path& copy, const Path& file, bool exists) {
  const std::wstring wide_copy = Wide(copy);
  const std::wstring wide_file = Wide(file);
  if (!exists) {
    return MoveFileExW(wide_copy.c_str(), wide_file.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  }
  // Windows' ReplaceFileW gives the result the file's attributes, Wine's
  // leaves it the copy's: so the copy is given them first.
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = GetFileAttributesW(wide_file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    const DWORD kept = attributes & kKept;
    SetFileAttributesW(wide_copy.c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept);
  }
  const Path old = file + std::string(kOldCopySuffix);
  const std::wstring wide_old = Wide(old);
  RemoveSideCopy(old);
  if (ReplaceFileW(wide_file.c_str(), wide_copy.c_str(), wide_old.c_str(), 0, nullptr, nullptr) ==
      0) {
    // The file was moved aside but the copy could not take its place: the
    // file goes back.
    if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      MoveFileExW(wide_old.c_str(), wide_file.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    return false;
  }
  RemoveSideCopy(old);
  FlushFile(file);
  return true;
}

// What tells one file from another, and whether it changed: its volume and
// index on it, its size and its last write. A missing file has none.
struct FileIdentity {
  bool exists = false;
  DWORD volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::uint64_t write_time = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Nothing when path cannot be looked at (a folder, a missing folder, no
// right to its attributes).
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

// Whether the system's profile functions and copies may read path as a data
// file: a missing file (they read it as empty), or one the system calls a
// disk file (GetFileType on a handle opened only for its attributes, which
// waits for nothing) of at most kWholeFileLimit bytes. A device name, a
// pipe, a folder, or a link to one, is not read.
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

bool PathTooLong(const Path& path) { return ProfileName(path).size() >= MAX_PATH; }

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

OtherWriters OtherWritersForRoot(const Path&) { return OtherWriters::kNobody; }

bool SameFile(const Path& a, const Path& b) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(std::filesystem::path(Wide(a)),
                                                std::filesystem::path(Wide(b)), error);
  return !error && same;
}

bool FileExists(const Path& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string GetProfileValue(const Path& file, const std::string& section, const std::string& key,
                            const std::string& default_value) {
  if (!IsReadableDataFile(file)) {
    // Read as a file without the key: the default without trailing spaces.
    return default_value.substr(0, default_value.find_last_not_of(' ') + 1)
        .substr(0, kProfileValueLimit);
  }
  const std::wstring name = ProfileName(file);
  wchar_t buffer[kProfileValueLimit + 1];
  const DWORD n = GetPrivateProfileStringW(encoding::ProfileTextToWide(section).c_str(),
                                           encoding::ProfileTextToWide(key).c_str(),
                                           encoding::ProfileTextToWide(default_value).c_str(),
                                           buffer, kProfileValueLimit + 1, name.c_str());
  FlushProfile(name);
  const std::string value = encoding::WideToProfileText(
      std::wstring_view(buffer, std::min<DWORD>(n, kProfileValueLimit)));
  // At most the limit, with no double-byte character cut in half.
  std::size_t end = 0;
  while (end < value.size() && end + cp932::CharLength(value, end) <= kProfileValueLimit) {
    end += cp932::CharLength(value, end);
  }
  return value.substr(0, end);
}

std::vector<std::string> GetProfileValues(const Path& file, const std::string& section,
                                          const std::vector<std::string>& keys,
                                          const std::string& default_value) {
  std::vector<std::string> values;
  values.reserve(keys.size());
  for (const std::string& key : keys) {
    values.push_back(GetProfileValue(file, section, key, default_value));
  }
  return values;
}

WriteResult PutProfileValue(const Path& file, const std::string& section, const std::string& key,
                            const std::string& value) {
  const std::wstring name = ProfileName(file);
  if (name.size() >= MAX_PATH) return WriteFailureFromCode(ERROR_FILENAME_EXCED_RANGE);
  const bool written = WriteProfileValue(name, section, key, value);
  const DWORD code = GetLastError();
  FlushProfile(name);
  return written ? WriteResult() : WriteFailureFromCode(code);
}

Path FileThatStoppedCopy(const Path& from, const Path& to) {
  const HANDLE file = CreateFileW(Wide(from).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return to;
  }
  const DWORD code = GetLastError();
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ? from : to;
}

namespace {

// Why a file with these attributes may not be replaced; done when it may.
WriteResult RefusalOf(DWORD attributes) {
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return {FileErrorKind::kNotRegularFile, 0};
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return {FileErrorKind::kAccessDenied, ERROR_ACCESS_DENIED};
  }
  return {};
}

}  // namespace

WriteResult MayReplace(const Path& path) {
  const std::optional<FullName> full = FullNameOf(path);
  if (!full) return LastWriteFailure();
  // The system gives a device name the form \\.\NAME.
  if (full->path.starts_with("\\\\.\\") ||
      IsDeviceName(std::string_view(full->path).substr(full->name))) {
    return {FileErrorKind::kNotRegularFile, 0};
  }
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? WriteResult() : WriteFailureFromCode(code);
  }
  if (const WriteResult refused = RefusalOf(attributes); !refused) return refused;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return {};
  // A link: what it leads to decides, and a link that leads nowhere is
  // refused.
  const HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastWriteFailure();
  BY_HANDLE_FILE_INFORMATION info{};
  WriteResult may;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    may = {FileErrorKind::kNotRegularFile, 0};
  } else if (GetFileInformationByHandle(file, &info) == 0) {
    may = LastWriteFailure();
  } else {
    may = RefusalOf(info.dwFileAttributes);
  }
  CloseHandle(file);
  return may;
}

WriteResult CopyOver(const Path& from, const Path& to, const std::function<void()>& after_read) {
  if (const WriteResult may = MayReplace(to); !may) return may;
  const std::optional<Path> copy = SideCopyOf(to);
  if (!copy) return LastWriteFailure();
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    // The copy is of one state of from only when from is still what it was
    // before: the same file, size and last write.
    const std::optional<FileIdentity> before = IdentityOf(from);
    if (!before) return LastWriteFailure();
    if (!before->exists) return WriteFailureFromCode(ERROR_FILE_NOT_FOUND);
    if (!IsReadableDataFile(from)) return {FileErrorKind::kNotRegularFile, 0};
    const std::optional<DWORD> attributes = MakeSideCopy(from, *copy);
    if (!attributes) return LastWriteFailure();
    if (after_read) after_read();
    const std::optional<FileIdentity> after = IdentityOf(from);
    if (!after || !(*after == *before)) {
      RemoveSideCopy(*copy);
      continue;
    }
    // A new file of its own, with from's attributes as CopyFileA gives them,
    // takes to's name: where to's old file has other names (from among them,
    // as a hard link), they keep that file.
    const bool moved = FlushFile(*copy) &&
                       SetFileAttributesW(Wide(*copy).c_str(), *attributes) != 0 &&
                       MoveFileExW(Wide(*copy).c_str(), Wide(to).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (moved) return {};
    const DWORD code = GetLastError();
    RemoveSideCopy(*copy);
    return WriteFailureFromCode(code);
  }
  return {FileErrorKind::kKeptChanging, 0};
}

WriteResult ReplaceWithCopy(const Path& from, const Path& to) {
  if (!IsReadableDataFile(from)) return {FileErrorKind::kNotRegularFile, 0};
  if (const WriteResult may = MayReplace(to); !may) return may;
  const std::optional<Path> real = RealPathOf(to);
  const std::optional<Path> copy = real ? SideCopyOf(*real) : std::nullopt;
  if (!copy || !MakeSideCopy(from, *copy)) return LastWriteFailure();
  const bool replaced = FlushFile(*copy) && PutInPlace(*copy, *real, FileExists(*real));
  if (replaced) return {};
  const DWORD code = GetLastError();
  RemoveSideCopy(*copy);
  return WriteFailureFromCode(code);
}

WriteResult ReplaceWithBytes(const std::string& bytes, const Path& to) {
  if (const WriteResult may = MayReplace(to); !may) return may;
  const std::optional<Path> real = RealPathOf(to);
  const std::optional<Path> copy = real ? SideCopyOf(*real) : std::nullopt;
  if (!copy) return LastWriteFailure();
  RemoveSideCopy(*copy);
  const HANDLE file = CreateFileW(Wide(*copy).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastWriteFailure();
  bool written = true;
  for (std::size_t at = 0; written && at < bytes.size();) {
    DWORD n = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 30));
    written = WriteFile(file, bytes.data() + at, wanted, &n, nullptr) != 0;
    at += n;
  }
  written = written && FlushFileBuffers(file) != 0;
  DWORD code = written ? ERROR_SUCCESS : GetLastError();
  if (CloseHandle(file) == 0 && written) {
    written = false;
    code = GetLastError();
  }
  if (written && PutInPlace(*copy, *real, FileExists(*real))) return {};
  if (written) code = GetLastError();
  RemoveSideCopy(*copy);
  return WriteFailureFromCode(code);
}

struct ProfileEdit::State {
  Path file;  // full path, links followed
  Path copy;  // beside it
  FileIdentity read;
  bool ok = false;
  bool published = false;
  DWORD failure = ERROR_GEN_FAILURE;  // why not, while !ok
};

ProfileEdit::ProfileEdit(const Path& file) : state_(std::make_unique<State>()) {
  const std::optional<Path> real = RealPathOf(file);
  const std::optional<Path> copy = real ? SideCopyOf(*real) : std::nullopt;
  if (!copy) {
    state_->failure = GetLastError();
    return;
  }
  if (PathTooLong(*copy)) {
    state_->failure = ERROR_FILENAME_EXCED_RANGE;
    return;
  }
  state_->file = *real;
  state_->copy = *copy;
  // What a killed command left is removed first: one command at a time
  // works in a folder, under its lock, so the copy of this file is nobody
  // else's.
  RemoveSideCopy(state_->copy);
  const std::optional<FileIdentity> read = IdentityOf(state_->file);
  if (!read) {
    state_->failure = GetLastError();
    return;
  }
  if (!IsReadableDataFile(state_->file)) {
    state_->failure = ERROR_ACCESS_DENIED;
    return;
  }
  state_->read = *read;
  // A missing file reads as empty: the system's first write makes the copy.
  state_->ok = !read->exists || MakeSideCopy(state_->file, state_->copy).has_value();
  if (!state_->ok) state_->failure = GetLastError();
}

ProfileEdit::~ProfileEdit() {
  if (!state_->published && !state_->copy.empty()) {
    FlushProfile(ProfileName(state_->copy));
    RemoveSideCopy(state_->copy);
  }
}

bool ProfileEdit::ok() const { return state_->ok; }

WriteResult ProfileEdit::Put(const std::string& section, const std::string& key,
                             const std::string& value) {
  if (!state_->ok) return WriteFailureFromCode(state_->failure);
  if (state_->published) return {FileErrorKind::kOther, 0};
  if (WriteProfileValue(ProfileName(state_->copy), section, key, value)) return {};
  return LastWriteFailure();
}

WriteResult ProfileEdit::Publish() {
  if (!state_->ok) return WriteFailureFromCode(state_->failure);
  if (state_->published) return {FileErrorKind::kOther, 0};
  FlushProfile(ProfileName(state_->copy));
  const bool has_copy = FileExists(state_->copy);
  if (has_copy && !FlushFile(state_->copy)) return LastWriteFailure();
  const std::optional<FileIdentity> now = IdentityOf(state_->file);
  if (!now) return LastWriteFailure();
  if (!(*now == state_->read)) return {FileErrorKind::kKeptChanging, 0};
  // A missing file that no edit created stays missing.
  if (!has_copy && !now->exists) {
    state_->published = true;
    return {};
  }
  if (const WriteResult may = MayReplace(state_->file); !may) return may;
  if (!has_copy) return {FileErrorKind::kOther, 0};
  if (!PutInPlace(state_->copy, state_->file, now->exists)) return LastWriteFailure();
  state_->published = true;
  return {};
}

// Publish, ReplaceWithCopy and CopyOver end with the new name on the disk:
// MoveFileExA is told to write through, and after ReplaceFileA the file in
// its new place is flushed, which writes its metadata, its name included.
// So nothing is left to do here.
void SyncFolderOf(const Path&) {}

InputFile::InputFile(const Path& path, Readable accept) : path_(path) {
  const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw ErrorFromCode(GetLastError(), path_);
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
  if (GetFileType(AsHandle(handle_)) != FILE_TYPE_DISK) return false;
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
