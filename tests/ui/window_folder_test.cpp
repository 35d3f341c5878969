// Zanmo's folder for the Qt window on Qt's offscreen platform: the order in
// which it is decided, what is remembered in the user's settings, the folder
// dialog (answered by the file dialog hook, or accepted as the user finds
// it), and the folder in the window's title. HOME, the configuration folder
// and the settings all lie in a temporary folder, never the user's own.
#include <sys/stat.h>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "data/settings_file.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "ui/Unit1.h"
#include "ui/dialogs.h"
#include "ui/qt_translations.h"
#include "ui/selector_box.h"
#include "ui/window_folder.h"

namespace {

using qz::data::Path;
using qz::test::J;
using qz::test::TempFolder;
using qz::test::WriteBytes;

// Decodes the bytes of a file name as Qt does for showing. Bytes that are no UTF-8 become U+FFFD,
// so the way back to the same bytes is lost: "zan\xFF" reads as "zan" and U+FFFD. Tests that care
// about such names compare the Path itself.
QString FromPath(const Path& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// Makes a Zanmo folder of path: a character in slot 1 and an empty
// OwnMaterial.ini.
void FillZanmo(const Path& path) {
  // The name in slot 1 is what the tests later look for as the first item of ComboBox1, to tell
  // that a window has read this very folder.
  WriteBytes(path + "SaveData.ini", J("[キャラクタ名]\r\n1=アリス\r\n"));
  WriteBytes(path + "OwnMaterial.ini", "");
}

}  // namespace

// QTest runs the private slots in the order they are declared: initTestCase once, then init and
// cleanup around each row of each test. A slot ending in _data fills the table for the slot it is
// named after. The rows share the temporary home, the environment and the two dialog hooks, so
// what a row changes there has to be undone before the next one.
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
  void acceptingTheDialogTakesTheSelectedFolder_data();
  void acceptingTheDialogTakesTheSelectedFolder();
  void windowNamesItsFolderWhileBoxesKeepTheirCaption();
  void outsideChoosesTheFolderAgain_data();
  void outsideChoosesTheFolderAgain();
  void settingsThatAreNoFileAreLeftAlone_data();
  void settingsThatAreNoFileAreLeftAlone();
  void rememberingKeepsTheRestOfTheSettings();
  void settingsFileIsReadUpToItsBound_data();
  void settingsFileIsReadUpToItsBound();
  void settingsLieWhereTheEnvironmentSays_data();
  void settingsLieWhereTheEnvironmentSays();
  void namesAreTheBytesTheyCameAs_data();
  void namesAreTheBytesTheyCameAs();
  void qtsOwnTextsInJapaneseTheToolsAsTheyAre();

 private:
  // The folder named key below home, ending with "/"; "" names none.
  std::optional<Path> Folder(const QString& key) const;
  // Built from home_ and not from the environment, so it names the same file even while a test
  // points HOME or XDG_CONFIG_HOME elsewhere.
  QString SettingsFile() const {
    return home_ + QStringLiteral(".config/qurno-to-zanmo/qurno-to-zanmo.conf");
  }
  // The folder the settings remember; "" when none.
  QString Remembered() const;

  // A pointer, so that the folder is made in initTestCase and lives as long as the test object.
  std::unique_ptr<TempFolder> temp_;
  QString home_;  // ending with "/"
};

// Runs once, after QTEST_MAIN has made the application, and turns each place where settings could
// be looked up to the temporary folder before a test opens one.
void WindowFolderTest::initTestCase() {
  temp_ = std::make_unique<TempFolder>();
  home_ = FromPath(temp_->path());
  // HOME is usually given without a closing separator, while home_ keeps one so that names can be
  // appended to it directly.
  qputenv("HOME", QFile::encodeName(home_.chopped(1)));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_ + QStringLiteral(".config")));
  // A prefix set in the shell that starts the tests would send the search for Zanmo folders out of
  // the temporary home.
  qunsetenv("WINEPREFIX");
  // In test mode QStandardPaths gives writable locations set apart for tests instead of the
  // user's.
  QStandardPaths::setTestModeEnabled(true);
  // Settings opened by organization and application name go below this path as well. It counts for
  // QSettings objects made afterwards, so it has to come before the first of them.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     home_ + QStringLiteral(".config"));
  // If Qt still saw another home, the tests would work on the user's files. A failure in
  // initTestCase keeps QTest from running the test functions at all.
  QCOMPARE(QDir::homePath() + QLatin1Char('/'), home_);
}

// Runs before each row. As cleanup empties the temporary folder, the five folders are made anew
// each time, and a row may change or spoil them freely.
void WindowFolderTest::init() {
  // zanmo and other: Zanmo's folders; empty: no Zanmo folder; bin: an
  // installed copy's folder; copy: the folder of a copy put into Zanmo's.
  for (const char* key : {"zanmo", "other", "empty", "bin", "copy"}) {
    std::filesystem::create_directories(temp_->path() + key);
  }
  // "empty" and "bin" stay without SaveData.ini: the first stands for a folder that cannot be
  // worked on, the second for a program folder that is not Zanmo's.
  for (const char* key : {"zanmo", "other", "copy"}) FillZanmo(temp_->path() + key + "/");
}

// Runs after a failed row too. The hooks refer to locals of the test function that has just
// returned, so they must not stay set for the next row.
void WindowFolderTest::cleanup() {
  qz::ui::SetFileDialogHook(nullptr);
  qz::ui::SetMessageBoxHook(nullptr);
  qunsetenv("WINEPREFIX");
  // The entries go but the folder itself stays, since home_ and HOME name it. The settings below
  // .config are among the entries, so the next row starts with nothing remembered.
  for (const auto& entry : std::filesystem::directory_iterator(temp_->path()))
    std::filesystem::remove_all(entry.path());
}

// Turns a table's key into a path: "zanmo" gives the temporary folder followed by "zanmo/". The
// folder need not exist. An empty key gives nullopt, so callers that dereference the result must
// pass a key that is not empty.
std::optional<Path> WindowFolderTest::Folder(const QString& key) const {
  if (key.isEmpty()) return std::nullopt;
  return temp_->path() + key.toStdString() + "/";
}

