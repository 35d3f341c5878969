#include "ui/window_folder.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "common/texts.h"
#include "data/settings_file.h"
#include "front/layout.h"
#include "platform/platform.h"
#include "ui/dialogs.h"
#include "ui/window_path.h"
#include "ui/window_text.h"
#include "ui/wine_search.h"

namespace qz::ui {
namespace {

// The key that holds the folder last worked on.
constexpr QLatin1StringView kFolderKey("ZanmoFolder");

// Where the window's settings lie: their file, and the folder that must
// exist already for the file's folder to be made in it (nothing is made
// above it: a HOME that names no folder gets none, nor does an
// XDG_CONFIG_HOME in a folder that is missing).
struct SettingsPlace {
  data::Path file;
  data::Path base;
};

// qurno-to-zanmo/qurno-to-zanmo.conf in the user's configuration folder:
// $XDG_CONFIG_HOME, else $HOME/.config; nothing when neither is known, since
// Qt would then take the file system's root for home. A relative path in
// either is none: the XDG rules ignore a relative XDG_CONFIG_HOME, and a
// relative home would put the settings wherever the program starts.
std::optional<SettingsPlace> SettingsPlaceOfUser() {
  const auto absolute = [](const char* name) {
    const data::Path path = qgetenv(name).toStdString();
    return path.starts_with('/') ? path : data::Path();
  };
  const data::Path file = "/qurno-to-zanmo/qurno-to-zanmo.conf";
  if (const data::Path config = absolute("XDG_CONFIG_HOME"); !config.empty()) {
    return SettingsPlace{config + file,
                         std::filesystem::path(config).lexically_normal().parent_path().native()};
  }
  if (const data::Path home = absolute("HOME"); !home.empty())
    return SettingsPlace{home + "/.config" + file, home};
  return std::nullopt;
}

// Makes folder and what is missing of it below base, which must exist, each
// for the user alone, as the XDG rules ask. True when folder is then there.
bool MakeFolderIn(const data::Path& base, const data::Path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(base, error)) return false;
  const fs::path below = fs::path(folder).lexically_relative(base);
  if (below.empty() || *below.begin() == "..") return false;
  fs::path made = base;
  for (const fs::path& part : below) {
    made /= part;
    if (fs::is_directory(made, error)) continue;
    if (!fs::create_directory(made, error)) return false;
    fs::permissions(made, fs::perms::owner_all, error);
    if (error) return false;
  }
  return true;
}

// The user's settings of the window, in Qt's INI format. Their file is read
// and written as data::ReadSettingsFile and data::WriteSettingsFile do it,
// like Zanmo's files; QSettings reads and writes only their text, on a
// private copy in a temporary folder, so it opens nothing of the user's.
class UserSettings {
 public:
  // Nothing where SettingsFile is unknown, where something other than a
  // regular file lies in its place (a FIFO there must not keep the window
  // waiting), or where the file or the copy cannot be read or made.
  static std::unique_ptr<UserSettings> Load() {
    const std::optional<SettingsPlace> place = SettingsPlaceOfUser();
    if (!place) return nullptr;
    const std::optional<std::string> bytes = data::ReadSettingsFile(place->file);
    if (!bytes) return nullptr;
    auto settings = std::unique_ptr<UserSettings>(new UserSettings(*place));
    if (!settings->copy_folder_.isValid()) return nullptr;
    QFile copy(settings->copy_folder_.filePath(QStringLiteral("settings.conf")));
    if (!copy.open(QIODevice::WriteOnly) ||
        copy.write(bytes->data(), static_cast<qint64>(bytes->size())) !=
            static_cast<qint64>(bytes->size())) {
      return nullptr;
    }
    copy.close();
    settings->copy_ = std::make_unique<QSettings>(copy.fileName(), QSettings::IniFormat);
    return settings;
  }

  QVariant Value(QAnyStringView key) const { return copy_->value(key); }

