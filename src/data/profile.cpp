#include "data/profile.h"

#include <cerrno>
#include <exception>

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

namespace {

// One try's commit of edit, with keeper (where given) keeping the old
// backup at the commit's backup step and settled once the try is over; the
// keeper's error is raised rather than the commit's failure it caused.
WriteResult Commit(platform::ProfileEdit& edit, std::string_view backup,
                   const BackupKeeper& keeper) {
  if (!keeper.keep || backup.empty()) return edit.Publish(backup);
  std::exception_ptr failed_keep;
  bool kept = false;
  const WriteResult published = edit.Publish(backup, [&]() -> WriteResult {
    try {
      keeper.keep();
      kept = true;
      return {};
    } catch (const Error&) {
      failed_keep = std::current_exception();
      return {FileErrorKind::kOther, 0};
    }
  });
  if (kept)
    if (keeper.settle) keeper.settle(edit.BackupReplaced());
  if (failed_keep) std::rethrow_exception(failed_keep);
  return published;
}

}  // namespace

void WriteProfileStrings(platform::Folder& folder, std::string_view name,
                         const PendingWrites& writes, std::string_view backup,
                         const BackupKeeper& keeper) {
  const Path file = folder.PathOf(name);
  // The file the error of a failed step names: the backup's where that
  // failed, unless another program holds the file read for it.
  const auto failed_file = [&](const platform::ProfileEdit& edit) {
    return edit.BackupFailed() ? platform::FileThatStoppedCopy(file, folder.PathOf(backup)) : file;
  };
  WriteResult published{FileErrorKind::kKeptChanging, 0};
  bool had_bytes = false;
  for (int attempt = 0; attempt < kPublishAttempts; ++attempt) {
    platform::ProfileEdit edit(folder, name);
    if (!edit.ok()) {
      published = Commit(edit, backup, keeper);
      if (published.cause() != FileErrorKind::kKeptChanging) {
        throw CannotWrite(failed_file(edit), published);
      }
      had_bytes = true;  // it read short: it had bytes, and is being written
      continue;
    }
    // A file that had bytes at an earlier try and has none now is being
    // written: it is no state to edit or back up.
    if (had_bytes && edit.original().empty()) continue;
    had_bytes |= !edit.original().empty();
    writes.Replay([&](std::string_view section, std::string_view key, std::string_view value) {
      if (const WriteResult put =
              edit.Put(std::string(section), std::string(key), std::string(value));
          !put) {
        throw CannotWrite(file, put);
      }
    });
    // What could not be read back is not written, nor backed up for.
    if (!edit.Fits()) throw CannotWrite(file, WriteResult(FileErrorKind::kFileTooLarge, EFBIG));
    published = Commit(edit, backup, keeper);
    if (published) return;
    if (published.cause() != FileErrorKind::kKeptChanging) {
      throw CannotWrite(failed_file(edit), published);
    }
    // Published, but another program's write may have gone with the old
    // file: no further try would be of a state that program wrote.
    if (edit.Published()) break;
  }
  throw CannotWrite(file, published);
}

Error CannotWrite(const Path& path, const WriteResult& failure) {
  if (platform::PathTooLong(path) || failure.cause() == FileErrorKind::kPathTooLong) {
    return Error(FillIn(texts::kErrorPathTooLong, encoding::PathToText(path)));
  }
  // A missing path under a folder that is gone (removed while the command
  // ran) is told as the folder's absence, not as a name given wrong.
  const std::size_t cut = path.find_last_of(platform::kPathSeparators);
  if (failure.cause() == FileErrorKind::kPathNotFound && cut != Path::npos &&
      !platform::FolderExists(path.substr(0, cut + 1))) {
    return Error::Because(FillIn(texts::kErrorCannotWrite, encoding::PathToText(path)),
                          Text(texts::kErrorFolderNotFound));
  }
  return Error::Because(FillIn(texts::kErrorCannotWrite, encoding::PathToText(path)),
                        WriteFailureCause(failure));
}

}  // namespace qz::data