// Opens the file afresh at each call and so sees what was last written. A missing file or key
// gives an invalid QVariant, whose string compares equal to "". Names that are not UTF-8 lose
// their bytes in toString, so those tests read the setting through NameOfSetting instead.
QString WindowFolderTest::Remembered() const {
  return QSettings(SettingsFile(), QSettings::NativeFormat)
      .value(QStringLiteral("ZanmoFolder"))
      .toString();
}

// The folders are keys for Folder. An answer of "-" and one of "" differ: with the first the
// dialog must not come up, with the second it must come up and is cancelled.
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
  // The title is for a folder other than the program's own; the settings stay unwritten because
  // the program itself lies in a Zanmo folder. The two are decided apart.
  QTest::newRow("a copy in Zanmo's folder given another folder writes no settings either")
      << "other"
      << "copy"
      << ""
      << "-"
      << "other"
      << "" << true;
  // "other" is remembered beforehand, so this shows both that the argument goes before the
  // settings and that it then replaces what they held.
  QTest::newRow("an installed copy given --folder remembers it") << "zanmo"
                                                                 << "bin"
                                                                 << "other"
                                                                 << "-"
                                                                 << "zanmo"
                                                                 << "zanmo" << true;
  // The argument is obeyed even though the folder cannot be worked on: the window is put on
  // "empty" and names it, while the settings keep "other".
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
  // "empty" is remembered but has no SaveData.ini, so it is passed over, the dialog answers
  // "zanmo", and that takes its place in the settings.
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
  // The answer is still the window's folder and is named in the title; just the remembering
  // depends on SaveData.ini.
  QTest::newRow("the dialog's folder without SaveData.ini: Outside, not remembered") << ""
                                                                                     << "bin"
                                                                                     << ""
                                                                                     << "empty"
                                                                                     << "empty"
                                                                                     << "" << true;
}

// Plays one start of the program: the settings are prepared, the dialog's answer is laid ready in
// the hook, the folder is decided and the window opened. The settings are looked at between the
// last two steps as well as after them.
void WindowFolderTest::decidesTheFolderInOrder() {
  QFETCH(QString, given);
  QFETCH(QString, program);
  QFETCH(QString, remembered);
  QFETCH(QString, answer);
  QFETCH(QString, folder);
  QFETCH(QString, remembers);
  QFETCH(bool, titled);
  if (!remembered.isEmpty()) {
    // The temporary QSettings writes its file when it is destroyed at the end of this statement,
    // so the value is on disk before the folder is decided.
    QSettings(SettingsFile(), QSettings::NativeFormat)
        .setValue(QStringLiteral("ZanmoFolder"), FromPath(*Folder(remembered)));
  }
  bool asked = false;
  // In a row with "-" the hook should not be reached. If it is, asked becomes true and the
  // comparison below fails.
  qz::ui::SetFileDialogHook([&](QFileDialog&) -> std::optional<QString> {
    asked = true;
    if (answer.isEmpty()) return std::nullopt;
    // The dialog gives a folder without its closing separator.
    return FromPath(*Folder(answer)).chopped(1);
  });

  // As the program starts: the folder decided, the window on it, and the
  // folder remembered once the window has read its names.
  const qz::ui::WindowFolder decided = qz::ui::DecideWindowFolder(Folder(given), *Folder(program));
  // Deciding alone must not write: the settings still hold what they held before, and change no
  // sooner than the window is opened.
  QCOMPARE(Remembered(), remembered.isEmpty() ? QString() : FromPath(*Folder(remembered)));
  // The window returned is not kept and is gone after this statement; what the test looks at next
  // is what opening it left in the settings.
  qz::ui::OpenMainWindow(decided, *Folder(program));
  QCOMPARE(asked, answer != QLatin1String("-"));
  // Folder("") is nullopt, which is also how a decision says that the window works on the
  // program's own folder.
  QCOMPARE(decided.folder, Folder(folder));
  QCOMPARE(Remembered(), remembers.isEmpty() ? QString() : FromPath(*Folder(remembers)));
  // Remembered() would be "" for a file without the key too, so the file itself is checked to be
  // absent.
  if (program == QLatin1String("copy")) QVERIFY(!QFile::exists(SettingsFile()));
  // A failed QCOMPARE returns from the test, so the next line dereferences shown just when it has
  // a value.
  QCOMPARE(decided.shown.has_value(), titled);
  // The title's form of a folder is its path from home without a closing separator: "zanmo" is
  // shown as "~/zanmo".
  if (titled) QCOMPARE(*decided.shown, QStringLiteral("~/") + folder);
}

// Paths in the "zanmo" column that end with "Zanmo" are filled as Zanmo folders; the others are
// merely made, so that their parents exist.
void WindowFolderTest::dialogOpensWhereZanmoMayBe_data() {
  QTest::addColumn<QString>("prefix");       // WINEPREFIX below home; "" for none
  QTest::addColumn<QStringList>("zanmo");    // Zanmo folders made below home
  QTest::addColumn<QString>("opens");        // below home
  QTest::addColumn<QString>("selected");     // below home; "" for none
  QTest::addColumn<QStringList>("offered");  // in the sidebar, below home

  QTest::newRow("no Wine: home") << "" << QStringList() << ""
                                 << "" << QStringList();
  // The folder "windows" is there to make games/drive_c exist. With no Zanmo folder found, the
  // dialog opens on the drive with nothing chosen.
  QTest::newRow("WINEPREFIX's drive_c, none offered")
      << "games" << QStringList{"games/drive_c/windows"} << "games/drive_c"
      << "" << QStringList();
  // A single find is selected in the dialog and so is not offered in the sidebar as well.
  QTest::newRow("~/.wine, with its one Zanmo folder selected")
      << "" << QStringList{".wine/drive_c/Zanmo"} << ".wine/drive_c"
      << "Zanmo" << QStringList();
  // ".wine/drive_c/x" makes a second prefix without a Zanmo folder. The one find is thus still
  // single, and the dialog opens on the folder that holds it rather than on drive_c.
  QTest::newRow("the one Zanmo folder in Program Files (x86) of WINEPREFIX")
      << "games" << QStringList{"games/drive_c/Program Files (x86)/Zanmo", ".wine/drive_c/x"}
      << "games/drive_c/Program Files (x86)"
      << "Zanmo" << QStringList();
  // With two finds neither is selected, so that the user has to choose. Their order counts: the
  // one from WINEPREFIX stands before the one from ~/.wine.
  QTest::newRow("two Zanmo folders: the first prefix's drive_c, both in the sidebar")
      << "games" << QStringList{"games/drive_c/Zanmo", ".wine/drive_c/users/al/Desktop/Zanmo"}
      << "games/drive_c"
      << "" << QStringList{"games/drive_c/Zanmo", ".wine/drive_c/users/al/Desktop/Zanmo"};
  // Neither WINEPREFIX nor ~/.wine exists here, so the dialog opens at home although two folders
  // are found.
  QTest::newRow("a Steam game's and a Bottles' Zanmo folder, both in the sidebar")
      << ""
      << QStringList{".local/share/Steam/steamapps/compatdata/7/pfx/drive_c/Zanmo",
                     ".local/share/bottles/bottles/b/drive_c/users/al/Zanmo"}
      << ""
      << ""
      << QStringList{".local/share/Steam/steamapps/compatdata/7/pfx/drive_c/Zanmo",
                     ".local/share/bottles/bottles/b/drive_c/users/al/Zanmo"};
}

