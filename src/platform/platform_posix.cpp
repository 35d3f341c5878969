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
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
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

bool SameFile(const Path& a, const Path& b) {
  struct stat first;
  struct stat second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool FileExists(const Path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool PathTooLong(const Path&) { return false; }

// No other program can hold a file so that it may not be read.
Path FileThatStoppedCopy(const Path&, const Path& to) { return to; }

}  // namespace qz::platform
