// Profile files, read and written by the system's own profile functions in
// their wide forms: single values, and a command's edits on a working copy
// that is put in the file's place at once (ProfileEdit), with the file it
// replaces kept open until then, so that a write another program made to it
// meanwhile is seen rather than lost.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files_win32.h"
#include "platform/platform.h"
#include "text/cp932.h"
#include "text/encoding_win32.h"

namespace qz::platform {

namespace {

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

}  // namespace

using win32::FileIdentity;
using win32::FlushFile;
using win32::IdentityOf;
using win32::IsReadableDataFile;
using win32::LastWriteFailure;
using win32::MakeSideCopy;
using win32::ProfileName;
using win32::PutInPlace;
using win32::RealPathOf;
using win32::RemoveSideCopy;
using win32::SideCopyOf;
using win32::WriteFailureFromCode;

namespace {

// The value under key, by the system, from the profile file name (its
// ProfileName), cut to the limit with no double-byte character cut in half.
std::string GetProfileValue(const std::wstring& name, const std::string& section,
                            const std::string& key, const std::string& default_value) {
  wchar_t buffer[kProfileValueLimit + 1];
  const DWORD n = GetPrivateProfileStringW(encoding::ProfileTextToWide(section).c_str(),
                                           encoding::ProfileTextToWide(key).c_str(),
                                           encoding::ProfileTextToWide(default_value).c_str(),
                                           buffer, kProfileValueLimit + 1, name.c_str());
  const std::string value = encoding::WideToProfileText(
      std::wstring_view(buffer, std::min<DWORD>(n, kProfileValueLimit)));
  std::size_t end = 0;
  while (end < value.size() && end + cp932::CharLength(value, end) <= kProfileValueLimit) {
    end += cp932::CharLength(value, end);
  }
  return value.substr(0, end);
}

}  // namespace

// The file is named once for all the keys; the system then opens it once
// for each key it reads, and its cached copy is let go once, after the last.
std::vector<std::string> win32::ProfileValues(const Path& file, const std::string& section,
                                              const std::vector<std::string>& keys,
                                              const std::string& default_value) {
  const std::wstring name = ProfileName(file);
  std::vector<std::string> values;
  values.reserve(keys.size());
  for (const std::string& key : keys) {
    values.push_back(GetProfileValue(name, section, key, default_value));
  }
  FlushProfile(name);
  return values;
}

namespace {

// The whole content of the open file, from its first byte; nothing when it
// cannot be read or is larger than a whole-file read takes.
std::optional<std::string> ReadFromStart(HANDLE file) {
  if (SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN) == 0) return std::nullopt;
  std::string bytes;
  std::string buffer(64 << 10, '\0');
  for (;;) {
    DWORD n = 0;
    if (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) == 0) {
      return std::nullopt;
    }
    if (n == 0) return bytes;
    if (bytes.size() + n > kWholeFileLimit) return std::nullopt;
    bytes.append(buffer.data(), n);
  }
}

void CloseHeld(HANDLE& held) {
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  held = INVALID_HANDLE_VALUE;
}

// Opens the file at path for reading into *held, where it is still the
// file read (read) with the bytes read (original), so that Publish can
// compare the file it replaces with them once it is replaced. Others may
// read, write and remove it meanwhile, and ReplaceFileW replace it; only a
// program that wants it to itself, or renames another file onto its name,
// is refused while it is held (Publish holds it for the replacement alone).
// kKeptChanging, with nothing held, where it is no longer that file or
// those bytes.
WriteResult HoldAsRead(const Path& path, const FileIdentity& read, const std::string& original,
                       HANDLE* held) {
  *held = CreateFileW(win32::Wide(path).c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*held == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return {FileErrorKind::kKeptChanging, 0};
    return WriteFailureFromCode(code);
  }
  const std::optional<FileIdentity> opened = IdentityOf(*held);
  const std::optional<std::string> bytes = ReadFromStart(*held);
  WriteResult as_read;
  if (!opened || !bytes) {
    as_read = LastWriteFailure();
  } else if (!(*opened == read) || *bytes != original) {
    as_read = {FileErrorKind::kKeptChanging, 0};
  }
  if (!as_read) CloseHeld(*held);
  return as_read;
}

