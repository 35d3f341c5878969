// Files on POSIX: the shared descriptor, path and whole-file helpers, the
// seam's error codes, and the files read by the commands (InputFile,
// ScratchFile).
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix_files.h"

namespace qz::platform {

namespace posix {

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

PathParts Split(const Path& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == Path::npos) return {Path(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

Path Openable(const Path& folder) { return folder.empty() ? Path(".") : folder; }

// What may be opened for reading: a regular file, a pipe where accept
// allows one (it ends when its writer closes it), no folder, as Windows
// refuses one, and no device or socket: some never end (/dev/zero), some
// act when they are opened, and none is a file of Zanmo's or a Qurno file.
int Unreadable(const struct stat& info, Readable accept) {
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (S_ISREG(info.st_mode)) return 0;
  if (S_ISFIFO(info.st_mode) && accept == Readable::kFileOrPipe) return 0;
  return EACCES;
}

namespace {

// Opens with open, after a look at the name by look (which fills *info),
// checking the descriptor's own type afterwards; a data file is never a file
// of the kernel's own (/proc/self/maps is a regular file there).
template <typename Look, typename Open>
int OpenChecked(Look look, Open open, Readable accept, struct stat* info,
                const std::function<void()>& before_open, bool data_file) {
  // A device is refused unopened where a look shows one; the descriptor
  // decides for what the name led to when it was opened.
  if (look(info) == 0 && Unreadable(*info, accept) != 0) {
    errno = Unreadable(*info, accept);
    return -1;
  }
  if (before_open) before_open();
  const int fd = open();
  if (fd < 0) return -1;
  int code = ::fstat(fd, info) != 0 ? errno : Unreadable(*info, accept);
  if (code == 0 && data_file && OnKernelFileSystem(fd)) code = EACCES;
  if (code == 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) code = errno;
  }
  if (code != 0) {
    ::close(fd);
    errno = code;
    return -1;
  }
  return fd;
}

}  // namespace

int OpenAtRetrying(int dir, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool OnKernelFileSystem(int fd) {
  struct statfs info;
  if (::fstatfs(fd, &info) != 0) return false;
  switch (info.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

int OpenForReading(const Place& place, Readable accept, struct stat* info,
                   const std::function<void()>& before_open) {
  return OpenChecked(
      [&](struct stat* look) {
        return ::fstatat(place.dir, place.name.c_str(), look, AT_SYMLINK_NOFOLLOW);
      },
      [&] {
        return OpenAtRetrying(place.dir, place.name.c_str(),
                              O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
      },
      accept, info, before_open, true);
}

int OpenForReading(const Path& path, Readable accept, struct stat* info) {
  return OpenChecked([&](struct stat* look) { return ::stat(path.c_str(), look); },
                     [&] { return OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY); },
                     accept, info, {}, false);
}

FileContent ReadWholeFile(int fd, const struct stat& info) {
  FileContent result;
  if (static_cast<std::uint64_t>(info.st_size) > kWholeFileLimit) {
    result.error = EFBIG;
    return result;
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    result.error = errno;
    return result;
  }
  result.bytes.reserve(static_cast<std::size_t>(info.st_size));
  result.error = ReadToEnd(fd, &result.bytes);
  return result;
}

int ReadToEnd(int fd, std::string* bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0 && errno != EINTR) return errno;
    if (n > 0) {
      if (bytes->size() + static_cast<std::size_t>(n) > kWholeFileLimit) return EFBIG;
      bytes->append(buffer, static_cast<std::size_t>(n));
    }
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

Path ResolveLinks(const Path& path) {
  Path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) return current;
    Path next(target, static_cast<std::size_t>(n));
    if (next.front() != '/') next.insert(0, Split(current).folder);
    current = next;
  }
  return current;
}

FileError ErrorFromErrno(int code, const Path& path) {
  switch (code) {
    case ENOENT:
      return FileError(FileErrorKind::kFileNotFound, code, path);
    case ENOTDIR:
      return FileError(FileErrorKind::kPathNotFound, code, path);
    case EMFILE:
    case ENFILE:
      return FileError(FileErrorKind::kTooManyOpenFiles, code, path);
    case EISDIR:
      return FileError(FileErrorKind::kIsFolder, code, path);
    case EACCES:
    case EPERM:
      return FileError(FileErrorKind::kAccessDenied, code, path);
    case ENOSPC:
      return FileError(FileErrorKind::kDiskFull, code, path);
    case EFBIG:
      return FileError(FileErrorKind::kFileTooLarge, code, path);

    default:
      return FileError(FileErrorKind::kOther, code, path);
  }
}

WriteResult WriteFailure(int code) {
  switch (code) {
    case ENOSPC:
    case EDQUOT:
      return {FileErrorKind::kDiskFull, code};
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return {FileErrorKind::kAccessDenied, code};
    case EISDIR:
      return {FileErrorKind::kNotRegularFile, code};
    case ENOENT:
    case ENOTDIR:
      return {FileErrorKind::kPathNotFound, code};
    case EFBIG:
      return {FileErrorKind::kFileTooLarge, code};
    case EMFILE:
    case ENFILE:
      return {FileErrorKind::kTooManyOpenFiles, code};
    case ELOOP:
      return {FileErrorKind::kUntrustedLink, code};
    default:
      return {FileErrorKind::kOther, code};
  }
}

}  // namespace posix

namespace {

using posix::ErrorFromErrno;
using posix::OpenRetrying;

// A missing file and a missing folder both give ENOENT here; Windows tells
// them apart, and so do the messages.
FileError OpenError(const Path& path, int code) {
  if (code == ENOENT) {
    const Path folder = posix::Split(path).folder;
    struct stat info;
    if (!folder.empty() && (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
      return FileError(FileErrorKind::kPathNotFound, code, path);
    }
  }
  return ErrorFromErrno(code, path);
}

}  // namespace

InputFile::InputFile(const Path& path, Readable accept) : path_(path) {
  struct stat info;
  const int fd = posix::OpenForReading(path, accept, &info);
  if (fd < 0) throw OpenError(path, errno);
  handle_ = fd;
  open_ = true;
  await_writer_ = S_ISFIFO(info.st_mode);
}

std::unique_ptr<InputFile> InputFile::StandardInput(const Path& name) {
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) throw ErrorFromErrno(errno, name);
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    throw ErrorFromErrno(code, name);
  }
  std::unique_ptr<InputFile> file(new InputFile(fd, name));
  file->rewinds_ = false;
  return file;
}

InputFile::~InputFile() {
  if (open_) ::close(static_cast<int>(handle_));
}

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  const int fd = static_cast<int>(handle_);
  if (await_writer_) {
    // A pipe opened without waiting may have no writer yet, and a read then
    // ends at once: the first read waits for data, or for a writer that
    // came and closed.
    pollfd ready{fd, POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0) {
      if (errno != EINTR) throw ErrorFromErrno(errno, path_);
    }
    await_writer_ = false;
  }
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw ErrorFromErrno(errno, path_);
  }
}

