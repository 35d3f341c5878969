// A command's edits of a profile file on POSIX, and their commit: the file
// read once through the descriptor the edit keeps, edited in memory by our
// own engine, and put in the file's place (with the backup of the very bytes
// read, where one is asked for) by the replacements of posix_replace.cpp,
// only once the file is checked through that descriptor to be still the one
// read, so that a write another program made to it meanwhile is seen rather
// than lost.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ini_engine.h"
#include "platform/platform.h"
#include "platform/posix_files.h"

namespace qz::platform {

using posix::Identity;
using posix::Replacement;

namespace {

// A section, key or value as the system takes it: up to its first 0x00.
std::string UpTo0(const std::string& text) { return text.substr(0, text.find('\0')); }

// Whether a file whose status last changed at changed may be written again
// without its size and times telling (within the coarsest clock step of the
// file systems the tool meets, 2 s), so that only its bytes tell.
bool WithinAClockStep(const timespec& changed) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - changed.tv_sec <= 2;
}

// Whether the file at place, opened anew, is the file read (read) and holds
// original. For drivers whose descriptors held open read zeros once other
// files were written (fusefat): the new descriptor is of the same file, so a
// rewrite shows through it as well.
bool StillAsReadByName(const posix::Place& place, const Identity& read, std::string_view original) {
  struct stat info;
  const posix::FileDescriptor fd(posix::OpenForReading(place, Readable::kRegularFile, &info));
  return fd.valid() && Identity(info) == read && posix::HoldsExactly(fd.get(), original);
}

// Whether the file under place is still the one read (read: its identity
// then, nothing where there was none; read_fd: it, open; original: its
// bytes): the same file under the name, of the same size and modification
// time, holding the same bytes (a rewrite within the clock step changes no
// time). kKeptChanging where it is not; *info and *exists get what is under
// the name.
WriteResult StillTheOneRead(const posix::Place& place, const std::optional<Identity>& read,
                            int read_fd, std::string_view original, struct stat* info,
                            bool* exists) {
  *exists = ::fstatat(place.dir, place.name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0;
  if (!*exists && errno != ENOENT) return posix::WriteFailure(errno);
  if (*exists != read.has_value()) return {FileErrorKind::kKeptChanging, 0};
  if (!*exists) return {};
  struct stat held;
  if (!(Identity(*info) == *read) || ::fstat(read_fd, &held) != 0 || !(Identity(held) == *read) ||
      (!posix::HoldsExactly(read_fd, original) && !StillAsReadByName(place, *read, original))) {
    return {FileErrorKind::kKeptChanging, 0};
  }
  return {};
}

}  // namespace

struct ProfileEdit::State {
  Folder* folder = nullptr;
  posix::Reached reached;
  bool ok = false;
  WriteResult failure{FileErrorKind::kOther, 0};  // why not, while !ok
  bool backup_failed = false;
  bool backup_replaced = false;  // the old backup went, and did not come back
  bool published = false;
  posix::FileDescriptor read_fd;  // the file read, while it existed
  std::optional<Identity> read;   // nothing: there was no file
  timespec read_changed{};        // its status change time
  // The bytes read (edited->Original(): the backup's, and what the file is
  // checked for), and the edits made on them.
  std::optional<ini::EditedFile> edited;
  bool changed = false;
};

ProfileEdit::ProfileEdit(Folder& folder, std::string_view name)
    : state_(std::make_unique<State>()) {
  state_->folder = &folder;
  state_->reached = posix::Reach(folder, name);
  if (!state_->reached.refused) {
    state_->failure = state_->reached.refused;
    return;
  }
  const posix::Place& place = state_->reached.place;
  // Read through the descriptor whose state is noted, so that a change after
  // the note shows at Publish. Anything but a regular file is refused.
  struct stat info;
  posix::FileDescriptor fd(posix::OpenForReading(place, Readable::kRegularFile, &info,
                                                 [&folder] { folder.RunStep(Step::kBeforeOpen); }));
  if (!fd.valid()) {
    const int code = errno;
    if (code != ENOENT || state_->reached.followed) {
      struct stat look;
      const bool not_regular = code == EISDIR || (::fstatat(place.dir, place.name.c_str(), &look,
                                                            AT_SYMLINK_NOFOLLOW) == 0 &&
                                                  !S_ISREG(look.st_mode));
      state_->failure = not_regular ? WriteResult{FileErrorKind::kNotRegularFile, code}
                                    : posix::WriteFailure(code);
      return;
    }
    state_->edited.emplace(std::string());
    state_->ok = true;
    folder.RunStep(Step::kAfterRead);
    return;
  }
  folder.RunStep(Step::kBeforeRead);
  posix::FileContent content = posix::ReadWholeFile(fd.get(), info);
  if (content.error != 0) {
    state_->failure = posix::WriteFailure(content.error);
    return;
  }
  folder.RunStep(Step::kAfterRead);
  // Fewer bytes than the file had when it was opened, or more: a file being
  // written, never a state to edit or back up.
  if (content.bytes.size() != static_cast<std::size_t>(info.st_size)) {
    state_->failure = {FileErrorKind::kKeptChanging, 0};
    return;
  }
  state_->read.emplace(info);
  state_->read_changed = info.st_ctim;
  state_->read_fd = std::move(fd);
  state_->edited.emplace(std::move(content.bytes));
  state_->ok = true;
}

ProfileEdit::~ProfileEdit() = default;

bool ProfileEdit::ok() const { return state_->ok; }

std::string_view ProfileEdit::original() const {
  return state_->edited ? state_->edited->Original() : std::string_view();
}

bool ProfileEdit::Fits() const {
  return !state_->edited || state_->edited->Size() <= kWholeFileLimit;
}

bool ProfileEdit::BackupFailed() const { return state_->backup_failed; }

bool ProfileEdit::BackupReplaced() const { return state_->backup_replaced; }

bool ProfileEdit::Published() const { return state_->published; }

WriteResult ProfileEdit::Put(const std::string& section, const std::string& key,
                             const std::string& value) {
  if (!state_->ok) return state_->failure;
  state_->changed |= state_->edited->Write(UpTo0(section), UpTo0(key), UpTo0(value));
  return {};
}

namespace {

// Makes the backup of the file read (fd, info: its state; bytes: what was
// read) ready under backup in folder: a file of its own with the file's
// owner and group (where the caller may give them), permission bits and
// extended attributes. Where backup is the file read under another name (a
// hard or symbolic link), that name gets a new file of its own; where it is
// the only name of the file it leads to, no backup can be its own.
// *target gets where backup was reached, which the replacement uses until
// it is put.
WriteResult MakeBackupReady(Folder& folder, std::string_view backup, int fd,
                            const struct stat& info, std::string_view bytes,
                            posix::Reached* reached, Replacement* replacement) {
  *reached = posix::Reach(folder, backup);
  const posix::Reached& target = *reached;
  if (!target.refused) return target.refused;
  std::optional<posix::Attributes> attributes = posix::ReadAttributes(fd);
  if (!attributes)
    attributes = posix::Attributes{info.st_uid, info.st_gid, info.st_mode & 07777, {}};
  struct stat existing;
  const bool same =
      ::fstatat(target.place.dir, target.place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      existing.st_dev == info.st_dev && existing.st_ino == info.st_ino;
  if (same && target.followed) {
    return replacement->Write({static_cast<int>(folder.handle()), std::string(backup)}, {bytes},
                              attributes, Replacement::Kind::kNameItself);
  }
  if (same && existing.st_nlink < 2) return {FileErrorKind::kAccessDenied, 0};
  const WriteResult ready =
      replacement->Write(target.place, {bytes}, attributes, Replacement::Kind::kOwnFile);
  if (ready && target.followed) folder.AlsoSync(::dup(target.place.dir));
  return ready;
}

// Puts the new backup (backup_file) in the old one's place, once
// keep_old_backup, where given, has kept the old one. Returns why not, with
// *failed_on_backup set where the backup itself could not be put.
WriteResult KeepAndPutBackup(Replacement& backup_file,
                             const std::function<WriteResult()>& keep_old_backup,
                             bool* failed_on_backup) {
  if (keep_old_backup) {
    if (const WriteResult kept = keep_old_backup(); !kept) return kept;
  }
  const WriteResult put = backup_file.Put(true);
  *failed_on_backup = !put;
  return put;
}

}  // namespace

WriteResult ProfileEdit::Publish(std::string_view backup,
                                 const std::function<WriteResult()>& keep_old_backup) {
  State& state = *state_;
  state.backup_replaced = false;
  if (!state.ok) return state.failure;
  if (!Fits()) return {FileErrorKind::kFileTooLarge, EFBIG};
  // Once tried, a second Publish is a new edit's business.
  state.ok = false;
  state.failure = {FileErrorKind::kOther, 0};
  const posix::Place& place = state.reached.place;
  Folder& folder = *state.folder;
  const std::string_view original = state.edited->Original();

  // Both new files are made beside their names and flushed before either
  // takes its name: the backup, of the very bytes read, and the edit.
  posix::Reached backup_reached;
  Replacement backup_file;
  if (!backup.empty()) {
    state.backup_failed = true;
    // A file that is gone has no state to back up.
    if (!state.read) return posix::WriteFailure(ENOENT);
    struct stat info;
    if (::fstat(state.read_fd.get(), &info) != 0) return posix::WriteFailure(errno);
    if (const WriteResult ready = MakeBackupReady(folder, backup, state.read_fd.get(), info,
                                                  original, &backup_reached, &backup_file);
        !ready) {
      return ready;
    }
    state.backup_failed = false;
  }
  const bool writes = state.changed || !state.read;
  Replacement edit_file;
  std::string storage;
  if (writes) {
    if (const WriteResult ready = edit_file.Write(place, state.edited->Pieces(&storage),
                                                  std::nullopt, Replacement::Kind::kSameFile);
        !ready) {
      return ready;
    }
  }
  folder.RunStep(Step::kBeforePublish);

  struct stat info;
  bool exists = false;
  if (const WriteResult still =
          StillTheOneRead(place, state.read, state.read_fd.get(), original, &info, &exists);
      !still) {
    return still;
  }
  // Nothing to write; a file that may not be written still says so.
  if (!writes && !posix::MayWrite(place, info)) return posix::WriteFailure(EACCES);

  if (!backup.empty()) {
    // The old backup is replaced here, and only here.
    folder.RunStep(Step::kBeforeBackupReplaced);
    if (const WriteResult put =
            KeepAndPutBackup(backup_file, keep_old_backup, &state.backup_failed);
        !put) {
      return put;
    }
    state.backup_replaced = true;
    folder.RunStep(Step::kAfterBackupReplaced);
  }
  if (!writes) {
    state.published = true;
    return {};
  }
  if (const WriteResult put = edit_file.Put(true); !put) {
    if (backup_file.TakeBack()) state.backup_replaced = false;
    return put;
  }
  state.published = true;
  if (state.reached.followed) folder.AlsoSync(::dup(place.dir));
  folder.RunStep(Step::kAfterPublish);
  if (!exists || edit_file.in_place()) return {};

  // The old file is still open here: a write that reached it after the
  // check would be lost with it. Where it was written, and the name still
  // holds the new file as it was made, the old file itself goes back under
  // the name (exchanged in one step, so that it keeps every write made to
  // it), and the backup goes back too: the caller reads the file and makes
  // its edit again on it. Where that cannot be done for sure, the name is
  // left alone.
  // Its size and modification time tell a write (a rename changes neither),
  // except within a clock step of the last change before it was read, where
  // only its bytes do. They are read only where the old file was kept
  // beside the name: without that, nothing could be taken back, and a file
  // system that drops a replaced file's bytes (fusefat) would be taken for
  // a write.
  // A file another program put under the name just before the edit's took
  // it is the old file too.
  struct stat now;
  if (::fstat(state.read_fd.get(), &now) != 0) return posix::WriteFailure(errno);
  bool untouched = Identity(now) == *state.read && edit_file.KeptOldIs(now.st_dev, now.st_ino);
  if (untouched && edit_file.kept_old() && WithinAClockStep(state.read_changed)) {
    untouched = posix::HoldsExactly(state.read_fd.get(), original);
  }
  if (untouched) return {};
  if (edit_file.TakeBack()) {
    state.published = false;
    if (backup_file.TakeBack()) state.backup_replaced = false;
  }
  return {FileErrorKind::kKeptChanging, 0};
}

}  // namespace qz::platform
