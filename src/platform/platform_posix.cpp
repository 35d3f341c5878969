// POSIX implementation of the platform seam. Profile files are handled by our
// own engine (ini_engine.h); every change to a file is made by writing a new
// file beside it and renaming it into place, so a crash or power cut leaves
// either the old or the new file, never a torn one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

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

// Reads the whole content of a regular file. Returns the errno value of the
// failure (EISDIR for a folder), or 0.
int ReadWholeFile(const Path& path, std::string* content) {
  FileDescriptor fd(OpenRetrying(path.c_str(), O_RDONLY));
  if (!fd.valid()) return errno;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  content->clear();
  if (info.st_size > 0) content->reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content->append(buffer, static_cast<std::size_t>(n));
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
    if (next.front() != '/') {
      const std::size_t slash = current.rfind('/');
      next = (slash == Path::npos ? Path() : current.substr(0, slash + 1)) + next;
    }
    current = next;
  }
  return current;
}

Path FolderOf(const Path& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == Path::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes bytes with the permission bits mode into a new file in folder,
// flushed to disk, and names it prefix followed by a few characters; returns
// that name, or nothing on failure, when no file is left. Where the system
// can, the file has no name until it is complete (O_TMPFILE), so that a
// process killed while writing leaves nothing behind.
std::optional<Path> WriteTemporaryFile(const Path& folder, const Path& prefix,
                                       std::string_view bytes, mode_t mode) {
  const auto fill = [&](int fd) {
    return ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  };

  FileDescriptor unnamed(OpenRetrying(folder.c_str(), O_TMPFILE | O_WRONLY, mode));
  if (unnamed.valid()) {
    if (!fill(unnamed.get())) return std::nullopt;
    // The process id makes the name ours: a file already under it can only
    // be the leftover of a killed process that had the same id.
    const Path temp = prefix + std::to_string(::getpid());
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return temp;
      }
      if (errno != EEXIST) break;
      ::unlink(temp.c_str());
    }
    // Without /proc the file cannot be named: write it the usual way.
  }

  std::string temp = prefix + "XXXXXX";
  FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  if (!fill(fd.get()) || !fd.Close()) {
    ::unlink(temp.c_str());
    return std::nullopt;
  }
  return temp;
}

// Makes path hold exactly bytes, all at once: a temporary file in the same
// folder is written, flushed to disk and renamed over path. mode gives the
// permission bits; without it an existing file keeps its own, and a new one
// gets the usual 0666 less the umask. On failure path is unchanged and the
// temporary file is gone.
//
// The folder is not flushed after the rename. The new bytes are on disk
// before the name moves to them, so after a power cut the name holds the old
// or the new file, whole; the rename itself reaches the disk with the file
// system's next commit (on a journalling file system, at the latest with the
// next unit's flush). Flushing the folder as well would double the flushes
// of every unit; the commands flush it once, at their end (SyncFolderOf).
bool ReplaceAtomically(const Path& path, std::string_view bytes, std::optional<mode_t> mode) {
  const Path target = ResolveLinks(path);
  struct stat existing;
  if (!mode && ::stat(target.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
  if (!mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  const Path folder = FolderOf(target);
  const std::size_t slash = target.rfind('/');
  const Path base = slash == Path::npos ? target : target.substr(slash + 1);
  const Path prefix =
      (slash == Path::npos ? Path() : target.substr(0, slash + 1)) + "." + base + ".";
  const std::optional<Path> temp = WriteTemporaryFile(folder, prefix, bytes, *mode);
  if (!temp) return false;
  if (::rename(temp->c_str(), target.c_str()) != 0) {
    ::unlink(temp->c_str());
    return false;
  }
  return true;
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
  std::string content;
  std::optional<std::string> value;
  if (ReadWholeFile(file, &content) == 0) value = ini::ReadValue(content, section, key);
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
  std::string content;
  const int error = ReadWholeFile(file, &content);
  if (error == ENOENT) {
    content.clear();
  } else if (error != 0) {
    return false;
  }
  const std::string updated = ini::WriteValue(content, section, key, value);
  if (error == 0 && updated == content) return true;
  return ReplaceAtomically(file, updated, std::nullopt);
}

bool CopyOver(const Path& from, const Path& to) {
  struct stat info;
  if (::stat(from.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  std::string content;
  if (ReadWholeFile(from, &content) != 0) return false;
  return ReplaceAtomically(to, content, info.st_mode & 07777);
}

void SyncFolderOf(const Path& path) {
  const Path folder = FolderOf(ResolveLinks(path));
  FileDescriptor fd(OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (fd.valid()) ::fsync(fd.get());
}

namespace {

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
    const std::size_t slash = path.rfind('/');
    if (slash != Path::npos && slash != 0) {
      struct stat info;
      const Path folder = path.substr(0, slash);
      if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return FileError(FileErrorKind::kPathNotFound, code);
      }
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

}  // namespace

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

void InputFile::Close() {
  if (!open_) return;
  open_ = false;
  if (::close(static_cast<int>(handle_)) != 0 && errno != EINTR) throw ErrorFromErrno(errno);
}

}  // namespace qz::platform
