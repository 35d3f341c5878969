// Writes on POSIX: the replacement of a file by a new one renamed into its
// place, the write in place where only that keeps what the file is, and the
// attributes a file keeps either way.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/posix_files.h"

namespace qz::platform {

namespace posix {

bool WithinFileSizeLimit(std::size_t size) {
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      size <= limit.rlim_cur) {
    return true;
  }
  errno = EFBIG;
  return false;
}

bool WriteOver(int fd, const Pieces& bytes) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  std::size_t total = 0;
  for (const std::string_view piece : bytes) {
    if (!WriteAll(fd, piece)) return false;
    total += piece.size();
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  const auto size = static_cast<off_t>(total);
  return info.st_size <= size || ::ftruncate(fd, size) == 0;
}

bool WriteOver(int fd, std::string_view bytes) { return WriteOver(fd, Pieces{bytes}); }

namespace {

// Reads a list of extended attribute names or a value through get (which
// takes a buffer and its size, as listxattr and getxattr do). Nothing on
// failure; ENODATA, a value removed meanwhile, in *error.
template <typename Get>
std::optional<std::string> ReadGrowing(Get get, int* error) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) break;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const ssize_t n = get(bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.resize(static_cast<std::size_t>(n));
      return bytes;
    }
    if (errno != ERANGE) break;
  }
  *error = errno;
  return std::nullopt;
}

}  // namespace

std::optional<Attributes> ReadAttributes(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::nullopt;
  Attributes attributes{info.st_uid, info.st_gid, info.st_mode & 07777, {}};
  int error = 0;
  const std::optional<std::string> names = ReadGrowing(
      [&](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); }, &error);
  if (!names) {
    if (error == ENOTSUP) return attributes;  // a file system without them
    return std::nullopt;
  }
  for (std::size_t at = 0; at < names->size();) {
    const std::string name = names->c_str() + at;
    at += name.size() + 1;
    const std::optional<std::string> value = ReadGrowing(
        [&](char* buffer, std::size_t size) { return ::fgetxattr(fd, name.c_str(), buffer, size); },
        &error);
    if (value) {
      attributes.extended.emplace_back(name, *value);
    } else if (error != ENODATA) {
      return std::nullopt;
    }
  }
  return attributes;
}

namespace {

// Gives the open file fd the attributes: owner and group, then the extended
// attributes (dropping those it got from its folder, such as a default
// access control list, that the original lacks), then the permission bits,
// which a change of owner may have cut. Returns whether all of them were
// given; tries every one.
bool GiveAttributes(int fd, const Attributes& attributes) {
  bool all = true;
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  if ((info.st_uid != attributes.owner || info.st_gid != attributes.group) &&
      ::fchown(fd, attributes.owner, attributes.group) != 0) {
    all = false;
  }
  int error = 0;
  const std::optional<std::string> names = ReadGrowing(
      [&](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); }, &error);
  if (names) {
    for (std::size_t at = 0; at < names->size();) {
      const std::string name = names->c_str() + at;
      at += name.size() + 1;
      const bool wanted = std::any_of(attributes.extended.begin(), attributes.extended.end(),
                                      [&](const auto& entry) { return entry.first == name; });
      if (!wanted && ::fremovexattr(fd, name.c_str()) != 0) all = false;
    }
  } else if (error != ENOTSUP || !attributes.extended.empty()) {
    all = false;
  }
  for (const auto& [name, value] : attributes.extended) {
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) all = false;
  }
  if (::fchmod(fd, attributes.mode) != 0) all = false;
  return all;
}

// Whether name is one of the temporary names below, given to a file of
// prefix's by a process that no longer runs: prefix, a process id, and
// possibly "." and six more characters (eight in the side files of earlier
// versions' exports).
bool LeftOverName(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return false;
  name.remove_prefix(prefix.size());
  const std::size_t digits = name.find_first_not_of("0123456789");
  const std::string_view id = name.substr(0, digits);
  if (id.empty() || id.size() > 9 || id.front() == '0') return false;
  if (digits != std::string_view::npos &&
      ((name.size() != digits + 7 && name.size() != digits + 9) || name[digits] != '.')) {
    return false;
  }
  const pid_t owner = static_cast<pid_t>(std::stol(std::string(id)));
  return ::kill(owner, 0) != 0 && errno == ESRCH;
}

}  // namespace

