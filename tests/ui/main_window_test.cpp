// The main window on Qt's offscreen platform: its two states, its layout,
// its keys, the selector's typing rules, and the commands through its
// buttons, with message boxes and the file dialog answered by test hooks.
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <climits>
#include <memory>
#include <optional>

#include "data/profile.h"
#include "text/encoding.h"
#include "ui/Unit1.h"
#include "ui/dialogs.h"
#include "ui/selector_box.h"

namespace {

qz::Text J(const QString& text) { return qz::encoding::Utf8ToCp932(text.toStdString()); }

// A temporary Zanmo folder; files are written from UTF-8 text in code page
// 932 with CR LF line ends, as Zanmo keeps them.
class ZanmoFolder {
 public:
  QString path() const { return dir_.path() + QLatin1Char('/'); }
  qz::data::Path tool_folder() const { return QFile::encodeName(path()).toStdString(); }
  QString file(const QString& name) const { return path() + name; }

  void Write(const QString& name, QString text) const {
    QFile out(file(name));
    QVERIFY(out.open(QIODevice::WriteOnly));
    const qz::Text bytes = J(text.replace(QLatin1Char('\n'), QLatin1String("\r\n")));
    out.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }

  QByteArray Read(const QString& name) const {
    QFile in(file(name));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  }

  bool Has(const QString& name) const { return QFile::exists(file(name)); }

  // The count under key in slot's section of OwnMaterial.ini.
  QString Count(int slot, int key) const {
    const qz::Text value = qz::data::ReadProfileString(
        QFile::encodeName(file(QStringLiteral("OwnMaterial.ini"))).toStdString(),
        J(QStringLiteral("キャラ別所持数%1").arg(slot)), std::to_string(key), "-");
    return QString::fromStdString(qz::encoding::Cp932ToUtf8(value));
  }

