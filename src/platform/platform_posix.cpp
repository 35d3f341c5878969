// POSIX implementation of the platform seam. Profile files are handled by our
// own engine (ini_engine.h); a change to a file is made by writing a new file
// beside it and renaming it into place, so a crash or power cut leaves either
// the old or the new file, never a torn one, except where only a write in
// place keeps what the file is (see PutProfileValue).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ini_engine.h"
#include "platform/platform.h"

namespace qz::platform {

const std::string_view kPathSeparators = "/";

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the system accepted it.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A path cut after its last "/": the folder with that "/" (empty when there
// is none) and the name.
struct PathParts {
  Path folder;
  Path name;
};

PathParts Split(const Path& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == Path::npos) return {Path(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The folder to open for a file's folder part.
Path Openable(const Path& folder) { return folder.empty() ? Path(".") : folder; }

// The whole content of a file, or the errno value of why it could not be
// read (EISDIR for a folder).
struct FileContent {
  int error = 0;
  std::string bytes;
};

FileContent ReadWholeFile(const Path& path) {
  FileContent result;
  FileDescriptor fd(OpenRetrying(path.c_str(), O_RDONLY));
  struct stat info;
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
    result.error = errno;
    return result;
  }
  if (S_ISDIR(info.st_mode)) {
    result.error = EISDIR;
    return result;
  }
  if (info.st_size > 0) result.bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return result;
    if (n < 0 && errno != EINTR) {
      result.error = errno;
      return result;
    }
    if (n > 0) result.bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file a path finally names: symbolic links are followed, so that
// replacing it updates the link's target and keeps the link. A path that
// does not exist yet stays as it is.
Path ResolveLinks(const Path& path) {
  Path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) return current;
    Path next(target, static_cast<std::size_t>(n));
    if (next.front() != '/') next = Split(current).folder + next;
    current = next;
  }
  return current;
}

// What a file is besides its bytes, and what a file written in its place
// has to be given to be the same file to its users.
struct Attributes {
  uid_t owner;
  gid_t group;
  mode_t mode;
  std::vector<std::pair<std::string, std::string>> extended;  // name, value
};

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

// The attributes of the file at path; nothing when they cannot all be read.
std::optional<Attributes> ReadAttributes(const Path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  Attributes attributes{info.st_uid, info.st_gid, info.st_mode & 07777, {}};
  int error = 0;
  const std::optional<std::string> names = ReadGrowing(
      [&](char* buffer, std::size_t size) { return ::listxattr(path.c_str(), buffer, size); },
      &error);
  if (!names) {
    if (error == ENOTSUP) return attributes;  // a file system without them
    return std::nullopt;
  }
  for (std::size_t at = 0; at < names->size();) {
    const std::string name = names->c_str() + at;
    at += name.size() + 1;
    const std::optional<std::string> value = ReadGrowing(
        [&](char* buffer, std::size_t size) {
          return ::getxattr(path.c_str(), name.c_str(), buffer, size);
        },
        &error);
    if (value) {
      attributes.extended.emplace_back(name, *value);
    } else if (error != ENODATA) {
      return std::nullopt;
    }
  }
  return attributes;
}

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

enum class Written { kDone, kFailed, kAttributesNotGiven };

// Writes bytes into a new file in folder, with the given attributes (or
// those a new file gets), flushed to disk, and names it prefix followed by a
// few characters (*name). On failure no file is left. Where the system can,
// the file has no name until it is complete (O_TMPFILE), so that a process
// killed while writing leaves nothing behind.
Written WriteTemporaryFile(const Path& folder, const Path& prefix, std::string_view bytes,
                           const std::optional<Attributes>& attributes, bool attributes_needed,
                           Path* name) {
  // The attributes come before the bytes, so that a file that cannot have
  // them costs no writing.
  Written outcome = Written::kDone;
  const auto fill = [&](int fd) {
    if (attributes && !GiveAttributes(fd, *attributes) && attributes_needed) {
      outcome = Written::kAttributesNotGiven;
      return false;
    }
    return WriteAll(fd, bytes) && ::fsync(fd) == 0;
  };
  const auto failed = [&outcome] { return outcome == Written::kDone ? Written::kFailed : outcome; };

  FileDescriptor unnamed(OpenRetrying(Openable(folder).c_str(), O_TMPFILE | O_WRONLY, 0666));
  if (unnamed.valid()) {
    if (!fill(unnamed.get())) return failed();
    // The process id makes the name ours: a file already under it can only
    // be the leftover of a killed process that had the same id.
    *name = prefix + std::to_string(::getpid());
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name->c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return Written::kDone;
      }
      if (errno != EEXIST) break;
      ::unlink(name->c_str());
    }
    // Without /proc the file cannot be named: write it the usual way.
  }

  *name = prefix + "XXXXXX";
  FileDescriptor fd(::mkostemp(name->data(), O_CLOEXEC));
  if (!fd.valid()) return Written::kFailed;
  if (!attributes) {
    // mkostemp makes the file 0600; a new file is 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd.get(), 0666 & ~mask);
  }
  if (!fill(fd.get()) || !fd.Close()) {
    ::unlink(name->c_str());
    return failed();
  }
  return Written::kDone;
}

