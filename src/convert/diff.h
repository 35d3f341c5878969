// The diff command: what a conversion would change, before it writes.
#pragma once

#include <cstddef>
#include <vector>

#include "data/holdings.h"

namespace qz::convert {

// A material whose count a conversion would change.
struct CountChange {
  int key;     // the material's key: its position in kMaterialCatalogue
  Text now;    // its count as OwnMaterial.ini holds it (empty when missing)
  Text after;  // its count as it would read after the conversion

  bool operator==(const CountChange&) const = default;
};

// What ConvertLog would change in the slot at position, for the Qurno file
// at log_path; it writes nothing and takes no lock. The Qurno file is read
// as ConvertLog reads it, with its notices, warnings and errors
// (ReadConversion); then the slot's counts as they are now, as ReadHoldings
// reads them, with its notices. Sets *changes to each material whose count
// would read otherwise after the conversion (data::ValueAsRead of what it
// would write, against the count read now), in catalogue order, and returns
// kFinished without a notice. Raises Error as those two do.
Outcome DiffLog(const data::CommandContext& context, int position, const data::Path& log_path,
                std::vector<CountChange>* changes);

// The changes of DiffLog as they are told: what matters first. A material
// whose count goes from none (empty or missing) to "0" changes nothing a
// player sees, so those are only counted; the rest are listed, in their
// order.
struct ChangeSummary {
  std::vector<CountChange> listed;
  std::size_t empty_to_zero = 0;

  bool operator==(const ChangeSummary&) const = default;
};
ChangeSummary Summarise(const std::vector<CountChange>& changes);

// The lines that close a diff: "N 種類の素材の所持数が変わります" for the
// listed changes, or "所持数が変わる素材はありません" without any; then, where
// some counts go from none to 0, "ほかに N 種類の素材が空から 0 になります".
std::vector<Text> ClosingLines(const ChangeSummary& summary);

}  // namespace qz::convert
