#include "ui/win32/window_folder_win32.h"

#include "common/texts.h"
#include "front/zanmo_folder.h"
#include "text/encoding.h"
#include "text/encoding_win32.h"

namespace qz::ui::win32 {

std::optional<data::Path> FolderArgument(const std::vector<std::string>& args) {
  // The Windows window passes over what it does not know (it has no
  // console to say so on): each --folder DIR, or a DIR alone where none came
  // before, names the folder.
  std::optional<data::Path> folder;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--folder") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
      folder = front::WithSeparator(args[++i]);
    } else if (!folder && !args[i].empty() && args[i][0] != '-') {
      folder = front::WithSeparator(args[i]);
    }
  }
  if (!folder) return std::nullopt;
  // A full path, so the title names the folder wherever it was started.
  const std::wstring given = encoding::Utf8ToWide(*folder);
  std::wstring full(MAX_PATH, L'\0');
  DWORD length =
      GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return folder;
  full.resize(length);
  return front::WithSeparator(encoding::WideToUtf8(full));
}

void ShowFolderInTitle(HWND window, const data::Path& folder, const data::Path& program_folder) {
  // Windows has no home to shorten.
  const std::optional<data::Path> shown = front::FolderInTitle(folder, program_folder, {});
  if (!shown) return;
  // A window text of code page 932: a character of the folder's name that
  // it lacks is shown as '?'.
  const Text title = Text(texts::kApplicationTitle) + Text(texts::kTitleFolderSeparator) +
                     encoding::PathToText(*shown);
  SetWindowTextA(window, title.c_str());
}

}  // namespace qz::ui::win32