  // Stores value under key and puts the settings in their file's place,
  // making its folder where it is missing. A failure changes nothing: the
  // folder is then simply not remembered.
  void Store(QAnyStringView key, const QVariant& value) {
    copy_->setValue(key, value);
    copy_->sync();
    if (copy_->status() != QSettings::NoError) return;
    QFile copy(copy_->fileName());
    if (!copy.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = copy.readAll();
    if (!MakeFolderIn(place_.base, std::filesystem::path(place_.file).parent_path().native()))
      return;
    data::WriteSettingsFile(place_.file, bytes.toStdString());
  }

 private:
  explicit UserSettings(SettingsPlace place) : place_(std::move(place)) {}

  SettingsPlace place_;
  QTemporaryDir copy_folder_;
  std::unique_ptr<QSettings> copy_;
};

// folder made absolute (against the current folder) and clean, ending with
// its separator, so that the title and the settings name it wherever the
// program is started next. Its bytes stay as they are.
data::Path Absolute(const data::Path& folder) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  if (error) return front::WithSeparator(folder);
  return front::WithSeparator(absolute.lexically_normal().native());
}

// Home as the title and the dialog name it; empty when HOME is not set.
data::Path Home() { return qgetenv("HOME").toStdString(); }

// folder, decided, named in the title as FolderInTitle says.
WindowFolder Decided(const data::Path& folder, const data::Path& program_folder) {
  WindowFolder decided;
  decided.folder = folder;
  if (const std::optional<data::Path> shown = front::FolderInTitle(folder, program_folder, Home()))
    decided.shown = ShownPath(*shown);
  return decided;
}

}  // namespace

WindowFolder DecideWindowFolder(const std::optional<data::Path>& given,
                                const data::Path& program_folder) {
  const front::FolderChoice choice =
      front::ChooseWindowFolder(given, program_folder, []() -> std::optional<data::Path> {
        const std::unique_ptr<UserSettings> settings = UserSettings::Load();
        if (!settings) return std::nullopt;
        const QVariant value = settings->Value(kFolderKey);
        if (!value.isValid()) return std::nullopt;
        return NameOfSetting(value);
      });
  switch (choice.source) {
    case front::FolderSource::kProgram:
      return {};
    case front::FolderSource::kGiven:
    case front::FolderSource::kRemembered:
      break;
    case front::FolderSource::kAsk:
      return AskWindowFolder(program_folder);
  }
  return Decided(Absolute(choice.folder), program_folder);
}

WindowFolder AskWindowFolder(const data::Path& program_folder) {
  std::optional<std::string> wine_prefix;
  if (qEnvironmentVariableIsSet("WINEPREFIX")) wine_prefix = qgetenv("WINEPREFIX").toStdString();
  const WineSearch search = SearchWine(front::WinePrefixPlaces(wine_prefix, Home()));
  const front::FolderDialogStart start =
      front::FolderDialogStartFor(search.found, search.drive_c, Home());
  // The folders the dialog offered are known by their bytes; a folder
  // chosen otherwise is looked up by the name the dialog shows.
  std::vector<data::Path> offered = start.candidates;
  if (start.offered) offered.insert(offered.begin(), *start.offered);
  FolderDialog dialog(offered);
  SetUpFolderDialog(dialog, start);
  const std::optional<QString> chosen = RunFileDialog(dialog);
  if (!chosen || chosen->isEmpty()) return {};
  const std::optional<data::Path> folder = PathOfShown(*chosen, offered);
  if (!folder) return {};
  return Decided(Absolute(*folder), program_folder);
}

void RememberWindowFolder(const WindowFolder& folder, const data::Path& program_folder) {
  if (!folder.folder || !front::RemembersFolder(*folder.folder, program_folder)) return;
  const std::unique_ptr<UserSettings> settings = UserSettings::Load();
  if (!settings) return;
  const QVariant value = settings->Value(kFolderKey);
  if (!value.isValid() || NameOfSetting(value) != *folder.folder)
    settings->Store(kFolderKey, SettingOfName(*folder.folder));
}

QPushButton* AddFolderButton(QWidget& form, const QPushButton& exit_button) {
  auto* button = new QPushButton(ToWindow(texts::kButtonChooseFolder), &form);
  button->setObjectName(QStringLiteral("FolderButton"));
  button->setAutoDefault(false);
  button->setDefault(false);
  const QRect exit = exit_button.geometry();
  // The gap between the buttons of the window's bottom row, as drawn.
  const int gap = exit.height() *
                  (front::kButton4Box.left - front::kButton2Box.left - front::kButton2Box.width) /
                  front::kButton3Box.height;
  const int width = std::max(exit.width(), button->sizeHint().width());
  button->setGeometry(exit.left() - gap - width, exit.top(), width, exit.height());
  return button;
}