 private:
  QTemporaryDir dir_;
};

// Zanmo's folder as the tests use it: four names, the rest unset, among them
// ASCII names that differ only in case; slot 2 holds counts.
void FillZanmoFolder(const ZanmoFolder& folder) {
  folder.Write(QStringLiteral("SaveData.ini"),
               QStringLiteral("[キャラクタ名]\n1=アリス\n3=carol\n4=Carol\n"));
  folder.Write(QStringLiteral("OwnMaterial.ini"),
               QStringLiteral("[キャラ別所持数2]\n0=9\n1=9\n58=9\n"));
}

QString Notice(const QString& text) {
  return QStringLiteral("notice box \"Qurno to Zanmo\": ") + text;
}
QString ErrorBox(const QString& text) {
  return QStringLiteral("error box \"Qurno to Zanmo\": ") + text;
}

// Types text into widget key by key; characters beyond Latin-1 come as
// keys without a key code, as a keyboard layout or an input method sends them.
void TypeKeys(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    if (c == QLatin1Char('\b')) {
      QTest::keyClick(widget, Qt::Key_Backspace);
    } else if (c.unicode() < 0x80) {
      QTest::keyClick(widget, c.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

// Sends text as one finished input method composition.
void Compose(QWidget* widget, const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void outsideShowsOnlyTheNoticeAndTheExitButton();
  void readyFillsTheSelectorWithTheSevenNames();
  void geometryFollowsTheMeasuredFont_data();
  void geometryFollowsTheMeasuredFont();
  void labelsShowTheirWholeText();
  void windowIsCentredWithItsFrame();
  void windowHasATitleBarWithoutBoxesAndOnlyLabel3FollowsResizing();
  void tabOrderFollowsTheTable();
  void escapePressesExit_data();
  void escapePressesExit();
  void escapeWithTheListOpenOnlyClosesTheList();
  void enterPressesOnlyTheFocusedButton_data();
  void enterPressesOnlyTheFocusedButton();
  void selectorTyping_data();
  void selectorTyping();
  void selectorShowsEightRowsAndAddsNoEntries();
  void noSlotAfterBackspaceAsksForACharacter_data();
  void noSlotAfterBackspaceAsksForACharacter();
  void emptyFileFieldAsksForTheQurnoFile();
  void missingQurnoFileShowsTheErrorBoxAndTheWindowGoesOn();
  void convertThroughTheButtons();
  void openDialogRemembersFileAndFilter();
  void fileFieldHasNoLengthLimit();
  void realNoticeBoxClosesWithItsKeys_data();
  void realNoticeBoxClosesWithItsKeys();

 private:
  // Shows form and waits until it has the keyboard.
  static bool Show(TForm1& form);

  QStringList boxes_;  // every message box shown, as Notice() or ErrorBox() text
};

void MainWindowTest::init() {
  boxes_.clear();
  qz::ui::SetMessageBoxHook([this](QMessageBox& box) {
    const QList<QAbstractButton*> buttons = box.buttons();
    const bool one_ok = buttons.size() == 1 && box.standardButton(buttons[0]) == QMessageBox::Ok &&
                        box.defaultButton() == buttons[0] && box.escapeButton() == buttons[0];
    QString kind = box.icon() == QMessageBox::NoIcon     ? QStringLiteral("notice box")
                   : box.icon() == QMessageBox::Critical ? QStringLiteral("error box")
                                                         : QStringLiteral("other box");
    if (!one_ok) kind += QStringLiteral(" with wrong buttons");
    boxes_ << QStringLiteral("%1 \"%2\": %3").arg(kind, box.windowTitle(), box.text());
  });
  qz::ui::SetFileDialogHook([](QFileDialog&) -> std::optional<QString> { return std::nullopt; });
}

void MainWindowTest::cleanup() {
  qz::ui::SetMessageBoxHook(nullptr);
  qz::ui::SetFileDialogHook(nullptr);
}

bool MainWindowTest::Show(TForm1& form) {
  form.show();
  return QTest::qWaitForWindowActive(&form);
}

void MainWindowTest::outsideShowsOnlyTheNoticeAndTheExitButton() {
  ZanmoFolder folder;
  TForm1 form(folder.tool_folder());
  QVERIFY(Show(form));

  for (QWidget* control : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (control->isWindow()) continue;  // OpenDialog1
    QCOMPARE(control->isVisible(), control == form.Label3 || control == form.Button3);
  }
  QCOMPARE(form.Label3->text(), QStringLiteral("動作に必要なファイルが見つかりません\n"
                                               "Zanmoのフォルダに入れて使用するツールです"));
  QCOMPARE(form.Label3->alignment(), Qt::AlignCenter);
  QVERIFY(form.Label3->wordWrap());
  QCOMPARE(QApplication::focusWidget(), form.Button3);
  QTest::keyClick(form.Button3, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form.Button3);

  QTest::keyClick(form.Button3, Qt::Key_Escape);
  QVERIFY(!form.isVisible());
  QVERIFY(boxes_.isEmpty());
}

void MainWindowTest::readyFillsTheSelectorWithTheSevenNames() {
  ZanmoFolder folder;
  folder.Write(QStringLiteral("SaveData.ini"),
               QStringLiteral("[キャラクタ名]\n1=アリス\n3=Carol\n4=\n"));
  TForm1 form(folder.tool_folder());
  QVERIFY(Show(form));

  QStringList entries;
  for (int i = 0; i < form.ComboBox1->count(); ++i) entries << form.ComboBox1->itemText(i);
  const QString unset = QStringLiteral("未設定");
  QCOMPARE(entries, (QStringList{QStringLiteral("アリス"), unset, QStringLiteral("Carol"),
                                 QString(), unset, unset, unset}));
  QCOMPARE(form.ComboBox1->currentIndex(), 0);
  QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("アリス"));
  for (QWidget* control : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (control->isWindow()) continue;
    QCOMPARE(control->isVisible(), control != form.Label3);
  }
  QCOMPARE(QApplication::focusWidget(), form.ComboBox1);
  QCOMPARE(form.Label1->text(), QStringLiteral("キャラクタ名"));
  QCOMPARE(form.Label2->text(), QStringLiteral("Qurnoファイル"));
  QCOMPARE(form.Button1->text(), QStringLiteral("参照"));
  QCOMPARE(form.Button2->text(), QStringLiteral("変換"));
  QCOMPARE(form.Button3->text(), QStringLiteral("終了"));
  QCOMPARE(form.Button4->text(), QStringLiteral("初期化"));
  QVERIFY(form.Edit1->text().isEmpty());
  QVERIFY(boxes_.isEmpty());
}

void MainWindowTest::geometryFollowsTheMeasuredFont_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QRect>("design");
  // The window's layout as drawn for a 13-pixel text line.
  QTest::newRow("Label1 sits left of the selector") << "Label1" << QRect(8, 11, 54, 13);
  QTest::newRow("Label2 sits left of the file field") << "Label2" << QRect(8, 43, 59, 13);
  QTest::newRow("Label3 fills the client area") << "Label3" << QRect(0, 0, 392, 116);
  QTest::newRow("the selector") << "ComboBox1" << QRect(76, 8, 145, 21);
  QTest::newRow("the file field") << "Edit1" << QRect(76, 35, 253, 21);
  QTest::newRow("the browse button") << "Button1" << QRect(335, 33, 49, 25);
  QTest::newRow("the convert button") << "Button2" << QRect(8, 83, 75, 25);
  QTest::newRow("the exit button") << "Button3" << QRect(309, 83, 75, 25);
  QTest::newRow("the initialise button") << "Button4" << QRect(96, 83, 75, 25);
}

void MainWindowTest::geometryFollowsTheMeasuredFont() {
  QFETCH(QString, control);
  QFETCH(QRect, design);
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.tool_folder());

  const double density = form.screen()->logicalDotsPerInchY();
  QCOMPARE(form.font().pixelSize(), qRound(11 * density / 96));
  QCOMPARE(form.font().family(), QStringLiteral("Tahoma"));
  const int line = QFontMetrics(form.font()).height();
  if (qEnvironmentVariableIsSet("QZ_TEST_WIDE_FONT")) {
    QVERIFY2(line != 13, qPrintable(QFontInfo(form.font()).family()));
  }
  const auto scaled = [line](int length) { return qRound(length * line / 13.0); };

  QCOMPARE(form.size(), QSize(scaled(392), scaled(116)));
  const QWidget* widget = form.findChild<QWidget*>(control);
  QVERIFY(widget);
  const QRect actual = widget->geometry();
  QCOMPARE(actual.topLeft(), QPoint(scaled(design.left()), scaled(design.top())));
  QCOMPARE(actual.height(), scaled(design.height()));
  if (control.startsWith(QLatin1String("Label1")) || control.startsWith(QLatin1String("Label2"))) {
    // A label's width is the room up to the field beside it.
    QCOMPARE(actual.right() + 1, scaled(76));
  } else {
    QCOMPARE(actual.width(), scaled(design.width()));
  }
}

void MainWindowTest::labelsShowTheirWholeText() {
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.tool_folder());
  for (const QLabel* label : {form.Label1, form.Label2}) {
    QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width(),
             qPrintable(label->objectName()));
    QVERIFY(label->font().pixelSize() <= form.font().pixelSize());
    QCOMPARE(label->font().pixelSize(), form.Label1->font().pixelSize());
  }
}

