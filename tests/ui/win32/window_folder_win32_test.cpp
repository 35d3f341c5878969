// The Windows window on a folder given by --folder: the argument made a full
// path, and the folder named in the title unless it is the program's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "data/profile.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "support/window_scenarios.h"
#include "ui/win32/Unit1_win32.h"
#include "ui/win32/window_folder_win32.h"

namespace {

using qz::test::J;

// The zeroed buffer holds 1023 bytes of title and the closing NUL; a longer title comes back cut.
std::string TitleOf(HWND window) {
  char title[1024] = {};
  GetWindowTextA(window, title, sizeof title);
  return title;
}

std::string CurrentFolder() {
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, folder);
  std::string path = folder;
  // A drive's root already ends with its separator ("C:\"), other folders come without one, so it
  // is added just where it is missing.
  if (path.back() != '\\') path += '\\';
  return path;
}

TEST(WindowFolderWin32, FolderArgumentIsAFullPath) {
  struct Case {
    const char* rule;
    std::vector<std::string> args;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"no arguments: the program's own folder", {}, std::nullopt},
      {"--folder without DIR is left alone", {"--folder"}, std::nullopt},
      {"a full path gets its separator", {"--folder", "C:\\Zanmo"}, "C:\\Zanmo\\"},
      {"a relative one is made full", {"--folder", "zanmo"}, CurrentFolder() + "zanmo\\"},
      {"other arguments are passed over", {"-x", "--folder", "C:\\Zanmo\\"}, "C:\\Zanmo\\"},
      {"a folder alone is --folder's", {"C:\\Zanmo"}, "C:\\Zanmo\\"},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what tells which row failed.
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(qz::ui::win32::FolderArgument(c.args), c.folder);
  }
}

TEST(WindowFolderWin32, TheTitleNamesAFolderOtherThanTheProgramsOwn) {
  qz::test::TempFolder folder;
  qz::test::FillZanmoFolder(folder);
  TForm1 form(folder.path());
  // The window's folder and the program's own are the same here, so the title stays bare.
  qz::ui::win32::ShowFolderInTitle(form.Handle, folder.path(), folder.path());
  EXPECT_EQ(TitleOf(form.Handle), "Qurno to Zanmo");

  qz::ui::win32::ShowFolderInTitle(form.Handle, folder.path(), qz::data::ToolFolder());
  // The title shows the folder without its closing separator, which folder.path() carries.
  std::string shown = folder.path();
  shown.pop_back();
  EXPECT_EQ(TitleOf(form.Handle), "Qurno to Zanmo" + J(" ― ") + shown);
  // Ready on that folder.
  EXPECT_NE(GetWindowLongPtrA(form.Button4, GWL_STYLE) & WS_VISIBLE, 0);
}

}  // namespace
