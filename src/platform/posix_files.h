// What the POSIX files of the platform seam share: descriptors, paths, whole
// file reads and writes, error codes, and the replacement of a file with what
// it keeps. Internal to src/platform; platform.h is the seam.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace qz::platform::posix {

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

// open(), again when a signal interrupts it; the descriptor is closed on exec.
int OpenRetrying(const char* path, int flags, mode_t mode = 0);

// A path cut after its last "/": the folder with that "/" (empty when there
// is none) and the name.
struct PathParts {
  Path folder;
  Path name;
};

PathParts Split(const Path& path);

// The folder to open for a file's folder part.
Path Openable(const Path& folder);

// What tells one state of a file from another: the file itself (its device
// and inode), its size and its modification time to the nanosecond.
struct Identity {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified;

  explicit Identity(const struct stat& info)
      : device(info.st_dev), inode(info.st_ino), size(info.st_size), modified(info.st_mtim) {}

  bool operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// Opens path for reading the one way every file is read (see InputFile):
// without waiting (O_NONBLOCK, cleared once the type is known), its type
// checked on the descriptor (*info), which every read then goes through. A
// folder gives EISDIR; a device or a socket, and a pipe unless accept allows
// one, give EACCES, a device that stat() shows without being opened at all.
// Returns the descriptor (closed on exec), or -1 with errno set.
int OpenForReading(const Path& path, Readable accept, struct stat* info);

// The whole content of a file, or the errno value of why it could not be
// read (EISDIR for a folder, EACCES for what is not a regular file, EFBIG
// past kWholeFileLimit). info, when given, gets the file's state as it was
// opened.
struct FileContent {
  int error = 0;
  std::string bytes;
};

FileContent ReadWholeFile(const Path& path, struct stat* info = nullptr);

// Appends what is left to read of the open file fd to *bytes, again after a
// signal, but no more than kWholeFileLimit bytes in all: past that EFBIG.
// Returns 0, or the errno value of the read that failed.
int ReadToEnd(int fd, std::string* bytes);

// Writes all of bytes, again after a signal; false on the first failure.
bool WriteAll(int fd, std::string_view bytes);

// The file a path finally names: symbolic links are followed, so that
// replacing it updates the link's target and keeps the link. A path that
// does not exist yet stays as it is.
Path ResolveLinks(const Path& path);

// The seam's error for an errno value, about the file at path.
FileError ErrorFromErrno(int code, const Path& path);

// Why a write failed, for the errno value of the call that failed.
WriteResult WriteFailure(int code);

// Why a file to be copied or edited could not be read whole (error, from
// ReadWholeFile): a pipe, a device or a folder under path is not a regular
// file; anything else as WriteFailure says. Opens nothing.
WriteResult ReadFailure(const Path& path, int error);

// What a file is besides its bytes, and what a file written in its place
// has to be given to be the same file to its users.
struct Attributes {
  uid_t owner;
  gid_t group;
  mode_t mode;
  std::vector<std::pair<std::string, std::string>> extended;  // name, value
};

// The attributes of the file at path; nothing when they cannot all be read.
std::optional<Attributes> ReadAttributes(const Path& path);

// Whether the file at path may be written: the caller may write it, as the
// system decides, and it has a write permission bit at all, which the
// administrator, whom the system lets write anything, is held to as well.
bool MayWrite(const Path& path, const struct stat& info);

// Makes path hold exactly bytes, all at once (or says why not): a temporary file in the same
// folder is written, flushed to disk and renamed over path. It gets
// attributes, or when they are not given, an existing file's own (a new one
// gets those of a new file). On failure path is unchanged and the temporary
// file is gone. An existing file that may not be written, and anything
// but a regular file under path (its links followed), is refused; where
// the replacement cannot be the same file to its users, the file is written
// in place instead (see PutProfileValue), except that with own_file a file
// with further hard links gets a new file, never a write in place, so that
// it shares nothing with them afterwards. A file larger than the process's
// file size limit is not begun. Temporary files that killed processes left
// beside path are removed.
//
// The folder is not flushed after the rename. The new bytes are on disk
// before the name moves to them, so after a power cut the name holds the old
// or the new file, whole; the rename itself reaches the disk with the file
// system's next commit (on a journalling file system, at the latest with the
// next unit's flush). Flushing the folder as well would double the flushes
// of every unit; the commands flush it once, at their end (SyncFolderOf).
WriteResult ReplaceFile(const Path& path, std::string_view bytes,
                        std::optional<Attributes> attributes, bool own_file = false);

// Puts a new file holding bytes, with the given attributes where they can be
// given, in the place of the name path itself, which is not followed when it
// is a symbolic link: the file is written beside it, flushed and renamed
// over it. Returns why not when it could not; path is then as it was.
WriteResult ReplaceName(const Path& path, std::string_view bytes, const Attributes& attributes);

}  // namespace qz::platform::posix
