#include "convert/catalogue.h"

namespace qz::convert {

std::optional<int> KeyOf(std::string_view name) {
  for (std::size_t i = 0; i < kMaterialCatalogue.size(); ++i) {
    if (kMaterialCatalogue[i] == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace qz::convert