// Makes the existing file at path hold bytes by writing over it, as Windows
// writes: it stays the same file, with its attributes and links. The space
// is claimed first where the file system can, so that a full disk stops the
// write before anything changes; a failure after that leaves it torn.
bool WriteInPlace(const Path& path, std::string_view bytes) {
  FileDescriptor fd(OpenRetrying(path.c_str(), O_WRONLY));
  if (!fd.valid()) return false;
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      bytes.size() > limit.rlim_cur) {
    return false;
  }
  if (!bytes.empty()) {
    const off_t size = static_cast<off_t>(bytes.size());
    if (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
      return false;
    }
  }
  return WriteAll(fd.get(), bytes) &&
         ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd.get()) == 0;
}

// Whether the file at path may be written: the caller may write it, as the
// system decides, and it has a write permission bit at all, which the
// administrator, whom the system lets write anything, is held to as well.
bool MayWrite(const Path& path, const struct stat& info) {
  return (info.st_mode & 0222) != 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Makes path hold exactly bytes, all at once: a temporary file in the same
// folder is written, flushed to disk and renamed over path. It gets
// attributes, or when they are not given, an existing file's own (a new one
// gets those of a new file). On failure path is unchanged and the temporary
// file is gone. An existing file that may not be written is refused; where
// the replacement cannot be the same file to its users, the file is written
// in place instead (see PutProfileValue).
//
// The folder is not flushed after the rename. The new bytes are on disk
// before the name moves to them, so after a power cut the name holds the old
// or the new file, whole; the rename itself reaches the disk with the file
// system's next commit (on a journalling file system, at the latest with the
// next unit's flush). Flushing the folder as well would double the flushes
// of every unit; the commands flush it once, at their end (SyncFolderOf).
bool ReplaceFile(const Path& path, std::string_view bytes, std::optional<Attributes> attributes) {
  const Path target = ResolveLinks(path);
  const PathParts parts = Split(target);
  struct stat existing;
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode) || !MayWrite(target, existing)) return false;
    // Another name of the file would keep the old bytes, and a folder that
    // may not be written takes no new file.
    if (existing.st_nlink > 1 ||
        ::faccessat(AT_FDCWD, Openable(parts.folder).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      return WriteInPlace(target, bytes);
    }
    if (!attributes) attributes = ReadAttributes(target);
    if (!attributes) return WriteInPlace(target, bytes);
  }

  Path temp;
  switch (WriteTemporaryFile(parts.folder, parts.folder + "." + parts.name + ".", bytes, attributes,
                             exists, &temp)) {
    case Written::kDone:
      break;
    case Written::kFailed:
      return false;
    case Written::kAttributesNotGiven:
      return WriteInPlace(target, bytes);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    // A folder with the sticky bit lets only a file's owner replace it.
    return exists && (error == EPERM || error == EACCES) && WriteInPlace(target, bytes);
  }
  return true;
}

FileError ErrorFromErrno(int code) {
  switch (code) {
    case ENOENT:
      return FileError(FileErrorKind::kFileNotFound, code);
    case ENOTDIR:
      return FileError(FileErrorKind::kPathNotFound, code);
    case EMFILE:
    case ENFILE:
      return FileError(FileErrorKind::kTooManyOpenFiles, code);
    case EACCES:
    case EPERM:
    case EISDIR:
      return FileError(FileErrorKind::kAccessDenied, code);
    case ENOSPC:
      return FileError(FileErrorKind::kDiskFull, code);
    default:
      return FileError(FileErrorKind::kOther, code);
  }
}

// A missing file and a missing folder both give ENOENT here; Windows tells
// them apart, and so do the messages.
FileError OpenError(const Path& path, int code) {
  if (code == ENOENT) {
    const Path folder = Split(path).folder;
    struct stat info;
    if (!folder.empty() && (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
      return FileError(FileErrorKind::kPathNotFound, code);
    }
  }
  return ErrorFromErrno(code);
}

// What may be read as a file of lines: a regular file, or a pipe, which ends
// when its writer closes it. A folder is refused as Windows refuses one, and
// so are devices and sockets: some never end (/dev/zero), some act when they
// are opened, and none is a Qurno file.
int Unreadable(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)) return 0;
  return EACCES;
}

// The signals a user sends to interrupt a command, and while they are held,
// the actions they had before and whether each has arrived. A signal only
// sets its flag, whichever thread it is delivered to.
constexpr std::array<int, 3> kInterruptions = {SIGINT, SIGTERM, SIGHUP};
int held_count = 0;
std::array<struct sigaction, kInterruptions.size()> previous_actions;
volatile sig_atomic_t arrived[kInterruptions.size()];

void RecordInterruption(int signal) {
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    if (kInterruptions[i] == signal) arrived[i] = 1;
  }
}

}  // namespace

Path ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
  return Path(buffer, static_cast<std::size_t>(n));
}