void RemoveLeftovers(int dir, std::string_view prefix) {
  const int fd = OpenAtRetrying(dir, ".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  DIR* entries = ::fdopendir(fd);
  if (entries == nullptr) {
    ::close(fd);
    return;
  }
  // NOLINTNEXTLINE(concurrency-mt-unsafe): this thread alone reads entries
  while (const dirent* entry = ::readdir(entries)) {
    if (LeftOverName(entry->d_name, prefix)) ::unlinkat(dir, entry->d_name, 0);
  }
  ::closedir(entries);
}

namespace {

// Six characters for a temporary name, different for each call of the
// process.
std::string UniqueSuffix() {
  static unsigned counter = 0;
  const auto now =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  unsigned long long value = now ^ (static_cast<unsigned long long>(++counter) << 40U);
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix.push_back(kLetters[value % (sizeof kLetters - 1)]);
    value /= sizeof kLetters - 1;
  }
  return suffix;
}

enum class Written { kDone, kFailed, kAttributesNotGiven };  // kFailed: errno says why

std::size_t SizeOf(const Pieces& bytes) {
  std::size_t size = 0;
  for (const std::string_view piece : bytes) size += piece.size();
  return size;
}

bool WriteAllPieces(int fd, const Pieces& bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [fd](std::string_view piece) { return WriteAll(fd, piece); });
}

