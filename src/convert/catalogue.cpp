#include "convert/catalogue.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qz::convert {
namespace {

constexpr std::size_t kLongestName =
    std::max_element(kMaterialCatalogue.begin(), kMaterialCatalogue.end(),
                     [](std::string_view a, std::string_view b) { return a.size() < b.size(); })
        ->size();

// So that a look-up never compares an empty name (whose bucket is empty).
static_assert(std::none_of(kMaterialCatalogue.begin(), kMaterialCatalogue.end(),
                           [](std::string_view name) { return name.empty(); }));

// The catalogue's positions ordered by name length (in catalogue order within
// one length), and where each length starts: most Qurno lines name no
// material, and a look-up then compares with the few names of its length.
struct ByLength {
  std::array<std::uint8_t, kMaterialCatalogue.size()> positions{};
  std::array<std::uint8_t, kLongestName + 2> first{};
};

constexpr ByLength kByLength = [] {
  ByLength index;
  std::size_t next = 0;
  for (std::size_t length = 0; length <= kLongestName; ++length) {
    index.first[length] = static_cast<std::uint8_t>(next);
    for (std::size_t i = 0; i < kMaterialCatalogue.size(); ++i) {
      if (kMaterialCatalogue[i].size() == length)
        index.positions[next++] = static_cast<std::uint8_t>(i);
    }
  }
  index.first[kLongestName + 1] = static_cast<std::uint8_t>(next);
  return index;
}();

}  // namespace

std::optional<int> KeyOf(std::string_view name) {
  if (name.size() > kLongestName) return std::nullopt;
  for (std::size_t i = kByLength.first[name.size()]; i < kByLength.first[name.size() + 1]; ++i) {
    const std::string_view candidate = kMaterialCatalogue[kByLength.positions[i]];
    // The last bytes differ first: the names share their leading kana bytes.
    if (candidate.back() == name.back() && candidate == name) return kByLength.positions[i];
  }
  return std::nullopt;
}

}  // namespace qz::convert
