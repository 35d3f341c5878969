// Test fixtures on the real file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qz::test {

// Paths here are UTF-8, as platform::Path is on every system.

// A fresh, empty folder in parent (the system's temporary folder when
// empty) that is removed with everything in it at the end of its scope.
// path() ends with the system's separator, like a tool folder.
class TempFolder {
 public:
  explicit TempFolder(const std::string& parent = {});
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + std::string(name); }

 private:
  std::string path_;
};

// Writes bytes as the whole content of the file at path.
void WriteBytes(const std::string& path, std::string_view bytes);

// The whole content of the file at path; nothing when it cannot be read.
std::optional<std::string> ReadBytes(const std::string& path);

// The names in a folder, sorted, without "." and "..".
std::string ListFolder(const std::string& path);

// names as ListFolder lists them with the tool's history folder
// (texts::kHistoryFolder) among them, which a command makes when it keeps an
// earlier OwnMaterial.org.
std::string WithHistory(const std::string& names);

}  // namespace qz::test
