// Zanmo's folder for the Qt window on Qt's offscreen platform: the order in
// which it is decided, what is remembered in the user's settings, the folder
// dialog (answered by the file dialog hook, or accepted as the user finds
// it), and the folder in the window's title. HOME, the configuration folder
// and the settings all lie in a temporary folder, never the user's own.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "ui/Unit1.h"
#include "ui/dialogs.h"
#include "ui/selector_box.h"
#include "ui/window_folder.h"

namespace {

using qz::data::Path;
using qz::test::J;
using qz::test::TempFolder;
using qz::test::WriteBytes;

QString FromPath(const Path& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// Makes a Zanmo folder of path: a character in slot 1 and an empty
// OwnMaterial.ini.
void FillZanmo(const Path& path) {
  WriteBytes(path + "SaveData.ini", J("[キャラクタ名]\r\n1=アリス\r\n"));
  WriteBytes(path + "OwnMaterial.ini", "");
}

}  // namespace

class WindowFolderTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void decidesTheFolderInOrder_data();
  void decidesTheFolderInOrder();
  void dialogOpensWhereZanmoMayBe_data();
  void dialogOpensWhereZanmoMayBe();
  void acceptingTheDialogTakesTheSelectedFolder();
  void windowNamesItsFolderWhileBoxesKeepTheirCaption();

 private:
  // The folder named key below home, ending with "/"; "" names none.
  std::optional<Path> Folder(const QString& key) const;
  QString SettingsFile() const {
    return home_ + QStringLiteral(".config/qurno-to-zanmo/qurno-to-zanmo.conf");
  }
  // The folder the settings remember; "" when none.
  QString Remembered() const;

  std::unique_ptr<TempFolder> temp_;
  QString home_;  // ending with "/"
};

void WindowFolderTest::initTestCase() {
  temp_ = std::make_unique<TempFolder>();
  home_ = FromPath(temp_->path());
  qputenv("HOME", QFile::encodeName(home_.chopped(1)));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_ + QStringLiteral(".config")));
  qunsetenv("WINEPREFIX");
  QStandardPaths::setTestModeEnabled(true);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     home_ + QStringLiteral(".config"));
  QCOMPARE(QDir::homePath() + QLatin1Char('/'), home_);
}

void WindowFolderTest::init() {
  // zanmo and other: Zanmo's folders; empty: no Zanmo folder; bin: an
  // installed copy's folder; copy: the folder of a copy put into Zanmo's.
  for (const char* key : {"zanmo", "other", "empty", "bin", "copy"}) {
    std::filesystem::create_directories(temp_->path() + key);
  }
  for (const char* key : {"zanmo", "other", "copy"}) FillZanmo(temp_->path() + key + "/");
}

void WindowFolderTest::cleanup() {
  qz::ui::SetFileDialogHook(nullptr);
  qz::ui::SetMessageBoxHook(nullptr);
  qunsetenv("WINEPREFIX");
  for (const auto& entry : std::filesystem::directory_iterator(temp_->path()))
    std::filesystem::remove_all(entry.path());
}

std::optional<Path> WindowFolderTest::Folder(const QString& key) const {
  if (key.isEmpty()) return std::nullopt;
  return temp_->path() + key.toStdString() + "/";
}

QString WindowFolderTest::Remembered() const {
  return QSettings(SettingsFile(), QSettings::NativeFormat)
      .value(QStringLiteral("ZanmoFolder"))
      .toString();
}

