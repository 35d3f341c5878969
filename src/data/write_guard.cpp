#include "data/write_guard.h"

#include "common/texts.h"

namespace qz::data {

WriteGuard::WriteGuard(const Path& tool_folder, std::chrono::milliseconds wait)
    : access_(tool_folder), lock_(DataFilePath(tool_folder, texts::kOwnMaterialFile), wait) {
  if (!access_.ok() || !lock_.held()) {
    throw CannotWrite(DataFilePath(tool_folder, texts::kOwnMaterialFile));
  }
}

// The interruptions take effect while the lock is still held (members go in
// reverse order): a process they end lets go of it as it ends.
WriteGuard::~WriteGuard() = default;

}  // namespace qz::data
