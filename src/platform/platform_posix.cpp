// POSIX implementation of the platform seam. Profile files are handled by our
// own engine (ini_engine.h); a change to a file is made by writing a new file
// beside it and renaming it into place, so a crash or power cut leaves either
// the old or the new file, never a torn one, except where only a write in
// place keeps what the file is (see PutProfileValue). The files, the writes,
// and the lock with the held interruptions have files of their own
// (posix_files.cpp, posix_replace.cpp, posix_lock.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "platform/ini_engine.h"
#include "platform/platform.h"
#include "platform/posix_files.h"

namespace qz::platform {

const std::string_view kPathSeparators = "/";

using posix::FileContent;
using posix::ReadWholeFile;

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

namespace {

// What a read of key in content gives (content.error: the file could not
// be read, and reads as one without the key).
std::string ValueIn(const FileContent& content, const std::string& section, const std::string& key,
                    const std::string& default_value) {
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

}  // namespace

std::string GetProfileValue(const Path& file, const std::string& section, const std::string& key,
                            const std::string& default_value) {
  return ValueIn(ReadWholeFile(file), section, key, default_value);
}

std::vector<std::string> GetProfileValues(const Path& file, const std::string& section,
                                          const std::vector<std::string>& keys,
                                          const std::string& default_value) {
  const FileContent content = ReadWholeFile(file);
  std::vector<std::string> values;
  values.reserve(keys.size());
  for (const std::string& key : keys)
    values.push_back(ValueIn(content, section, key, default_value));
  return values;
}

WriteResult PutProfileValue(const Path& file, const std::string& section, const std::string& key,
                            const std::string& value) {
  FileContent content = ReadWholeFile(file);
  if (content.error == ENOENT) {
    content.bytes.clear();
  } else if (content.error != 0) {
    return posix::WriteFailure(content.error);
  }
  const std::string& bytes = content.bytes;
  const std::string updated = ini::WriteValue(bytes, section, key, value);
  if (content.error == 0 && updated == bytes) {
    // Nothing to write; a file that may not be written still says so.
    struct stat info;
    const Path target = posix::ResolveLinks(file);
    if (::stat(target.c_str(), &info) != 0) return posix::WriteFailure(errno);
    if (!posix::MayWrite(target, info)) return posix::WriteFailure(EACCES);
    return {};
  }
  return posix::ReplaceFile(file, updated, std::nullopt);
}

bool PathTooLong(const Path&) { return false; }

// No other program can hold a file so that it may not be read.
Path FileThatStoppedCopy(const Path&, const Path& to) { return to; }

}  // namespace qz::platform
