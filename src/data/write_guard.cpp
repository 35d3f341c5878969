#include "data/write_guard.h"

#include "common/texts.h"

namespace qz::data {

WriteGuard::WriteGuard(const Path& tool_folder, std::chrono::milliseconds wait)
    : rights_(tool_folder), lock_(DataFilePath(tool_folder, texts::kOwnMaterialFile), wait) {
  const Path ini = DataFilePath(tool_folder, texts::kOwnMaterialFile);
  if (!rights_.ok()) throw CannotWrite(ini, WriteResult(FileErrorKind::kAccessDenied, 0));
  if (!lock_.held()) {
    throw CannotWrite(
        ini,
        WriteResult(lock_.busy() ? FileErrorKind::kFolderBusy : FileErrorKind::kAccessDenied, 0));
  }
}

// The interruptions take effect while the lock is still held (members go in
// reverse order): a process they end lets go of it as it ends.
WriteGuard::~WriteGuard() = default;

}  // namespace qz::data