void MainWindowTest::windowIsCentredWithItsFrame() {
  ZanmoFolder folder;
  TForm1 form(folder.tool_folder());
  const QMargins frame = form.windowHandle()->frameMargins();
  const QSize screen = form.screen()->geometry().size();
  const QSize outer = form.size().grownBy(frame);
  QCOMPARE(form.pos(),
           QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2));
}

void MainWindowTest::windowHasATitleBarWithoutBoxesAndOnlyLabel3FollowsResizing() {
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.tool_folder());
  QCOMPARE(form.objectName(), QStringLiteral("Form1"));
  QCOMPARE(form.windowTitle(), QStringLiteral("Qurno to Zanmo"));
  const Qt::WindowFlags flags = form.windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowTitleHint));
  QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
  for (const Qt::WindowType box : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                   Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint}) {
    QVERIFY(!flags.testFlag(box));
  }
  QCOMPARE(form.minimumSize(), QSize(0, 0));
  QCOMPARE(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  QVERIFY(form.autoFillBackground());
  QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
  QVERIFY(form.windowIcon().availableSizes().contains(QSize(32, 32)));

  QList<QRect> before;
  const QList<QWidget*> fixed{form.Label1,  form.Label2,  form.ComboBox1, form.Edit1,
                              form.Button1, form.Button2, form.Button3,   form.Button4};
  for (const QWidget* control : fixed) before << control->geometry();
  QVERIFY(Show(form));
  form.resize(form.width() + 100, form.height() + 50);
  QTRY_COMPARE(form.Label3->geometry(), form.rect());
  for (qsizetype i = 0; i < fixed.size(); ++i) QCOMPARE(fixed[i]->geometry(), before[i]);
}

