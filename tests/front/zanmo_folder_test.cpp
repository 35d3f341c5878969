/*
 * Checks how the program settles on the folder it works in. Window arguments are parsed first,
 * then a given folder, the program's own and the remembered one are tried in turn, with the user
 * asked last. For that question the Wine tests cover where prefixes lie, which places inside them
 * are usual and how the folder dialog opens on what was found. The last test covers how the chosen
 * folder is shown in the window title. Folders that must exist are made below a TempFolder, while
 * the Wine and title tests mostly work on plain path text.
 */
#include "front/zanmo_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace qz::front {

// These PrintTo overloads stay outside the unnamed namespace so that GoogleTest finds them by
// argument-dependent lookup. The source is printed as the number of its enumerator.
void PrintTo(const FolderChoice& c, std::ostream* out) {
  *out << "{source " << static_cast<int>(c.source) << ", \"" << c.folder << "\"}";
}
// "(none)" keeps a missing offer apart from an offered empty path in a failure message.
void PrintTo(const FolderDialogStart& s, std::ostream* out) {
  *out << "{open \"" << s.open << "\", offered \"" << s.offered.value_or("(none)") << "\"";
  for (const Path& candidate : s.candidates) *out << ", candidate \"" << candidate << "\"";
  *out << "}";
}
void PrintTo(const PrefixPlace& p, std::ostream* out) {
  *out << "{\"" << p.folder << "\", " << (p.each_subfolder ? "each" : "itself") << ", \""
       << p.inside << "\"}";
}

