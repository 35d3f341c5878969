// Files on POSIX: the shared descriptor, path and whole-file helpers, the
// seam's error codes, and the files read by the commands (InputFile,
// ScratchFile).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
  result.error = ReadToEnd(fd.get(), &result.bytes);
  return result;
}

int ReadToEnd(int fd, std::string* bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0 && errno != EINTR) return errno;
    if (n > 0) bytes->append(buffer, static_cast<std::size_t>(n));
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
    case EACCES:
    case EPERM:
    case EISDIR:
      return FileError(FileErrorKind::kAccessDenied, code, path);
    case ENOSPC:
      return FileError(FileErrorKind::kDiskFull, code, path);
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

InputFile::InputFile(const Path& path) : path_(path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && Unreadable(info) != 0) {
    throw ErrorFromErrno(Unreadable(info), path);
  }
  const int fd = OpenRetrying(path.c_str(), O_RDONLY);
  if (fd < 0) throw OpenError(path, errno);
  const int code = ::fstat(fd, &info) != 0 ? errno : Unreadable(info);
  if (code != 0) {
    ::close(fd);
    throw ErrorFromErrno(code, path);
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
    if (errno != EINTR) throw ErrorFromErrno(errno, path_);
  }
}

bool InputFile::Rewind() {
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
