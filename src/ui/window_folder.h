// Zanmo's folder for the Qt window, where the program may be an installed
// copy: the order of front/zanmo_folder.h with the toolkit's parts, that is
// the settings that remember the folder, the folder dialog and the title.
#pragma once

#include <QString>
#include <optional>

#include "data/profile.h"
#include "front/zanmo_folder.h"

class QFileDialog;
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
// (through RunFileDialog, which the tests' file dialog hook answers; a
// cancel chooses nothing, which leaves the window Outside). The folder is
// remembered where RemembersFolder says so; a copy lying in Zanmo's folder
// neither reads nor writes the settings.
WindowFolder DecideWindowFolder(const std::optional<data::Path>& given,
                                const data::Path& program_folder);

// Sets dialog up as the folder dialog: titled "Zanmoのフォルダを選択", for
// choosing one folder, opened in start.open with start.offered selected.
void SetUpFolderDialog(QFileDialog& dialog, const front::FolderDialogStart& start);

// Names the window's folder in form's title after the application title
// ("Qurno to Zanmo — ~/.wine/drive_c/Zanmo"); the title stays as it is
// where folder.shown is nothing. Message boxes keep their own caption.
void ShowFolderInTitle(QWidget& form, const WindowFolder& folder);

}  // namespace qz::ui
