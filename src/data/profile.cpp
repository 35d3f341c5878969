#include "data/profile.h"

#include "common/texts.h"
#include "platform/ini_engine.h"
#include "text/cp932.h"
#include "text/encoding.h"

namespace qz::data {

// The system takes these as zero-terminated strings.
Text UpToZero(const Text& text) { return text.substr(0, text.find('\0')); }

Path FolderPart(std::string_view path, std::string_view separators) {
  const std::size_t last = cp932::FindLastChar(path, separators);
  if (last == std::string_view::npos) return {};
  return Path(path.substr(0, last + 1));
}

Path FolderOf(const Path& path) {
  const std::size_t last = path.find_last_of(platform::kPathSeparators);
  if (last == Path::npos) return {};
  return path.substr(0, last + 1);
}

Path ToolFolder() { return FolderOf(platform::ExecutablePath()); }

Path DataFilePath(const Path& tool_folder, std::string_view file_name) {
  Path path = tool_folder;
  path.append(file_name);
  return path;
}

bool IsExistingFile(const Path& path) { return platform::FileExists(path); }

Text ReadProfileString(const Path& file, const Text& section, const Text& key,
                       const Text& default_value) {
  return platform::GetProfileValue(file, UpToZero(section), UpToZero(key), UpToZero(default_value));
}

std::vector<Text> ReadProfileStrings(const Path& file, const Text& section,
                                     const std::vector<Text>& keys, const Text& default_value) {
  std::vector<std::string> cut_keys;
  cut_keys.reserve(keys.size());
  for (const Text& key : keys) cut_keys.push_back(UpToZero(key));
  return platform::GetProfileValues(file, UpToZero(section), cut_keys, UpToZero(default_value));
}

void WriteProfileString(const Path& file, const Text& section, const Text& key, const Text& value) {
  if (const WriteResult written =
          platform::PutProfileValue(file, UpToZero(section), UpToZero(key), UpToZero(value));
      !written) {
    throw CannotWrite(file, written);
  }
}

Text ValueAsRead(const Text& value) {
  return Text(ini::ValueAsRead(UpToZero(value))).substr(0, platform::kProfileValueLimit);
}

void WriteProfileStrings(const Path& file, const PendingWrites& writes,
                         const std::function<void()>& before_publish) {
  WriteResult published;
  for (int attempt = 0; attempt < kPublishAttempts; ++attempt) {
    platform::ProfileEdit edit(file);
    if (!edit.ok()) throw CannotWrite(file, edit.Publish());
    writes.Replay([&](std::string_view section, std::string_view key, std::string_view value) {
      if (const WriteResult put =
              edit.Put(std::string(section), std::string(key), std::string(value));
          !put) {
        throw CannotWrite(file, put);
      }
    });
    if (before_publish) before_publish();
    published = edit.Publish();
    if (published) return;
    if (published.cause() != FileErrorKind::kKeptChanging) break;
  }
  throw CannotWrite(file, published);
}

void BackupCopy(const Path& tool_folder, const std::function<void()>& after_read) {
  const Path ini = DataFilePath(tool_folder, texts::kOwnMaterialFile);
  const Path backup = DataFilePath(tool_folder, texts::kBackupFile);
  if (const WriteResult copied = platform::CopyOver(ini, backup, after_read); !copied) {
    throw CannotWrite(platform::FileThatStoppedCopy(ini, backup), copied);
  }
}

Error CannotWrite(const Path& path, const WriteResult& failure) {
  if (platform::PathTooLong(path)) {
    return Error(FillIn(texts::kErrorPathTooLong, encoding::PathToText(path)));
  }
  return Error::Because(FillIn(texts::kErrorCannotWrite, encoding::PathToText(path)),
                        WriteFailureCause(failure));
}

}  // namespace qz::data
