/*
 * Gives tests a real folder of their own and byte-exact access to the files in it. TempFolder
 * creates the folder and removes it again, while the free functions write, read and list files by
 * path. Paths pass through FsPath and Utf8Of on their way into and out of std::filesystem, and
 * both folder listings and expected names go through ListingOf, so they compare as plain strings.
 */
#include "support/temp_folder.h"

#include <algorithm>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "common/texts.h"

namespace qz::test {
namespace fs = std::filesystem;
namespace {

// Paths are UTF-8 on every system (platform::Path), which a plain string
// means to std::filesystem only on POSIX.
fs::path FsPath(const std::string& path) {
  return fs::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace

TempFolder::TempFolder(const std::string& parent) {
  const fs::path place = parent.empty() ? fs::temp_directory_path() : FsPath(parent);
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = place / ("qz-test-" + std::to_string(random() % 1000000000));
    std::error_code error;
    // False also when the name already exists, so a folder made by another run is never adopted;
    // the next attempt draws a new name.
    if (fs::create_directory(candidate, error)) {
      path_ = Utf8Of(candidate) + static_cast<char>(fs::path::preferred_separator);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder in " + Utf8Of(place));
}

TempFolder::~TempFolder() {
  std::error_code error;
  // The error_code overload reports a failed removal there instead of throwing, which would end
  // the program from a destructor.
  fs::remove_all(FsPath(path_), error);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, and flush brings out errors of
  // bytes still buffered, so one check covers all three.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  // An empty file inserts nothing and sets failbit on content, but str() still returns "", which
  // stays distinct from nullopt.
  content << in.rdbuf();
  return content.str();
}

std::string WithHistory(const std::string& names) {
  // Its name begins with a small letter, after every capital.
  return names + " " + std::string(texts::kHistoryFolder);
}

std::vector<std::string> KeptStates(const std::string& zanmo) {
  const fs::path history = FsPath(zanmo) / std::string(texts::kHistoryFolder);
  std::vector<std::string> names;
  if (fs::is_directory(history)) {
    for (const auto& entry : fs::directory_iterator(history)) {
      const std::string name = Utf8Of(entry.path().filename());
      if (name.ends_with(".org") && !name.starts_with(".")) names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    // An unreadable state becomes "" rather than being left out, so the later ones keep their
    // index.
    kept.push_back(ReadBytes(Utf8Of(history / FsPath(name))).value_or(""));
  }
  return kept;
}

std::string ListFolder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FsPath(path))) {
    names.push_back(Utf8Of(entry.path().filename()));
  }
  return ListingOf(names);
}

std::string ListingOf(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "" : " ") + name;
  return list;
}

std::string ListingOf(std::span<const std::string_view> names) {
  return ListingOf(std::vector<std::string>(names.begin(), names.end()));
}
#ifndef _WIN32
bool RewriteKeepingTime(const std::string& path, std::string_view bytes) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const timespec times[2] = {info.st_atim, info.st_mtim};
  // The order matters: ftruncate cuts what is left of a longer old content (10 bytes overwritten
  // by 7 keep 3 old ones until then), and futimens comes last because writing and truncating set
  // the modification time anew.
  const bool done =
      ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
      ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::futimens(fd, times) == 0;
  // close stands first so that the descriptor is released even when an earlier step failed.
  return ::close(fd) == 0 && done;
}
#endif

}  // namespace qz::test