// Once the edit's file has taken the name, while the file it replaced is
// still under old: where another program wrote to that file after it was
// read, that write would be lost with it. The file, with the write, goes
// back in its place, and kKeptChanging tells the caller to make its edit
// again on it. held: the file read, original: its bytes as read, file: its
// name; published: the file in place just after the replacement.
WriteResult TakeBackLostWrite(HANDLE held, const std::string& original, const Path& file,
                              const Path& old, const std::optional<FileIdentity>& published) {
  if (held == INVALID_HANDLE_VALUE) return {};
  const std::optional<std::string> bytes = ReadFromStart(held);
  if (!bytes) return LastWriteFailure();
  if (*bytes == original) return {};
  // Only the file that was read goes back, and only in the place of the
  // edit's own file: another program that replaced either meanwhile has the
  // last word.
  const std::optional<FileIdentity> current = IdentityOf(file);
  const std::optional<FileIdentity> aside = IdentityOf(old);
  const std::optional<FileIdentity> read = IdentityOf(held);
  if (!published || !current || !(*current == *published) || !aside || !read ||
      aside->volume != read->volume || aside->index != read->index) {
    return {FileErrorKind::kKeptChanging, 0};
  }
  if (MoveFileExW(win32::Wide(old).c_str(), win32::Wide(file).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    return LastWriteFailure();
  }
  return {FileErrorKind::kKeptChanging, 0};
}

}  // namespace

struct ProfileEdit::State {
  Folder* folder = nullptr;
  Path file;             // full path, links followed
  Path copy;             // beside it
  std::string original;  // the bytes the edit is based on
  FileIdentity read;
  // The file read, open from its last check in Publish until the new file
  // has taken its place, so that a write that reached it meanwhile is seen.
  HANDLE held = INVALID_HANDLE_VALUE;
  bool ok = false;
  bool published = false;
  DWORD failure = ERROR_GEN_FAILURE;  // why not, while !ok
};

ProfileEdit::ProfileEdit(Folder& folder, std::string_view name)
    : state_(std::make_unique<State>()) {
  state_->folder = &folder;
  const std::optional<Path> real = RealPathOf(folder.FinalPathOf(name));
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
  if (!state_->ok) {
    state_->failure = GetLastError();
    return;
  }
  // The copy is this command's own: what it holds is the state edited.
  if (read->exists) {
    try {
      InputFile side(state_->copy);
      state_->original = side.ReadAll();
    } catch (const FileError& error) {
      state_->ok = false;
      state_->failure = static_cast<DWORD>(error.system_code);
    }
  }
}

const std::string& ProfileEdit::original() const { return state_->original; }

bool ProfileEdit::Fits() const {
  if (!state_->ok || state_->copy.empty()) return true;
  // The copy as the system has written it so far; Publish asks again once
  // it is flushed.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(win32::Wide(state_->copy).c_str(), GetFileExInfoStandard, &data) == 0) {
    return true;  // no copy yet: nothing was written
  }
  const std::uint64_t size =
      (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return size <= kWholeFileLimit;
}

ProfileEdit::~ProfileEdit() {
  CloseHeld(state_->held);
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
  state_->folder->RunStep(Step::kBeforePublish);
  FlushProfile(ProfileName(state_->copy));
  if (!Fits()) return {FileErrorKind::kFileTooLarge, ERROR_FILE_TOO_LARGE};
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
  if (const WriteResult may = win32::MayReplace(state_->file); !may) return may;
  if (!has_copy) return {FileErrorKind::kOther, 0};
  if (now->exists) {
    if (const WriteResult held =
            HoldAsRead(state_->file, state_->read, state_->original, &state_->held);
        !held) {
      return held;
    }
  }
  bool stepped = false;
  WriteResult kept;
  const bool placed =
      PutInPlace(state_->copy, state_->file, now->exists, [this, &stepped, &kept](const Path& old) {
        const std::optional<FileIdentity> published = IdentityOf(state_->file);
        stepped = true;
        state_->folder->RunStep(Step::kAfterPublish);
        kept = TakeBackLostWrite(state_->held, state_->original, state_->file, old, published);
      });
  if (!placed) return LastWriteFailure();
  state_->published = true;
  if (!stepped) state_->folder->RunStep(Step::kAfterPublish);
  CloseHeld(state_->held);
  return kept;
}

}  // namespace qz::platform