void WindowFolderTest::decidesTheFolderInOrder_data() {
  QTest::addColumn<QString>("given");       // --folder DIR; "" for none
  QTest::addColumn<QString>("program");     // the program's own folder
  QTest::addColumn<QString>("remembered");  // in the settings before; "" for none
  QTest::addColumn<QString>("answer");      // the dialog's answer; "" cancels, "-": no dialog
  QTest::addColumn<QString>("folder");      // the window's folder; "": the program's own
  QTest::addColumn<QString>("remembers");   // in the settings after; "" for none
  QTest::addColumn<bool>("titled");         // the title names the folder

  QTest::newRow("a copy in Zanmo's folder works there and writes no settings") << ""
                                                                               << "copy"
                                                                               << ""
                                                                               << "-"
                                                                               << ""
                                                                               << "" << false;
  QTest::newRow("a copy in Zanmo's folder given another folder writes no settings either")
      << "other"
      << "copy"
      << ""
      << "-"
      << "other"
      << "" << true;
  QTest::newRow("an installed copy given --folder remembers it") << "zanmo"
                                                                 << "bin"
                                                                 << "other"
                                                                 << "-"
                                                                 << "zanmo"
                                                                 << "zanmo" << true;
  QTest::newRow("--folder without SaveData.ini: Outside, nothing remembered") << "empty"
                                                                              << "bin"
                                                                              << "other"
                                                                              << "-"
                                                                              << "empty"
                                                                              << "other" << true;
  QTest::newRow("the folder last worked on") << ""
                                             << "bin"
                                             << "zanmo"
                                             << "-"
                                             << "zanmo"
                                             << "zanmo" << true;
  QTest::newRow("the folder last worked on lost SaveData.ini: the dialog, its folder remembered")
      << ""
      << "bin"
      << "empty"
      << "zanmo"
      << "zanmo"
      << "zanmo" << true;
  QTest::newRow("nothing remembered and the dialog cancelled: Outside") << ""
                                                                        << "bin"
                                                                        << ""
                                                                        << ""
                                                                        << ""
                                                                        << "" << false;
  QTest::newRow("the dialog's folder without SaveData.ini: Outside, not remembered") << ""
                                                                                     << "bin"
                                                                                     << ""
                                                                                     << "empty"
                                                                                     << "empty"
                                                                                     << "" << true;
}

void WindowFolderTest::decidesTheFolderInOrder() {
  QFETCH(QString, given);
  QFETCH(QString, program);
  QFETCH(QString, remembered);
  QFETCH(QString, answer);
  QFETCH(QString, folder);
  QFETCH(QString, remembers);
  QFETCH(bool, titled);
  if (!remembered.isEmpty()) {
    QSettings(SettingsFile(), QSettings::NativeFormat)
        .setValue(QStringLiteral("ZanmoFolder"), FromPath(*Folder(remembered)));
  }
  bool asked = false;
  qz::ui::SetFileDialogHook([&](QFileDialog&) -> std::optional<QString> {
    asked = true;
    if (answer.isEmpty()) return std::nullopt;
    // The dialog gives a folder without its closing separator.
    return FromPath(*Folder(answer)).chopped(1);
  });

  const qz::ui::WindowFolder decided = qz::ui::DecideWindowFolder(Folder(given), *Folder(program));
  QCOMPARE(asked, answer != QLatin1String("-"));
  QCOMPARE(decided.folder, Folder(folder));
  QCOMPARE(Remembered(), remembers.isEmpty() ? QString() : FromPath(*Folder(remembers)));
  if (program == QLatin1String("copy")) QVERIFY(!QFile::exists(SettingsFile()));
  QCOMPARE(decided.shown.has_value(), titled);
  if (titled) QCOMPARE(*decided.shown, QStringLiteral("~/") + folder);
}

void WindowFolderTest::dialogOpensWhereZanmoMayBe_data() {
  QTest::addColumn<QString>("prefix");     // WINEPREFIX below home; "" for none
  QTest::addColumn<QStringList>("zanmo");  // Zanmo folders made below home
  QTest::addColumn<QString>("opens");      // below home
  QTest::addColumn<QString>("selected");   // below home; "" for none

  QTest::newRow("no Wine: home") << "" << QStringList() << ""
                                 << "";
  QTest::newRow("WINEPREFIX's drive_c, none offered")
      << "games" << QStringList{"games/drive_c/windows"} << "games/drive_c"
      << "";
  QTest::newRow("~/.wine, with its one Zanmo folder selected")
      << "" << QStringList{".wine/drive_c/Zanmo"} << ".wine/drive_c"
      << "Zanmo";
  QTest::newRow("the one Zanmo folder in Program Files (x86) of WINEPREFIX")
      << "games" << QStringList{"games/drive_c/Program Files (x86)/Zanmo", ".wine/drive_c/x"}
      << "games/drive_c/Program Files (x86)"
      << "Zanmo";
  QTest::newRow("two Zanmo folders: the first prefix's drive_c, none offered")
      << "games" << QStringList{"games/drive_c/Zanmo", ".wine/drive_c/users/al/Desktop/Zanmo"}
      << "games/drive_c"
      << "";
}