// The hook notes how the dialog looks and cancels it; the checks come after the call. They cannot
// stand inside the hook, as QCOMPARE and QVERIFY leave with a bare return, which a lambda
// returning a value does not allow.
void WindowFolderTest::dialogOpensWhereZanmoMayBe() {
  QFETCH(QString, prefix);
  QFETCH(QStringList, zanmo);
  QFETCH(QString, opens);
  QFETCH(QString, selected);
  QFETCH(QStringList, offered);
  for (const QString& folder : zanmo) {
    std::filesystem::create_directories(temp_->path() + folder.toStdString());
    if (folder.endsWith(QLatin1String("Zanmo")))
      FillZanmo(temp_->path() + folder.toStdString() + "/");
  }
  // Set for this row alone; cleanup takes it away again.
  if (!prefix.isEmpty()) qputenv("WINEPREFIX", QFile::encodeName(home_ + prefix));

  // Empty until the hook fills them, so a dialog that never came up fails the comparisons below
  // instead of passing them.
  std::optional<QString> title, directory;
  QStringList selection;
  QList<QUrl> sidebar;
  QStringList names;  // as the sidebar shows them
  bool folders_only = false;
  qz::ui::SetFileDialogHook([&](QFileDialog& dialog) -> std::optional<QString> {
    title = dialog.windowTitle();
    sidebar = dialog.sidebarUrls();
    // Shown for a while, as the file system's answers come in and the
    // sidebar names its places afresh.
    dialog.show();
    // The wait runs the event loop, which the file system model needs to deliver its entries. Read
    // at once, the labels and the selection could differ from what the user gets to see.
    QTest::qWait(500);
    // "sidebar" is the object name Qt gives the list in its own dialog. If it is not found, names
    // stays empty and the rows with offered folders fail.
    if (auto* view = dialog.findChild<QListView*>(QStringLiteral("sidebar"))) {
      for (int row = 0; row < view->model()->rowCount(); ++row)
        names << view->model()->index(row, 0).data().toString();
    }
    // Read after the wait, so that a selection lost while the entries came in would be noticed.
    directory = dialog.directory().absolutePath();
    selection = dialog.selectedFiles();
    folders_only =
        dialog.fileMode() == QFileDialog::Directory && dialog.testOption(QFileDialog::ShowDirsOnly);
    return std::nullopt;
  });
  // Nothing is given, "bin" is no Zanmo folder and nothing is remembered, so the decision has to
  // come to the dialog.
  const qz::ui::WindowFolder decided = qz::ui::DecideWindowFolder(std::nullopt, *Folder("bin"));
  QVERIFY(!decided.folder);
  QCOMPARE(title, QString::fromUtf8("Zanmoのフォルダを選択"));
  QVERIFY(folders_only);
  // cleanPath takes off the closing separator left when opens is "": home_ itself ends with "/",
  // absolutePath() does not.
  QCOMPARE(directory, QDir::cleanPath(home_ + opens));
  if (selected.isEmpty()) {
    // In directory mode selectedFiles() may name the folder the dialog stands in when nothing is
    // selected, so that answer counts as no selection too.
    QVERIFY2(selection.isEmpty() || selection == QStringList{QDir::cleanPath(home_ + opens)},
             qPrintable(selection.join(u',')));
  } else {
    // For ~/.wine this is home_, ".wine/drive_c", "/" and "Zanmo".
    QCOMPARE(selection, QStringList{home_ + opens + QLatin1Char('/') + selected});
  }
  // Every folder found is in the sidebar, after the places Qt puts there.
  QStringList candidates;
  // The filter by name drops the places Qt adds by itself and keeps the order of the rest. A row
  // that offers nothing thus also shows that a selected folder is not repeated here.
  for (const QUrl& url : sidebar) {
    if (url.toLocalFile().endsWith(QLatin1String("/Zanmo"))) candidates << url.toLocalFile();
  }
  QStringList expected;
  for (const QString& folder : offered) expected << home_ + folder;
  QCOMPARE(candidates, expected);
  // Each is named by its path from home, not by its last part alone.
  for (const QString& folder : offered) {
    // The label is looked for in full, such as "~/games/drive_c/Zanmo": two finds that both end in
    // "Zanmo" could not be told apart by their last part.
    QVERIFY2(names.contains(QStringLiteral("~/") + folder),
             qPrintable(QStringLiteral("~/") + folder + QStringLiteral(" in ") +
                        names.join(QStringLiteral(", "))));
  }
}

void WindowFolderTest::acceptingTheDialogTakesTheSelectedFolder_data() {
  QTest::addColumn<QByteArray>("name");
  QTest::addColumn<QString>("shown");
  QTest::newRow("a folder named in UTF-8") << QByteArray("Zanmo") << QStringLiteral("Zanmo");
  // The byte FF does not occur in UTF-8, so it decodes to one U+FFFD, and the decoded name leads
  // to no folder on disk.
  QTest::newRow("a folder whose name is not UTF-8, by its bytes, not Qt's \"Directory not found\"")
      << QByteArray("Zan\xFF") << QString::fromUtf8("Zan\uFFFD");
}

