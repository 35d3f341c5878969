#include "data/profile.h"

#include <cerrno>

#include "common/texts.h"
#include "platform/ini_engine.h"
#include "text/encoding.h"

namespace qz::data {

// The system takes these as zero-terminated strings.
Text UpToZero(const Text& text) { return text.substr(0, text.find('\0')); }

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

std::vector<Text> ReadProfileStrings(const platform::Folder& folder, std::string_view name,
                                     const Text& section, const std::vector<Text>& keys,
                                     const Text& default_value) {
  std::vector<std::string> cut_keys;
  cut_keys.reserve(keys.size());
  for (const Text& key : keys) cut_keys.push_back(UpToZero(key));
  try {
    return folder.GetProfileValues(name, UpToZero(section), cut_keys, UpToZero(default_value));
  } catch (const FileError&) {
    if (const Path file = folder.PathOf(name); platform::PathTooLong(file)) {
      throw Error(FillIn(texts::kErrorPathTooLong, encoding::PathToText(file)));
    }
    throw;
  }
}

Text ValueAsRead(const Text& value) {
  return Text(ini::ValueAsRead(UpToZero(value))).substr(0, platform::kProfileValueLimit);
}

void WriteProfileStrings(platform::Folder& folder, std::string_view name,
                         const PendingWrites& writes,
                         const std::function<bool(const std::string& original)>& before_publish) {
  const Path file = folder.PathOf(name);
  WriteResult published{FileErrorKind::kKeptChanging, 0};
  for (int attempt = 0; attempt < kPublishAttempts; ++attempt) {
    platform::ProfileEdit edit(folder, name);
    if (!edit.ok()) throw CannotWrite(file, edit.Publish());
    writes.Replay([&](std::string_view section, std::string_view key, std::string_view value) {
      if (const WriteResult put =
              edit.Put(std::string(section), std::string(key), std::string(value));
          !put) {
        throw CannotWrite(file, put);
      }
    });
    // What could not be read back is not written, nor backed up for.
    if (!edit.Fits()) throw CannotWrite(file, WriteResult(FileErrorKind::kFileTooLarge, EFBIG));
    if (before_publish && !before_publish(edit.original())) continue;
    published = edit.Publish();
    if (published) return;
    if (published.cause() != FileErrorKind::kKeptChanging) break;
  }
  throw CannotWrite(file, published);
}

std::string BackupCopy(platform::Folder& folder, const Change& change) {
  KeptBackup kept(folder, change);
  std::string copied;
  if (const WriteResult result =
          folder.CopyOver(texts::kOwnMaterialFile, texts::kBackupFile, &copied);
      !result) {
    throw CannotWrite(platform::FileThatStoppedCopy(folder.PathOf(texts::kOwnMaterialFile),
                                                    folder.PathOf(texts::kBackupFile)),
                      result);
  }
  kept.Replaced();
  return copied;
}

Error CannotWrite(const Path& path, const WriteResult& failure) {
  if (platform::PathTooLong(path)) {
    return Error(FillIn(texts::kErrorPathTooLong, encoding::PathToText(path)));
  }
  return Error::Because(FillIn(texts::kErrorCannotWrite, encoding::PathToText(path)),
                        WriteFailureCause(failure));
}

}  // namespace qz::data
