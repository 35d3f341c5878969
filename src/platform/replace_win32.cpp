// Replacing files: a new content is made in a side file beside the file,
// under a side name of its own, flushed, and put in the file's place in one
// step; and whether a file may be replaced at all.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "platform/files_win32.h"
#include "platform/platform.h"

namespace qz::platform {

namespace {

// What every side name starts with, after its folder.
constexpr std::string_view kSidePrefix = ".qurno-to-zanmo.";

// Whether the process with id still runs (or cannot be told from one that
// does).
bool ProcessRuns(DWORD id) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool runs = GetExitCodeProcess(process, &code) == 0 || code == STILL_ACTIVE;
  CloseHandle(process);
  return runs;
}

}  // namespace

namespace win32 {

Path SideNameBeside(const FullName& full) {
  std::random_device random;
  Path name = full.path.substr(0, full.name) + std::string(kSidePrefix) +
              std::to_string(GetCurrentProcessId()) + ".";
  for (unsigned bits = random(), digit = 0; digit < 8; ++digit, bits >>= 4U) {
    name += "0123456789abcdef"[bits & 15U];
  }
  return name;
}

std::optional<Path> SideNameOf(const Path& file) {
  const std::optional<FullName> full = FullNameOf(file);
  if (!full) return std::nullopt;
  return SideNameBeside(*full);
}

void RemoveLeftoversBeside(const Path& file) {
  const DWORD last_error = GetLastError();
  const std::optional<FullName> full = FullNameOf(file);
  if (!full) return;
  const Path folder = full->path.substr(0, full->name);
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      FindFirstFileW(Wide(folder + std::string(kSidePrefix) + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    SetLastError(last_error);
    return;
  }
  do {
    const Path name = FromWide(found.cFileName);
    // The prefix, a process id, "." and eight random characters (six where
    // a Linux run made it on a shared drive).
    const std::string_view rest = std::string_view(name).substr(kSidePrefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot > 10 ||
        (rest.size() != dot + 7 && rest.size() != dot + 9) ||
        rest.substr(0, dot).find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    if (!ProcessRuns(static_cast<DWORD>(std::stoul(std::string(rest.substr(0, dot)))))) {
      RemoveSideCopy(folder + name);
    }
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
  SetLastError(last_error);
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

bool FlushFile(const Path& path) {
  const HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return flushed;
}

bool PutInPlace(const Path& copy, const Path& file, bool exists,
                const std::function<void(const Path& old)>& before_replaced_goes) {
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
  const std::optional<Path> aside = SideNameOf(file);
  if (!aside) return false;
  const Path& old = *aside;
  const std::wstring wide_old = Wide(old);
  if (ReplaceFileW(wide_file.c_str(), wide_copy.c_str(), wide_old.c_str(), 0, nullptr, nullptr) ==
      0) {
    // The file was moved aside but the copy could not take its place: the
    // file goes back.
    if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      MoveFileExW(wide_old.c_str(), wide_file.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    return false;
  }
  if (before_replaced_goes) before_replaced_goes(old);
  RemoveSideCopy(old);
  FlushFile(file);
  return true;
}

}  // namespace win32

using win32::FullName;
using win32::FullNameOf;
using win32::IsDeviceName;
using win32::LastWriteFailure;
using win32::PutInPlace;
using win32::RealPathOf;
using win32::RemoveLeftoversBeside;
using win32::RemoveSideCopy;
using win32::SideNameOf;
using win32::Wide;
using win32::WriteFailureFromCode;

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

WriteResult win32::MayReplace(const Path& path) {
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

DWORD win32::WriteFlushAndClose(HANDLE file, std::string_view bytes) {
  bool written = true;
  for (std::size_t at = 0; written && at < bytes.size();) {
    DWORD n = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1U << 30U));
    written = WriteFile(file, bytes.data() + at, wanted, &n, nullptr) != 0;
    at += n;
  }
  written = written && FlushFileBuffers(file) != 0;
  DWORD code = written ? ERROR_SUCCESS : GetLastError();
  if (CloseHandle(file) == 0 && written) code = GetLastError();
  return code;
}

WriteResult ReplaceWithBytes(const std::string& bytes, const Path& to) {
  if (const WriteResult may = win32::MayReplace(to); !may) return may;
  const std::optional<Path> real = RealPathOf(to);
  const std::optional<Path> copy = real ? SideNameOf(*real) : std::nullopt;
  if (!copy) return LastWriteFailure();
  RemoveLeftoversBeside(*real);
  const HANDLE file = CreateFileW(Wide(*copy).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastWriteFailure();
  DWORD code = win32::WriteFlushAndClose(file, bytes);
  const bool written = code == ERROR_SUCCESS;
  if (written && PutInPlace(*copy, *real, FileExists(*real))) return {};
  if (written) code = GetLastError();
  RemoveSideCopy(*copy);
  return win32::WriteFailureAt(code, *real);
}

}  // namespace qz::platform