namespace {

// The sidebar names each folder by its last part, "Zanmo" for every one of
// candidates: they are named by their whole path instead (home as "~"),
// shortened in the middle where the sidebar is too narrow. The sidebar
// names its places afresh whenever the file system tells it about them, so
// the names are given again after every such change.
void NameCandidatesInSidebar(QFileDialog& dialog, const std::vector<data::Path>& candidates) {
  auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
  if (!sidebar || !sidebar->model()) return;
  sidebar->setTextElideMode(Qt::ElideMiddle);
  sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Room for the paths: the sidebar takes two fifths of the dialog.
  if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"))) {
    const int width = std::max(dialog.width(), dialog.sizeHint().width());
    splitter->setSizes({width * 2 / 5, width * 3 / 5});
  }
  QAbstractItemModel* model = sidebar->model();
  QHash<QString, QString> names;  // each candidate's folder, its name
  for (const data::Path& candidate : candidates) {
    const QString folder = QDir::cleanPath(ShownPath(candidate));
    if (const std::optional<data::Path> shown = front::FolderInTitle(candidate, {}, Home()))
      names.insert(folder, ShownPath(*shown));
  }
  const auto name = [model, names](int first, int last) {
    constexpr int kUrlRole = Qt::UserRole + 1;  // where Qt's sidebar keeps each place's URL
    for (int row = first; row <= last; ++row) {
      const QModelIndex place = model->index(row, 0);
      const QString wanted = names.value(model->data(place, kUrlRole).toUrl().toLocalFile());
      if (!wanted.isEmpty() && model->data(place, Qt::DisplayRole).toString() != wanted)
        model->setData(place, wanted, Qt::DisplayRole);
    }
  };
  name(0, model->rowCount() - 1);
  QObject::connect(model, &QAbstractItemModel::dataChanged, sidebar,
                   [name](const QModelIndex& top_left, const QModelIndex& bottom_right) {
                     name(top_left.row(), bottom_right.row());
                   });
}

}  // namespace

FolderDialog::FolderDialog(std::vector<data::Path> offered) : offered_(std::move(offered)) {
  // Qt's own dialog, whose OK this can reach; its slots that disable OK are
  // connected first, so this one runs after them.
  setOption(QFileDialog::DontUseNativeDialog);
  connect(this, &QFileDialog::currentChanged, this, [this] { EnableOkForChosen(); });
  connect(this, &QFileDialog::directoryEntered, this, [this] { EnableOkForChosen(); });
  if (auto* name = findChild<QLineEdit*>()) {
    connect(name, &QLineEdit::textChanged, this, [this] { EnableOkForChosen(); });
  }
}

std::optional<data::Path> FolderDialog::Chosen() const {
  const QStringList chosen = selectedFiles();
  if (chosen.size() != 1) return std::nullopt;
  std::optional<data::Path> folder = PathOfShown(chosen.constFirst(), offered_);
  if (!folder || !platform::FolderExists(*folder)) return std::nullopt;
  return folder;
}

void FolderDialog::EnableOkForChosen() {
  auto* buttons = findChild<QDialogButtonBox*>();
  if (buttons == nullptr || !Chosen()) return;
  for (QAbstractButton* button : buttons->buttons()) {
    if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) button->setEnabled(true);
  }
}

void FolderDialog::accept() {
  if (Chosen()) {
    // Past QFileDialog's own check, which looks the shown name up as text.
    QDialog::accept();  // NOLINT(bugprone-parent-virtual-call): skipping that check is the point
    return;
  }
  QFileDialog::accept();
}

void SetUpFolderDialog(QFileDialog& dialog, const front::FolderDialogStart& start) {
  dialog.setObjectName(QStringLiteral("FolderDialog"));
  dialog.setWindowTitle(ToWindow(texts::kFolderDialogTitle));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setDirectory(ShownPath(start.open));
  if (!start.candidates.empty()) {
    // Several Zanmo folders: each in the sidebar, below the usual places,
    // which only Qt's own dialog has.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QList<QUrl> places = dialog.sidebarUrls();
    for (const data::Path& candidate : start.candidates)
      places << QUrl::fromLocalFile(QDir::cleanPath(ShownPath(candidate)));
    dialog.setSidebarUrls(places);
    NameCandidatesInSidebar(dialog, start.candidates);
  }
  // Without its closing separator, the offered folder is an entry of its
  // parent, selected there; with it, Qt would open the folder itself.
  if (start.offered) dialog.selectFile(QDir::cleanPath(ShownPath(*start.offered)));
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