std::string InputFile::ReadAll() {
  std::string bytes;
  char buffer[65536];
  while (const std::size_t n = Read(buffer, sizeof buffer)) {
    if (bytes.size() + n > kWholeFileLimit) throw ErrorFromErrno(EFBIG, path_);
    bytes.append(buffer, n);
  }
  return bytes;
}

bool InputFile::Rewind() {
  if (!rewinds_) return false;
  if (::lseek(static_cast<int>(handle_), 0, SEEK_SET) == 0) return true;
  if (errno == ESPIPE) return false;
  throw ErrorFromErrno(errno, path_);
}

void InputFile::Close() {
  if (!open_) return;
  open_ = false;
  if (::close(static_cast<int>(handle_)) != 0 && errno != EINTR) throw ErrorFromErrno(errno, path_);
}

ScratchFile::ScratchFile() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the tool never changes its environment
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  folder_ = folder;
  int fd = OpenRetrying(folder, O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) {
    std::string name = std::string(folder) + "/qz-scratch-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) throw ErrorFromErrno(errno, folder_);
  handle_ = fd;
}

ScratchFile::~ScratchFile() { ::close(static_cast<int>(handle_)); }

void ScratchFile::Append(const char* bytes, std::size_t size) {
  if (!posix::WriteAll(static_cast<int>(handle_), std::string_view(bytes, size))) {
    throw ErrorFromErrno(errno, folder_);
  }
}

std::size_t ScratchFile::Read(char* buffer, std::size_t size) {
  if (!reading_) {
    if (::lseek(static_cast<int>(handle_), 0, SEEK_SET) != 0) throw ErrorFromErrno(errno, folder_);
    reading_ = true;
  }
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw ErrorFromErrno(errno, folder_);
  }
}

}  // namespace qz::platform
