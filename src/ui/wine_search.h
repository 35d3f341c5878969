// The search for Zanmo's folder in the Wine prefixes of the user's home,
// for the folder dialog. It runs before any window is shown, so it is
// bounded: a home with many prefixes, or a prefix with a hundred thousand
// folders, must not keep the dialog from appearing.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "data/profile.h"
#include "front/zanmo_folder.h"

namespace qz::ui {

// How far the search goes. Its depth is fixed: the usual places of each
// prefix (front::UsualPlaces) and the folders they hold, one level down.
struct SearchBounds {
  int prefixes = 64;              // prefixes looked into, from every place together
  int entries_per_folder = 1000;  // entries read from any one folder
  int entries = 20000;            // entries read and folders checked, in all
  std::chrono::milliseconds time{300};
};

struct WineSearch {
  // The folders holding both SaveData.ini and OwnMaterial.ini, ending with
  // a separator: by prefix, then place, then name; each only once, however
  // it is reached.
  std::vector<data::Path> found;
  // drive_c of the first of the plain prefixes (not those of each_subfolder
  // places) that has one.
  std::optional<data::Path> drive_c;
  // True when a bound ended the search before it was done.
  bool cut_short = false;
};
WineSearch SearchWine(const std::vector<front::PrefixPlace>& places,
                      const SearchBounds& bounds = {});

}  // namespace qz::ui
