// A command's edits of a profile file on POSIX: the file's bytes in memory,
// edited by our own engine, and put in the file's place once by the replace
// (or the one write in place) of posix_replace.cpp, with the file that was
// read kept open until then, so that a write another program made to it
// meanwhile is seen rather than lost.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "platform/ini_engine.h"
#include "platform/platform.h"
#include "platform/posix_files.h"

namespace qz::platform {

using posix::Identity;

namespace {

// A section, key or value as the system takes it: up to its first 0x00.
std::string UpTo0(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

struct ProfileEdit::State {
  Folder* folder = nullptr;
  posix::Reached reached;
  bool ok = false;
  WriteResult failure{FileErrorKind::kOther, 0};  // why not, while !ok
  posix::FileDescriptor read_fd;                  // the file read, while it existed
  std::optional<Identity> read;                   // nothing: there was no file
  std::string original;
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
    return;
  }
  posix::FileContent content = posix::ReadWholeFile(fd.get(), info);
  if (content.error != 0) {
    state_->failure = posix::WriteFailure(content.error);
    return;
  }
  state_->read.emplace(info);
  state_->read_fd = std::move(fd);
  state_->original = content.bytes;
  state_->edited.emplace(std::move(content.bytes));
  state_->ok = true;
}

ProfileEdit::~ProfileEdit() = default;

bool ProfileEdit::ok() const { return state_->ok; }

const std::string& ProfileEdit::original() const { return state_->original; }

bool ProfileEdit::Fits() const {
  return !state_->edited || state_->edited->Bytes().size() <= kWholeFileLimit;
}

WriteResult ProfileEdit::Put(const std::string& section, const std::string& key,
                             const std::string& value) {
  if (!state_->ok) return state_->failure;
  state_->changed |= state_->edited->Write(UpTo0(section), UpTo0(key), UpTo0(value));
  return {};
}

namespace {

// Whether the file read through fd is still as it was read: the same size,
// modification time and bytes.
bool StillAsRead(int fd, const Identity& read, const std::string& original) {
  struct stat now;
  if (::fstat(fd, &now) != 0 || !(Identity(now) == read)) return false;
  const posix::FileContent again = posix::ReadWholeFile(fd, now);
  return again.error == 0 && again.bytes == original;
}

}  // namespace

WriteResult ProfileEdit::Publish() {
  if (!state_->ok) return state_->failure;
  if (!Fits()) return {FileErrorKind::kFileTooLarge, EFBIG};
  state_->folder->RunStep(Step::kBeforePublish);
  const posix::Place& place = state_->reached.place;
  struct stat info;
  const bool exists = ::fstatat(place.dir, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return posix::WriteFailure(errno);
  if (exists != state_->read.has_value() || (exists && !(Identity(info) == *state_->read)) ||
      (exists && !StillAsRead(state_->read_fd.get(), *state_->read, state_->original))) {
    return {FileErrorKind::kKeptChanging, 0};
  }
  // Once published, a second Publish is a new edit's business.
  state_->ok = false;
  state_->failure = {FileErrorKind::kOther, 0};
  if (!state_->changed && exists) {
    // Nothing to write; a file that may not be written still says so.
    if (!S_ISREG(info.st_mode)) return {FileErrorKind::kNotRegularFile, 0};
    if (!posix::MayWrite(place, info)) return posix::WriteFailure(EACCES);
    return {};
  }
  struct stat published;
  const WriteResult written =
      posix::ReplaceFile(place, state_->edited->Bytes(), std::nullopt, false, &published);
  if (!written) return written;
  if (state_->reached.followed) state_->folder->AlsoSync(::dup(place.dir));
  state_->folder->RunStep(Step::kAfterPublish);
  if (!exists || published.st_ino == info.st_ino) return written;  // no old file, or in place
  // The old file is still open here: a write that reached it after it was
  // read would be lost with it. Its bytes are put back, and the caller makes
  // its edit again on them.
  if (StillAsRead(state_->read_fd.get(), *state_->read, state_->original)) return written;
  struct stat now;
  if (::fstat(state_->read_fd.get(), &now) != 0) return posix::WriteFailure(errno);
  const posix::FileContent lost = posix::ReadWholeFile(state_->read_fd.get(), now);
  if (lost.error != 0) return posix::WriteFailure(lost.error);
  struct stat current;
  if (::fstatat(place.dir, place.name.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0 ||
      current.st_ino != published.st_ino || current.st_dev != published.st_dev) {
    return {FileErrorKind::kKeptChanging, 0};  // another program replaced it again
  }
  const WriteResult restored = posix::ReplaceFile(place, lost.bytes, std::nullopt);
  if (!restored) return restored;
  return {FileErrorKind::kKeptChanging, 0};
}

}  // namespace qz::platform
