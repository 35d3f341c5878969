#include "data/settings_file.h"

#include "common/file_error.h"

namespace qz::data {

std::optional<std::string> ReadSettingsFile(const Path& file) {
  try {
    platform::InputFile input(file);
    return input.ReadAll();
  } catch (const FileError& error) {
    if (error.kind == FileErrorKind::kFileNotFound || error.kind == FileErrorKind::kPathNotFound) {
      return std::string();
    }
    return std::nullopt;
  }
}

bool WriteSettingsFile(const Path& file, const std::string& bytes) {
  return static_cast<bool>(platform::ReplaceWithBytes(bytes, file));
}

}  // namespace qz::data
