#include "ui/win32/window_folder_win32.h"

#include "common/texts.h"
#include "front/zanmo_folder.h"

namespace qz::ui::win32 {

std::optional<data::Path> FolderArgument(const std::vector<std::string>& args) {
  const front::WindowArguments parsed = front::ParseWindowArguments(args);
  if (parsed.wrong || !parsed.folder) return std::nullopt;
  // A full path, so the title names the folder wherever it was started.
  char full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameA(parsed.folder->c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return parsed.folder;
  return front::WithSeparator(std::string(full, length));
}

void ShowFolderInTitle(HWND window, const data::Path& folder, const data::Path& program_folder) {
  // Windows has no home to shorten.
  const std::optional<data::Path> shown = front::FolderInTitle(folder, program_folder, {});
  if (!shown) return;
  const Text title = Text(texts::kApplicationTitle) + Text(texts::kTitleFolderSeparator) + *shown;
  SetWindowTextA(window, title.c_str());
}

}  // namespace qz::ui::win32
