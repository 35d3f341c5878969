// Windows implementation of the platform seam: the system's own profile
// functions and file calls, through their ANSI forms, so paths and texts are
// code page 932 bytes as they are everywhere else in the tool. Our profile
// engine is not used here; the system is the reference it imitates.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>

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

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A full path, and where its last name starts in it, as the system finds
// them (double-byte names included).
struct FullName {
  Path path;
  std::size_t name = 0;
};

std::optional<FullName> FullNameOf(const Path& path) {
  std::string buffer(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    char* name = nullptr;
    const DWORD n =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), &name);
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      return FullName{Path(buffer.data(), n),
                      name == nullptr ? n : static_cast<std::size_t>(name - buffer.data())};
    }
    buffer.resize(n);
  }
  return std::nullopt;
}

// Where the file at path really lies, its links followed, as a full path;
// the full path itself when it is missing or the system cannot tell. A copy
// that is to take a linked file's place is made beside the file itself and
// replaces it, so the link stays and leads to the new content.
std::optional<Path> RealPathOf(const Path& path) {
  const std::optional<FullName> full = FullNameOf(path);
  if (!full) return std::nullopt;
  const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return full->path;
  std::string real(MAX_PATH, '\0');
  DWORD n = GetFinalPathNameByHandleA(file, real.data(), static_cast<DWORD>(real.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= real.size()) {
    real.resize(n);
    n = GetFinalPathNameByHandleA(file, real.data(), static_cast<DWORD>(real.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(file);
  if (n == 0 || n >= real.size()) return full->path;
  real.resize(n);
  // The system answers in the \\?\ form, which the ANSI functions need
  // not see: \\?\C:\... is C:\..., \\?\UNC\server\... is \\server\....
  if (real.starts_with("\\\\?\\UNC\\")) return "\\\\" + real.substr(8);
  if (real.starts_with("\\\\?\\")) return real.substr(4);
  return real;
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
  const DWORD attributes = GetFileAttributesA(copy.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesA(copy.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  DeleteFileA(copy.c_str());
}

// Copies from's bytes and attributes to copy, which is made writable. The
// attributes from had; nothing when the copy could not be made.
std::optional<DWORD> MakeSideCopy(const Path& from, const Path& copy) {
  RemoveSideCopy(copy);
  if (CopyFileA(from.c_str(), copy.c_str(), /*bFailIfExists=*/TRUE) == 0) {
    RemoveSideCopy(copy);  // a part of one, where the disk became full
    return std::nullopt;
  }
  const DWORD attributes = GetFileAttributesA(copy.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    RemoveSideCopy(copy);
    return std::nullopt;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      SetFileAttributesA(copy.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) == 0) {
    RemoveSideCopy(copy);
    return std::nullopt;
  }
  return attributes;
}

// Writes what the system holds of the file to the disk: its data and its
// metadata.
bool FlushFile(const Path& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return flushed;
}

// Puts the flushed copy in file's place: keeping file's attributes and
// security where it exists (ReplaceFileA), as a new file where it does not.
// After ReplaceFileA the file is flushed again, which writes its metadata,
// the new name included; MoveFileExA is told to write through.
bool PutInPlace(const Path& copy, const Path& file, bool exists) {
  if (!exists) return MoveFileExA(copy.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  // Windows' ReplaceFileA gives the result the file's attributes, Wine's
  // leaves it the copy's: so the copy is given them first.
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = GetFileAttributesA(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    const DWORD kept = attributes & kKept;
    SetFileAttributesA(copy.c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept);
  }
  if (ReplaceFileA(file.c_str(), copy.c_str(), nullptr, 0, nullptr, nullptr) == 0) return false;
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
  const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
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
  const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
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

OtherWriters OtherWritersForRoot(const Path&) { return OtherWriters::kNobody; }

bool FileExists(const Path& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string GetProfileValue(const Path& file, const std::string& section, const std::string& key,
                            const std::string& default_value) {
  if (!IsReadableDataFile(file)) {
    // Read as a file without the key: the default without trailing spaces.
    return default_value.substr(0, default_value.find_last_not_of(' ') + 1)
        .substr(0, kProfileValueLimit);
  }
  char buffer[kProfileValueLimit + 1];
  const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), default_value.c_str(),
                                           buffer, sizeof buffer, file.c_str());
  FlushProfile(file);
  return std::string(buffer, std::min<std::size_t>(n, kProfileValueLimit));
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

bool PutProfileValue(const Path& file, const std::string& section, const std::string& key,
                     const std::string& value) {
  const bool written =
      WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0;
  FlushProfile(file);
  return written;
}

bool MayReplace(const Path& path) {
  const std::optional<FullName> full = FullNameOf(path);
  // The system gives a device name the form \\.\NAME.
  if (!full || full->path.starts_with("\\\\.\\") ||
      IsDeviceName(std::string_view(full->path).substr(full->name))) {
    return false;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
  constexpr DWORD kRefused =
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
  if ((attributes & kRefused) != 0) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  // A link: what it leads to decides, and a link that leads nowhere is
  // refused.
  const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool may = GetFileType(file) == FILE_TYPE_DISK &&
                   GetFileInformationByHandle(file, &info) != 0 &&
                   (info.dwFileAttributes & kRefused) == 0;
  CloseHandle(file);
  return may;
}

bool CopyOver(const Path& from, const Path& to, const std::function<void()>& after_read) {
  if (!MayReplace(to)) return false;
  const std::optional<Path> copy = SideCopyOf(to);
  if (!copy) return false;
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    // The copy is of one state of from only when from is still what it was
    // before: the same file, size and last write.
    const std::optional<FileIdentity> before = IdentityOf(from);
    if (!before || !before->exists || !IsReadableDataFile(from)) return false;
    const std::optional<DWORD> attributes = MakeSideCopy(from, *copy);
    if (!attributes) return false;
    if (after_read) after_read();
    const std::optional<FileIdentity> after = IdentityOf(from);
    if (!after || !(*after == *before)) {
      RemoveSideCopy(*copy);
      continue;
    }
    // A new file of its own, with from's attributes as CopyFileA gives them,
    // takes to's name: where to's old file has other names (from among them,
    // as a hard link), they keep that file.
    const bool moved = FlushFile(*copy) && SetFileAttributesA(copy->c_str(), *attributes) != 0 &&
                       MoveFileExA(copy->c_str(), to.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!moved) RemoveSideCopy(*copy);
    return moved;
  }
  return false;
}

bool ReplaceWithCopy(const Path& from, const Path& to) {
  if (!IsReadableDataFile(from) || !MayReplace(to)) return false;
  const std::optional<Path> real = RealPathOf(to);
  const std::optional<Path> copy = real ? SideCopyOf(*real) : std::nullopt;
  if (!copy || !MakeSideCopy(from, *copy)) return false;
  const bool replaced = FlushFile(*copy) && PutInPlace(*copy, *real, FileExists(*real));
  if (!replaced) RemoveSideCopy(*copy);
  return replaced;
}

bool ReplaceWithBytes(const std::string& bytes, const Path& to) {
  if (!MayReplace(to)) return false;
  const std::optional<Path> real = RealPathOf(to);
  const std::optional<Path> copy = real ? SideCopyOf(*real) : std::nullopt;
  if (!copy) return false;
  RemoveSideCopy(*copy);
  const HANDLE file = CreateFileA(copy->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  for (std::size_t at = 0; written && at < bytes.size();) {
    DWORD n = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 30));
    written = WriteFile(file, bytes.data() + at, wanted, &n, nullptr) != 0;
    at += n;
  }
  written = written && FlushFileBuffers(file) != 0;
  written = CloseHandle(file) != 0 && written;
  const bool replaced = written && PutInPlace(*copy, *real, FileExists(*real));
  if (!replaced) RemoveSideCopy(*copy);
  return replaced;
}

struct ProfileEdit::State {
  Path file;  // full path, links followed
  Path copy;  // beside it
  FileIdentity read;
  bool ok = false;
  bool published = false;
};

ProfileEdit::ProfileEdit(const Path& file) : state_(std::make_unique<State>()) {
  const std::optional<Path> real = RealPathOf(file);
  const std::optional<Path> copy = real ? SideCopyOf(*real) : std::nullopt;
  if (!copy) return;
  state_->file = *real;
  state_->copy = *copy;
  // What a killed command left is removed first: one command at a time
  // works in a folder, under its lock, so the copy of this file is nobody
  // else's.
  RemoveSideCopy(state_->copy);
  const std::optional<FileIdentity> read = IdentityOf(state_->file);
  if (!read || !IsReadableDataFile(state_->file)) return;
  state_->read = *read;
  // A missing file reads as empty: the system's first write makes the copy.
  state_->ok = !read->exists || MakeSideCopy(state_->file, state_->copy).has_value();
}

ProfileEdit::~ProfileEdit() {
  if (!state_->published && !state_->copy.empty()) {
    FlushProfile(state_->copy);
    RemoveSideCopy(state_->copy);
  }
}

bool ProfileEdit::ok() const { return state_->ok; }

bool ProfileEdit::Put(const std::string& section, const std::string& key,
                      const std::string& value) {
  if (!state_->ok || state_->published) return false;
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                    state_->copy.c_str()) != 0;
}

ProfileEdit::Published ProfileEdit::Publish() {
  if (!state_->ok || state_->published) return Published::kFailed;
  FlushProfile(state_->copy);
  const bool has_copy = FileExists(state_->copy);
  if (has_copy && !FlushFile(state_->copy)) return Published::kFailed;
  const std::optional<FileIdentity> now = IdentityOf(state_->file);
  if (!now) return Published::kFailed;
  if (!(*now == state_->read)) return Published::kFileChanged;
  // A missing file that no edit created stays missing.
  if (!has_copy && !now->exists) {
    state_->published = true;
    return Published::kDone;
  }
  if (!MayReplace(state_->file) || !has_copy ||
      !PutInPlace(state_->copy, state_->file, now->exists)) {
    return Published::kFailed;
  }
  state_->published = true;
  return Published::kDone;
}

// Publish, ReplaceWithCopy and CopyOver end with the new name on the disk:
// MoveFileExA is told to write through, and after ReplaceFileA the file in
// its new place is flushed, which writes its metadata, its name included.
// So nothing is left to do here.
void SyncFolderOf(const Path&) {}

InputFile::InputFile(const Path& path, Readable accept) : path_(path) {
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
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
  char folder[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof folder, folder);
  if (n > 0 && n <= MAX_PATH) folder_ = folder;
  if (n == 0 || n > MAX_PATH || GetTempFileNameA(folder, "qz", 0, name) == 0) {
    throw ErrorFromCode(GetLastError(), folder_);
  }
  const HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    DeleteFileA(name);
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