void MainWindowTest::tabOrderFollowsTheTable() {
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.tool_folder());
  QVERIFY(Show(form));
  const QList<QWidget*> order{form.ComboBox1, form.Edit1,   form.Button1,  form.Button2,
                              form.Button3,   form.Button4, form.ComboBox1};
  QCOMPARE(QApplication::focusWidget(), order[0]);
  for (qsizetype i = 1; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), order[i]);
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(QApplication::focusWidget(), form.Button4);
  for (const QLabel* label : {form.Label1, form.Label2, form.Label3}) {
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
  }
}

void MainWindowTest::escapePressesExit_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<bool>("closes");
  QTest::newRow("Esc in the selector ends the window")
      << "ComboBox1" << Qt::KeyboardModifiers() << true;
  QTest::newRow("Esc in the file field ends the window")
      << "Edit1" << Qt::KeyboardModifiers() << true;
  QTest::newRow("Esc on the browse button ends the window")
      << "Button1" << Qt::KeyboardModifiers() << true;
  QTest::newRow("Esc on the initialise button ends the window")
      << "Button4" << Qt::KeyboardModifiers() << true;
  QTest::newRow("Shift+Esc does nothing")
      << "Edit1" << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
  QTest::newRow("Ctrl+Esc does nothing")
      << "Button2" << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
}

void MainWindowTest::escapePressesExit() {
  QFETCH(QString, control);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(bool, closes);
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.tool_folder());
  QVERIFY(Show(form));
  QWidget* widget = form.findChild<QWidget*>(control);
  widget->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), widget);

  QTest::keyClick(widget, Qt::Key_Escape, modifiers);
  QCOMPARE(form.isVisible(), !closes);
  QVERIFY(boxes_.isEmpty());
}

void MainWindowTest::escapeWithTheListOpenOnlyClosesTheList() {
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.tool_folder());
  QVERIFY(Show(form));
  form.ComboBox1->showPopup();
  QAbstractItemView* list = form.ComboBox1->view();
  QTRY_VERIFY(list->isVisible());

  QTest::keyClick(list, Qt::Key_Escape);
  QTRY_VERIFY(!list->isVisible());
  QVERIFY(form.isVisible());
  QCOMPARE(form.ComboBox1->currentIndex(), 0);

  QTRY_COMPARE(QApplication::focusWidget(), form.ComboBox1);
  QTest::keyClick(form.ComboBox1, Qt::Key_Escape);
  QVERIFY(!form.isVisible());
}

void MainWindowTest::enterPressesOnlyTheFocusedButton_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QStringList>("boxes");
  QTest::addColumn<bool>("stays_open");
  QTest::newRow("Enter on the initialise button initialises")
      << "Button4" << QStringList{Notice(QStringLiteral("初期化終了"))} << true;
  QTest::newRow("Enter on the convert button converts")
      << "Button2" << QStringList{Notice(QStringLiteral("Qurnoファイルを選択してください"))}
      << true;
  QTest::newRow("Enter on the exit button ends the window") << "Button3" << QStringList() << false;
  QTest::newRow("Enter in the file field presses nothing") << "Edit1" << QStringList() << true;
  QTest::newRow("Enter in the selector presses nothing") << "ComboBox1" << QStringList() << true;
}

void MainWindowTest::enterPressesOnlyTheFocusedButton() {
  QFETCH(QString, control);
  QFETCH(QStringList, boxes);
  QFETCH(bool, stays_open);
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.tool_folder());
  for (const QPushButton* button : {form.Button1, form.Button2, form.Button3, form.Button4}) {
    QVERIFY(!button->isDefault());
    QVERIFY(!button->autoDefault());
  }
  QVERIFY(Show(form));
  QWidget* widget = form.findChild<QWidget*>(control);
  widget->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), widget);

  QTest::keyClick(widget, Qt::Key_Return);
  QCOMPARE(boxes_, boxes);
  QCOMPARE(form.isVisible(), stays_open);
  QCOMPARE(form.ComboBox1->currentIndex(), 0);
  boxes_.clear();
  if (stays_open) {
    QTest::keyClick(widget, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(boxes_, boxes);
  }
}

