#include "data/profile.h"

#include "common/texts.h"
#include "platform/ini_engine.h"
#include "text/cp932.h"
#include "text/encoding.h"

namespace qz::data {
namespace {

// The system takes these as zero-terminated strings.
std::string UpToZero(const Text& text) { return text.substr(0, text.find('\0')); }

}  // namespace

Path FolderPart(std::string_view path, std::string_view separators) {
  const std::size_t last = cp932::FindLastChar(path, separators);
  if (last == std::string_view::npos) return {};
  return Path(path.substr(0, last + 1));
}

Path ToolFolder() { return FolderPart(platform::ExecutablePath(), platform::kPathSeparators); }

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

void WriteProfileString(const Path& file, const Text& section, const Text& key, const Text& value) {
  if (!platform::PutProfileValue(file, UpToZero(section), UpToZero(key), UpToZero(value))) {
    throw CannotWrite(file);
  }
}

Text ValueAsRead(const Text& value) {
  return Text(ini::ValueAsRead(UpToZero(value))).substr(0, platform::kProfileValueLimit);
}

void WriteProfileStrings(const Path& file, const Text& section, const std::vector<KeyValue>& writes,
                         const std::function<void()>& before_publish) {
  const std::string cut_section = UpToZero(section);
  for (int attempt = 0; attempt < kPublishAttempts; ++attempt) {
    platform::ProfileEdit edit(file);
    if (!edit.ok()) break;
    for (const KeyValue& write : writes) {
      if (!edit.Put(cut_section, UpToZero(write.key), UpToZero(write.value))) {
        throw CannotWrite(file);
      }
    }
    if (before_publish) before_publish();
    switch (edit.Publish()) {
      case platform::ProfileEdit::Published::kDone:
        return;
      case platform::ProfileEdit::Published::kFileChanged:
        continue;
      case platform::ProfileEdit::Published::kFailed:
        throw CannotWrite(file);
    }
  }
  throw CannotWrite(file);
}

void BackupCopy(const Path& tool_folder) {
  const Path backup = DataFilePath(tool_folder, texts::kBackupFile);
  if (!platform::CopyOver(DataFilePath(tool_folder, texts::kOwnMaterialFile), backup)) {
    throw CannotWrite(backup);
  }
}

Error CannotWrite(const Path& path) {
  return Error(FillIn(texts::kErrorCannotWrite, encoding::PathToText(path)));
}

}  // namespace qz::data
