/*
 * Tests the state and the count first, so front() is reached only with exactly one path.
 */
#include "front/file_drop.h"

namespace qz::front {

std::optional<data::Path> DroppedFile(FormState state, const std::vector<data::Path>& paths) {
  if (state != FormState::kReady || paths.size() != 1) return std::nullopt;
  if (!data::IsExistingFile(paths.front())) return std::nullopt;
  return paths.front();
}

}  // namespace qz::front