// Writes bytes into a new file in the folder dir, with the given
// attributes (or those a new file gets), flushed to disk, and names it
// prefix followed by a few characters (*name): the process id, which
// RemoveLeftovers reads. *made gets its state. On failure no file is left.
// Where the system can, the file has no name until it is complete
// (O_TMPFILE), so that a process killed while writing leaves nothing behind.
Written WriteTemporaryFile(int dir, const Path& prefix, const Pieces& bytes,
                           const std::optional<Attributes>& attributes, bool attributes_needed,
                           Path* name, struct stat* made) {
  // The attributes come before the bytes, so that a file that cannot have
  // them costs no writing.
  Written outcome = Written::kDone;
  const auto fill = [&](int fd) {
    if (attributes && !GiveAttributes(fd, *attributes) && attributes_needed) {
      outcome = Written::kAttributesNotGiven;
      return false;
    }
    return WriteAllPieces(fd, bytes) && ::fsync(fd) == 0 && ::fstat(fd, made) == 0;
  };
  const auto failed = [&outcome] { return outcome == Written::kDone ? Written::kFailed : outcome; };

  FileDescriptor unnamed(OpenAtRetrying(dir, ".", O_TMPFILE | O_WRONLY, 0666));
  if (unnamed.valid()) {
    if (!fill(unnamed.get())) return failed();
    // The process id makes the name ours: a file already under it can only
    // be the leftover of a killed process that had the same id.
    *name = prefix + std::to_string(::getpid());
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (::linkat(AT_FDCWD, self.c_str(), dir, name->c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return Written::kDone;
      }
      if (errno != EEXIST) break;
      ::unlinkat(dir, name->c_str(), 0);
    }
    // Without /proc the file cannot be named: write it the usual way.
  }

  FileDescriptor fd;
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    *name = prefix + std::to_string(::getpid()) + "." + UniqueSuffix();
    fd = FileDescriptor(
        OpenAtRetrying(dir, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
    if (!fd.valid() && errno != EEXIST) return Written::kFailed;
  }
  if (!fd.valid()) return Written::kFailed;
  if (!attributes) {
    // Made 0600; a new file is 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd.get(), 0666 & ~mask);
  }
  if (!fill(fd.get()) || !fd.Close()) {
    const int error = errno;
    ::unlinkat(dir, name->c_str(), 0);
    errno = error;
    return failed();
  }
  return Written::kDone;
}

// Makes the existing file at path hold bytes by writing over it, as Windows
// writes: it stays the same file, with its attributes and links. The space
// is claimed first where the file system can, so that a full disk stops the
// write before anything changes; a failure after that leaves it torn.
WriteResult WriteInPlace(const Place& place, const Pieces& bytes, struct stat* written) {
  // Like every open, it does not wait and follows no link: a pipe put in
  // the file's place after it was looked at fails here (ENXIO without a
  // reader) or below.
  FileDescriptor fd(
      OpenAtRetrying(place.dir, place.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  if (!fd.valid()) return WriteFailure(errno);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return WriteFailure(errno);
  if (!S_ISREG(info.st_mode)) return {FileErrorKind::kNotRegularFile, 0};
  const std::size_t size = SizeOf(bytes);
  if (!WithinFileSizeLimit(size)) return WriteFailure(errno);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return WriteFailure(errno);
  }
  if (size != 0 && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return WriteFailure(errno);
  }
  if (WriteOver(fd.get(), bytes) && ::fsync(fd.get()) == 0) {
    if (written != nullptr) ::fstat(fd.get(), written);
    return {};
  }
  return WriteFailure(errno);
}

// The start of every side name beside name: ".", name and ".", which the
// process id follows.
Path SideNamePrefix(const std::string& name) { return "." + name + "."; }

// Whether the system cannot exchange two names in one step here (an older
// kernel, or a file system without it).
bool NoExchange(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

}  // namespace

bool MayWrite(const Place& place, const struct stat& info) {
  return (info.st_mode & 0222) != 0 &&
         ::faccessat(place.dir, place.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

Replacement::~Replacement() {
  // The new file that was never put, or the old file kept beside the name.
  if (!side_.empty() && (!put_ || old_beside_)) ::unlinkat(place_.dir, side_.c_str(), 0);
}

WriteResult Replacement::Decide(Kind kind, std::optional<Attributes>* attributes) {
  const Place& place = place_;
  struct stat existing;
  exists_ = ::fstatat(place.dir, place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists_) return errno == ENOENT ? WriteResult() : WriteFailure(errno);
  // A data file is a regular file: a pipe, a device, a folder or a link
  // under its name is never replaced (a link that may be followed was
  // followed before this).
  if (S_ISLNK(existing.st_mode)) return {FileErrorKind::kUntrustedLink, 0};
  if (!S_ISREG(existing.st_mode)) return {FileErrorKind::kNotRegularFile, 0};
  if (!MayWrite(place, existing)) return WriteFailure(EACCES);
  // Where the file has further names, it may be written in place only when
  // they are to keep sharing it.
  const bool shared = existing.st_nlink > 1;
  may_write_in_place_ = !(shared && kind == Kind::kOwnFile);
  // Another name of the file would keep the old bytes, and a folder that
  // may not be written takes no new file.
  in_place_ =
      may_write_in_place_ && (shared || ::faccessat(place.dir, ".", W_OK | X_OK, AT_EACCESS) != 0);
  if (!in_place_ && !*attributes) {
    FileDescriptor fd(OpenAtRetrying(place.dir, place.name.c_str(),
                                     O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
    if (fd.valid()) *attributes = ReadAttributes(fd.get());
    in_place_ = !*attributes && may_write_in_place_;
  }
  return {};
}

WriteResult Replacement::Write(const Place& place, const Pieces& bytes,
                               std::optional<Attributes> attributes, Kind kind) {
  place_ = place;
  bytes_ = bytes;
  // A file that would be cut short is not begun.
  if (!WithinFileSizeLimit(SizeOf(bytes))) return WriteFailure(EFBIG);
  bool attributes_needed = false;
  if (kind == Kind::kNameItself) {
    struct stat existing;
    exists_ = ::fstatat(place.dir, place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  } else {
    if (const WriteResult may = Decide(kind, &attributes); !may || in_place_) return may;
    attributes_needed = may_write_in_place_;
  }
  const Path prefix = SideNamePrefix(place.name);
  RemoveLeftovers(place.dir, prefix);
  switch (
      WriteTemporaryFile(place.dir, prefix, bytes, attributes, attributes_needed, &side_, &made_)) {
    case Written::kDone:
      return {};
    case Written::kFailed:
      side_.clear();
      return WriteFailure(errno);
    case Written::kAttributesNotGiven:
      side_.clear();
      in_place_ = true;
      return {};
  }
  return {FileErrorKind::kOther, 0};
}

WriteResult Replacement::Put(bool keep_old) {
  if (put_) return {FileErrorKind::kOther, 0};
  if (in_place_) {
    const WriteResult written = WriteInPlace(place_, bytes_, &made_);
    put_ = static_cast<bool>(written);
    return written;
  }
  int error = 0;
  if (keep_old && exists_) {
    if (::renameat2(place_.dir, side_.c_str(), place_.dir, place_.name.c_str(), RENAME_EXCHANGE) ==
        0) {
      put_ = old_beside_ = true;
      return {};
    }
    error = errno;
    // The old file went meanwhile: there is nothing to keep.
    if (error == ENOENT) {
      exists_ = false;
      error = 0;
    }
  }
  if ((error == 0 || NoExchange(error)) &&
      ::renameat(place_.dir, side_.c_str(), place_.dir, place_.name.c_str()) == 0) {
    put_ = true;
    return {};
  }
  if (error == 0 || NoExchange(error)) error = errno;
  ::unlinkat(place_.dir, side_.c_str(), 0);
  side_.clear();
  // A folder with the sticky bit lets only a file's owner replace it.
  if (may_write_in_place_ && (error == EPERM || error == EACCES)) {
    in_place_ = true;
    return Put(false);
  }
  return WriteFailure(error);
}

bool Replacement::TakeBack() {
  if (!put_ || in_place_) return false;
  // Only the new file as it was made goes: one that another program wrote
  // since, or put in its place, has the last word.
  struct stat now;
  if (::fstatat(place_.dir, place_.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !(Identity(now) == Identity(made_))) {
    return false;
  }
  if (old_beside_) {
    // The new file is beside the name then, and goes with the destruction.
    return ::renameat2(place_.dir, side_.c_str(), place_.dir, place_.name.c_str(),
                       RENAME_EXCHANGE) == 0;
  }
  if (exists_) return false;  // the old file is gone
  put_ = false;
  return ::unlinkat(place_.dir, place_.name.c_str(), 0) == 0;
}

bool Replacement::KeptOldIs(dev_t device, ino_t inode) const {
  if (!old_beside_) return true;
  struct stat kept;
  return ::fstatat(place_.dir, side_.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0 &&
         kept.st_dev == device && kept.st_ino == inode;
}

WriteResult ReplaceFile(const Place& place, std::string_view bytes,
                        std::optional<Attributes> attributes, bool own_file,
                        struct stat* replaced) {
  Replacement replacement;
  if (const WriteResult written =
          replacement.Write(place, {bytes}, std::move(attributes),
                            own_file ? Replacement::Kind::kOwnFile : Replacement::Kind::kSameFile);
      !written) {
    return written;
  }
  const WriteResult put = replacement.Put();
  if (put && replaced != nullptr) *replaced = replacement.made();
  return put;
}

bool HoldsExactly(int fd, std::string_view bytes) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return bytes.empty();
    const auto size = static_cast<std::size_t>(n);
    if (size > bytes.size() || std::memcmp(buffer, bytes.data(), size) != 0) return false;
    bytes.remove_prefix(size);
  }
}

}  // namespace posix

WriteResult ReplaceWithBytes(const std::string& bytes, const Path& path) {
  // A file outside Zanmo's folder, the user's own: its links are followed.
  const posix::PathParts parts = posix::Split(posix::ResolveLinks(path));
  const posix::FileDescriptor dir(
      posix::OpenRetrying(posix::Openable(parts.folder).c_str(), O_RDONLY | O_DIRECTORY));
  if (!dir.valid()) return posix::WriteFailure(errno);
  return posix::ReplaceFile({dir.get(), parts.name}, bytes, std::nullopt);
}

}  // namespace qz::platform
