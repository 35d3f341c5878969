// The search for Zanmo's folder in the Wine prefixes below home, on the
// real file system: where it looks, what the folder dialog then starts
// with, and the bounds that keep a crowded home from holding the dialog up.
#include <QObject>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "front/zanmo_folder.h"
#include "support/temp_folder.h"
#include "ui/wine_search.h"

namespace {

using qz::data::Path;
using qz::front::FolderDialogStart;
using qz::test::TempFolder;
using qz::test::WriteBytes;

// Missing parents are created as well, and a folder that is already there is no error, so cases
// can name deep or overlapping paths in one step. The path comes back ending in a separator so
// that callers can append a file name directly.
Path MakeFolder(const TempFolder& root, const std::string& path) {
  std::filesystem::create_directories(root / path);
  return qz::front::WithSeparator(root / path);
}

// A folder below root holding SaveData.ini and, unless told, OwnMaterial.ini.
void MakeZanmo(const TempFolder& root, const std::string& path, bool own_material = true) {
  // The folder has to be made first: its returned path, with the separator at the end, is what
  // both file names are appended to.
  const Path folder = MakeFolder(root, path);
  WriteBytes(folder + "SaveData.ini", "[x]\r\n");
  // The file is left empty, so a case that finds this folder shows that having the file is enough,
  // whatever is in it.
  if (own_material) WriteBytes(folder + "OwnMaterial.ini", "");
}

// Flattens a dialog start and the cut-short flag into one text, so that a single comparison covers
// everything and a failure prints both sides. The order of the candidates counts. With nothing
// found it reads "open <root>/home/, offered (none)".
std::string Described(const FolderDialogStart& start, bool cut_short) {
  std::string text = "open " + start.open + ", offered " + start.offered.value_or("(none)");
  for (const Path& candidate : start.candidates) text += ", candidate " + candidate;
  return text + (cut_short ? ", cut short" : "");
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The two share no members: each builds its
// folders below its own temporary root.
class WineSearchTest : public QObject {
  Q_OBJECT

 private slots:
  void dialogStartsWhereZanmoWasFound();
  void boundsEndTheSearchWithWhatItFound();
};

void WineSearchTest::dialogStartsWhereZanmoWasFound() {
  // One folder layout and the dialog start it should lead to. All paths are relative to the case's
  // temporary root, apart from a link's target, which is relative to the folder holding the link.
  struct Case {
    const char* rule;
    std::vector<std::string> zanmo_folders;                  // holding both data files
    std::vector<std::string> save_data_folders;              // holding SaveData.ini alone
    std::vector<std::string> other_folders;                  // empty
    std::vector<std::pair<std::string, std::string>> links;  // link, its target
    bool wine_prefix_set;                                    // WINEPREFIX: root's games
    // Compared as text, so the separator at the end is part of the expected value.
    const char* open;
    // nullptr means that no folder is offered, either because none was found or because several
    // were.
    const char* offered;
    // In the expected order, and filled only when several folders were found; a single one goes
    // into offered instead.
    std::vector<std::string> candidates;
  };
  // The outcome turns on how many Zanmo folders are found. One is offered and its parent opened,
  // even inside a launcher's prefix. With none or several, the dialog opens the drive_c of
  // WINEPREFIX, else that of ~/.wine, else home.
  const Case cases[] = {
      {"no Wine at all: home", {}, {}, {}, {}, false, "home/", nullptr, {}},
      {"a prefix without drive_c: home", {}, {}, {"home/.wine/"}, {}, false, "home/", nullptr, {}},
      {"~/.wine's drive_c",
       {},
       {},
       {"home/.wine/drive_c/windows"},
       {},
       false,
       "home/.wine/drive_c/",
       nullptr,
       {}},
      {"WINEPREFIX's drive_c first",
       {},
       {},
       {"home/.wine/drive_c", "games/drive_c"},
       {},
       true,
       "games/drive_c/",
       nullptr,
       {}},
      {"WINEPREFIX without drive_c: ~/.wine's",
       {},
       {},
       {"home/.wine/drive_c", "games"},
       {},
       true,
       "home/.wine/drive_c/",
       nullptr,
       {}},
      {"the one Zanmo folder in drive_c, offered in its parent",
       {"home/.wine/drive_c/Zanmo"},
       {},
       {},
       {},
       false,
       "home/.wine/drive_c/",
       "home/.wine/drive_c/Zanmo/",
       {}},
      {"in Program Files (x86)",
       {"home/.wine/drive_c/Program Files (x86)/Zanmo"},
       {},
       {},
       {},
       false,
       "home/.wine/drive_c/Program Files (x86)/",
       "home/.wine/drive_c/Program Files (x86)/Zanmo/",
       {}},
      {"on a user's desktop, in the other prefix",
       {"games/drive_c/users/al/Desktop/Zanmo"},
       {},
       {"home/.wine/drive_c"},
       {},
       true,
       "games/drive_c/users/al/Desktop/",
       "games/drive_c/users/al/Desktop/Zanmo/",
       {}},
      {"in a user's folder",
       {"home/.wine/drive_c/users/al/Zanmo"},
       {},
       {},
       {},
       false,
       "home/.wine/drive_c/users/al/",
       "home/.wine/drive_c/users/al/Zanmo/",
       {}},
      {"SaveData.ini alone is not offered",
       {},
       {"home/.wine/drive_c/Zanmo"},
       {},
       {},
       false,
       "home/.wine/drive_c/",
       nullptr,
       {}},
      {"two Zanmo folders: drive_c, both offered, none selected",
       {"home/.wine/drive_c/Zanmo", "home/.wine/drive_c/Program Files/Zanmo"},
       {},
       {},
       {},
       false,
       "home/.wine/drive_c/",
       nullptr,
       {"home/.wine/drive_c/Zanmo/", "home/.wine/drive_c/Program Files/Zanmo/"}},
      {"deeper than the usual places: not looked for",
       {"home/.wine/drive_c/games/old/Zanmo"},
       {},
       {},
       {},
       false,
       "home/.wine/drive_c/",
       nullptr,
       {}},
      {"in a Steam game's prefix",
       {"home/.local/share/Steam/steamapps/compatdata/4711/pfx/drive_c/users/steamuser/Zanmo"},
       {},
       {},
       {},
       false,
       "home/.local/share/Steam/steamapps/compatdata/4711/pfx/drive_c/users/steamuser/",
       "home/.local/share/Steam/steamapps/compatdata/4711/pfx/drive_c/users/steamuser/Zanmo/",
       {}},
      {"Steam's folder reached by both spellings is offered once",
       {"home/.local/share/Steam/steamapps/compatdata/9/pfx/drive_c/Zanmo"},
       {},
       {"home/.steam"},
       {{"home/.steam/steam", "../.local/share/Steam"}},
       false,
       "home/.local/share/Steam/steamapps/compatdata/9/pfx/drive_c/",
       "home/.local/share/Steam/steamapps/compatdata/9/pfx/drive_c/Zanmo/",
       {}},
      {"in the .steam/steam spelling alone",
       {"home/.steam/steam/steamapps/compatdata/9/pfx/drive_c/Zanmo"},
       {},
       {},
       {},
       false,
       "home/.steam/steam/steamapps/compatdata/9/pfx/drive_c/",
       "home/.steam/steam/steamapps/compatdata/9/pfx/drive_c/Zanmo/",
       {}},
      {"in a Lutris game's prefix",
       {"home/Games/zanmo/drive_c/Program Files/Zanmo"},
       {},
       {},
       {},
       false,
       "home/Games/zanmo/drive_c/Program Files/",
       "home/Games/zanmo/drive_c/Program Files/Zanmo/",
       {}},
      {"in Heroic's, in both Bottles' and beside ~/.wine: all offered, ~/.wine's drive_c opened",
       {"home/.wine/drive_c/Zanmo", "home/.local/share/bottles/bottles/b/drive_c/Zanmo",
        "home/.var/app/com.usebottles.bottles/data/bottles/bottles/f/drive_c/Zanmo",
        "home/Games/Heroic/Prefixes/z/drive_c/users/al/Documents/Zanmo"},
       {},
       {},
       {},
       false,
       "home/.wine/drive_c/",
       nullptr,
       {"home/.wine/drive_c/Zanmo/", "home/.local/share/bottles/bottles/b/drive_c/Zanmo/",
        "home/.var/app/com.usebottles.bottles/data/bottles/bottles/f/drive_c/Zanmo/",
        "home/Games/Heroic/Prefixes/z/drive_c/users/al/Documents/Zanmo/"}},
      {"a game launcher's prefix is never the one opened",
       {},
       {},
       {"home/Games/zanmo/drive_c"},
       {},
       false,
       "home/",
       nullptr,
       {}},
  };
  // Each case gets a fresh root, so no folder of an earlier case can be found by a later one.
  // QVERIFY2 returns from the function on failure, so the cases after a failing one are not run.
  for (const Case& c : cases) {
    TempFolder root;
    // Made for every case, as some of them put nothing else on the disk.
    MakeFolder(root, "home");
    for (const std::string& folder : c.zanmo_folders) MakeZanmo(root, folder);
    for (const std::string& folder : c.save_data_folders) MakeZanmo(root, folder, false);
    for (const std::string& folder : c.other_folders) MakeFolder(root, folder);
    // Links come after the folders because a link's parent must exist: home/.steam is made above,
    // then home/.steam/steam points to ../.local/share/Steam, which resolves to
    // home/.local/share/Steam.
    for (const auto& [link, target] : c.links)
      std::filesystem::create_directory_symlink(target, root / link);
    // Set even where games has no drive_c, which is how the fallback to ~/.wine is reached. The
    // value is passed as an argument; the test does not touch the environment.
    const std::optional<std::string> wine_prefix =
        c.wine_prefix_set ? std::optional<std::string>(root / "games") : std::nullopt;
    const Path home = root / "home";
    // No bounds are given, so this runs with the default ones.
    const qz::ui::WineSearch search =
        qz::ui::SearchWine(qz::front::WinePrefixPlaces(wine_prefix, home));
    const FolderDialogStart start =
        qz::front::FolderDialogStartFor(search.found, search.drive_c, home);
    FolderDialogStart expected{
        root / c.open, c.offered ? std::optional<Path>(root / c.offered) : std::nullopt, {}};
    for (const std::string& candidate : c.candidates)
      expected.candidates.push_back(root / candidate);
    const std::string seen = Described(start, search.cut_short);
    // No case here may be cut short: a search that hits a default bound fails even if its folders
    // are right.
    const std::string wanted = Described(expected, false);
    QVERIFY2(seen == wanted,
             (std::string(c.rule) + ": saw " + seen + "; wanted " + wanted).c_str());
  }
}

void WineSearchTest::boundsEndTheSearchWithWhatItFound() {
  // games (WINEPREFIX): a Documents folder crowded with 40 folders, Zanmo
  // in none of them; ~/.wine and three Lutris prefixes: a Zanmo folder each.
  TempFolder root;
  // These lie in the WINEPREFIX place, which is searched first, so the crowd is met before any
  // folder that holds Zanmo.
  for (int i = 0; i < 40; ++i)
    MakeFolder(root, "games/drive_c/users/al/Documents/f" + std::to_string(i));
  MakeZanmo(root, "home/.wine/drive_c/Zanmo");
  for (const char* game : {"a", "b", "c"})
    MakeZanmo(root, std::string("home/Games/") + game + "/drive_c/Zanmo");
  // The tree and this list are made once and used by every case, so the cases differ in their
  // bounds alone.
  const std::vector<qz::front::PrefixPlace> places =
      qz::front::WinePrefixPlaces(root / "games", root / "home");
  // Turns prefix folders into the paths the search should report: "home/Games/a" becomes
  // <root>/home/Games/a/drive_c/Zanmo/.
  const auto found = [&](std::initializer_list<const char*> folders) {
    std::vector<Path> paths;
    for (const char* folder : folders) paths.push_back(root / folder + "/drive_c/Zanmo/");
    return paths;
  };
  const std::vector<Path> everything =
      found({"home/.wine", "home/Games/a", "home/Games/b", "home/Games/c"});
  struct Case {
    const char* rule;
    qz::ui::SearchBounds bounds;
    std::vector<Path> found;
    bool cut_short;
  };
  // Each case tightens at most one bound and leaves the others at their defaults. Prefixes without
  // a find count too: with 3 allowed, games yields nothing, ~/.wine and Games/a yield one each,
  // and b and c are left out. Being cut short need not mean a folder was missed: reading 10 of the
  // 40 crowded entries still finds all four.
  const Case cases[] = {
      {"within the bounds: everything", {}, everything, false},
      {"a crowded folder is read only in part, and the search goes on",
       {.entries_per_folder = 10},
       everything,
       true},
      {"a bound on all entries ends it with what it found", {.entries = 60}, {}, true},
      {"a bound on the prefixes: games, ~/.wine and the first of Games",
       {.prefixes = 3},
       found({"home/.wine", "home/Games/a"}),
       true},
      {"no time at all: nothing", {.time = std::chrono::milliseconds(0)}, {}, true},
  };
  for (const Case& c : cases) {
    const qz::ui::WineSearch search = qz::ui::SearchWine(places, c.bounds);
    std::string seen, wanted;
    for (const Path& folder : search.found) seen += folder + " ";
    for (const Path& folder : c.found) wanted += folder + " ";
    // The flag is part of the text because the first two cases expect the same folders and differ
    // only here. With no time at all, the whole text is "(cut short)".
    seen += search.cut_short ? "(cut short)" : "(whole)";
    wanted += c.cut_short ? "(cut short)" : "(whole)";
    QVERIFY2(seen == wanted,
             (std::string(c.rule) + ": saw " + seen + "; wanted " + wanted).c_str());
  }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(WineSearchTest)
#include "wine_search_test.moc"
