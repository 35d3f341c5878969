// A new file of the caller's on POSIX: written unnamed (or under a side name
// nobody else can have taken), flushed, and only then given its name, in one
// step that either refuses a taken name or replaces the name itself. Each
// way has the next one for a file system that lacks it: no O_TMPFILE (FUSE,
// older kernels' overlays), no RENAME_NOREPLACE (FUSE), no hard links
// (exFAT, FAT).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix_files.h"

namespace qz::platform {
namespace {

using posix::FileDescriptor;

// How many side names are tried before giving up: another program would
// have to have taken each one of them, chosen at random.
constexpr int kSideNameAttempts = 16;

int OpenAtRetrying(int folder, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// What every side name begins with; then the process id, "." and six
// random characters, the form posix::RemoveLeftovers knows.
constexpr std::string_view kSidePrefix = ".qurno-to-zanmo.";

// A side name in the target's folder: hidden, with the process id, and
// random enough that nobody else holds it by chance.
std::string SideName() {
  std::random_device random;
  std::string name = std::string(kSidePrefix) + std::to_string(::getpid()) + ".";
  for (unsigned bits = random(), digit = 0; digit < 6; ++digit, bits >>= 4U) {
    name += "0123456789abcdef"[bits & 15U];
  }
  return name;
}

// Whether a failed call says the file system lacks what was asked of it,
// rather than that this name or this caller may not have it.
bool Unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool WriteAndFlush(int fd, std::string_view bytes) {
  return posix::WriteAll(fd, bytes) && ::fsync(fd) == 0;
}

// The folder a new file goes into, opened once: every name in it is
// reached through this descriptor. A folder that may be written but not
// read is opened only to be reached, and cannot be flushed then.
class TargetFolder {
 public:
  explicit TargetFolder(const Path& folder) : fd_(Open(folder, &flushable_)) {}
  int get() const { return fd_.get(); }
  bool valid() const { return fd_.valid(); }

  // The new name survives a power cut once the folder is on disk.
  void Flush() const {
    if (flushable_) ::fsync(fd_.get());
  }

 private:
  static int Open(const Path& folder, bool* flushable) {
    const Path openable = posix::Openable(folder);
    const int fd = posix::OpenRetrying(openable.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0 || errno != EACCES) return fd;
    *flushable = false;
    return posix::OpenRetrying(openable.c_str(), O_PATH | O_DIRECTORY);
  }

  bool flushable_ = true;  // before fd_, which Open sets it with
  FileDescriptor fd_;
};

// Whether something other than a regular file or a symbolic link has name
// in folder.
bool HoldsOtherThanFile(const TargetFolder& folder, const std::string& name) {
  struct stat info;
  return ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode);
}

// A file holding bytes, flushed, under a side name of its own in folder
// (*side). Nothing is left when it fails; errno says why.
bool WriteSideFile(const TargetFolder& folder, std::string_view bytes, std::string* side) {
  for (int attempt = 0; attempt < kSideNameAttempts; ++attempt) {
    *side = SideName();
    // O_EXCL never follows a link someone put under the name.
    FileDescriptor fd(OpenAtRetrying(folder.get(), side->c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (WriteAndFlush(fd.get(), bytes) && fd.Close()) return true;
    const int error = errno;
    ::unlinkat(folder.get(), side->c_str(), 0);
    errno = error;
    return false;
  }
  errno = EEXIST;
  return false;
}

// The unnamed file fd given a side name of its own in folder (*side).
// linkat never replaces what has a name, so a taken name is passed over.
bool NameUnnamedFile(const TargetFolder& folder, int fd, std::string* side) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kSideNameAttempts; ++attempt) {
    *side = SideName();
    if (::linkat(AT_FDCWD, self.c_str(), folder.get(), side->c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Where the file system can neither rename without replacing nor link
// (exFAT, FAT): the name is claimed by an empty file of our own, made only
// where nothing has it (O_EXCL, which every file system keeps), and the
// whole file is renamed over that claim. 0, or -1 with errno set; the claim
// is gone again when the rename fails.
int RenameOverClaim(int dir, const std::string& side, const std::string& name) {
  FileDescriptor claim(
      OpenAtRetrying(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666));
  if (!claim.valid()) return -1;
  claim.Close();
  if (::renameat(dir, side.c_str(), dir, name.c_str()) == 0) return 0;
  const int error = errno;
  ::unlinkat(dir, name.c_str(), 0);
  errno = error;
  return -1;
}

// Gives side the name without replacing anything: renameat2 with
// RENAME_NOREPLACE; where the file system lacks it (FUSE drivers), a
// second link, which never replaces either; where it has no links, the
// claim above. 0, or -1 with errno set (EEXIST: the name is taken).
int RenameNoReplace(int dir, const std::string& side, const std::string& name) {
  if (::renameat2(dir, side.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (!Unsupported(errno)) return -1;
  if (::linkat(dir, side.c_str(), dir, name.c_str(), 0) == 0) {
    ::unlinkat(dir, side.c_str(), 0);
    return 0;
  }
  // EPERM is also how link(2) says that a file system has no hard links.
  if (!Unsupported(errno) && errno != EPERM && errno != EMLINK) return -1;
  return RenameOverClaim(dir, side, name);
}

// Gives the file under side the name, as taken says: refusing a taken name,
// or replacing the name itself. The side name is gone afterwards, whatever
// happened.
WriteResult MoveSideFile(const TargetFolder& folder, const std::string& side,
                         const std::string& name, TakenName taken) {
  const int dir = folder.get();
  const int result = taken == TakenName::kReplace ? ::renameat(dir, side.c_str(), dir, name.c_str())
                                                  : RenameNoReplace(dir, side, name);
  if (result == 0) return {};
  const int error = errno;
  ::unlinkat(dir, side.c_str(), 0);
  if (error == EEXIST) return {FileErrorKind::kAlreadyExists, error};
  return posix::WriteFailure(error);
}

}  // namespace

WriteResult PlaceNewFile(const Path& path, std::string_view bytes, TakenName taken,
                         const PlaceNewFileHooks& hooks) {
  if (!posix::WithinFileSizeLimit(bytes.size())) return posix::WriteFailure(EFBIG);
  const posix::PathParts parts = posix::Split(path);
  // A name ending in "/" can only be a folder.
  if (parts.name.empty()) return posix::WriteFailure(EISDIR);
  const TargetFolder folder(parts.folder);
  if (!folder.valid()) return posix::WriteFailure(errno);
  // What replacing gives a new file is a regular file's name: a device, a
  // pipe, a socket or a folder under it is no file of the user's to
  // replace. A symbolic link is the name itself, and is replaced.
  if (taken == TakenName::kReplace && HoldsOtherThanFile(folder, parts.name)) {
    return {FileErrorKind::kNotRegularFile, 0};
  }
  // Side files that killed runs left, here under any name.
  posix::RemoveLeftovers(folder.get(), kSidePrefix);
  const auto before_naming = [&hooks] {
    if (hooks.before_naming) hooks.before_naming();
  };

  // Unnamed until it is whole, so that a kill leaves nothing behind. Where
  // the file system has no unnamed files (or /proc is missing to name one),
  // a side file is written instead.
  if (!hooks.side_file) {
    FileDescriptor unnamed(OpenAtRetrying(folder.get(), ".", O_TMPFILE | O_WRONLY, 0666));
    if (unnamed.valid()) {
      if (!WriteAndFlush(unnamed.get(), bytes)) return posix::WriteFailure(errno);
      before_naming();
      if (taken == TakenName::kRefuse) {
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
        if (::linkat(AT_FDCWD, self.c_str(), folder.get(), parts.name.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
          folder.Flush();
          return {};
        }
        if (errno == EEXIST) return {FileErrorKind::kAlreadyExists, EEXIST};
      } else if (std::string side; NameUnnamedFile(folder, unnamed.get(), &side)) {
        const WriteResult moved = MoveSideFile(folder, side, parts.name, taken);
        if (moved) folder.Flush();
        return moved;
      }
    }
  }

  std::string side;
  if (!WriteSideFile(folder, bytes, &side)) return posix::WriteFailure(errno);
  before_naming();
  const WriteResult moved = MoveSideFile(folder, side, parts.name, taken);
  if (moved) folder.Flush();
  return moved;
}

}  // namespace qz::platform