void MainWindowTest::selectorTyping_data() {
  QTest::addColumn<QString>("start");  // "empty", "all highlighted" or "caret at start"
  QTest::addColumn<QString>("keys");   // '\b' is Backspace
  QTest::addColumn<bool>("composed");  // sent as a finished input method composition
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("highlighted");
  QTest::addColumn<int>("selected");
  // Entries: アリス, 未設定, carol, Carol, 未設定, 未設定, 未設定.
  QTest::newRow("the first character of 未設定 selects the first of several")
      << "all highlighted"
      << "未" << false << "未設定"
      << "設定" << 1;
  QTest::newRow("a composed double-byte character is typed as one character")
      << "empty"
      << "未" << true << "未設定"
      << "設定" << 1;
  QTest::newRow("letter case is ignored and the first of two spellings wins")
      << "empty"
      << "C" << false << "Carol"
      << "arol" << 2;
  QTest::newRow("with part highlighted the text before it is looked up")
      << "empty"
      << "CAR" << false << "CARol"
      << "ol" << 2;
  QTest::newRow("a character no entry starts with goes in and the selection stays")
      << "empty"
      << "Cx" << false << "Cx"
      << "" << 2;
  QTest::newRow("Backspace at the start deletes nothing but clears the selection")
      << "caret at start"
      << "\b" << false << "アリス"
      << "" << -1;
  QTest::newRow("Backspace deletes the highlighted part and clears the selection")
      << "empty"
      << "C\b" << false << "C"
      << "" << -1;
  QTest::newRow("Backspace on an empty text changes nothing") << "empty"
                                                              << "\b" << false << ""
                                                              << "" << 0;
}

void MainWindowTest::selectorTyping() {
  QFETCH(QString, start);
  QFETCH(QString, keys);
  QFETCH(bool, composed);
  QFETCH(QString, text);
  QFETCH(QString, highlighted);
  QFETCH(int, selected);
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.tool_folder());
  QVERIFY(Show(form));
  QLineEdit* edit = form.ComboBox1->lineEdit();
  if (start == QLatin1String("empty")) {
    edit->clear();
  } else if (start == QLatin1String("all highlighted")) {
    edit->selectAll();
  } else {
    edit->setCursorPosition(0);
  }
  QCOMPARE(form.ComboBox1->currentIndex(), 0);

  if (composed) {
    Compose(form.ComboBox1, keys);
  } else {
    TypeKeys(form.ComboBox1, keys);
  }
  QCOMPARE(edit->text(), text);
  QCOMPARE(edit->selectedText(), highlighted);
  QCOMPARE(form.ComboBox1->currentIndex(), selected);
  QCOMPARE(form.ComboBox1->count(), 7);
}

void MainWindowTest::selectorShowsEightRowsAndAddsNoEntries() {
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.tool_folder());
  QVERIFY(Show(form));
  QCOMPARE(form.ComboBox1->maxVisibleItems(), 8);
  QCOMPARE(form.ComboBox1->insertPolicy(), QComboBox::NoInsert);
  QVERIFY(form.ComboBox1->isEditable());

  TypeKeys(form.ComboBox1, QStringLiteral("Zed"));
  form.Edit1->setFocus();  // leaving the selector picks nothing by its text
  QTRY_COMPARE(QApplication::focusWidget(), form.Edit1);
  QCOMPARE(form.ComboBox1->count(), 7);
  QCOMPARE(form.ComboBox1->currentIndex(), 0);

  // Picking an entry from the list selects it.
  form.ComboBox1->showPopup();
  QAbstractItemView* list = form.ComboBox1->view();
  QTRY_VERIFY(list->isVisible());
  list->setCurrentIndex(list->model()->index(3, 0));
  QTest::keyClick(list, Qt::Key_Return);
  QTRY_VERIFY(!list->isVisible());
  QCOMPARE(form.ComboBox1->currentIndex(), 3);
  QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("Carol"));
}

void MainWindowTest::noSlotAfterBackspaceAsksForACharacter_data() {
  QTest::addColumn<QString>("button");
  QTest::newRow("then 初期化") << "Button4";
  QTest::newRow("then 変換") << "Button2";
}

