// What the POSIX files of the platform seam share: descriptors, paths, whole
// file reads and writes, error codes, and the replacement of a file with what
// it keeps. Internal to src/platform; platform.h is the seam.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace qz::platform::posix {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over; this no longer closes it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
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

// openat(), again when a signal interrupts it; closed on exec.
int OpenAtRetrying(int dir, const char* name, int flags, mode_t mode = 0);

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

// A file as a folder's descriptor and a name in it (no "/"): what every
// write and read of a data file works on, so that a name is looked up in
// the folder that was checked, never by a path again.
struct Place {
  int dir;
  std::string name;
};

// Where a data file of a Folder is to be reached: its own folder and name,
// or, for a symbolic link that may be followed, the folder and name it
// leads to (own holds that folder open). refused, when not done, says why
// the name may not be touched at all.
struct Reached {
  Place place{-1, {}};
  FileDescriptor own;
  WriteResult refused;
  bool followed = false;  // place is where a link led
};

// Reaches name in folder by the rules of Folder (platform.h): a symbolic
// link is followed only where nobody but the caller and the folder's owner
// can have made it, never to a missing file, and never into a kernel file
// system (/proc, /sys). A missing name is reached as itself.
Reached Reach(const Folder& folder, std::string_view name);

// Whether the open file fd lies on a file system of the kernel's own
// (procfs, sysfs and the like), whose files are never data files.
bool OnKernelFileSystem(int fd);

// Opens place for reading the one way every file is read (see InputFile):
// fstatat() first, so a device or socket is refused unopened; then without
// waiting (O_NONBLOCK, cleared once the type is known) and without following
// a link, its type checked on the descriptor (*info), which every read then
// goes through. A folder gives EISDIR; a device, a socket, a pipe unless
// accept allows one, and a file of the kernel's own give EACCES. Returns the
// descriptor (closed on exec), or -1 with errno set. before_open, when
// given, runs between the look by name and the open (tests).
int OpenForReading(const Place& place, Readable accept, struct stat* info,
                   const std::function<void()>& before_open = {});

// The same for a path (InputFile): a link is followed there, and a file of
// the kernel's own is read as any other (a Qurno file given as such).
int OpenForReading(const Path& path, Readable accept, struct stat* info);

// The whole content of an open file, from its first byte, or the errno value
// of why it could not be read (EFBIG past kWholeFileLimit, refused from
// its size before anything is read).
struct FileContent {
  int error = 0;
  std::string bytes;
};

FileContent ReadWholeFile(int fd, const struct stat& info);

// Appends what is left to read of the open file fd to *bytes, again after a
// signal, but no more than kWholeFileLimit bytes in all: past that EFBIG.
// Returns 0, or the errno value of the read that failed.
int ReadToEnd(int fd, std::string* bytes);

// Writes all of bytes, again after a signal; false on the first failure.
bool WriteAll(int fd, std::string_view bytes);

// Makes the open file fd hold exactly bytes, written over it from its first
// byte and cut only where it was longer; false, errno set, on a failure. It
// never asks ftruncate to make a file longer or to keep its size, nor
// appends: FUSE drivers such as fusefat refuse those, and a write that was
// made must not be told as failed.
bool WriteOver(int fd, std::string_view bytes);

// A file's bytes as runs written one after the other (no copy is made to
// join them).
using Pieces = std::vector<std::string_view>;

// The same for bytes in pieces.
bool WriteOver(int fd, const Pieces& bytes);

// The file a path finally names: symbolic links are followed, so that
// replacing it updates the link's target and keeps the link. A path that
// does not exist yet stays as it is.
Path ResolveLinks(const Path& path);

// The seam's error for an errno value, about the file at path.
FileError ErrorFromErrno(int code, const Path& path);

// Why a write failed, for the errno value of the call that failed.
WriteResult WriteFailure(int code);

// Whether a file of size bytes is within the process's file size limit,
// past which a write fails (or, where SIGXFSZ is not ignored, the system
// ends the process): a file that would be cut short is not begun. Sets
// errno to EFBIG when it is not.
bool WithinFileSizeLimit(std::size_t size);

// What a file is besides its bytes, and what a file written in its place
// has to be given to be the same file to its users.
struct Attributes {
  uid_t owner;
  gid_t group;
  mode_t mode;
  std::vector<std::pair<std::string, std::string>> extended;  // name, value
};

// The attributes of the open file fd; nothing when they cannot all be read.
std::optional<Attributes> ReadAttributes(int fd);

// Whether the file at place (info: its state) may be written: the caller
// may write it, as the system decides, and it has a write permission bit at
// all, which the administrator, whom the system lets write anything, is
// held to as well.
bool MayWrite(const Place& place, const struct stat& info);