void WindowFolderTest::acceptingTheDialogTakesTheSelectedFolder() {
  QFETCH(QByteArray, name);
  QFETCH(QString, shown);
  // Put together from bytes, so that FF reaches the file system as it is. As the one Zanmo folder
  // in ~/.wine it is what the dialog has selected when it opens.
  const Path zanmo = temp_->path() + ".wine/drive_c/" + name.toStdString() + "/";
  std::filesystem::create_directories(zanmo);
  FillZanmo(zanmo);
  // The real dialog, shown and accepted as it opens: OK takes the folder it
  // offers. A box it puts up instead (Qt's refusal) is closed after a while,
  // so that the test fails rather than waits.
  QStringList refusals;
  qz::ui::SetFileDialogHook([&refusals](QFileDialog& dialog) -> std::optional<QString> {
    dialog.show();
    QDialogButtonBox* buttons = dialog.findChild<QDialogButtonBox*>();
    // Without Qt's own button box there is nothing to press; the hook then cancels, and the
    // comparison of the folder below fails.
    if (!buttons || !buttons->button(QDialogButtonBox::Open)) return std::nullopt;
    // Must be set before the click. A box put up by the click runs its own event loop and holds
    // click() until it is closed, and the timer fires inside that loop.
    QTimer::singleShot(3000, [&refusals] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        refusals << box->text();
        box->close();
      }
    });
    buttons->button(QDialogButtonBox::Open)->click();
    // After a refusal the dialog is still open and its result is not Accepted, so no folder is
    // passed on.
    if (dialog.result() != QDialog::Accepted) return std::nullopt;
    // value(0) gives an empty string for an empty list, where at(0) would stop the program.
    return dialog.selectedFiles().value(0);
  });
  const qz::ui::WindowFolder decided = qz::ui::DecideWindowFolder(std::nullopt, *Folder("bin"));
  // Compared first, so that a refusal shows up with the text of its box rather than as a missing
  // folder.
  QCOMPARE(refusals, QStringList());
  // The hook's answer is a QString, yet the folder has to carry the byte FF again, not the three
  // bytes of U+FFFD.
  QCOMPARE(decided.folder, std::optional<Path>(zanmo));
  QCOMPARE(decided.shown, std::optional<QString>(QStringLiteral("~/.wine/drive_c/") + shown));
  qz::ui::RememberWindowFolder(decided, *Folder("bin"));
  // Read through NameOfSetting, which gives the bytes. Remembered() would show U+FFFD whether or
  // not the byte had been kept.
  QCOMPARE(qz::ui::NameOfSetting(QSettings(SettingsFile(), QSettings::NativeFormat)
                                     .value(QStringLiteral("ZanmoFolder"))),
           zanmo);
}

// Here the window is made directly and its title set by a call of its own, so that the title
// before and after can be told from the rest of a start.
void WindowFolderTest::windowNamesItsFolderWhileBoxesKeepTheirCaption() {
  const qz::ui::WindowFolder decided = qz::ui::DecideWindowFolder(Folder("zanmo"), *Folder("bin"));
  TForm1 form(decided.folder);
  qz::ui::ShowFolderInTitle(form, decided);
  QCOMPARE(form.windowTitle(), QString::fromUtf8("Qurno to Zanmo \u2014 ~/zanmo"));
  QCOMPARE(form.ComboBox1->itemText(0), QString::fromUtf8("アリス"));
  // The form is never shown in this test, so isVisible() would be false for any child. isVisibleTo
  // asks whether the button would be seen if the form were.
  QVERIFY(form.Button4->isVisibleTo(&form));

  QStringList captions;
  // Notes captions alone: the box's caption has to stay the plain name while the window's title
  // carries the folder.
  qz::ui::SetMessageBoxHook([&](QMessageBox& box) { captions << box.windowTitle(); });
  form.Button4->click();  // 初期化 in slot 1 of ~/zanmo
  QCOMPARE(captions, QStringList{QStringLiteral("Qurno to Zanmo")});
  // The file that 初期化 leaves shows that it worked in the folder the title names.
  QVERIFY(QFile::exists(FromPath(*Folder("zanmo")) + QStringLiteral("OwnMaterial.org")));

  // The program's own folder keeps the title as it was.
  TForm1 own(std::nullopt);
  // "copy" is the program's own folder and a Zanmo folder, so the decision comes without a dialog
  // and leaves nothing to show in the title.
  qz::ui::ShowFolderInTitle(own, qz::ui::DecideWindowFolder(std::nullopt, *Folder("copy")));
  QCOMPARE(own.windowTitle(), QStringLiteral("Qurno to Zanmo"));
}

void WindowFolderTest::outsideChoosesTheFolderAgain_data() {
  QTest::addColumn<QString>("answer");     // the dialog's answer; "" cancels
  QTest::addColumn<bool>("ready");         // the window is then Ready on it
  QTest::addColumn<QString>("remembers");  // in the settings after; "" for none
  QTest::addColumn<QString>("title");      // the window's title after

  const QString plain = QStringLiteral("Qurno to Zanmo");
  QTest::newRow("a Zanmo folder: Ready on it, named and remembered")
      << "zanmo" << true << "zanmo" << QString::fromUtf8("Qurno to Zanmo \u2014 ~/zanmo");
  QTest::newRow("cancelled: Outside as before") << "" << false << "" << plain;
  // The folder chosen is named although the window stays Outside, so that the user sees what was
  // looked at. Nothing is remembered for it.
  QTest::newRow("a folder without SaveData.ini: Outside, named, not remembered")
      << "empty" << false << "" << QString::fromUtf8("Qurno to Zanmo \u2014 ~/empty");
}