namespace {

using test::TempFolder;
using test::WriteBytes;

// Makes the folder path (and its parents) below root; returns it with a
// separator at the end.
Path MakeFolder(const TempFolder& root, const std::string& path) {
  // Creates missing parents too, and accepts a folder that is already there.
  std::filesystem::create_directories(root / path);
  return WithSeparator(root / path);
}

// Makes a folder below root holding the named data files.
Path MakeZanmo(const TempFolder& root, const std::string& path, bool own_material = true) {
  // The file names below are appended with a plain +, which depends on the separator MakeFolder
  // puts at the end.
  const Path folder = MakeFolder(root, path);
  WriteBytes(folder + "SaveData.ini", "[x]\r\n");
  if (own_material) WriteBytes(folder + "OwnMaterial.ini", "");
  return folder;
}

TEST(WindowArguments, FolderHelpAndVersionAreTakenTheRestLeftForTheToolkit) {
  struct Case {
    const char* rule;
    std::vector<std::string> args;
    std::optional<Path> folder;
    bool help, version, wrong;
    std::vector<std::string> rest;
  };
  // Built with WithSeparator rather than written out, so the table holds whichever separator the
  // system uses.
  const std::string z = WithSeparator("zanmo");
  // Options that take a value need to be known by name: the word after "-platform" is its value
  // and goes to rest, while "-reverse" takes none, so the "zanmo" after it is the folder.
  // Repeating --folder is allowed and the last one counts, but a second bare folder is a mistake,
  // and then the first folder is still reported. After the unknown "--fodler" the following
  // "zanmo" is not taken as a folder.
  const Case cases[] = {
      {"nothing", {}, std::nullopt, false, false, false, {}},
      {"--folder DIR, given a separator", {"--folder", "zanmo"}, z, false, false, false, {}},
      {"a folder that ends with a separator keeps it", {"--folder", z}, z, false, false, false, {}},
      {"the toolkit's options around it stay in order",
       {"-platform", "offscreen", "--folder", "zanmo", "-style", "fusion"},
       z,
       false,
       false,
       false,
       {"-platform", "offscreen", "-style", "fusion"}},
      {"the last --folder counts",
       {"--folder", "a", "--folder", "zanmo"},
       z,
       false,
       false,
       false,
       {}},
      {"--help and --version", {"--help", "--version"}, std::nullopt, true, true, false, {}},
      {"--folder without DIR is wrong", {"--folder"}, std::nullopt, false, false, true, {}},
      {"--folder with an empty DIR is wrong",
       {"--folder", ""},
       std::nullopt,
       false,
       false,
       true,
       {}},
      {"a folder alone is --folder's", {"zanmo"}, z, false, false, false, {}},
      {"-h is --help", {"-h"}, std::nullopt, true, false, false, {}},
      {"Qt's options keep their values, even one that looks like a folder",
       {"-platform", "offscreen", "--style=fusion", "-reverse", "zanmo"},
       z,
       false,
       false,
       false,
       {"-platform", "offscreen", "--style=fusion", "-reverse"}},
      {"an option neither knows is wrong", {"--fodler", "zanmo"}, std::nullopt, false, false, true,
       {}},
      {"a second folder is wrong", {"zanmo", "other"}, z, false, false, true, {}},
      {"a folder after --folder DIR is wrong", {"--folder", "zanmo", "x"}, z, false, false, true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const WindowArguments parsed = ParseWindowArguments(c.args);
    EXPECT_EQ(parsed.folder, c.folder);
    EXPECT_EQ(parsed.help, c.help);
    EXPECT_EQ(parsed.version, c.version);
    EXPECT_EQ(parsed.wrong, c.wrong);
    // A mistake text is present exactly when the arguments are wrong, so either can be tested.
    EXPECT_EQ(parsed.mistake.empty(), !c.wrong);
    EXPECT_EQ(parsed.rest, c.rest);
  }
}

TEST(WindowFolder, GivenThenProgramThenRememberedThenAsk) {
  TempFolder root;
  const Path zanmo = MakeZanmo(root, "zanmo");
  const Path other_zanmo = MakeZanmo(root, "other", false);  // SaveData.ini is what counts
  const Path empty = MakeFolder(root, "empty");
  // Not created, to stand for a remembered folder that has since been removed.
  const Path gone = WithSeparator(root / "gone");
  struct Case {
    const char* rule;
    std::optional<Path> given;
    Path program;
    std::optional<Path> remembered;
    FolderChoice choice;
    // Whether the choice is expected to ask for the remembered folder at all.
    bool reads_settings;
  };
  // A given folder is taken as it is, even without SaveData.ini, whereas the program's own and the
  // remembered folder count only with that file in them. When it comes to asking, the choice
  // carries an empty folder.
  const Case cases[] = {
      {"--folder wins over a Zanmo folder the program lies in",
       other_zanmo,
       zanmo,
       std::nullopt,
       {FolderSource::kGiven, other_zanmo},
       false},
      {"--folder is taken even without SaveData.ini",
       empty,
       zanmo,
       zanmo,
       {FolderSource::kGiven, empty},
       false},
      {"a copy in Zanmo's folder works there and reads no settings",
       std::nullopt,
       zanmo,
       other_zanmo,
       {FolderSource::kProgram, zanmo},
       false},
      {"an installed copy goes back to the folder last worked on",
       std::nullopt,
       empty,
       other_zanmo,
       {FolderSource::kRemembered, other_zanmo},
       true},
      {"a remembered folder without its separator gets one",
       std::nullopt,
       empty,
       root / "other",
       {FolderSource::kRemembered, other_zanmo},
       true},
      {"a remembered folder without SaveData.ini any more: ask",
       std::nullopt,
       empty,
       empty,
       {FolderSource::kAsk, {}},
       true},
      {"a remembered folder that is gone: ask",
       std::nullopt,
       empty,
       gone,
       {FolderSource::kAsk, {}},
       true},
      {"an empty remembered folder: ask",
       std::nullopt,
       empty,
       Path(),
       {FolderSource::kAsk, {}},
       true},
      {"nothing remembered: ask",
       std::nullopt,
       empty,
       std::nullopt,
       {FolderSource::kAsk, {}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    bool read = false;
    // The remembered folder is passed as a callback, so the settings are read only if neither the
    // given folder nor the program's own decides. The flag set inside the callback shows whether
    // that happened.
    EXPECT_EQ(ChooseWindowFolder(c.given, c.program,
                                 [&] {
                                   read = true;
                                   return c.remembered;
                                 }),
              c.choice);
    EXPECT_EQ(read, c.reads_settings);
  }
}

TEST(WindowFolder, RememberedOnlyWhenZanmosAndNotTheProgramsOwn) {
  TempFolder root;
  const Path zanmo = MakeZanmo(root, "zanmo");
  const Path other_zanmo = MakeZanmo(root, "other");
  const Path empty = MakeFolder(root, "empty");
  struct Case {
    const char* rule;
    Path folder;
    Path program;
    bool remembered;
  };
  // Two conditions must hold: the folder has SaveData.ini and the program's folder does not. The
  // last case shows that comparing the two folders would not be enough, since they differ there
  // and nothing is remembered.
  const Case cases[] = {
      {"an installed copy on a Zanmo folder", zanmo, empty, true},
      {"an installed copy on a folder without SaveData.ini", empty, MakeFolder(root, "bin"), false},
      {"a copy in Zanmo's folder on its own folder", zanmo, zanmo, false},
      {"a copy in one Zanmo folder given another keeps no settings", other_zanmo, zanmo, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(RemembersFolder(c.folder, c.program), c.remembered);
  }
}

TEST(CommandLineFolder, TheProgramsOwnThenTheCurrentFolder) {
  TempFolder root;
  const Path zanmo = MakeZanmo(root, "zanmo");
  const Path current = MakeZanmo(root, "current");
  const Path empty = MakeFolder(root, "empty");
  // Both folders qualify here, so this is the line that fixes the order; the next two leave just
  // one that does.
  EXPECT_EQ(CommandLineFolder(zanmo, current), zanmo);
  EXPECT_EQ(CommandLineFolder(empty, current), current);
  EXPECT_EQ(CommandLineFolder(zanmo, empty), zanmo);
  // With SaveData.ini in neither folder there is no answer, rather than a fallback to the current
  // folder.
  EXPECT_EQ(CommandLineFolder(empty, MakeFolder(root, "also empty")), std::nullopt);
}

TEST(WineFolders, PrefixesAreWineprefixThenDotWine) {
  const Path home = WithSeparator("home");
  const Path dot_wine = WithSeparator(home + ".wine");
  EXPECT_EQ(WinePrefixes(std::nullopt, "home"), std::vector<Path>{dot_wine});
  // An empty WINEPREFIX counts as not set, and home may come with or without its separator.
  EXPECT_EQ(WinePrefixes(std::string(), home), std::vector<Path>{dot_wine});
  EXPECT_EQ(WinePrefixes(std::string("games"), home),
            (std::vector<Path>{WithSeparator("games"), dot_wine}));
  // When WINEPREFIX names the default prefix, the folder is listed once, so it is not searched
  // twice.
  EXPECT_EQ(WinePrefixes(dot_wine, home), std::vector<Path>{dot_wine});
  // Without a home the default prefix cannot be placed, so the list is empty instead of holding a
  // relative ".wine".
  EXPECT_EQ(WinePrefixes(std::nullopt, ""), std::vector<Path>{});
}

TEST(WineFolders, PrefixesAreKeptWhereWineAndEachGameLauncherKeepThem) {
  const Path home = WithSeparator("h");
  // Describes a place whose subfolders are each a prefix. The second argument is the path from
  // such a subfolder down to the prefix itself, as with "pfx/" for Steam, and is empty where the
  // subfolder is the prefix.
  const auto each = [&](const char* folder, std::string_view inside = {}) {
    return PrefixPlace{home + folder, true, inside};
  };
  const std::vector<PrefixPlace> launchers = {
      each(".local/share/Steam/steamapps/compatdata/", "pfx/"),
      each(".steam/steam/steamapps/compatdata/", "pfx/"),
      each("Games/"),
      each(".local/share/bottles/bottles/"),
      each(".var/app/com.usebottles.bottles/data/bottles/bottles/"),
      each("Games/Heroic/Prefixes/"),
  };
  // The prefix folders end with the system's own separator.
  const Path dot_wine = WithSeparator(home + ".wine");
  // The order is part of the check: the WINEPREFIX folder, then .wine, both prefixes themselves,
  // then the launchers' places.
  std::vector<PrefixPlace> expected = {{WithSeparator("games"), false, {}}, {dot_wine, false, {}}};
  expected.insert(expected.end(), launchers.begin(), launchers.end());
  EXPECT_EQ(WinePrefixPlaces(std::string("games"), "h"), expected);
  EXPECT_EQ(WinePrefixPlaces(std::nullopt, home).front(), (PrefixPlace{dot_wine, false, {}}));
  // One more than the launchers, because without WINEPREFIX only .wine comes before them.
  EXPECT_EQ(WinePrefixPlaces(std::nullopt, home).size(), 1 + launchers.size());
  // Without home only WINEPREFIX is known.
  EXPECT_EQ(WinePrefixPlaces(std::string("games"), ""),
            (std::vector<PrefixPlace>{{WithSeparator("games"), false, {}}}));
}

TEST(WineFolders, UsualPlacesAreDriveCProgramFilesAndEachUsersFolders) {
  const Path c = DriveC("p");
  EXPECT_EQ(c, WithSeparator(WithSeparator("p") + "drive_c"));
  // The users' folders are handed in with their separators, and each is followed by its Desktop,
  // Documents and Downloads. The paths are put together from text; the test creates none of them.
  EXPECT_EQ(UsualPlaces(c, {c + "users/al/"}),
            (std::vector<Path>{c, c + "Program Files/", c + "Program Files (x86)/", c + "users/al/",
                               c + "users/al/Desktop/", c + "users/al/Documents/",
                               c + "users/al/Downloads/"}));
}

TEST(WineFolders, OneFolderFoundIsSelectedSeveralAreAllOffered) {
  const Path home = WithSeparator("home");
  const Path c = WithSeparator(home + ".wine/drive_c");
  const Path program_files = WithSeparator(c + "Program Files");
  const Path one = WithSeparator(c + "Zanmo");
  const Path two = WithSeparator(program_files + "Zanmo");
  struct Case {
    const char* rule;
    std::vector<Path> found;
    std::optional<Path> drive_c;
    FolderDialogStart start;
  };
  // A dialog start holds the folder to open, the one offered and the candidates. A single find
  // opens its parent, so Zanmo in Program Files opens there and not in drive_c, and it is offered
  // without being listed as a candidate. With several, none is offered and the candidates keep the
  // order in which they were found. Without a drive_c the dialog opens at home.
  const Case cases[] = {
      {"nothing found, no Wine: home", {}, std::nullopt, {home, std::nullopt, {}}},
      {"nothing found: drive_c", {}, c, {c, std::nullopt, {}}},
      {"one found: selected in its parent", {one}, c, {c, one, {}}},
      {"one found in Program Files", {two}, c, {program_files, two, {}}},
      {"two found: drive_c, both offered, none selected",
       {one, two},
       c,
       {c, std::nullopt, {one, two}}},
      {"two found without a plain prefix: home, both offered",
       {two, one},
       std::nullopt,
       {home, std::nullopt, {two, one}}},
  };
  for (const Case& c_ : cases) {
    SCOPED_TRACE(c_.rule);
    EXPECT_EQ(FolderDialogStartFor(c_.found, c_.drive_c, home), c_.start);
  }
}

TEST(WindowTitle, NamesAFolderNotTheProgramsOwnWithHomeAsTilde) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, and the checks in the other branch are not compiled on
  // Windows.
  GTEST_SKIP() << "home is shortened where the program runs under Linux";
#else
  TempFolder root;
  // Really created, so that "bin/." can be recognised as the same folder. The /home and /srv paths
  // below are compared as text and need not exist.
  const Path program = MakeFolder(root, "bin");
  struct Case {
    const char* rule;
    Path folder;
    Path home;
    std::optional<Path> shown;
  };
  // Home is matched by whole folder names: "/home/alice" starts with the letters of "/home/al" but
  // is shown in full. The separator at the end is dropped, so home itself becomes a bare "~". With
  // "/" as home every absolute path would begin with "~", so that home is left unshortened.
  const Case cases[] = {
      {"the program's own folder: nothing", program, "/home/al", std::nullopt},
      {"its own folder written differently: nothing", root / "bin/.", "/home/al", std::nullopt},
      {"under home", "/home/al/.wine/drive_c/Zanmo/", "/home/al", "~/.wine/drive_c/Zanmo"},
      {"home given with its separator", "/home/al/Zanmo/", "/home/al/", "~/Zanmo"},
      {"home itself", "/home/al/", "/home/al", "~"},
      {"a folder whose name only starts like home's", "/home/alice/Zanmo/", "/home/al",
       "/home/alice/Zanmo"},
      {"outside home", "/srv/zanmo/", "/home/al", "/srv/zanmo"},
      {"no home known", "/home/al/Zanmo/", "", "/home/al/Zanmo"},
      {"home as / is not shortened", "/zanmo/", "/", "/zanmo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(FolderInTitle(c.folder, program, c.home), c.shown);
  }
  // The three escaped bytes are an em dash in UTF-8, set between spaces.
  EXPECT_EQ(TitleWithFolder("Qurno to Zanmo", "~/.wine/drive_c/Zanmo"),
            "Qurno to Zanmo \xE2\x80\x94 ~/.wine/drive_c/Zanmo");
#endif
}

}  // namespace
}  // namespace qz::front
