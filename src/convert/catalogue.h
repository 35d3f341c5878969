// The 59 materials the tool knows, in key order.
#pragma once

#include <optional>
#include <string_view>

#include "common/texts.h"

namespace qz::convert {

inline constexpr auto& kMaterialCatalogue = texts::kMaterialNames;
static_assert(kMaterialCatalogue.size() == 59);

// The position of the material whose name equals name byte for byte (no
// trimming, no folding of case or width), or nothing.
std::optional<int> KeyOf(std::string_view name);

}  // namespace qz::convert
