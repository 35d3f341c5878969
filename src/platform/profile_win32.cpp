// Profile files, read and written by the system's own profile functions in
// their wide forms: single values, and a command's edits on a working copy
// that is put in the file's place at once (ProfileEdit), with the file it
// replaces kept open until then, so that a write another program made to it
// meanwhile is seen rather than lost.
#include <windows.h>

#include <algorithm>
#include <functional>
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
using win32::RemoveLeftoversBeside;
using win32::RemoveSideCopy;
using win32::SideNameOf;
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

// How a look at the file an edit's file replaced ended (TakeBackLostWrite).
enum class Lost {
  kNothing,    // it is as it was read
  kTakenBack,  // it was written, and went back under the name
  kUnsure,     // it was written, and the name was left alone
};

// Once the edit's file has taken the name, while the file it replaced is
// still under old: where another program wrote to that file after it was
// read, or put a file of its own under the name just before, that write
// would be lost with it. The file goes back in its place, and the caller
// makes its edit again on it. held: the file read, original: its bytes as
// read, file: its name; published: the file in place just after the
// replacement.
Lost TakeBackLostWrite(HANDLE held, const std::string& original, const Path& file, const Path& old,
                       const std::optional<FileIdentity>& published) {
  if (held == INVALID_HANDLE_VALUE) return Lost::kNothing;
  const std::optional<FileIdentity> aside = IdentityOf(old);
  const std::optional<FileIdentity> read = IdentityOf(held);
  if (!aside || !read) return Lost::kUnsure;
  if (aside->volume == read->volume && aside->index == read->index) {
    const std::optional<std::string> bytes = ReadFromStart(held);
    if (!bytes) return Lost::kUnsure;
    if (*bytes == original) return Lost::kNothing;
  }
  // It goes back only in the place of the edit's own file as it was put
  // there: another program that replaced or wrote that meanwhile has the
  // last word.
  const std::optional<FileIdentity> current = IdentityOf(file);
  if (!published || !current || !(*current == *published)) return Lost::kUnsure;
  if (MoveFileExW(win32::Wide(old).c_str(), win32::Wide(file).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    return Lost::kUnsure;
  }
  return Lost::kTakenBack;
}

// How many names the file at path has; 0 when the system cannot tell.
DWORD LinkCount(const Path& path) {
  const HANDLE file = CreateFileW(win32::Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return known ? info.nNumberOfLinks : 0;
}

// The new backup put in place: the old one (where there is one) moved
// aside first, so that it can go back until the edit has taken its name.
// Each move is written through.
class BackupPut {
 public:
  BackupPut() = default;
  ~BackupPut() {
    if (!aside_.empty()) RemoveSideCopy(aside_);
  }
  BackupPut(const BackupPut&) = delete;
  BackupPut& operator=(const BackupPut&) = delete;

  // Moves copy to target's name. False, with target as it was, when it
  // could not (the last error says why).
  bool Put(const Path& copy, const Path& target) {
    target_ = target;
    if (FileExists(target)) {
      const std::optional<Path> aside = SideNameOf(target);
      if (!aside) return false;
      if (MoveFileExW(win32::Wide(target).c_str(), win32::Wide(*aside).c_str(),
                      MOVEFILE_WRITE_THROUGH) == 0) {
        return false;
      }
      aside_ = *aside;
    }
    if (MoveFileExW(win32::Wide(copy).c_str(), win32::Wide(target).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      put_ = true;
      return true;
    }
    const DWORD code = GetLastError();
    old_gone_ = !TakeBack();
    SetLastError(code);
    return false;
  }

  // After a Put that failed: whether the old backup could not go back.
  bool old_gone() const { return old_gone_; }

  // Gives the name back what it held before the Put. False where the old
  // backup could not go back (it is then removed with the rest).
  bool TakeBack() {
    const DWORD code = GetLastError();
    bool back = true;
    if (!aside_.empty()) {
      back = MoveFileExW(win32::Wide(aside_).c_str(), win32::Wide(target_).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      if (back) aside_.clear();
    } else if (put_) {
      RemoveSideCopy(target_);
    }
    put_ = false;
    SetLastError(code);
    return back;
  }

 private:
  Path target_;
  Path aside_;  // the old backup, until the commit is done
  bool put_ = false;
  bool old_gone_ = false;
};

}  // namespace

struct ProfileEdit::State {
  Folder* folder = nullptr;
  Path shown;      // the file's name in the folder, by its final path
  Path file;       // full path, links followed
  Path read_copy;  // the system's copy of the file as read: the new backup; beside shown
  DWORD read_attributes = 0;
  Path copy;             // the edit's side file, beside file
  std::string original;  // the bytes the edit is based on
  FileIdentity read;
  // The file read, open from its last check in Publish until the new file
  // has taken its place, so that a write that reached it meanwhile is seen.
  HANDLE held = INVALID_HANDLE_VALUE;
  bool ok = false;
  bool published = false;  // the edit's file took the name, and stays there
  bool tried = false;
  bool backup_failed = false;
  bool backup_replaced = false;                   // the old backup went, and did not come back
  WriteResult failure{FileErrorKind::kOther, 0};  // why not, while !ok
};

ProfileEdit::ProfileEdit(Folder& folder, std::string_view name)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.folder = &folder;
  state.shown = folder.FinalPathOf(name);
  const std::optional<Path> real = RealPathOf(state.shown);
  const std::optional<Path> read_copy = real ? SideNameOf(state.shown) : std::nullopt;
  const std::optional<Path> copy = read_copy ? SideNameOf(*real) : std::nullopt;
  if (!copy) {
    state.failure = LastWriteFailure();
    return;
  }
  if (PathTooLong(*copy)) {
    state.failure = WriteFailureFromCode(ERROR_FILENAME_EXCED_RANGE);
    return;
  }
  state.file = *real;
  state.read_copy = *read_copy;
  state.copy = *copy;
  // What killed commands left is removed first.
  RemoveLeftoversBeside(state.shown);
  RemoveLeftoversBeside(state.file);
  const std::optional<FileIdentity> read = IdentityOf(state.file);
  if (!read) {
    state.failure = LastWriteFailure();
    return;
  }
  if (!IsReadableDataFile(state.file)) {
    state.failure = WriteFailureFromCode(ERROR_ACCESS_DENIED);
    return;
  }
  state.read = *read;
  if (!read->exists) {
    // A missing file reads as empty: the system's first write makes the copy.
    state.ok = true;
    folder.RunStep(Step::kAfterRead);
    return;
  }
  // The one reading of the file: the system's copy of it, which is the new
  // backup, read back; the edit's side file is made from that copy.
  folder.RunStep(Step::kBeforeRead);
  const std::optional<DWORD> attributes = MakeSideCopy(state.shown, state.read_copy);
  if (!attributes) {
    state.failure = LastWriteFailure();
    return;
  }
  state.read_attributes = *attributes;
  try {
    InputFile side(state.read_copy);
    state.original = side.ReadAll();
  } catch (const FileError& error) {
    state.failure = WriteFailureFromCode(static_cast<DWORD>(error.system_code));
    return;
  }
  folder.RunStep(Step::kAfterRead);
  // Another number of bytes than the file had, or another file: it was
  // being written, which is no state to edit or back up.
  const std::optional<FileIdentity> after = IdentityOf(state.file);
  if (!after || !(*after == *read) || state.original.size() != read->size) {
    state.failure = {FileErrorKind::kKeptChanging, 0};
    return;
  }
  if (CopyFileW(win32::Wide(state.read_copy).c_str(), win32::Wide(state.copy).c_str(),
                /*bFailIfExists=*/TRUE) == 0) {
    state.failure = LastWriteFailure();
    RemoveSideCopy(state.copy);
    return;
  }
  state.ok = true;
}

std::string_view ProfileEdit::original() const { return state_->original; }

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
  if (!state_->copy.empty() && !state_->published) {
    FlushProfile(ProfileName(state_->copy));
    RemoveSideCopy(state_->copy);
  }
  if (!state_->read_copy.empty()) RemoveSideCopy(state_->read_copy);
}

bool ProfileEdit::ok() const { return state_->ok; }

bool ProfileEdit::BackupFailed() const { return state_->backup_failed; }

bool ProfileEdit::BackupReplaced() const { return state_->backup_replaced; }

bool ProfileEdit::Published() const { return state_->published; }

WriteResult ProfileEdit::Put(const std::string& section, const std::string& key,
                             const std::string& value) {
  if (!state_->ok) return state_->failure;
  if (state_->tried) return {FileErrorKind::kOther, 0};
  if (WriteProfileValue(ProfileName(state_->copy), section, key, value)) return {};
  return LastWriteFailure();
}

namespace {

// Makes the system's copy of the file read (read_copy) ready to be the
// backup at target: flushed, with the attributes the copy gave it. A
// backup that is the file's only name (a link from one to the other) has
// no copy of its own; one that is a further hard link of it gets a file of
// its own (the move replaces the name).
WriteResult MakeBackupReady(const Path& file, const Path& read_copy, DWORD attributes,
                            const Path& target) {
  if (const WriteResult may = win32::MayReplace(target); !may) return may;
  const std::optional<FileIdentity> a = IdentityOf(file);
  const std::optional<FileIdentity> b = IdentityOf(target);
  if (a && b && a->exists && b->exists && a->volume == b->volume && a->index == b->index &&
      LinkCount(file) < 2) {
    return {FileErrorKind::kAccessDenied, ERROR_ACCESS_DENIED};
  }
  if (!FlushFile(read_copy) ||
      SetFileAttributesW(win32::Wide(read_copy).c_str(), attributes) == 0) {
    return win32::WriteFailureAt(GetLastError(), target);
  }
  return {};
}

}  // namespace

WriteResult ProfileEdit::Publish(std::string_view backup,
                                 const std::function<WriteResult()>& keep_old_backup) {
  State& state = *state_;
  state.backup_replaced = false;
  if (!state.ok) return state.failure;
  if (state.tried) return {FileErrorKind::kOther, 0};
  state.tried = true;
  const WriteResult committed = Commit(backup, keep_old_backup);
  // The system's copy, where it did not become the backup.
  RemoveSideCopy(state.read_copy);
  if (!state.published) RemoveSideCopy(state.copy);
  return committed;
}

WriteResult ProfileEdit::Commit(std::string_view backup,
                                const std::function<WriteResult()>& keep_old_backup) {
  State& state = *state_;
  Folder& folder = *state.folder;
  // Both new files are flushed beside their names before either takes its
  // name.
  FlushProfile(ProfileName(state.copy));
  if (!Fits()) return {FileErrorKind::kFileTooLarge, ERROR_FILE_TOO_LARGE};
  const bool has_copy = FileExists(state.copy);
  if (has_copy && !FlushFile(state.copy)) return LastWriteFailure();
  const Path target = backup.empty() ? Path() : folder.FinalPathOf(backup);
  if (!backup.empty()) {
    state.backup_failed = true;
    if (!state.read.exists) return WriteFailureFromCode(ERROR_FILE_NOT_FOUND);
    if (const WriteResult ready =
            MakeBackupReady(state.shown, state.read_copy, state.read_attributes, target);
        !ready) {
      return ready;
    }
    state.backup_failed = false;
  }
  folder.RunStep(Step::kBeforePublish);

  // Nothing takes a name unless the file is still the one read: the same
  // file, size and last write, and, held open from here on, the same bytes.
  const std::optional<FileIdentity> now = IdentityOf(state.file);
  if (!now) return LastWriteFailure();
  if (!(*now == state.read)) return {FileErrorKind::kKeptChanging, 0};
  // A missing file that no edit created stays missing.
  if (!has_copy && !now->exists) {
    state.published = true;
    return {};
  }
  if (const WriteResult may = win32::MayReplace(state.file); !may) return may;
  if (!has_copy) return {FileErrorKind::kOther, 0};
  if (now->exists) {
    if (const WriteResult held = HoldAsRead(state.file, state.read, state.original, &state.held);
        !held) {
      return held;
    }
  }
  BackupPut backup_put;
  if (!backup.empty()) {
    // The old backup is replaced here, and only here.
    folder.RunStep(Step::kBeforeBackupReplaced);
    if (keep_old_backup) {
      if (const WriteResult kept = keep_old_backup(); !kept) {
        CloseHeld(state.held);
        return kept;
      }
    }
    if (!backup_put.Put(state.read_copy, target)) {
      state.backup_failed = true;
      state.backup_replaced = backup_put.old_gone();
      CloseHeld(state.held);
      return win32::WriteFailureAt(GetLastError(), target);
    }
    state.backup_replaced = true;
    folder.RunStep(Step::kAfterBackupReplaced);
  }
  bool stepped = false;
  Lost lost = Lost::kNothing;
  const bool placed = PutInPlace(state.copy, state.file, now->exists, [&](const Path& old) {
    const std::optional<FileIdentity> published = IdentityOf(state.file);
    stepped = true;
    folder.RunStep(Step::kAfterPublish);
    lost = TakeBackLostWrite(state.held, state.original, state.file, old, published);
  });
  CloseHeld(state.held);
  if (!placed) {
    const WriteResult failure = LastWriteFailure();
    if (backup_put.TakeBack()) state.backup_replaced = false;
    return failure;
  }
  state.published = lost != Lost::kTakenBack;
  if (!stepped) folder.RunStep(Step::kAfterPublish);
  switch (lost) {
    case Lost::kNothing:
      return {};
    case Lost::kTakenBack:
      if (backup_put.TakeBack()) state.backup_replaced = false;
      return {FileErrorKind::kKeptChanging, 0};
    case Lost::kUnsure:
      break;
  }
  return {FileErrorKind::kKeptChanging, 0};
}

}  // namespace qz::platform