void MainWindowTest::noSlotAfterBackspaceAsksForACharacter() {
  QFETCH(QString, button);
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  folder.Write(QStringLiteral("qurno.txt"), QStringLiteral("幹,5\n"));
  const QByteArray own_material = folder.Read(QStringLiteral("OwnMaterial.ini"));
  TForm1 form(folder.tool_folder());
  QVERIFY(Show(form));
  form.Edit1->setText(folder.file(QStringLiteral("qurno.txt")));

  form.ComboBox1->lineEdit()->setCursorPosition(0);
  QTest::keyClick(form.ComboBox1, Qt::Key_Backspace);
  QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);

  QCOMPARE(boxes_, QStringList{Notice(QStringLiteral("キャラクタを選択してください"))});
  QCOMPARE(form.ComboBox1->currentIndex(), -1);
  QCOMPARE(folder.Read(QStringLiteral("OwnMaterial.ini")), own_material);
  QVERIFY(!folder.Has(QStringLiteral("OwnMaterial.org")));
}

void MainWindowTest::emptyFileFieldAsksForTheQurnoFile() {
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  const QByteArray own_material = folder.Read(QStringLiteral("OwnMaterial.ini"));
  TForm1 form(folder.tool_folder());
  QVERIFY(Show(form));

  QTest::mouseClick(form.Button2, Qt::LeftButton);
  QCOMPARE(boxes_, QStringList{Notice(QStringLiteral("Qurnoファイルを選択してください"))});
  QCOMPARE(folder.Read(QStringLiteral("OwnMaterial.ini")), own_material);
  QVERIFY(!folder.Has(QStringLiteral("OwnMaterial.org")));
}

void MainWindowTest::missingQurnoFileShowsTheErrorBoxAndTheWindowGoesOn() {
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.tool_folder());
  QVERIFY(Show(form));
  form.Edit1->setText(folder.file(QStringLiteral("no such file.txt")));

  QTest::mouseClick(form.Button2, Qt::LeftButton);
  QCOMPARE(boxes_, QStringList{ErrorBox(QStringLiteral("ファイルが見つかりません."))});
  QVERIFY(form.isVisible());

  boxes_.clear();
  QTest::mouseClick(form.Button4, Qt::LeftButton);
  QCOMPARE(boxes_, QStringList{Notice(QStringLiteral("初期化終了"))});
  QCOMPARE(folder.Count(1, 58), QStringLiteral("0"));
}

void MainWindowTest::convertThroughTheButtons() {
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  folder.Write(QStringLiteral("qurno.txt"), QStringLiteral("幹,250\n糸,80\n知らない,7\n"));
  const QByteArray own_material = folder.Read(QStringLiteral("OwnMaterial.ini"));
  const QString qurno = folder.file(QStringLiteral("qurno.txt"));
  TForm1 form(folder.tool_folder());
  QVERIFY(Show(form));
  qz::ui::SetFileDialogHook([&](QFileDialog&) -> std::optional<QString> { return qurno; });

  QTest::mouseClick(form.Button1, Qt::LeftButton);
  QCOMPARE(form.Edit1->text(), qurno);
  form.ComboBox1->setFocus();
  QTest::keyClick(form.ComboBox1, Qt::Key_Down);  // slot 2
  QCOMPARE(form.ComboBox1->currentIndex(), 1);
  QTest::mouseClick(form.Button2, Qt::LeftButton);

  QCOMPARE(boxes_, QStringList{Notice(QStringLiteral("変換終了"))});
  QCOMPARE(folder.Count(2, 0), QStringLiteral("250"));
  QCOMPARE(folder.Count(2, 1), QStringLiteral("80"));
  QCOMPARE(folder.Count(2, 58), QStringLiteral("0"));
  QCOMPARE(folder.Count(1, 0), QStringLiteral("-"));
  QCOMPARE(folder.Read(QStringLiteral("OwnMaterial.org")), own_material);
  QCOMPARE(form.Edit1->text(), qurno);  // the field keeps its text
}

