#include "data/settings_file.h"

#include "common/file_error.h"

namespace qz::data {

std::optional<std::string> ReadSettingsFile(const Path& file) {
  try {
    platform::InputFile input(file);
    // One byte past the limit tells a file that is too large, without
    // reading the rest of it.
    std::string bytes(kSettingsFileLimit + 1, '\0');
    std::size_t used = 0;
    while (used < bytes.size()) {
      const std::size_t read = input.Read(bytes.data() + used, bytes.size() - used);
      if (read == 0) break;
      used += read;
    }
    if (used > kSettingsFileLimit) return std::nullopt;
    bytes.resize(used);
    return bytes;
  } catch (const FileError& error) {
    if (error.kind == FileErrorKind::kFileNotFound || error.kind == FileErrorKind::kPathNotFound) {
      return std::string();
    }
    return std::nullopt;
  }
}

bool WriteSettingsFile(const Path& file, const std::string& bytes) {
  if (bytes.size() > kSettingsFileLimit) return false;
  return static_cast<bool>(platform::ReplaceWithBytes(bytes, file));
}

}  // namespace qz::data