void WindowFolderTest::dialogOpensWhereZanmoMayBe() {
  QFETCH(QString, prefix);
  QFETCH(QStringList, zanmo);
  QFETCH(QString, opens);
  QFETCH(QString, selected);
  for (const QString& folder : zanmo) {
    std::filesystem::create_directories(temp_->path() + folder.toStdString());
    if (folder.endsWith(QLatin1String("Zanmo")))
      FillZanmo(temp_->path() + folder.toStdString() + "/");
  }
  if (!prefix.isEmpty()) qputenv("WINEPREFIX", QFile::encodeName(home_ + prefix));

  std::optional<QString> title, directory;
  QStringList selection;
  bool folders_only = false;
  qz::ui::SetFileDialogHook([&](QFileDialog& dialog) -> std::optional<QString> {
    title = dialog.windowTitle();
    directory = dialog.directory().absolutePath();
    selection = dialog.selectedFiles();
    folders_only =
        dialog.fileMode() == QFileDialog::Directory && dialog.testOption(QFileDialog::ShowDirsOnly);
    return std::nullopt;
  });
  const qz::ui::WindowFolder decided = qz::ui::DecideWindowFolder(std::nullopt, *Folder("bin"));
  QVERIFY(!decided.folder);
  QCOMPARE(title, QString::fromUtf8("Zanmoのフォルダを選択"));
  QVERIFY(folders_only);
  QCOMPARE(directory, QDir::cleanPath(home_ + opens));
  if (selected.isEmpty()) {
    QVERIFY2(selection.isEmpty() || selection == QStringList{QDir::cleanPath(home_ + opens)},
             qPrintable(selection.join(u',')));
  } else {
    QCOMPARE(selection, QStringList{home_ + opens + QLatin1Char('/') + selected});
  }
}

void WindowFolderTest::acceptingTheDialogTakesTheSelectedFolder() {
  std::filesystem::create_directories(temp_->path() + ".wine/drive_c/Zanmo");
  FillZanmo(temp_->path() + ".wine/drive_c/Zanmo/");
  // The real dialog, shown and accepted as it opens: OK takes the folder it
  // offers.
  qz::ui::SetFileDialogHook([](QFileDialog& dialog) -> std::optional<QString> {
    dialog.show();
    QDialogButtonBox* buttons = dialog.findChild<QDialogButtonBox*>();
    if (!buttons || !buttons->button(QDialogButtonBox::Open)) return std::nullopt;
    buttons->button(QDialogButtonBox::Open)->click();
    if (dialog.result() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedFiles().value(0);
  });
  const qz::ui::WindowFolder decided = qz::ui::DecideWindowFolder(std::nullopt, *Folder("bin"));
  QCOMPARE(decided.folder, std::optional<Path>(temp_->path() + ".wine/drive_c/Zanmo/"));
  QCOMPARE(decided.shown, std::optional<QString>(QStringLiteral("~/.wine/drive_c/Zanmo")));
  QCOMPARE(Remembered(), home_ + QStringLiteral(".wine/drive_c/Zanmo/"));
}

void WindowFolderTest::windowNamesItsFolderWhileBoxesKeepTheirCaption() {
  const qz::ui::WindowFolder decided = qz::ui::DecideWindowFolder(Folder("zanmo"), *Folder("bin"));
  TForm1 form(decided.folder);
  qz::ui::ShowFolderInTitle(form, decided);
  QCOMPARE(form.windowTitle(), QString::fromUtf8("Qurno to Zanmo \u2014 ~/zanmo"));
  QCOMPARE(form.ComboBox1->itemText(0), QString::fromUtf8("アリス"));
  QVERIFY(form.Button4->isVisibleTo(&form));

  QStringList captions;
  qz::ui::SetMessageBoxHook([&](QMessageBox& box) { captions << box.windowTitle(); });
  form.Button4->click();  // 初期化 in slot 1 of ~/zanmo
  QCOMPARE(captions, QStringList{QStringLiteral("Qurno to Zanmo")});
  QVERIFY(QFile::exists(FromPath(*Folder("zanmo")) + QStringLiteral("OwnMaterial.org")));

  // The program's own folder keeps the title as it was.
  TForm1 own(std::nullopt);
  qz::ui::ShowFolderInTitle(own, qz::ui::DecideWindowFolder(std::nullopt, *Folder("copy")));
  QCOMPARE(own.windowTitle(), QStringLiteral("Qurno to Zanmo"));
}

QTEST_MAIN(WindowFolderTest)
#include "window_folder_test.moc"
