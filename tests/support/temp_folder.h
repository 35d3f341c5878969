// Test fixtures on the real file system.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The names in a folder, sorted, without "." and "..", as ListingOf joins them.
std::string ListFolder(const std::string& path);

// names as ListFolder lists them with the tool's history folder
// (texts::kHistoryFolder) among them, which a command makes when it keeps an
// earlier OwnMaterial.org.
std::string WithHistory(const std::string& names);

// The bytes of the earlier states kept in the history folder of the Zanmo
// folder at zanmo (texts::kHistoryFolder), in the order of their names;
// none where it is missing. Side files (a leading dot) and the record of
// what made the backup are no states.
std::vector<std::string> KeptStates(const std::string& zanmo);

// names as ListFolder gives a folder holding them: sorted, joined by spaces.
// Tests compare a folder with the code's own lists of files this way
// (data::kDataFiles, data::kWrittenFiles).
std::string ListingOf(std::vector<std::string> names);
std::string ListingOf(std::span<const std::string_view> names);
#ifndef _WIN32
// Writes bytes over the file at path in place, as its whole content, and
// gives it back the times it had: a save within one clock step of the file
// system, which only the bytes show. False when it could not.
bool RewriteKeepingTime(const std::string& path, std::string_view bytes);
#endif

}  // namespace qz::test
