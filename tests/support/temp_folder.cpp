#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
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
    if (fs::create_directory(candidate, error)) {
      path_ = Utf8Of(candidate) + static_cast<char>(fs::path::preferred_separator);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder in " + Utf8Of(place));
}

TempFolder::~TempFolder() {
  std::error_code error;
  fs::remove_all(FsPath(path_), error);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string WithHistory(const std::string& names) {
  // Its name begins with a small letter, after every capital.
  return names + " " + std::string(texts::kHistoryFolder);
}

std::string ListFolder(const std::string& path) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(FsPath(path))) {
    names.insert(Utf8Of(entry.path().filename()));
  }
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "" : " ") + name;
  return list;
}

}  // namespace qz::test
