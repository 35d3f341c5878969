/*
 * Settles which folder a window or the command line works on, and where to look when none is
 * known. ParseWindowArguments reads the arguments, and ChooseWindowFolder takes the first source
 * that serves, ending in a request to ask the user. For that dialog, WinePrefixPlaces, DriveC and
 * UsualPlaces name places to search, and FolderDialogStartFor turns the finds into a starting
 * point. Folders are joined by plain appending, so nearly every step relies on the final separator
 * that WithSeparator ensures. The last two functions word the folder for a title.
 */
#include "front/zanmo_folder.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/texts.h"
#include "data/holdings.h"
#include "platform/platform.h"
#include "text/encoding.h"

namespace qz::front {
namespace {

bool EndsWithSeparator(std::string_view path) {
  return !path.empty() && platform::kPathSeparators.find(path.back()) != std::string_view::npos;
}

// The folder that holds folder, ending with a separator.
Path ParentOf(const Path& folder) {
  // Final separators come off first, so that FolderOf sees the folder's own name as the last part
  // of the path. One character is left, which keeps a root "/" from becoming empty.
  std::string_view path = folder;
  while (EndsWithSeparator(path) && path.size() > 1) path.remove_suffix(1);
  return data::FolderOf(Path(path));
}

}  // namespace

Path WithSeparator(Path folder) {
  // Empty stays empty: a separator added to it would turn "no folder" into the root.
  if (!folder.empty() && !EndsWithSeparator(folder)) {
    folder.push_back(platform::kPathSeparators.front());
  }
  return folder;
}

bool SameFolder(const Path& a, const Path& b) {
  // Either test is enough: paths that differ only by a missing final separator match by spelling,
  // whatever SameFile says of them.
  return platform::SameFile(a, b) || WithSeparator(a) == WithSeparator(b);
}

// Qt's own options (QGuiApplication's, QApplication's and the X11
// platform's).
const std::vector<ToolkitOption> kToolkitOptions = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"qwindowicon", true},   {"qwindowtitle", true},
    {"session", true},       {"style", true},
    {"stylesheet", true},    {"display", true},
    {"geometry", true},      {"title", true},
    {"name", true},          {"visual", true},
    {"reverse", false},      {"widgetcount", false},
    {"nograb", false},       {"dograb", false},
    {"sync", false},
};

namespace {

// The toolkit's option that arg is, with its value where it takes one.
const ToolkitOption* ToolkitOptionOf(std::string_view arg) {
  // Accepts one dash or two and drops "=value", so "-style=fusion" and "--style" both look up
  // "style". A bare "--" leaves an empty name, which matches no entry.
  if (arg.size() < 2 || arg[0] != '-') return nullptr;
  arg.remove_prefix(arg[1] == '-' ? 2 : 1);
  arg = arg.substr(0, arg.find('='));
  // The result points into kToolkitOptions, which stays unchanged for the whole run.
  for (const ToolkitOption& option : kToolkitOptions) {
    if (option.name == arg) return &option;
  }
  return nullptr;
}

Text Shown(const std::string& arg) { return encoding::PathToText(arg); }

}  // namespace

WindowArguments ParseWindowArguments(const std::vector<std::string>& args) {
  WindowArguments parsed;
  // Ends the parsing at the first mistake; the result keeps what was read before it. Only a
  // pattern with a "%" gets the argument filled in.
  const auto wrong = [&](std::string_view pattern, const std::string& arg = {}) {
    parsed.wrong = true;
    parsed.mistake =
        pattern.find('%') == std::string_view::npos ? Text(pattern) : FillIn(pattern, Shown(arg));
    return parsed;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--folder") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return wrong(texts::kArgumentNoFolder);
      // Stepping i here consumes the value, so the loop does not take it for a second folder.
      parsed.folder = WithSeparator(args[++i]);
    } else if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else if (arg == "--version") {
      parsed.version = true;
    } else if (const ToolkitOption* option = ToolkitOptionOf(arg)) {
      // Checked before the unknown-option branch, which would refuse these because they start with
      // a dash too. They are passed on in their order, for the toolkit to read.
      parsed.rest.push_back(arg);
      // "-style fusion" passes on two arguments, "-style=fusion" one. Without this step the
      // separate value would be taken for the folder. An option that comes last without its value
      // is passed on alone.
      if (option->takes_value && arg.find('=') == std::string::npos && i + 1 < args.size()) {
        parsed.rest.push_back(args[++i]);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return wrong(texts::kArgumentUnknownOption, arg);
    } else if (parsed.folder || arg.empty()) {
      // One folder at most may be named without --folder, and not after --folder; an empty
      // argument is refused as well, since it would name no folder.
      return wrong(texts::kArgumentExtra, arg);
    } else {
      parsed.folder = WithSeparator(arg);
    }
  }
  return parsed;
}