bool FileExists(const Path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string GetProfileValue(const Path& file, const std::string& section, const std::string& key,
                            const std::string& default_value) {
  const FileContent content = ReadWholeFile(file);
  std::optional<std::string> value;
  if (content.error == 0) value = ini::ReadValue(content.bytes, section, key);
  if (!value) {
    // The system hands back the default without its trailing spaces.
    value = default_value.substr(0, default_value.find_last_not_of(' ') + 1);
  }
  // The system hands values back as zero-terminated texts in its buffer.
  value->resize(std::min({value->find('\0'), kProfileValueLimit, value->size()}));
  return *value;
}

bool PutProfileValue(const Path& file, const std::string& section, const std::string& key,
                     const std::string& value) {
  FileContent content = ReadWholeFile(file);
  if (content.error == ENOENT) {
    content.bytes.clear();
  } else if (content.error != 0) {
    return false;
  }
  const std::string& bytes = content.bytes;
  const std::string updated = ini::WriteValue(bytes, section, key, value);
  if (content.error == 0 && updated == bytes) {
    // Nothing to write; a file that may not be written still says so.
    struct stat info;
    const Path target = ResolveLinks(file);
    return ::stat(target.c_str(), &info) == 0 && MayWrite(target, info);
  }
  return ReplaceFile(file, updated, std::nullopt);
}

bool CopyOver(const Path& from, const Path& to) {
  struct stat info;
  if (::stat(from.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  const FileContent content = ReadWholeFile(from);
  if (content.error != 0) return false;
  std::optional<Attributes> attributes = ReadAttributes(from);
  if (!attributes) attributes = Attributes{info.st_uid, info.st_gid, info.st_mode & 07777, {}};
  return ReplaceFile(to, content.bytes, attributes);
}

bool ReplaceWithCopy(const Path& from, const Path& to) { return CopyOver(from, to); }

void SyncFolderOf(const Path& path) {
  FileDescriptor fd(
      OpenRetrying(Openable(Split(ResolveLinks(path)).folder).c_str(), O_RDONLY | O_DIRECTORY));
  if (fd.valid()) ::fsync(fd.get());
}

InputFile::InputFile(const Path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && Unreadable(info) != 0) {
    throw ErrorFromErrno(Unreadable(info));
  }
  const int fd = OpenRetrying(path.c_str(), O_RDONLY);
  if (fd < 0) throw OpenError(path, errno);
  const int code = ::fstat(fd, &info) != 0 ? errno : Unreadable(info);
  if (code != 0) {
    ::close(fd);
    throw ErrorFromErrno(code);
  }
  handle_ = fd;
  open_ = true;
}

InputFile::~InputFile() {
  if (open_) ::close(static_cast<int>(handle_));
}

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw ErrorFromErrno(errno);
  }
}

bool InputFile::Rewind() {
  if (::lseek(static_cast<int>(handle_), 0, SEEK_SET) == 0) return true;
  if (errno == ESPIPE) return false;
  throw ErrorFromErrno(errno);
}

void InputFile::Close() {
  if (!open_) return;
  open_ = false;
  if (::close(static_cast<int>(handle_)) != 0 && errno != EINTR) throw ErrorFromErrno(errno);
}

ScratchFile::ScratchFile() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  int fd = OpenRetrying(folder, O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) {
    std::string name = std::string(folder) + "/qz-scratch-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) throw ErrorFromErrno(errno);
  handle_ = fd;
}

ScratchFile::~ScratchFile() { ::close(static_cast<int>(handle_)); }

void ScratchFile::Append(const char* bytes, std::size_t size) {
  if (!WriteAll(static_cast<int>(handle_), std::string_view(bytes, size))) {
    throw ErrorFromErrno(errno);
  }
}

std::size_t ScratchFile::Read(char* buffer, std::size_t size) {
  if (!reading_) {
    if (::lseek(static_cast<int>(handle_), 0, SEEK_SET) != 0) throw ErrorFromErrno(errno);
    reading_ = true;
  }
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw ErrorFromErrno(errno);
  }
}

FolderLock::FolderLock(const Path& folder, std::chrono::milliseconds wait) : handle_(-1) {
  // The folder itself is locked, so that no lock file shows in it. Opening it
  // needs read permission; without that, or without locks on its file
  // system, the command runs unlocked.
  const int fd = OpenRetrying(Openable(folder).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    held_ = true;
    return;
  }
  handle_ = fd;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        deadline - now, std::chrono::milliseconds(10)));
  }
  held_ = true;
}

FolderLock::~FolderLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

HeldInterruptions::HeldInterruptions() {
  if (held_count++ > 0) return;
  struct sigaction action {};
  action.sa_handler = RecordInterruption;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    arrived[i] = 0;
    ::sigaction(kInterruptions[i], &action, &previous_actions[i]);
  }
}

HeldInterruptions::~HeldInterruptions() {
  if (--held_count > 0) return;
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    ::sigaction(kInterruptions[i], &previous_actions[i], nullptr);
  }
  // Delivered to this thread at once, and handled as it would have been.
  for (std::size_t i = 0; i < kInterruptions.size(); ++i) {
    if (arrived[i] != 0) ::raise(kInterruptions[i]);
  }
}

}  // namespace qz::platform