// Follows one window from Outside through the button's dialog. On a Zanmo folder it becomes Ready
// in place; otherwise the button stays and can be pressed again, which the second half does with
// Alt+F before leaving with Esc.
void WindowFolderTest::outsideChoosesTheFolderAgain() {
  QFETCH(QString, answer);
  QFETCH(bool, ready);
  QFETCH(QString, remembers);
  QFETCH(QString, title);
  QStringList boxes;
  qz::ui::SetMessageBoxHook([&](QMessageBox& box) { boxes << box.text(); });

  // The installed program's start with the dialog cancelled.
  qz::ui::SetFileDialogHook([](QFileDialog&) { return std::optional<QString>(); });
  const qz::ui::WindowFolder decided = qz::ui::DecideWindowFolder(std::nullopt, *Folder("bin"));
  QVERIFY2(!decided.folder, "the first dialog was cancelled");
  int asked = 0;
  // Takes the place of the cancelling hook. A dialog with another title gets no answer, so the
  // rows that expect a folder fail if the button opens the wrong one.
  qz::ui::SetFileDialogHook([&](QFileDialog& dialog) -> std::optional<QString> {
    ++asked;
    if (dialog.windowTitle() != QString::fromUtf8("Zanmoのフォルダを選択")) return std::nullopt;
    if (answer.isEmpty()) return std::nullopt;
    return FromPath(*Folder(answer)).chopped(1);
  });
  // "empty" has no SaveData.ini, so the window starts Outside. No folder has been put into its
  // title yet, which is why the cancelled row expects the plain one.
  TForm1 form(Folder("empty"));
  form.show();
  form.activateWindow();
  // Focus and mnemonics work in an active window; without this wait the keys below could get lost.
  QVERIFY2(QTest::qWaitForWindowActive(&form), "the window is shown and active");
  QVERIFY2(!form.Ready(), "the window starts Outside");
  QVERIFY2(form.FolderButton->isVisible(), "Outside shows フォルダを選択");
  QCOMPARE(form.FolderButton->text(), QString::fromUtf8("フォルダを選択(&F)…"));
  // Beside 終了, on its row and to its left, within the window.
  const QRect exit = form.Button3->geometry();
  const QRect choose = form.FolderButton->geometry();
  QCOMPARE(choose.top(), exit.top());
  QCOMPARE(choose.height(), exit.height());
  // QRect::right() is left + width - 1, the last column inside. A button at 100 that is 80 wide
  // ends at 179, so the strict comparison still lets the other one begin at 180.
  QVERIFY2(choose.right() < exit.left() && choose.left() >= 0, "the button lies left of 終了");
  // sizeHint is the width the caption asks for in the font in use, so a fixed width that cuts it
  // off fails here.
  QVERIFY2(choose.width() >= form.FolderButton->sizeHint().width(), "the caption fits");

  // By the keyboard: Tab from 終了 to it, Enter presses it.
  QTest::keyClick(form.Button3, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form.FolderButton);
  QTest::keyClick(form.FolderButton, Qt::Key_Return);
  // The dialog is over when keyClick returns, so the count and the state below can be read at
  // once.
  QCOMPARE(asked, 1);
  QVERIFY(boxes.isEmpty());
  QCOMPARE(form.Ready(), ready);
  // The two buttons take turns: FolderButton is seen while the window is Outside, Button4 while it
  // is Ready.
  QCOMPARE(form.FolderButton->isVisible(), !ready);
  QCOMPARE(form.Button4->isVisible(), ready);
  QCOMPARE(form.windowTitle(), title);
  QCOMPARE(Remembered(), remembers.isEmpty() ? QString() : FromPath(*Folder(remembers)));
  if (ready) {
    QCOMPARE(form.ComboBox1->itemText(0), QString::fromUtf8("アリス"));
    // The focus was on FolderButton, which is now hidden, so it has to have been moved to a
    // control that can still be used.
    QCOMPARE(QApplication::focusWidget(), form.ComboBox1);
    form.Button4->click();  // 初期化 works on the chosen folder
    // The list was empty before the click, so this one text also means that a single box came up.
    QCOMPARE(boxes, QStringList{QString::fromUtf8("初期化終了")});
    // "zanmo" can stand here by name because it is the answer in the one row that is Ready.
    QVERIFY(QFile::exists(FromPath(*Folder("zanmo")) + QStringLiteral("OwnMaterial.org")));
  } else {
    // Alt+F presses it too.
    QCOMPARE(form.FolderButton->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F));
    QTest::keyClick(form.FolderButton, Qt::Key_F, Qt::AltModifier);
    // The comparison is tried again while the event loop runs, until the count is 2 or ten seconds
    // have passed.
    QTRY_COMPARE_WITH_TIMEOUT(asked, 2, 10000);  // a mnemonic clicks after a moment
    // Esc from the button ends the window, as from anywhere.
    form.FolderButton->setFocus();
    // The key goes to the button and not to the form, so Esc has to work while a child holds the
    // focus.
    QTest::keyClick(form.FolderButton, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
  }
}

void WindowFolderTest::settingsThatAreNoFileAreLeftAlone_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("a FIFO") << "fifo";
  QTest::newRow("a folder") << "folder";
  QTest::newRow("a link to a FIFO") << "link";
  QTest::newRow("a link to a device") << "device";
}

