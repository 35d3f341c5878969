// Replacing files: a new content is made in a side copy beside the file,
// flushed, and put in the file's place in one step; and whether a file may
// be replaced at all.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "platform/files_win32.h"
#include "platform/platform.h"

namespace qz::platform {

namespace {

// Where a file's new content is made before it takes the file's place: a
// fixed name beside it, so that what a killed command left there is found
// and removed by the next command that writes the file (one command at a
// time writes in a folder, under its lock).
constexpr std::string_view kSideCopySuffix = ".qurno-to-zanmo";

// Where ReplaceFileW puts the file it replaces, until the copy is in its
// place: a name of ours, beside the file, so that the system makes no
// temporary file of its own, which a failure could leave behind. It is
// removed once the copy is in place; one that a killed command left is
// removed by the next replacement of the file.
constexpr std::string_view kOldCopySuffix = ".qurno-to-zanmo-old";

}  // namespace

namespace win32 {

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
  if (before_replaced_goes) before_replaced_goes(old);
  RemoveSideCopy(old);
  FlushFile(file);
  return true;
}

}  // namespace win32

using win32::FileIdentity;
using win32::FlushFile;
using win32::FullName;
using win32::FullNameOf;
using win32::IdentityOf;
using win32::IsDeviceName;
using win32::IsReadableDataFile;
using win32::LastWriteFailure;
using win32::MakeSideCopy;
using win32::PutInPlace;
using win32::RealPathOf;
using win32::RemoveSideCopy;
using win32::SideCopyOf;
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

WriteResult win32::CopyOver(const Path& from, const Path& to,
                            const std::function<void()>& after_read) {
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
    // A new file of its own, with from's attributes as CopyFileW gives them,
    // takes to's name: where to's old file has other names (from among them,
    // as a hard link), they keep that file.
    const bool moved = FlushFile(*copy) &&
                       SetFileAttributesW(Wide(*copy).c_str(), *attributes) != 0 &&
                       MoveFileExW(Wide(*copy).c_str(), Wide(to).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (moved) return {};
    const DWORD code = GetLastError();
    RemoveSideCopy(*copy);
    return win32::WriteFailureAt(code, to);
  }
  return {FileErrorKind::kKeptChanging, 0};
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
  const std::optional<Path> copy = real ? SideCopyOf(*real) : std::nullopt;
  if (!copy) return LastWriteFailure();
  RemoveSideCopy(*copy);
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
