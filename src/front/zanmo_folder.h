// Zanmo's folder where the program does not lie in it (an installed copy):
// which folder the windows and the command line work on, where the window
// looks for one under Wine, and how the window's title names it. A copy
// lying in Zanmo's folder always works on its own folder, as before.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/profile.h"

namespace qz::front {

using data::Path;

// folder ending with a separator (one of platform::kPathSeparators); an
// empty folder stays empty.
Path WithSeparator(Path folder);

// True when a and b name the same folder: the same folder on disk where both
// exist, otherwise the same text once both end with a separator.
bool SameFolder(const Path& a, const Path& b);

// A window's own arguments, apart from the toolkit's: --folder DIR (the
// last one counts) or a bare DIR, which is the same, --help (or -h) and
// --version. The toolkit's options (Qt's: kToolkitOptions, with one dash or
// two, their values following or after "="), are left for the toolkit, in
// their order. Anything else is a mistake: an option neither knows, a
// folder after one given (DIR or --folder DIR; a later --folder DIR
// replaces one, as before), --folder without DIR (an empty one included).
struct WindowArguments {
  std::optional<Path> folder;  // DIR ending with a separator
  bool help = false;
  bool version = false;
  bool wrong = false;  // a mistake, which mistake says
  Text mistake;        // "--fodler というオプションはありません" and the like
  std::vector<std::string> rest;
};
WindowArguments ParseWindowArguments(const std::vector<std::string>& args);

// The toolkit's options a window passes on, and whether each takes a value.
struct ToolkitOption {
  std::string_view name;  // without its dash
  bool takes_value;
};
extern const std::vector<ToolkitOption> kToolkitOptions;

// Where the window's folder comes from, in the order they are tried.
enum class FolderSource {
  kGiven,       // --folder DIR, whatever it holds
  kProgram,     // the program's own folder, holding SaveData.ini
  kRemembered,  // the folder last worked on, still holding SaveData.ini
  kAsk,         // none of them: the user is asked
};
struct FolderChoice {
  FolderSource source = FolderSource::kAsk;
  Path folder;  // ending with a separator; empty for kAsk

  bool operator==(const FolderChoice&) const = default;
};
// remembered is called only when neither given nor the program's folder
// decides, so a copy lying in Zanmo's folder never reads the settings.
FolderChoice ChooseWindowFolder(const std::optional<Path>& given, const Path& program_folder,
                                const std::function<std::optional<Path>()>& remembered);

// True when the window keeps folder as the one to come back to: it holds
// SaveData.ini and the program does not lie in a Zanmo folder itself (such
// a copy keeps no settings at all), so folder is not the program's own.
bool RemembersFolder(const Path& folder, const Path& program_folder);

// The command line's folder without --folder: the program's own when it
// holds SaveData.ini, else current_folder when it does; nothing when
// neither does.
std::optional<Path> CommandLineFolder(const Path& program_folder, const Path& current_folder);

// The Wine prefixes to look in, in order: wine_prefix (WINEPREFIX) when set
// and not empty, then home's .wine; each ending with a separator, none twice.
std::vector<Path> WinePrefixes(const std::optional<std::string>& wine_prefix, const Path& home);

// A place where Wine prefixes are kept: a prefix itself, or a folder each
// of whose subfolders, with inside added, may be one.
struct PrefixPlace {
  Path folder;  // ending with a separator
  bool each_subfolder = false;
  std::string_view inside;  // "" or a subfolder ending with "/"

  bool operator==(const PrefixPlace&) const = default;
};
// Every place to look for prefixes, in order: WinePrefixes, then under home
// Steam's (.local/share/Steam/steamapps/compatdata/*/pfx and the
// .steam/steam spelling), Lutris's (Games/*), Bottles' (.local/share/bottles/
// bottles/* and its Flatpak's under .var/app/com.usebottles.bottles/data/
// bottles/bottles/*) and Heroic's (Games/Heroic/Prefixes/*). Without home,
// only wine_prefix.
std::vector<PrefixPlace> WinePrefixPlaces(const std::optional<std::string>& wine_prefix,
                                          const Path& home);

// A prefix's drive_c, ending with a separator.
Path DriveC(const Path& prefix);

// The usual places of a drive_c where Zanmo's folder may lie (what a folder
// there holds, one level down): drive_c itself, its Program Files folders,
// and each of users (the folders in drive_c/users, each ending with a
// separator) with its Desktop, Documents and Downloads.
std::vector<Path> UsualPlaces(const Path& drive_c, const std::vector<Path>& users);

// Where the folder dialog starts: the folder to open, the folder it
// pre-selects when exactly one Zanmo folder was found (opened in its
// parent), and, when several were, all of them for the dialog to offer.
struct FolderDialogStart {
  Path open;
  std::optional<Path> offered;
  std::vector<Path> candidates;

  bool operator==(const FolderDialogStart&) const = default;
};
// found: the Zanmo folders found, in order. Without exactly one it opens in
// drive_c (the first Wine prefix's that exists, if any), else in home.
FolderDialogStart FolderDialogStartFor(const std::vector<Path>& found,
                                       const std::optional<Path>& drive_c, const Path& home);

// How the window's title names folder: without its closing separator, home
// (when given) written as "~"; nothing when folder is the program's own.
std::optional<Path> FolderInTitle(const Path& folder, const Path& program_folder, const Path& home);

// The window's title naming shown (UTF-8): title, " — " and shown.
std::string TitleWithFolder(std::string_view title, std::string_view shown);

}  // namespace qz::front