void MainWindowTest::openDialogRemembersFileAndFilter() {
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.tool_folder());
  QVERIFY(Show(form));
  QFileDialog* dialog = form.findChild<QFileDialog*>(QStringLiteral("OpenDialog1"));
  QCOMPARE(dialog, form.OpenDialog1);
  const QString typed = folder.file(QStringLiteral("not there yet.log"));
  // The name a filter shows: Qt versions differ in whether they return the
  // patterns after it.
  const auto shown_name = [](const QString& filter) {
    const qsizetype cut = filter.lastIndexOf(QLatin1String(" ("));
    return cut < 0 ? filter : filter.left(cut);
  };

  int runs = 0;
  qz::ui::SetFileDialogHook([&](QFileDialog& shown) -> std::optional<QString> {
    const QString filter = shown_name(shown.selectedNameFilter());
    ++runs;
    [&] {
      QCOMPARE(shown.acceptMode(), QFileDialog::AcceptOpen);
      QCOMPARE(shown.fileMode(), QFileDialog::AnyFile);  // the file need not exist
      QCOMPARE(shown.nameFilters().size(), 2);
      if (runs == 1) {
        QCOMPARE(filter, QStringLiteral("txt files(*.txt)"));
        shown.selectNameFilter(shown.nameFilters().constLast());
      } else {
        QCOMPARE(filter, QStringLiteral("All files(*.*)"));
        QCOMPARE(shown.selectedFiles().value(0), typed);
      }
    }();
    if (runs == 1) return typed;
    return std::nullopt;  // cancel
  });
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  QCOMPARE(form.Edit1->text(), typed);
  form.Edit1->setText(QStringLiteral("kept"));
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  QCOMPARE(runs, 2);
  QCOMPARE(form.Edit1->text(), QStringLiteral("kept"));

  // The filters as the user reads them, and what they let through.
  const QComboBox* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  QVERIFY(types);
  QStringList shown_names;
  for (int i = 0; i < types->count(); ++i) shown_names << types->itemText(i);
  QCOMPARE(shown_names,
           (QStringList{QStringLiteral("txt files(*.txt)"), QStringLiteral("All files(*.*)")}));
  // Qt reads a filter's patterns from its last parentheses.
  const auto patterns = [](const QString& filter) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\(([^()]*)\\)$")).match(filter);
    return match.captured(1).split(QLatin1Char(' '));
  };
  const QStringList txt = patterns(dialog->nameFilters().constFirst());
  const QStringList all = patterns(dialog->nameFilters().constLast());
  QVERIFY(QDir::match(txt, QStringLiteral("qurno.txt")));
  QVERIFY(!QDir::match(txt, QStringLiteral("qurno.log")));
  QVERIFY(QDir::match(all, QStringLiteral("qurno.log")));
  QVERIFY(QDir::match(all, QStringLiteral("README")));  // no dot, still listed
}

void MainWindowTest::fileFieldHasNoLengthLimit() {
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.tool_folder());
  QCOMPARE(form.Edit1->maxLength(), INT_MAX);
  const QString long_path(40000, QLatin1Char('a'));
  form.Edit1->setText(long_path);
  QCOMPARE(form.Edit1->text(), long_path);
}

void MainWindowTest::realNoticeBoxClosesWithItsKeys_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Enter presses OK") << int(Qt::Key_Return);
  QTest::newRow("Esc presses OK") << int(Qt::Key_Escape);
}

void MainWindowTest::realNoticeBoxClosesWithItsKeys() {
  QFETCH(int, key);
  qz::ui::SetMessageBoxHook(nullptr);
  ZanmoFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.tool_folder());
  QVERIFY(Show(form));

  // Answers the box once it is up; gives up after a few seconds, closing
  // whatever is modal, so a box that ignores the key fails the test instead
  // of hanging it.
  QString seen;
  bool forced = false;
  int polls = 0;
  QTimer answer;
  answer.setInterval(20);
  connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
      if (++polls > 250) answer.stop();
      return;
    }
    if (seen.isEmpty()) {
      seen = box->text();
      QTest::keyClick(box, static_cast<Qt::Key>(key));
    } else {
      forced = true;
      box->done(-1);
      answer.stop();
    }
  });
  answer.start();
  qz::ui::ShowNoticeBox(&form, J(QStringLiteral("変換終了")));
  answer.stop();
  QCOMPARE(seen, QStringLiteral("変換終了"));
  QVERIFY(!forced);
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
