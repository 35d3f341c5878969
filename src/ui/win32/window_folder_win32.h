// Zanmo's folder for the Windows window: --folder DIR, as a shortcut can
// pass it, and the folder named in the title. The Windows window keeps no
// settings and asks for no folder: without --folder it works on its own
// folder, as always.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "data/profile.h"

namespace qz::ui::win32 {

// The folder --folder DIR names among args (the program's arguments in
// UTF-8, see platform::Path, without its name) as a full path (DIR as given where the
// system cannot tell it), ending with a separator; nothing without one (or
// without DIR).
std::optional<data::Path> FolderArgument(const std::vector<std::string>& args);

// Names folder in window's title after the application title
// ("Qurno to Zanmo ― C:\Zanmo"), unless it is program_folder, the
// program's own; the title then stays as it is.
void ShowFolderInTitle(HWND window, const data::Path& folder, const data::Path& program_folder);

}  // namespace qz::ui::win32
