#include "ui/wine_search.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <set>

#include "common/texts.h"
#include "data/holdings.h"

namespace qz::ui {
namespace {

QString FromPath(const data::Path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

data::Path ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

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
  // ending with a separator; at most entries_per_folder are read.
  std::vector<data::Path> SubfoldersOf(const data::Path& folder) {
    QStringList names;
    QDirIterator it(FromPath(folder), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    while (Going() && it.hasNext()) {
      if (names.size() >= bounds_.entries_per_folder) {
        // The rest of this folder is left; the search goes on elsewhere.
        result_.cut_short = true;
        break;
      }
      --entries_left_;
      names << it.nextFileInfo().fileName();
    }
    names.sort();
    std::vector<data::Path> folders;
    folders.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names)
      folders.push_back(front::WithSeparator(folder + ToPath(name)));
    return folders;
  }

  void LookInPrefix(const data::Path& prefix, bool plain) {
    const data::Path drive_c = front::DriveC(prefix);
    if (!QFileInfo(FromPath(drive_c)).isDir()) return;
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

  static QString Canonical(const data::Path& folder) {
    const QString canonical = QFileInfo(FromPath(folder)).canonicalFilePath();
    return canonical.isEmpty() ? FromPath(folder) : canonical;
  }

  const SearchBounds& bounds_;
  QDeadlineTimer deadline_;
  int entries_left_;
  WineSearch result_;
  bool stopped_ = false;  // a bound of the whole search was reached
  std::set<QString> seen_;
  std::set<QString> prefixes_seen_;
};

}  // namespace

WineSearch SearchWine(const std::vector<front::PrefixPlace>& places, const SearchBounds& bounds) {
  return Search(bounds).Run(places);
}

}  // namespace qz::ui
