// Files dragged from a file manager and dropped onto a window.
#pragma once

#include <optional>
#include <vector>

#include "data/profile.h"
#include "front/form_logic.h"

namespace qz::front {

// What a drop of paths (the system's form, as the toolkit hands them over)
// onto any part of the window does: in the Ready state, one path that names
// a file goes into the file field, as 参照 puts the chosen file there, and
// is converted on 変換, not before. Several paths, a folder, or any drop in
// the Outside state: nothing, and the window refuses the drop.
std::optional<data::Path> DroppedFile(FormState state, const std::vector<data::Path>& paths);

}  // namespace qz::front
