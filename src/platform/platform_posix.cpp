// POSIX implementation of the platform seam: what is asked by path
// (the executable, whether a file exists, whether two paths are one file).
// Profile files are handled by our own engine (ini_engine.h); a change to a
// file is made by writing a new file beside it and renaming it into place,
// so a crash or power cut leaves either the old or the new file, never a
// torn one, except where only a write in place keeps what the file is. The
// rest has files of its own: Zanmo's folder and what is reached through it
// (posix_folder.cpp), the files read (posix_files.cpp), the writes
// (posix_replace.cpp), the edits of a profile file (posix_profile_edit.cpp),
// the owner's rights (posix_rights.cpp), the lock with the held
// interruptions (posix_lock.cpp).
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_files.h"

namespace qz::platform {

const std::string_view kPathSeparators = "/";

std::tm LocalTime(std::int64_t seconds) {
  const auto moment = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&moment, &local);
  return local;
}

Path ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
  return Path(buffer, static_cast<std::size_t>(n));
}

namespace {

// Whether path lies on a FUSE file system. Its drivers may number files per
// name looked up (exfat-fuse and fusefat do): the one file a folder finds
// under two spellings (another letter case) then has two inode numbers.
bool OnFuse(const Path& path) {
  constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;
  struct statfs info;
  return ::statfs(path.c_str(), &info) == 0 && info.f_type == kFuseMagic;
}

// The bytes of the regular file at path, read as a data file is; nothing
// when it cannot be read.
std::optional<std::string> BytesOf(const Path& path) {
  struct stat info;
  const posix::FileDescriptor fd(posix::OpenForReading(path, Readable::kRegularFile, &info));
  if (!fd.valid()) return std::nullopt;
  posix::FileContent content = posix::ReadWholeFile(fd.get(), info);
  if (content.error != 0) return std::nullopt;
  return std::move(content.bytes);
}

// Whether two regular files of one FUSE file system, with two inode
// numbers, are one file to all that can be seen of it: the same size,
// modification time and bytes. A copy that matches in all of them is taken
// for the file too, which errs on the side that keeps Zanmo's files.
bool OneFileOnFuse(const Path& a, const struct stat& first, const Path& b,
                   const struct stat& second) {
  if (first.st_dev != second.st_dev || !S_ISREG(first.st_mode) || !S_ISREG(second.st_mode) ||
      first.st_size != second.st_size || first.st_mtim.tv_sec != second.st_mtim.tv_sec ||
      first.st_mtim.tv_nsec != second.st_mtim.tv_nsec || !OnFuse(a)) {
    return false;
  }
  const std::optional<std::string> bytes = BytesOf(a);
  return bytes && bytes == BytesOf(b);
}

// Paths are UTF-8 here, not code page 932 (whose helpers would pair a
// UTF-8 byte with the next): only ASCII letters are folded.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether two folders of one FUSE file system, with two inode numbers, may
// be one folder: their full paths, links resolved, differ at most in
// letter case. Such a driver may give each spelling a node of its own, and
// keep a stale one for a spelling looked up before, so nothing else tells.
bool OneFolderOnFuse(const Path& a, const struct stat& first, const Path& b,
                     const struct stat& second) {
  if (first.st_dev != second.st_dev || !S_ISDIR(first.st_mode) || !S_ISDIR(second.st_mode) ||
      !OnFuse(a)) {
    return false;
  }
  char first_path[PATH_MAX];
  char second_path[PATH_MAX];
  if (::realpath(a.c_str(), first_path) == nullptr ||
      ::realpath(b.c_str(), second_path) == nullptr) {
    return false;
  }
  const std::string_view x(first_path);
  const std::string_view y(second_path);
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](char p, char q) { return AsciiLower(p) == AsciiLower(q); });
}

}  // namespace

bool SameFile(const Path& a, const Path& b) {
  struct stat first;
  struct stat second;
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  if (first.st_dev == second.st_dev && first.st_ino == second.st_ino) return true;
  return OneFileOnFuse(a, first, b, second) || OneFolderOnFuse(a, first, b, second);
}

bool FileExists(const Path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FolderExists(const Path& path) {
  struct stat info;
  return ::stat(path.empty() ? "." : path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PathTooLong(const Path&) { return false; }

// No other program can hold a file so that it may not be read.
Path FileThatStoppedCopy(const Path&, const Path& to) { return to; }

}  // namespace qz::platform