// Opening a FIFO to read waits until someone writes to it, and /dev/zero never comes to an end.
// Code that simply opened the settings would hang here, so they have to be recognised before they
// are read, also through a link.
void WindowFolderTest::settingsThatAreNoFileAreLeftAlone() {
  QFETCH(QString, kind);
  const std::string settings = temp_->path() + ".config/qurno-to-zanmo/";
  std::filesystem::create_directories(settings);
  const std::string file = settings + "qurno-to-zanmo.conf";
  if (kind == QLatin1String("folder")) {
    std::filesystem::create_directory(file);
  } else if (kind == QLatin1String("device")) {
    std::filesystem::create_symlink("/dev/zero", file);
  } else {
    // For "link" the FIFO lies beside the settings under another name and the settings are a link
    // to it; for "fifo" the settings are the FIFO itself.
    const std::string fifo = kind == QLatin1String("link") ? settings + "elsewhere" : file;
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    if (fifo != file) std::filesystem::create_symlink(fifo, file);
  }
  // Nothing remembered is read (the dialog asks) and nothing is written.
  bool asked = false;
  qz::ui::SetFileDialogHook([&](QFileDialog&) -> std::optional<QString> {
    asked = true;
    return FromPath(*Folder("zanmo")).chopped(1);
  });
  // The folder comes from the dialog, so there is something to remember in the next call and its
  // refusal to write is really put to the test.
  const qz::ui::WindowFolder decided = qz::ui::DecideWindowFolder(std::nullopt, *Folder("bin"));
  QVERIFY(asked);
  QCOMPARE(decided.folder, Folder("zanmo"));
  qz::ui::RememberWindowFolder(decided, *Folder("bin"));
  if (kind == QLatin1String("folder")) {
    // These checks follow links, so they cover both the file's own kind and the kind of what a
    // link leads to.
    QVERIFY(std::filesystem::is_directory(file));
  } else if (kind == QLatin1String("device")) {
    QVERIFY(std::filesystem::is_character_file(file));
  } else {
    QVERIFY(std::filesystem::is_fifo(file));
  }
  // The listing shows that no temporary or lock file was left beside the settings. With "link"
  // there are two names, the FIFO's and the link's.
  QCOMPARE(qz::test::ListFolder(settings), kind == QLatin1String("link")
                                               ? std::string("elsewhere qurno-to-zanmo.conf")
                                               : std::string("qurno-to-zanmo.conf"));
}

