#include "ui/wine_search.h"

#include <sys/stat.h>

#include <QDeadlineTimer>
#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/texts.h"
#include "data/holdings.h"
#include "ui/window_path.h"

namespace qz::ui {
namespace {

// True when path is a folder or a link to one.
bool IsFolder(const data::Path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class Search {
 public:
  explicit Search(const SearchBounds& bounds)
      : bounds_(bounds), deadline_(bounds.time), entries_left_(bounds.entries) {}

  // False once a bound of the whole search is reached.
  bool Going() {
    if (!stopped_ && (entries_left_ <= 0 || deadline_.hasExpired())) Stop();
    return !stopped_;
  }

  void Stop() { stopped_ = result_.cut_short = true; }

  // The folders in folder (links to folders too), sorted by name, each
  // ending with a separator; at most entries_per_folder entries are read.
  // Names are the system's bytes, whatever their encoding.
  std::vector<data::Path> SubfoldersOf(const data::Path& folder) {
    if (!Going()) return {};
    const auto per_folder = static_cast<std::size_t>(bounds_.entries_per_folder);
    const auto left = static_cast<std::size_t>(entries_left_);
    // One entry past a bound tells that the folder holds more.
    std::vector<data::Path> names = EntriesOf(folder, std::min(per_folder, left) + 1);
    if (names.size() > per_folder) {
      // The rest of this folder is left; the search goes on elsewhere.
      result_.cut_short = true;
      names.resize(per_folder);
    }
    if (names.size() > left) names.resize(left);
    entries_left_ -= static_cast<int>(names.size());
    std::sort(names.begin(), names.end());
    std::vector<data::Path> folders;
    for (const data::Path& name : names) {
      if (IsFolder(folder + name)) folders.push_back(front::WithSeparator(folder + name));
    }
    return folders;
  }

  void LookInPrefix(const data::Path& prefix, bool plain) {
    const data::Path drive_c = front::DriveC(prefix);
    if (!IsFolder(drive_c)) return;
    if (plain && !result_.drive_c) result_.drive_c = drive_c;
    for (const data::Path& place : front::UsualPlaces(drive_c, SubfoldersOf(drive_c + "users/"))) {
      for (const data::Path& folder : SubfoldersOf(place)) {
        if (!Going()) return;
        --entries_left_;
        if (HoldsBothDataFiles(folder) && seen_.insert(Canonical(folder)).second)
          result_.found.push_back(folder);
      }
    }
  }

  WineSearch Run(const std::vector<front::PrefixPlace>& places) {
    int prefixes_left = bounds_.prefixes;
    for (const front::PrefixPlace& place : places) {
      std::vector<data::Path> prefixes{place.folder};
      if (place.each_subfolder) {
        prefixes.clear();
        for (const data::Path& folder : SubfoldersOf(place.folder))
          prefixes.push_back(folder + data::Path(place.inside));
      }
      for (const data::Path& prefix : prefixes) {
        if (!Going()) return result_;
        // The same prefix reached twice (~/.steam/steam is often a link to
        // Steam's folder) is looked into once.
        if (!prefixes_seen_.insert(Canonical(prefix)).second) continue;
        if (prefixes_left-- <= 0) {
          Stop();
          return result_;
        }
        LookInPrefix(prefix, !place.each_subfolder);
      }
    }
    return result_;
  }

 private:
  static bool HoldsBothDataFiles(const data::Path& folder) {
    return data::IsZanmoFolder(folder) &&
           data::IsExistingFile(data::DataFilePath(folder, texts::kOwnMaterialFile));
  }

  static data::Path Canonical(const data::Path& folder) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(folder, error);
    return error ? folder : canonical.native();
  }

  const SearchBounds& bounds_;
  QDeadlineTimer deadline_;
  int entries_left_;
  WineSearch result_;
  bool stopped_ = false;  // a bound of the whole search was reached
  std::set<data::Path> seen_;
  std::set<data::Path> prefixes_seen_;
};

}  // namespace

WineSearch SearchWine(const std::vector<front::PrefixPlace>& places, const SearchBounds& bounds) {
  return Search(bounds).Run(places);
}

}  // namespace qz::ui