FolderChoice ChooseWindowFolder(const std::optional<Path>& given, const Path& program_folder,
                                const std::function<std::optional<Path>()>& remembered) {
  // A folder the user gave is taken without asking IsZanmoFolder, so a wrong one is not silently
  // replaced by another source.
  if (given) return {FolderSource::kGiven, WithSeparator(*given)};
  if (data::IsZanmoFolder(program_folder)) return {FolderSource::kProgram, program_folder};
  // Called only when the first two sources fail, so the stored folder is not looked up needlessly.
  // One that no longer passes IsZanmoFolder leads to asking.
  if (const std::optional<Path> last = remembered()) {
    const Path folder = WithSeparator(*last);
    if (!folder.empty() && data::IsZanmoFolder(folder)) return {FolderSource::kRemembered, folder};
  }
  return {FolderSource::kAsk, {}};
}

bool RemembersFolder(const Path& folder, const Path& program_folder) {
  // The program's own folder is never remembered: it holds no SaveData.ini
  // when this is asked.
  return data::IsZanmoFolder(folder) && !data::IsZanmoFolder(program_folder);
}

std::optional<Path> CommandLineFolder(const Path& program_folder, const Path& current_folder) {
  // The order decides: when both folders qualify, the program's own wins over the current one.
  for (const Path& folder : {program_folder, current_folder}) {
    if (data::IsZanmoFolder(folder)) return folder;
  }
  return std::nullopt;
}

std::vector<Path> WinePrefixes(const std::optional<std::string>& wine_prefix, const Path& home) {
  std::vector<Path> prefixes;
  if (wine_prefix && !wine_prefix->empty()) prefixes.push_back(WithSeparator(*wine_prefix));
  if (!home.empty()) {
    const Path dot_wine = WithSeparator(WithSeparator(home) + ".wine");
    // Both sides end with a separator by now, so a wine_prefix of "/home/u/.wine" with home
    // "/home/u" gives one entry, not two. The comparison is by spelling only.
    if (prefixes.empty() || prefixes.front() != dot_wine) prefixes.push_back(dot_wine);
  }
  return prefixes;
}

std::vector<PrefixPlace> WinePrefixPlaces(const std::optional<std::string>& wine_prefix,
                                          const Path& home) {
  std::vector<PrefixPlace> places;
  for (const Path& prefix : WinePrefixes(wine_prefix, home)) places.push_back({prefix, false, {}});
  // With an empty home the paths below would be relative and point into the current folder.
  if (home.empty()) return places;
  const Path at_home = WithSeparator(home);
  const struct {
    std::string_view folder;
    std::string_view inside;
  } kept[] = {
      {".local/share/Steam/steamapps/compatdata/", "pfx/"},
      {".steam/steam/steamapps/compatdata/", "pfx/"},
      {"Games/", ""},
      {".local/share/bottles/bottles/", ""},
      {".var/app/com.usebottles.bottles/data/bottles/bottles/", ""},
      {"Games/Heroic/Prefixes/", ""},
  };
  // These folders hold prefixes and are not prefixes themselves, hence true where the entries
  // above have false. Steam keeps each prefix in "pfx/" under a folder of its own, which is what
  // inside tells.
  for (const auto& place : kept)
    places.push_back({at_home + Path(place.folder), true, place.inside});
  return places;
}

Path DriveC(const Path& prefix) { return WithSeparator(WithSeparator(prefix) + "drive_c"); }

std::vector<Path> UsualPlaces(const Path& drive_c, const std::vector<Path>& users) {
  // Names are appended directly, so drive_c and each user folder must already end with a
  // separator.
  std::vector<Path> places = {drive_c, drive_c + "Program Files/",
                              drive_c + "Program Files (x86)/"};
  for (const Path& user : users) {
    places.push_back(user);
    for (const char* name : {"Desktop/", "Documents/", "Downloads/"}) places.push_back(user + name);
  }
  return places;
}

FolderDialogStart FolderDialogStartFor(const std::vector<Path>& found,
                                       const std::optional<Path>& drive_c, const Path& home) {
  // A single find opens the dialog one level up, with the find itself named, so the user sees it
  // among its neighbours. With several, none is preferred: all become candidates and the dialog
  // starts at drive_c, or at home without one.
  if (found.size() == 1) return {ParentOf(found.front()), found.front(), {}};
  FolderDialogStart start{drive_c ? *drive_c : WithSeparator(home), std::nullopt, {}};
  if (found.size() > 1) start.candidates = found;
  return start;
}

std::optional<Path> FolderInTitle(const Path& folder, const Path& program_folder,
                                  const Path& home) {
  if (SameFolder(folder, program_folder)) return std::nullopt;
  Path shown = WithSeparator(folder);
  const Path home_folder = WithSeparator(home);
  // The final separator in home_folder keeps "/home/u2/" from matching home "/home/u/". A home of
  // "/" is left out, since every absolute path would match it.
  if (!home_folder.empty() && home_folder.size() > 1 && shown.starts_with(home_folder)) {
    // Leaves home's last separator in place: "/home/u/game/" becomes "~/game/", and the loop below
    // makes it "~/game". Home itself ends up as "~".
    shown.replace(0, home_folder.size() - 1, "~");
  }
  while (shown.size() > 1 && EndsWithSeparator(shown)) shown.pop_back();
  return shown;
}

std::string TitleWithFolder(std::string_view title, std::string_view shown) {
  return std::string(title) + " \u2014 " + std::string(shown);
}

}  // namespace qz::front
