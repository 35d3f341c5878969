// Zanmo's folder for the Qt window, where the program may be an installed
// copy: the order of front/zanmo_folder.h with the toolkit's parts, that is
// the settings that remember the folder, the folder dialog and the title.
#pragma once

#include <QFileDialog>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "data/profile.h"
#include "front/zanmo_folder.h"

class QFileDialog;
class QPushButton;
class QWidget;

namespace qz::ui {

// The window's folder, once decided.
struct WindowFolder {
  // The folder the window works on, ending with its separator; nothing: the
  // program's own, which every command works out afresh, as before.
  std::optional<data::Path> folder;
  // The folder as the title names it (FolderInTitle); nothing when the
  // window works on the program's own folder or none was chosen.
  std::optional<QString> shown;
};

// Decides the window's folder, before the window is first shown, in the
// order of ChooseWindowFolder: given (--folder DIR), the program's own
// folder (program_folder) when it holds SaveData.ini, the folder remembered
// in the user's settings when it still does, otherwise the folder dialog
// (AskWindowFolder). Remembers nothing: the window first reads the folder's
// names, then RememberWindowFolder keeps it. A copy lying in Zanmo's folder
// never reads the settings.
WindowFolder DecideWindowFolder(const std::optional<data::Path>& given,
                                const data::Path& program_folder);

// The folder dialog, opened where Zanmo may be (SearchWine over
// front::WinePrefixPlaces, bounded), run through RunFileDialog, which the
// tests' file dialog hook answers. A cancel chooses nothing.
WindowFolder AskWindowFolder(const data::Path& program_folder);

// Keeps folder in the user's settings as the one to come back to, where
// RemembersFolder says so. Called once the window has read the folder's
// names. No settings are read or written where the user's configuration
// folder is unknown (neither XDG_CONFIG_HOME nor HOME is set to an absolute
// path), where something other than a regular file lies in the settings
// file's place, or where that file is larger than data::kSettingsFileLimit.
// Missing folders are made for the file, for the user alone, inside HOME or
// inside the folder that holds XDG_CONFIG_HOME, never these themselves.
void RememberWindowFolder(const WindowFolder& folder, const data::Path& program_folder);

// The button フォルダを選択(&F)… that the window shows beside exit_button
// (終了) while it is Outside: as high as exit_button, as wide as it or as
// its caption needs, to its left.
QPushButton* AddFolderButton(QWidget& form, const QPushButton& exit_button);

// The folder dialog: Qt's file dialog whose OK takes a folder by the bytes
// its shown name stands for (PathOfShown among offered), where Qt's own
// check, by the shown text, calls a folder whose name is not UTF-8 missing
// ("Directory not found"). Anything else it checks as Qt does.
class FolderDialog : public QFileDialog {
 public:
  explicit FolderDialog(std::vector<data::Path> offered);
  void accept() override;

 private:
  // The folder the selection stands for, where one exists by that name.
  std::optional<data::Path> Chosen() const;
  // Qt disables OK for a selection whose shown name it finds nowhere; one
  // that stands for a folder is enabled again.
  void EnableOkForChosen();

  std::vector<data::Path> offered_;
};

// Sets dialog up as the folder dialog: titled "Zanmoのフォルダを選択", for
// choosing one folder, opened in start.open with start.offered selected,
// and start.candidates, when there are any, in its sidebar below the usual
// places, each named by its path from home (Qt's own dialog, which has the
// sidebar).
void SetUpFolderDialog(QFileDialog& dialog, const front::FolderDialogStart& start);

// Names the window's folder in form's title after the application title
// ("Qurno to Zanmo — ~/.wine/drive_c/Zanmo"); the title stays as it is
// where folder.shown is nothing. Message boxes keep their own caption.
void ShowFolderInTitle(QWidget& form, const WindowFolder& folder);

}  // namespace qz::ui