// The one way a data file gets new bytes: the replacement of a file in two
// halves, so that several can be made ready before any is put in place (a
// command's backup and edit). Write makes the new file beside the name, in
// the same folder, holding bytes, with its attributes, flushed to disk, under
// a side name of its own (see SideNamePrefix); Put gives it the name in one
// rename. Where the replacement could not be the same file to its users, the
// file is written over in place instead, by Put: Write then only decides so.
// Destroyed before Put, or after a Put that failed, it leaves nothing beside
// the name; a side file that a killed process left is removed by the next
// Write beside that name.
class Replacement {
 public:
  // What the new file is to be to the name's old file.
  enum class Kind {
    // The same file to its users: its owner, group, permission bits and
    // extended attributes (attributes, or the old file's own), and where it
    // has further hard links, or the attributes cannot be given, or the
    // folder takes no new file, it is written in place.
    kSameFile,
    // A file of its own: as kSameFile, except that where the old file has
    // further hard links the name gets a new file, never a write in place,
    // so that it shares nothing with them afterwards.
    kOwnFile,
    // A new file under the name itself, which is not looked at (a symbolic
    // link there is replaced, not followed); attributes where they can be
    // given.
    kNameItself,
  };

  Replacement() = default;
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Makes the new file for place (see the class). bytes must stay valid
  // until Put. An existing file that may not be written, and anything but a
  // regular file under the name (which is not followed), is refused, and a
  // file larger than the process's file size limit is not begun. Returns why
  // not; nothing is then left beside the name.
  WriteResult Write(const Place& place, const Pieces& bytes, std::optional<Attributes> attributes,
                    Kind kind);

  // Gives the new file the name (or writes it in place), once. With
  // keep_old, an old file under the name stays beside it, exchanged with the
  // new one in one step where the file system can, until TakeBack or the
  // destruction. On failure the name is as it was.
  WriteResult Put(bool keep_old = false);

  // After a Put: gives the name back to what it held before, where the
  // name still holds the new file, and keep_old kept the old one (or there
  // was none, which leaves no file under the name). False, with nothing
  // changed, where it cannot.
  bool TakeBack();

  // After a Put with keep_old that kept an old file beside the name:
  // whether that is the file of device and inode (not one that another
  // program put under the name just before). True where none was kept.
  bool KeptOldIs(dev_t device, ino_t inode) const;

  // Whether Put kept the old file beside the name (an exchange of names).
  bool kept_old() const { return old_beside_; }

  // Whether Put wrote over the old file rather than renaming a new one.
  bool in_place() const { return in_place_; }

  // The new file as it was made (device, inode, size, modification time),
  // once Write (a new file) or Put (in place) has made it.
  const struct stat& made() const { return made_; }

 private:
  // For an existing file under the name: whether it may be replaced, and
  // whether it is to be written in place (then *attributes may be left
  // unread); *attributes gets the old file's own where none were given.
  WriteResult Decide(Kind kind, std::optional<Attributes>* attributes);

  Place place_{-1, {}};
  Pieces bytes_;
  Path side_;            // the new file beside the name, until Put; the old one after a kept Put
  bool exists_ = false;  // a file was under the name at Write
  bool in_place_ = false;
  bool may_write_in_place_ = false;  // where the rename is refused
  bool put_ = false;
  bool old_beside_ = false;  // side_ holds the old file
  struct stat made_ {};
};

// Makes place hold exactly bytes, all at once (or says why not): one
// Replacement of kind kSameFile, or kOwnFile with own_file, written and put.
// It gets attributes, or when they are not given, an existing file's own (a
// new one gets those of a new file). On failure the name is unchanged and
// nothing is left beside it. *replaced, when given, gets the state of the
// new file under the name.
//
// The folder is not flushed after the rename. The new bytes are on disk
// before the name moves to them, so after a power cut the name holds the old
// or the new file, whole; the rename itself reaches the disk with the file
// system's next commit. The commands flush the folder once, at their end
// (Folder::Sync).
WriteResult ReplaceFile(const Place& place, std::string_view bytes,
                        std::optional<Attributes> attributes, bool own_file = false,
                        struct stat* replaced = nullptr);

// Whether the open file fd holds exactly bytes, read from its first byte
// in steps, without a copy of the whole file.
bool HoldsExactly(int fd, std::string_view bytes);

// Removes the temporary files that killed processes left in the folder dir:
// names of prefix followed by the id of a process that no longer runs, and
// possibly "." and six (or eight) more characters.
void RemoveLeftovers(int dir, std::string_view prefix);

}  // namespace qz::platform::posix
