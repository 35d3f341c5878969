#include "ui/window_folder.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSettings>
#include <QWidget>
#include <memory>

#include "common/texts.h"
#include "ui/dialogs.h"
#include "ui/window_text.h"

namespace qz::ui {
namespace {

// The key that holds the folder last worked on.
constexpr QLatin1StringView kFolderKey("ZanmoFolder");

// The user's settings of the window: qurno-to-zanmo/qurno-to-zanmo.conf in
// the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
std::unique_ptr<QSettings> UserSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("qurno-to-zanmo"),
                                     QStringLiteral("qurno-to-zanmo"));
}

QString FromPath(const data::Path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

data::Path ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// folder made absolute (against the current folder) and clean, ending with
// its separator, so that the title and the settings name it wherever the
// program is started next.
data::Path Absolute(const data::Path& folder) {
  return front::WithSeparator(
      ToPath(QDir::cleanPath(QDir::current().absoluteFilePath(FromPath(folder)))));
}

data::Path Home() { return ToPath(QDir::homePath()); }

}  // namespace

WindowFolder DecideWindowFolder(const std::optional<data::Path>& given,
                                const data::Path& program_folder) {
  const front::FolderChoice choice =
      front::ChooseWindowFolder(given, program_folder, []() -> std::optional<data::Path> {
        const QVariant value = UserSettings()->value(kFolderKey);
        if (!value.isValid()) return std::nullopt;
        return ToPath(value.toString());
      });
  WindowFolder decided;
  switch (choice.source) {
    case front::FolderSource::kProgram:
      return decided;
    case front::FolderSource::kGiven:
    case front::FolderSource::kRemembered:
      decided.folder = Absolute(choice.folder);
      break;
    case front::FolderSource::kAsk: {
      std::optional<std::string> wine_prefix;
      if (qEnvironmentVariableIsSet("WINEPREFIX"))
        wine_prefix = qgetenv("WINEPREFIX").toStdString();
      QFileDialog dialog;
      SetUpFolderDialog(
          dialog, front::FolderDialogStartFor(front::WinePrefixes(wine_prefix, Home()), Home()));
      const std::optional<QString> chosen = RunFileDialog(dialog);
      if (!chosen || chosen->isEmpty()) return decided;
      decided.folder = Absolute(ToPath(*chosen));
      break;
    }
  }
  if (front::RemembersFolder(*decided.folder, program_folder)) {
    const QString remembered = FromPath(*decided.folder);
    const std::unique_ptr<QSettings> settings = UserSettings();
    if (settings->value(kFolderKey).toString() != remembered)
      settings->setValue(kFolderKey, remembered);
  }
  if (const std::optional<data::Path> shown =
          front::FolderInTitle(*decided.folder, program_folder, Home())) {
    decided.shown = FromPath(*shown);
  }
  return decided;
}

void SetUpFolderDialog(QFileDialog& dialog, const front::FolderDialogStart& start) {
  dialog.setObjectName(QStringLiteral("FolderDialog"));
  dialog.setWindowTitle(ToWindow(texts::kFolderDialogTitle));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setDirectory(FromPath(start.open));
  // Without its closing separator, the offered folder is an entry of its
  // parent, selected there; with it, Qt would open the folder itself.
  if (start.offered) dialog.selectFile(QDir::cleanPath(FromPath(*start.offered)));
}

void ShowFolderInTitle(QWidget& form, const WindowFolder& folder) {
  if (!folder.shown) return;
  // On X11 and Wayland Qt adds " — " and the application's display name to
  // every title that does not end with it, which this one does not: without
  // a display name every title stays as set, the boxes' "Qurno to Zanmo"
  // among them.
  QGuiApplication::setApplicationDisplayName(QString());
  form.setWindowTitle(QString::fromStdString(
      front::TitleWithFolder(ApplicationTitle().toStdString(), folder.shown->toStdString())));
}

}  // namespace qz::ui