// The folder is stored among whatever else the file holds, in a file that
// keeps its permissions.
void WindowFolderTest::rememberingKeepsTheRestOfTheSettings() {
  const std::string settings = temp_->path() + ".config/qurno-to-zanmo/";
  std::filesystem::create_directories(settings);
  const std::string file = settings + "qurno-to-zanmo.conf";
  // In QSettings' INI format keys below [General] are read without a group and the others with it,
  // so x is asked for as "Window/x" further down.
  WriteBytes(file, "[General]\nZanmoFolder=/old/\nOther=1\n\n[Window]\nx=2\n");
  // Set outright, as the mode of a newly written file depends on the umask. A file replaced by a
  // new one with default permissions would then be noticed.
  QCOMPARE(::chmod(file.c_str(), 0600), 0);
  qz::ui::RememberWindowFolder(qz::ui::DecideWindowFolder(Folder("zanmo"), *Folder("bin")),
                               *Folder("bin"));
  QCOMPARE(Remembered(), FromPath(*Folder("zanmo")));
  const QSettings after(SettingsFile(), QSettings::NativeFormat);
  QCOMPARE(after.value(QStringLiteral("Other")).toString(), QStringLiteral("1"));
  QCOMPARE(after.value(QStringLiteral("Window/x")).toString(), QStringLiteral("2"));
  QCOMPARE(std::filesystem::status(file).permissions(),
           std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Whatever was used on the way to write the file, the settings are the one name left in their
  // folder.
  QCOMPARE(qz::test::ListFolder(settings), std::string("qurno-to-zanmo.conf"));
}

void WindowFolderTest::settingsFileIsReadUpToItsBound_data() {
  QTest::addColumn<int>("extra");  // bytes past the bound
  QTest::addColumn<bool>("read");
  QTest::newRow("a file as large as the bound is read") << 0 << true;
  QTest::newRow("one byte more is none of ours: not read, not written") << 1 << false;
}

// The settings name "zanmo" and the dialog answers "other", so the folder decided tells which of
// the two was used.
void WindowFolderTest::settingsFileIsReadUpToItsBound() {
  QFETCH(int, extra);
  QFETCH(bool, read);
  const std::string settings = temp_->path() + ".config/qurno-to-zanmo/";
  std::filesystem::create_directories(settings);
  const std::string file = settings + "qurno-to-zanmo.conf";
  // The folder remembered, then a comment that fills the file.
  std::string bytes = "[General]\nZanmoFolder=" + *Folder("zanmo") + "\n;";
  // Fills up to the bound plus extra, less one byte for the newline added next. With 60 bytes so
  // far and extra 1, it appends the bound less 60; 60 and that and the newline make the bound plus
  // 1.
  bytes.append(qz::data::kSettingsFileLimit + static_cast<std::size_t>(extra) - bytes.size() - 1,
               'x');
  bytes += '\n';
  WriteBytes(file, bytes);
  bool asked = false;
  qz::ui::SetFileDialogHook([&](QFileDialog&) -> std::optional<QString> {
    asked = true;
    return FromPath(*Folder("other")).chopped(1);
  });
  const qz::ui::WindowFolder decided = qz::ui::DecideWindowFolder(std::nullopt, *Folder("bin"));
  qz::ui::RememberWindowFolder(decided, *Folder("bin"));
  // The dialog comes up exactly when the settings were not read.
  QCOMPARE(asked, !read);
  QCOMPARE(decided.folder, Folder(read ? "zanmo" : "other"));
  // Compared byte for byte, long comment included. In the first row the folder is remembered
  // already, in the second the file is too large to touch, so neither may rewrite it, not even
  // with the same values.
  QCOMPARE(qz::test::ReadBytes(file), std::optional<std::string>(bytes));
}

// Names without a leading dot are put below the temporary folder, so HOME and XDG_CONFIG_HOME
// become full paths. Those with a dot go into the environment as they stand and stay relative.
void WindowFolderTest::settingsLieWhereTheEnvironmentSays_data() {
  QTest::addColumn<QString>("home");    // HOME below the temporary folder; "-": unset
  QTest::addColumn<QString>("config");  // XDG_CONFIG_HOME likewise; "-": unset
  QTest::addColumn<QString>("file");    // the settings file written; "" for none

  const QString conf = QStringLiteral("/qurno-to-zanmo/qurno-to-zanmo.conf");
  QTest::newRow("neither HOME nor XDG_CONFIG_HOME: no settings") << "-"
                                                                 << "-"
                                                                 << "";
  QTest::newRow("HOME naming a missing folder creates nothing") << "gone"
                                                                << "-"
                                                                << "";
  QTest::newRow("XDG_CONFIG_HOME in a missing folder creates nothing") << "home"
                                                                       << "gone/config"
                                                                       << "";
  QTest::newRow("a missing XDG_CONFIG_HOME in a folder that exists is made") << "home"
                                                                             << "made"
                                                                             << "made" + conf;
  QTest::newRow("XDG_CONFIG_HOME is taken over HOME") << "home"
                                                      << "config"
                                                      << "config" + conf;
  QTest::newRow("a relative XDG_CONFIG_HOME is ignored for HOME's") << "home"
                                                                    << "./config"
                                                                    << "home/.config" + conf;
  // With the relative path ignored and no HOME to fall back on, there is no place left for
  // settings.
  QTest::newRow("a relative XDG_CONFIG_HOME without HOME: no settings") << "-"
                                                                        << "./config"
                                                                        << "";
  QTest::newRow("a relative HOME is no home") << "./home"
                                              << "-"
                                              << "";
}

void WindowFolderTest::settingsLieWhereTheEnvironmentSays() {
  QFETCH(QString, home);
  QFETCH(QString, config);
  QFETCH(QString, file);
  // Both are set since initTestCase, and later tests depend on them, so they are kept to be put
  // back.
  const QByteArray old_home = qgetenv("HOME");
  const QByteArray old_config = qgetenv("XDG_CONFIG_HOME");
  // home and config exist where they are named so; gone never does. The
  // relative names would name folders of "empty", the current folder.
  std::filesystem::create_directories(temp_->path() + "home");
  std::filesystem::create_directories(temp_->path() + "config");
  std::filesystem::create_directories(temp_->path() + "empty/home");
  std::filesystem::create_directories(temp_->path() + "empty/config");
  // Three cases: "-" unsets the variable, a value with a leading dot is set literally, and another
  // one is set below home_. So "gone/config" becomes a full path whose parent does not exist.
  const auto set = [this](const char* name, const QString& value) {
    if (value == QLatin1String("-")) {
      qunsetenv(name);
    } else if (value.startsWith(QLatin1Char('.'))) {
      qputenv(name, value.toUtf8());
    } else {
      qputenv(name, QFile::encodeName(home_ + value));
    }
  };
  set("HOME", home);
  set("XDG_CONFIG_HOME", config);
  // An unset HOME joined carelessly with "/.config" would name a folder at the root. Whether one
  // is there already is noted first, so that it is not taken for this test's doing.
  const bool root_had_config = QFileInfo::exists(QStringLiteral("/.config/qurno-to-zanmo"));
  const QString current = QDir::currentPath();
  // A relative "./home" that was followed after all would lead to empty/home, where the listing
  // below would show what was written.
  QDir::setCurrent(FromPath(*Folder("empty")));
  // The folder is given outright, so no dialog is needed and no hook is set in this test.
  const qz::ui::WindowFolder decided = qz::ui::DecideWindowFolder(Folder("zanmo"), *Folder("bin"));
  qz::ui::RememberWindowFolder(decided, *Folder("bin"));
  QDir::setCurrent(current);
  // Put back before the first comparison: a failing one returns at once and would leave the
  // changed environment to the tests after it.
  qputenv("HOME", old_home);
  qputenv("XDG_CONFIG_HOME", old_config);

  QCOMPARE(decided.folder, Folder("zanmo"));
  // Without a home holding it, the title names the folder in full.
  if (home != QLatin1String("home"))
    QCOMPARE(decided.shown, std::optional<QString>(FromPath(*Folder("zanmo")).chopped(1)));
  if (!root_had_config) QVERIFY(!QFileInfo::exists(QStringLiteral("/.config/qurno-to-zanmo")));
  QVERIFY(!QFileInfo::exists(home_ + QStringLiteral("gone")));
  // This is the file below home_ itself, which no row names, so it appears only if the changed
  // environment was not heeded.
  QVERIFY(!QFile::exists(SettingsFile()));
  QCOMPARE(qz::test::ListFolder(temp_->path() + "empty/home"), std::string());
  QCOMPARE(qz::test::ListFolder(temp_->path() + "empty/config"), std::string());
  // The settings file where it belongs, remembering the folder, and no other.
  for (const QString& place : {QStringLiteral("home/.config/qurno-to-zanmo/qurno-to-zanmo.conf"),
                               QStringLiteral("config/qurno-to-zanmo/qurno-to-zanmo.conf"),
                               QStringLiteral("made/qurno-to-zanmo/qurno-to-zanmo.conf")}) {
    const QString path = home_ + place;
    // Each of the three places is checked against the row: the expected one has to exist and the
    // others must not. For a row with "" none of them may.
    QCOMPARE(QFileInfo::exists(path), place == file);
    if (place == file) {
      QCOMPARE(QSettings(path, QSettings::NativeFormat).value(QStringLiteral("ZanmoFolder")),
               QVariant(FromPath(*Folder("zanmo"))));
      // The folder made for it is the user's alone.
      QCOMPARE(std::filesystem::status(QFileInfo(path).path().toStdString()).permissions(),
               std::filesystem::perms::owner_all);
    }
  }
}

void WindowFolderTest::namesAreTheBytesTheyCameAs_data() {
  QTest::addColumn<QString>("source");
  QTest::newRow("--folder zan\\xFF") << "given";
  QTest::newRow("--folder zan\\xFF relative to the current folder") << "relative";
  QTest::newRow("zan\\xFF remembered in the settings") << "remembered";
  QTest::newRow("zan\\xFF found by the search and taken in the dialog") << "offered";
}

// A folder whose name is not UTF-8 (zan\xFF) beside the one its name reads
// as (zan\xEF\xBF\xBD, "zan" and U+FFFD): the window works on the folder it
// was given, remembers it by its bytes, and shows it with a replacement mark.
void WindowFolderTest::namesAreTheBytesTheyCameAs() {
  QFETCH(QString, source);
  // In the search's place for the dialog, elsewhere directly below home.
  const Path folders =
      source == QLatin1String("offered") ? temp_->path() + ".wine/drive_c/" : temp_->path();
  // The slash also ends the hex escape; a hex digit right after FF would be read into it.
  const Path named = folders + "zan\xFF/";
  const Path alike = folders + "zan\xEF\xBF\xBD/";
  std::filesystem::create_directories(named);
  std::filesystem::create_directories(alike);
  FillZanmo(named);
  FillZanmo(alike);
  // Found by the search: the one folder with both data files.
  if (source == QLatin1String("offered")) std::filesystem::remove(alike + "OwnMaterial.ini");
  if (source == QLatin1String("remembered")) {
    // Stored as a QByteArray, since a QString made from the name would already have lost the byte
    // FF.
    QSettings(SettingsFile(), QSettings::NativeFormat)
        .setValue(QStringLiteral("ZanmoFolder"), QByteArray::fromStdString(named));
  }
  bool asked = false;
  qz::ui::SetFileDialogHook([&](QFileDialog& dialog) -> std::optional<QString> {
    asked = true;
    return dialog.selectedFiles().value(0);  // as OK gives it
  });
  std::optional<Path> given;
  const QString current = QDir::currentPath();
  if (source == QLatin1String("given")) given = named;
  if (source == QLatin1String("relative")) {
    // Given without a separator and without a folder, so the decision has to join it to the
    // current folder and close it, keeping its bytes through both steps.
    given = "zan\xFF";
    QDir::setCurrent(FromPath(temp_->path()));
  }
  const qz::ui::WindowFolder decided = qz::ui::DecideWindowFolder(given, *Folder("bin"));
  // Restored before the comparisons, any of which may leave the function.
  QDir::setCurrent(current);
  // The other three sources settle the folder by themselves, so the dialog comes up for "offered"
  // alone.
  QCOMPARE(asked, source == QLatin1String("offered"));
  QCOMPARE(decided.folder, std::optional<Path>(named));
  // Cutting off the temporary folder leaves "" or ".wine/drive_c/", so the title shows "~/zan" or
  // "~/.wine/drive_c/zan", each followed by U+FFFD.
  QCOMPARE(decided.shown, std::optional<QString>(QStringLiteral("~/") +
                                                 FromPath(folders.substr(temp_->path().size())) +
                                                 QStringLiteral("zan\uFFFD")));

  QStringList boxes;
  qz::ui::SetMessageBoxHook([&](QMessageBox& box) { boxes << box.text(); });
  // Kept this time, as the window is used below. Opening it is also what remembers the folder for
  // the check at the end.
  const std::unique_ptr<TForm1> form = qz::ui::OpenMainWindow(decided, *Folder("bin"));
  QVERIFY2(form->Ready(), "the window reads the named folder's characters");
  form->show();
  QVERIFY2(QTest::qWaitForWindowActive(form.get()), "the window is shown and active");
  form->Button4->click();  // 初期化
  QCOMPARE(boxes, QStringList{QString::fromUtf8("初期化終了")});
  QVERIFY2(std::filesystem::exists(named + "OwnMaterial.org"), "初期化 works on the named folder");
  QVERIFY2(!std::filesystem::exists(alike + "OwnMaterial.org"),
           "and leaves the one its name reads as alone");

  // Remembered by its bytes: the next start comes back to it.
  qz::ui::SetFileDialogHook([](QFileDialog&) -> std::optional<QString> { return std::nullopt; });
  // With no folder given and the dialog cancelled, the settings are the one way left to come to
  // this folder.
  QCOMPARE(qz::ui::DecideWindowFolder(std::nullopt, *Folder("bin")).folder,
           std::optional<Path>(named));
}

void WindowFolderTest::qtsOwnTextsInJapaneseTheToolsAsTheyAre() {
  const QLocale before;
  // A QLocale made without arguments is Japanese from here on, before the translations are loaded
  // and the dialog is built.
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  QVERIFY2(qz::ui::LoadQtTranslations(*QCoreApplication::instance()),
           "Qt's Japanese translations are installed (qt6-translations-l10n)");
  // Qt's own dialog reads in Japanese...
  std::optional<QString> title, cancel;
  qz::ui::SetFileDialogHook([&](QFileDialog& dialog) -> std::optional<QString> {
    // A native dialog would have neither Qt's button box nor Qt's texts, so the widget one is
    // asked for before it is shown.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    title = dialog.windowTitle();
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
      if (QPushButton* button = buttons->button(QDialogButtonBox::Cancel)) cancel = button->text();
    return std::nullopt;
  });
  // The decision itself is not used; the call is there to bring up the dialog for the hook.
  qz::ui::DecideWindowFolder(std::nullopt, *Folder("bin"));
  QCOMPARE(cancel, std::optional<QString>(QString::fromUtf8("キャンセル")));
  // ...while the tool's own texts keep their wording, the standard OK too.
  QCOMPARE(title, std::optional<QString>(QString::fromUtf8("Zanmoのフォルダを選択")));
  TForm1 form(Folder("zanmo"));
  // The list follows the order of the expected texts below, with the window's title last.
  QStringList captions{form.Label1->text(),  form.Label2->text(),  form.Button1->text(),
                       form.Button2->text(), form.Button3->text(), form.Button4->text(),
                       form.windowTitle()};
  QCOMPARE(captions, (QStringList{QString::fromUtf8("キャラクタ名"),
                                  QString::fromUtf8("Qurnoファイル"), QString::fromUtf8("参照"),
                                  QString::fromUtf8("変換"), QString::fromUtf8("終了"),
                                  QString::fromUtf8("初期化"), QStringLiteral("Qurno to Zanmo")}));
  QStringList boxes;
  // One box adds its caption, its text and then a text for each button. A second box or a second
  // button would make the list longer than the three strings expected.
  qz::ui::SetMessageBoxHook([&](QMessageBox& box) {
    boxes << box.windowTitle() << box.text();
    for (QAbstractButton* button : box.buttons()) boxes << button->text();
  });
  form.Button2->click();  // 変換 without a file
  QCOMPARE(boxes, (QStringList{QStringLiteral("Qurno to Zanmo"),
                               QString::fromUtf8("Qurnoファイルを選択してください"),
                               QStringLiteral("OK")}));
  // A second window, on a folder without SaveData.ini, since the button for choosing a folder
  // belongs to the Outside state.
  TForm1 outside(Folder("empty"));
  QCOMPARE(outside.FolderButton->text(), QString::fromUtf8("フォルダを選択(&F)…"));
  QLocale::setDefault(before);
}

// Makes the QApplication that the widgets need and runs the slots. The moc file is included below
// because a class with Q_OBJECT declared in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(WindowFolderTest)
#include "window_folder_test.moc"
