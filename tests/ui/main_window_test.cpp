// The main window on Qt's offscreen platform: its two states, its layout,
// its keys, the selector's typing rules, and the commands through its
// buttons, with message boxes and the file dialog answered by test hooks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCloseEvent>
#include <QAccessible>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <climits>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "data/profile.h"
#include "platform/platform.h"
#include "support/temp_folder.h"
#include "support/window_scenarios.h"
#include "text/encoding.h"
#include "ui/Unit1.h"
#include "ui/dialogs.h"
#include "ui/history_box.h"
#include "ui/selector_box.h"

namespace {

using qz::front::Control;
using qz::test::CountIn;
using qz::test::FillZanmoFolder;
using qz::test::J;
using qz::test::ReadBytes;
using qz::test::TempFolder;
using qz::test::WriteBytes;

// A UTF-8 text as Qt holds it.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// A file's path as the window shows it.
QString QtPath(const std::string& path) {
  // Bytes that are not valid UTF-8 come out as U+FFFD, so two different paths can give the same
  // text. The result is for comparing with what the file field shows, not for opening a file;
  // aQurnoFileIsTheNameItCameAs is built on that difference.
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// The count under key in slot's section, as the tests read it.
QString Count(const TempFolder& folder, int slot, int key) {
  // CountIn gives code page 932 text, which is converted for comparing. It stays text rather than
  // a number, so a test can also expect something that is no number, as convertThroughTheButtons
  // does with "-" for the slot it did not convert.
  return QString::fromStdString(qz::encoding::Cp932ToUtf8(CountIn(folder, slot, key)));
}

// The window's control, found by its objectName.
QWidget* ControlIn(const TForm1& form, Control control) {
  // The name in kControls has to equal the widget's objectName. A name that matches no child gives
  // null, and several callers use the result unchecked, so a renamed control shows as a crash here
  // and not as a failed comparison.
  return form.findChild<QWidget*>(QString::fromLatin1(qz::front::EntryOf(control).name));
}

// The controls of kControls that take the focus, in their tab order.
QList<QWidget*> FocusOrder(const TForm1& form) {
  QList<QWidget*> order;
  // Entries with a negative tab_order take no focus and are left out. The rest keep the order of
  // the table and are not sorted by their number, so the table has to list the focusable controls
  // in the order Tab visits them.
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    if (entry.tab_order >= 0) order << ControlIn(form, ControlOf(entry));
  }
  return order;
}

// Has to match the text the hook set in init() builds for a box without an icon: the kind, a colon
// and a space, then the box's text. Tests compare whole strings, so a change to one side needs the
// same change to the other.
QString Notice(const QString& text) { return QStringLiteral("notice: ") + text; }

// The button that opens the history box.
QWidget* HistoryButton(const TForm1& form) {
  // Looks for the button by its action, not its name, so the history test goes on working if the
  // button is renamed. Null means that no entry has the action; the caller checks for it.
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    if (entry.action == qz::front::ButtonAction::kHistory) return ControlIn(form, ControlOf(entry));
  }
  return nullptr;
}
// The counterpart of Notice() for a box with the critical icon, in the same format as the hook in
// init() records it.
QString ErrorBox(const QString& text) { return QStringLiteral("error: ") + text; }

// Types text into widget key by key; characters beyond Latin-1 come as
// keys without a key code, as a keyboard layout or an input method sends them.
void TypeKeys(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    // A backspace character in a row's keys stands for the Backspace key, so one string can hold
    // both typing and deleting: "ab\b" types two letters and deletes the second.
    if (c == QLatin1Char('\b')) {
      QTest::keyClick(widget, Qt::Key_Backspace);
    } else if (c.unicode() < 0x80) {
      QTest::keyClick(widget, c.toLatin1());
    } else {
      // The text travels in the event itself, with no key code, so the widget must take the
      // character from the event's text. That is what happens to kana, which have no Qt key of
      // their own.
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

// Sends text as one finished input method composition.
void Compose(QWidget* widget, const QString& text) {
  // Only a commit string is set and no preedit text, so the widget gets the whole text in one
  // event rather than one per character. sendEvent delivers it before returning, which is why the
  // event can live on the stack.
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(widget, &event);
}

// Answers the real modal boxes as they come up, from a timer, one act per
// box: an act gets the box and returns true once it is done with it (it
// may be called again meanwhile, while the box stays up). Each box is
// waited for at most kBoxWait, so that a box that never comes, or one that
// ignores its key, fails the test at its step instead of hanging it:
// give_up is then called (to let go of what the command waits for) and
// whatever is modal is closed.
class BoxPlayer {
 public:
  using Act = std::function<bool(QMessageBox&)>;
  static constexpr int kBoxWait = 30000;  // ms; generous on a busy machine

  // Polling starts at once, so a player has to be made before the key press or click that opens
  // the first box: that call does not return until the box is closed, and the timer fires from the
  // box's own event loop. The timer's handler holds this object's address, so the player must stay
  // in scope until the command has returned.
  BoxPlayer(std::vector<Act> acts, std::function<void()> give_up = nullptr)
      : acts_(std::move(acts)), give_up_(std::move(give_up)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
    waited_.start();
  }

  // While true, a wait box that says the command works (処理しています…) is
  // let be, neither a step nor seen: on a busy machine a command may take
  // half a second before any box of its own.
  bool pass_working_box = true;
  // The text of every box acted on, in order.
  QStringList seen;
  // The step that failed, or empty.
  QString failure;

 private:
  void Poll() {
    // The cast gives null both when nothing is modal and when the modal window is no message box.
    // The history box therefore counts as "no box yet" here, and historyBoxDrivenByKeys drives it
    // with a timer of its own.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Returns before the steps are looked at and leaves waited_ running, so time spent behind the
    // working box counts towards the wait for the next step.
    if (box && pass_working_box && box->text() == QStringLiteral("処理しています…")) return;
    // Reached when the steps have run out or after GiveUp. A further box is closed with done(-1),
    // because otherwise the command would wait in it for ever and the test would never get to its
    // checks. The box last acted on is excepted, as it may still be closing.
    if (step_ >= acts_.size()) {
      if (box && box->isVisible() && box != done_ && failure.isEmpty())
        failure = QStringLiteral("a box beyond the steps: ") + box->text();
      if (box && box != done_) box->done(-1);
      return;
    }
    // A box acted on may stay up a moment (a button's click is animated);
    // it is done with until it is gone.
    if (!box || !box->isVisible() || box == done_) {
      // waited_ is restarted when a step ends and when a new box is first seen, so the limit holds
      // for one wait at a time and not for the whole sequence.
      if (waited_.elapsed() > kBoxWait) GiveUp(QStringLiteral("no box came up"));
      return;
    }
    // First sight of this box. Its text is noted once here, however often the act is called for
    // it: an act that returns false is called again at the next poll, about 20 ms later, with
    // current_ already set.
    if (box != current_) {
      current_ = box;
      seen << box->text();
      waited_.restart();
    }
    // Only a true result moves on to the next step. Remembering the box in done_ keeps the next
    // act from being played on the same box while it is still closing.
    if (acts_[step_](*box)) {
      ++step_;
      done_ = box;
      current_ = nullptr;
      waited_.restart();
    } else if (waited_.elapsed() > kBoxWait) {
      // GiveUp comes first, because it lets go of what the command waits for; then the box is
      // closed, so that the command can return to the test.
      GiveUp(QStringLiteral("the box was not answered"));
      box->done(-1);
    }
  }

  void GiveUp(const QString& why) {
    // An earlier failure is kept, since later ones usually follow from it. The number counts from
    // 1, so a failure in acts_[0] reads "step 1: ...". It has to be built before step_ is moved to
    // the end.
    if (failure.isEmpty()) failure = QStringLiteral("step %1: ").arg(step_ + 1) + why;
    // Puts the player past its last step, so that later polls take the branch that closes whatever
    // message box is still up.
    step_ = acts_.size();
    if (give_up_) give_up_();
  }

  std::vector<Act> acts_;
  std::function<void()> give_up_;
  std::size_t step_ = 0;
  // Guarded pointers, which become null when their box is destroyed. A plain pointer could equal a
  // later box made at the same address, and that box would then be taken for one already answered.
  QPointer<QMessageBox> current_;
  QPointer<QMessageBox> done_;  // the box last acted on, while it lives
  QTimer timer_;
  QElapsedTimer waited_;
};

// Counts the paint events a widget gets.
class PaintCounter final : public QObject {
 public:
  // The filter sees events of this widget alone, not those of its children. Qt drops the filter
  // when the counter is destroyed, so a counter declared after the form goes first without harm.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  // Returning false passes the event on, so the widget still paints itself and counting changes
  // nothing in what is tested.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

}  // namespace

// Qt Test runs the private slots as tests, in the order of their declaration, with init() before
// and cleanup() after each one and each data row. A function ending in _data fills the rows for
// the test of the same name. Helpers such as Show() are kept out of the slots section, because
// they would be run as tests there.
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
  void selectorHighlightsItsTextOnKeyboardFocus_data();
  void selectorHighlightsItsTextOnKeyboardFocus();
  void selectorShowsEightRowsAndAddsNoEntries();
  void noSlotAfterBackspaceAsksForACharacter_data();
  void noSlotAfterBackspaceAsksForACharacter();
  void emptyFileFieldAsksForTheQurnoFile();
  void missingQurnoFileShowsTheErrorBoxAndTheWindowGoesOn();
  void aFailedWriteShowsItsLineAndTheCauseBelow();
  void convertThroughTheButtons();
  void convertTellsWhatItSkipped_data();
  void convertTellsWhatItSkipped();
  void fileDroppedAnywhere_data();
  void fileDroppedAnywhere();
  void aQurnoFileIsTheNameItCameAs_data();
  void aQurnoFileIsTheNameItCameAs();
  void openDialogRemembersFileAndFilter();
  void fileFieldHasNoLengthLimit();
  void boxesFitTheirCaptionAndAreCentredOnTheScreen();
  void realNoticeBoxClosesWithItsKeys_data();
  void realNoticeBoxClosesWithItsKeys();
  void undoOnTheClosingNotice_data();
  void undoOnTheClosingNotice();
  void previewBoxDrivenByKeys_data();
  void previewBoxDrivenByKeys();
  void waitBoxWhileAnotherCommandHoldsTheFolder_data();
  void waitBoxWhileAnotherCommandHoldsTheFolder();
  void longWorkShowsTheWaitBoxAndStopsOnEsc();
  void historyBoxDrivenByKeys_data();
  void historyBoxDrivenByKeys();
  void aFolderReplacedSinceTheNamesIsNotWrittenAndItsNamesAreRead();

 private:
  // Shows form and waits until it has the keyboard.
  static bool Show(TForm1& form);
  // Shows form with FillForConversion's Qurno file in its file field and
  // slot 2 selected.
  static bool ShowForConversion(TForm1& form, const TempFolder& folder);

  QStringList boxes_;        // every message box shown, as Notice() or ErrorBox() text
  QStringList undo_offers_;  // the text of every box that offered 元に戻す
};

// Installs hooks that answer boxes in place of a user, so a click on a command button returns
// without anyone closing a box. Tests that need the real boxes take the message box hook away
// again at their start.
void MainWindowTest::init() {
  boxes_.clear();
  undo_offers_.clear();
  qz::ui::SetMessageBoxHook([this](QMessageBox& box) {
    // One OK, the default and escape button; a closing notice may offer
    // 元に戻す beside it.
    QList<QAbstractButton*> buttons = box.buttons();
    QAbstractButton* undo = nullptr;
    for (QAbstractButton* button : buttons) {
      if (button->text() == QStringLiteral("元に戻す(&U)")) undo = button;
    }
    // Takes out only 元に戻す, so the check below sees what is left. When the box has no such button
    // undo is null and the list stays as it is.
    buttons.removeOne(undo);
    // The size is tested first, which makes buttons[0] valid in the tests after it. OK has to be
    // the default and the escape button as well, so that both Enter and Esc close the box.
    const bool one_ok = buttons.size() == 1 && box.standardButton(buttons[0]) == QMessageBox::Ok &&
                        box.defaultButton() == buttons[0] && box.escapeButton() == buttons[0];
    if (undo) undo_offers_ << box.text();
    // Whatever is wrong with a box is added to its kind, so it turns up in the ordinary comparison
    // of boxes_. A notice lacking its OK, for instance, is recorded as "notice with wrong buttons:
    // ..." and equals no Notice() text.
    QString kind = box.icon() == QMessageBox::NoIcon     ? QStringLiteral("notice")
                   : box.icon() == QMessageBox::Critical ? QStringLiteral("error")
                                                         : QStringLiteral("other box");
    if (!one_ok) kind += QStringLiteral(" with wrong buttons");
    if (box.windowTitle() != QLatin1String("Qurno to Zanmo"))
      kind += QStringLiteral(" with the caption ") + box.windowTitle();
    // Informative text, below the text after an empty line, as plain text.
    QString text = box.text();
    // The text below the main one is joined on after an empty line, which is why expected texts
    // with details contain "\n\n". The label has to be plain text: the details may quote lines of
    // the user's file, which must not be read as markup.
    if (!box.informativeText().isEmpty()) {
      text += QStringLiteral("\n\n") + box.informativeText();
      const auto* informative =
          box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
      if (!informative || informative->textFormat() != Qt::PlainText)
        kind += QStringLiteral(" with informative text not plain");
    }
    boxes_ << kind + QStringLiteral(": ") + text;
  });
  // Answers like a cancelled dialog, so a test that presses 参照 without a hook of its own goes on
  // with the file field unchanged instead of hanging.
  qz::ui::SetFileDialogHook([](QFileDialog&) -> std::optional<QString> { return std::nullopt; });
}

void MainWindowTest::cleanup() {
  // Both hooks have to go after each test. Tests install lambdas that capture their own local
  // variables by reference, and those are gone once the test function has returned.
  qz::ui::SetMessageBoxHook(nullptr);
  qz::ui::SetFileDialogHook(nullptr);
}

bool MainWindowTest::Show(TForm1& form) {
  form.show();
  // Gives false when the window does not become active in time. Callers wrap it in QVERIFY,
  // because the focus checks and Alt shortcuts that follow need an active window.
  return QTest::qWaitForWindowActive(&form);
}

// The folder must already have been filled, since the form reads the names when it is made. Index
// 1 in the selector is slot 2, so the tests that use this read their counts with Count(folder, 2,
// ...).
bool MainWindowTest::ShowForConversion(TForm1& form, const TempFolder& folder) {
  if (!Show(form)) return false;
  form.Edit1->setText(QtPath(folder / "qurno.txt"));
  form.ComboBox1->setCurrentIndex(1);
  return true;
}

void MainWindowTest::outsideShowsOnlyTheNoticeAndTheExitButton() {
  TempFolder folder;
  TForm1 form(folder.path());
  QVERIFY(Show(form));

  // Only direct children are looked at, so the inner parts of a control, such as the selector's
  // own line edit, are not taken for controls of the window.
  for (QWidget* control : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (control->isWindow()) continue;  // OpenDialog1
    QCOMPARE(control->isVisible(),
             control == form.Label3 || control == form.Button3 || control == form.FolderButton);
  }
  const QString notice = QStringLiteral(
      "動作に必要なファイルが見つかりません\nZanmoのフォルダに入れて使用するツールです");
  QCOMPARE(form.Label3->text(), notice);
  QCOMPARE(form.Label3->alignment(), Qt::AlignCenter);
  QVERIFY(form.Label3->wordWrap());
  QCOMPARE(QApplication::focusWidget(), form.Button3);
  // Tab goes between 終了 and フォルダを選択 (both ways), the only buttons.
  QTest::keyClick(form.Button3, Qt::Key_Tab);
  // The two buttons form a closed ring: Tab from either leads to the other, and so does Shift+Tab.
  QCOMPARE(QApplication::focusWidget(), form.FolderButton);
  QTest::keyClick(form.FolderButton, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form.Button3);
  QTest::keyClick(form.Button3, Qt::Key_Tab, Qt::ShiftModifier);
  QCOMPARE(QApplication::focusWidget(), form.FolderButton);

  QTest::keyClick(form.Button3, Qt::Key_Escape);
  QVERIFY(!form.isVisible());
  QVERIFY(boxes_.isEmpty());
}

void MainWindowTest::readyFillsTheSelectorWithTheSevenNames() {
  TempFolder folder;
  // Key 1 and 3 have names, key 4 is there with an empty name, and 2, 5, 6 and 7 are missing. A
  // missing key has to show as 未設定 and an empty one as an empty entry, so entries 1, 4, 5 and 6
  // read 未設定 while entry 3 is an empty string.
  WriteBytes(folder / "SaveData.ini", J("[キャラクタ名]\r\n1=アリス\r\n3=Carol\r\n4=\r\n"));
  TForm1 form(folder.path());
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
    QCOMPARE(control->isVisible(), control != form.Label3 && control != form.FolderButton);
  }
  QCOMPARE(QApplication::focusWidget(), form.ComboBox1);
  QCOMPARE(form.Label1->text(), QStringLiteral("キャラクタ名"));
  QCOMPARE(form.Label2->text(), QStringLiteral("Qurnoファイル"));
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    // The file field and the selector, for example, have no caption of their own to compare.
    if (entry.caption.empty()) continue;
    const QWidget* control = ControlIn(form, ControlOf(entry));
    // Read through the "text" property, which labels and buttons both have, so the kinds need no
    // separate casts.
    QCOMPARE(control->property("text").toString(),
             QString::fromStdString(qz::encoding::Cp932ToUtf8(entry.caption)));
  }
  QVERIFY(form.Edit1->text().isEmpty());
  QVERIFY(boxes_.isEmpty());

  // Slot 4's empty name is no silence to a screen reader: its entry and the
  // selector, when it is chosen, read as an unset slot.
  QCOMPARE(form.ComboBox1->itemData(3, Qt::AccessibleTextRole).toString(), unset);
  // Chosen from code and not by keys, so that just the accessible value is tested. The same
  // interface is asked again after the index goes back to 0, to show that the value follows the
  // selection and is not fixed when the interface is made.
  form.ComboBox1->setCurrentIndex(3);
  QAccessibleInterface* selector = QAccessible::queryAccessibleInterface(form.ComboBox1);
  QVERIFY(selector != nullptr);
  QCOMPARE(selector->text(QAccessible::Value), unset);
  form.ComboBox1->setCurrentIndex(0);
  QCOMPARE(selector->text(QAccessible::Value), QStringLiteral("アリス"));
}

void MainWindowTest::geometryFollowsTheMeasuredFont_data() {
  // One row for each control, giving its rectangle at a text line of 13 pixels. The test scales
  // these numbers to the font it finds, so the rows need no change when the font differs between
  // machines.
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
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());

  // The font is 11 pixels at 96 dots per inch and grows with the density: at 144 it is 11 * 144 /
  // 96 = 16.5, which rounds to 17.
  const double density = form.screen()->logicalDotsPerInchY();
  QCOMPARE(form.font().pixelSize(), qRound(11 * density / 96));
  QCOMPARE(form.font().family(), QStringLiteral("Tahoma"));
  const int line = QFontMetrics(form.font()).height();
  // A run with this variable set is meant to have a font whose line is not 13 pixels high. With 13
  // the scaling would be a factor of one and the run would prove nothing about it.
  if (qEnvironmentVariableIsSet("QZ_TEST_WIDE_FONT")) {
    QVERIFY2(line != 13, qPrintable(QFontInfo(form.font()).family()));
  }
  // Each length is scaled by the line height and rounded by itself. With a line of 16 pixels the
  // client size of 392 by 116 becomes 482 by 143 (482.46 and 142.77 before rounding).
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
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
  for (const QLabel* label : {form.Label1, form.Label2}) {
    // The text must fit in the width the label really has. The label's font may be smaller than
    // the form's to achieve that, but both labels have to end up with the same size, which the two
    // checks after this one hold to.
    QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width(),
             qPrintable(label->objectName()));
    QVERIFY(label->font().pixelSize() <= form.font().pixelSize());
    QCOMPARE(label->font().pixelSize(), form.Label1->font().pixelSize());
  }
}

void MainWindowTest::windowIsCentredWithItsFrame() {
  TempFolder folder;
  TForm1 form(folder.path());
  // A widget has no window handle until its native window exists, so this also needs the form's
  // constructor to have created it: the form is placed before it is ever shown.
  const QMargins frame = form.windowHandle()->frameMargins();
  const QRect screen = form.screen()->geometry();
  const QSize outer = form.size().grownBy(frame);
  // The outer size, frame included, is what gets centred. The halves are whole-number divisions,
  // so with an odd remainder the window sits one pixel nearer to the left or the top; the form has
  // to round the same way.
  QCOMPARE(form.pos(), QPoint(screen.left() + (screen.width() - outer.width()) / 2,
                              screen.top() + (screen.height() - outer.height()) / 2));
}

void MainWindowTest::windowHasATitleBarWithoutBoxesAndOnlyLabel3FollowsResizing() {
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
  QCOMPARE(form.objectName(), QStringLiteral("Form1"));
  QCOMPARE(form.windowTitle(), QStringLiteral("Qurno to Zanmo"));
  const Qt::WindowFlags flags = form.windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowTitleHint));
  QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
  // With CustomizeWindowHint set, Qt shows no title bar buttons beyond those asked for, so the
  // absence of these four flags means a title bar with its caption alone.
  for (const Qt::WindowType box : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                   Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint}) {
    QVERIFY(!flags.testFlag(box));
  }
  // These are Qt's limits for a widget without any, so the window can be resized freely. The
  // resize further down depends on that.
  QCOMPARE(form.minimumSize(), QSize(0, 0));
  QCOMPARE(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  QVERIFY(form.autoFillBackground());
  QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
  QVERIFY(form.windowIcon().availableSizes().contains(QSize(32, 32)));

  QList<QRect> before;
  QList<QWidget*> fixed;
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    // Everything but the notice label has to keep its place. The rectangles are taken before the
    // window is shown, so a control that moved on showing would be caught too.
    if (entry.kind != qz::front::ControlKind::kNotice) fixed << ControlIn(form, ControlOf(entry));
  }
  for (const QWidget* control : fixed) before << control->geometry();
  QVERIFY(Show(form));
  form.resize(form.width() + 100, form.height() + 50);
  // Label3 has to fill the client area even though it is hidden in this state. The comparison is
  // retried, because the new size may take a moment to reach the form.
  QTRY_COMPARE(form.Label3->geometry(), form.rect());
  for (qsizetype i = 0; i < fixed.size(); ++i) QCOMPARE(fixed[i]->geometry(), before[i]);
}

void MainWindowTest::tabOrderFollowsTheTable() {
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  // Round once, back to the first, then one step back to the last.
  QList<QWidget*> order = FocusOrder(form);
  QCOMPARE(order.front(), form.ComboBox1);
  // The first control is added again at the end to close the ring. With n controls the list then
  // has n + 1 entries, and index size() - 2 further down is the last control, where one step back
  // from the first must lead.
  order << order.front();
  QCOMPARE(QApplication::focusWidget(), order[0]);
  for (qsizetype i = 1; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), order[i]);
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(QApplication::focusWidget(), order[order.size() - 2]);
  for (const QLabel* label : {form.Label1, form.Label2, form.Label3}) {
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
  }
}

void MainWindowTest::escapePressesExit_data() {
  QTest::addColumn<int>("row");
  for (const qz::test::EscapeCase& c : qz::test::kEscapeCases) {
    // A row carries just its index in the table, since an int needs no registration with Qt's type
    // system as the struct would. The loop variable has to be a reference into the table for the
    // pointer difference to be the index; the other table-driven tests do the same.
    QTest::newRow(c.rule) << static_cast<int>(&c - qz::test::kEscapeCases);
  }
}

void MainWindowTest::escapePressesExit() {
  QFETCH(int, row);
  const qz::test::EscapeCase& c = qz::test::kEscapeCases[row];
  const Qt::KeyboardModifiers modifiers = c.held == qz::test::Held::kShift     ? Qt::ShiftModifier
                                          : c.held == qz::test::Held::kControl ? Qt::ControlModifier
                                                                               : Qt::NoModifier;
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  QWidget* widget = ControlIn(form, c.control);
  widget->setFocus();
  // The focus may arrive only after some events have run, so it is waited for. Without that the
  // key could go to a control that does not have the focus, and the row would test something else.
  QTRY_COMPARE(QApplication::focusWidget(), widget);

  QTest::keyClick(widget, Qt::Key_Escape, modifiers);
  QCOMPARE(form.isVisible(), !c.closes);
  QVERIFY(boxes_.isEmpty());
}

void MainWindowTest::escapeWithTheListOpenOnlyClosesTheList() {
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  form.ComboBox1->showPopup();
  QAbstractItemView* list = form.ComboBox1->view();
  QTRY_VERIFY(list->isVisible());

  // Sent to the list, which has the keyboard while it is open. This first Esc must neither close
  // the window nor change the choice; the second one, sent to the selector after the list is gone,
  // closes the window.
  QTest::keyClick(list, Qt::Key_Escape);
  QTRY_VERIFY(!list->isVisible());
  QVERIFY(form.isVisible());
  QCOMPARE(form.ComboBox1->currentIndex(), 0);

  QTRY_COMPARE(QApplication::focusWidget(), form.ComboBox1);
  QTest::keyClick(form.ComboBox1, Qt::Key_Escape);
  QVERIFY(!form.isVisible());
}

void MainWindowTest::enterPressesOnlyTheFocusedButton_data() {
  QTest::addColumn<int>("row");
  for (const qz::test::EnterCase& c : qz::test::kEnterCases) {
    QTest::newRow(c.rule) << static_cast<int>(&c - qz::test::kEnterCases);
  }
}

void MainWindowTest::enterPressesOnlyTheFocusedButton() {
  QFETCH(int, row);
  const qz::test::EnterCase& c = qz::test::kEnterCases[row];
  // A null box in the row means that Enter does nothing visible there, so the expected list is
  // empty.
  const QStringList boxes = c.box ? QStringList{Q(c.box)} : QStringList();
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    if (entry.kind != qz::front::ControlKind::kButton) continue;
    const auto* button = qobject_cast<const QPushButton*>(ControlIn(form, ControlOf(entry)));
    QVERIFY(button);
    // Qt makes push buttons in a dialog autoDefault unless told otherwise, and Enter in another
    // control would then press one of them. Neither property may be set on any button for the rows
    // to hold.
    QVERIFY(!button->isDefault());
    QVERIFY(!button->autoDefault());
  }
  QVERIFY(Show(form));
  QWidget* widget = ControlIn(form, c.control);
  widget->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), widget);

  QTest::keyClick(widget, Qt::Key_Return);
  QCOMPARE(boxes_, boxes);
  QCOMPARE(form.isVisible(), !c.closes);
  QCOMPARE(form.ComboBox1->currentIndex(), 0);
  // Cleared so that the second comparison sees only what the keypad's Enter brings up. That key
  // has a code of its own, and it is tried only where the first press has left the window open.
  boxes_.clear();
  if (!c.closes) {
    QTest::keyClick(widget, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(boxes_, boxes);
  }
}

void MainWindowTest::selectorTyping_data() {
  QTest::addColumn<int>("row");
  for (const qz::test::TypingCase& c : qz::test::kTypingCases) {
    QTest::newRow(c.rule) << static_cast<int>(&c - qz::test::kTypingCases);
  }
}

void MainWindowTest::selectorTyping() {
  QFETCH(int, row);
  const qz::test::TypingCase& c = qz::test::kTypingCases[row];
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  QLineEdit* edit = form.ComboBox1->lineEdit();
  // Puts the line edit into the row's starting state. kAsShown leaves it as the window comes up.
  switch (c.start) {
    case qz::test::Start::kAsShown:
      break;
    case qz::test::Start::kEmpty:
      edit->clear();
      break;
    case qz::test::Start::kAllHighlighted:
      edit->selectAll();
      break;
    case qz::test::Start::kCaretAtStart:
      edit->setCursorPosition(0);
      break;
  }
  // Clearing, highlighting or moving the caret from code must not have changed the selection, or
  // the result after typing could not be put down to the keys.
  QCOMPARE(form.ComboBox1->currentIndex(), 0);

  if (c.composed) {
    Compose(form.ComboBox1, Q(c.keys));
  } else {
    TypeKeys(form.ComboBox1, Q(c.keys));
  }
  // Text and highlight are checked apart, because a completed name shows as typed letters followed
  // by a highlighted rest. The index tells which slot a command would use, whatever the text looks
  // like.
  QCOMPARE(edit->text(), Q(c.text));
  QCOMPARE(edit->selectedText(), Q(c.highlighted));
  QCOMPARE(form.ComboBox1->currentIndex(), c.selected);
  QCOMPARE(form.ComboBox1->count(), 7);
}

void MainWindowTest::selectorHighlightsItsTextOnKeyboardFocus_data() {
  QTest::addColumn<int>("row");
  for (const qz::test::FocusCase& c : qz::test::kFocusCases) {
    QTest::newRow(c.rule) << static_cast<int>(&c - qz::test::kFocusCases);
  }
}

void MainWindowTest::selectorHighlightsItsTextOnKeyboardFocus() {
  QFETCH(int, row);
  const qz::test::FocusCase& c = qz::test::kFocusCases[row];
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  QLineEdit* edit = form.ComboBox1->lineEdit();
  QCOMPARE(QApplication::focusWidget(), form.ComboBox1);
  // Goes to another control first and removes the highlight there, so that a highlight seen
  // afterwards can only come from the selector being entered by this key.
  const auto arrive = [&](QWidget* from, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    from->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), from);
    edit->deselect();
    QTest::keyClick(from, key, modifiers);
  };
  switch (c.by) {
    case qz::test::FocusBy::kStartUp:
      break;
    case qz::test::FocusBy::kTab:
      // Tab from the last control wraps round to the selector, which is the first.
      arrive(FocusOrder(form).back(), Qt::Key_Tab, Qt::NoModifier);
      break;
    case qz::test::FocusBy::kShiftTab:
      arrive(form.Edit1, Qt::Key_Backtab, Qt::ShiftModifier);
      break;
    case qz::test::FocusBy::kMouseClick:
      form.Edit1->setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), form.Edit1);
      edit->deselect();
      // Clicks near the left edge of the text, away from the arrow that would open the list. A
      // click sets the caret, so the rows say separately whether the text ends up highlighted.
      QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(2, edit->height() / 2));
      break;
  }
  QCOMPARE(QApplication::focusWidget(), form.ComboBox1);
  QCOMPARE(edit->text(), QStringLiteral("アリス"));
  QCOMPARE(edit->selectedText(), c.all_highlighted ? edit->text() : QString());
}

void MainWindowTest::selectorShowsEightRowsAndAddsNoEntries() {
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  QCOMPARE(form.ComboBox1->maxVisibleItems(), 8);
  QCOMPARE(form.ComboBox1->insertPolicy(), QComboBox::NoInsert);
  QVERIFY(form.ComboBox1->isEditable());

  // No entry starts like this, so typing it must neither add an entry nor move the selection: the
  // count stays 7 and the index 0, even after the focus has left.
  TypeKeys(form.ComboBox1, QStringLiteral("Zed"));
  form.Edit1->setFocus();  // leaving the selector picks nothing by its text
  QTRY_COMPARE(QApplication::focusWidget(), form.Edit1);
  QCOMPARE(form.ComboBox1->count(), 7);
  QCOMPARE(form.ComboBox1->currentIndex(), 0);

  // Picking an entry from the list selects it.
  form.ComboBox1->showPopup();
  QAbstractItemView* list = form.ComboBox1->view();
  QTRY_VERIFY(list->isVisible());
  // Only moves the mark inside the open list; the Return that follows makes the choice.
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
  TempFolder folder;
  FillZanmoFolder(folder);
  // The Qurno file exists and is put into the field, so the missing slot is the one thing left for
  // 変換 to complain about.
  WriteBytes(folder / "qurno.txt", J("幹,5\r\n"));
  const std::optional<std::string> own_material = ReadBytes(folder / "OwnMaterial.ini");
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  form.Edit1->setText(QtPath(folder / "qurno.txt"));

  // With the caret at the start Backspace has nothing to delete, yet it still takes the selection
  // away: the index becomes -1 although the name is still shown. A command must then ask for a
  // character and not fall back to the slot whose name can be read in the field.
  form.ComboBox1->lineEdit()->setCursorPosition(0);
  QTest::keyClick(form.ComboBox1, Qt::Key_Backspace);
  QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);

  QCOMPARE(boxes_, QStringList{Notice(QStringLiteral("キャラクタを選択してください"))});
  QCOMPARE(form.ComboBox1->currentIndex(), -1);
  // Asking must come before any writing: the data file keeps its bytes and no backup appears.
  QCOMPARE(ReadBytes(folder / "OwnMaterial.ini"), own_material);
  QVERIFY(!ReadBytes(folder / "OwnMaterial.org"));
}

void MainWindowTest::emptyFileFieldAsksForTheQurnoFile() {
  TempFolder folder;
  FillZanmoFolder(folder);
  const std::optional<std::string> own_material = ReadBytes(folder / "OwnMaterial.ini");
  TForm1 form(folder.path());
  QVERIFY(Show(form));

  // A slot is selected from the start, so the empty field is what stops the command here.
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  QCOMPARE(boxes_, QStringList{Notice(QStringLiteral("Qurnoファイルを選択してください"))});
  QCOMPARE(ReadBytes(folder / "OwnMaterial.ini"), own_material);
  QVERIFY(!ReadBytes(folder / "OwnMaterial.org"));
}

void MainWindowTest::missingQurnoFileShowsTheErrorBoxAndTheWindowGoesOn() {
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  form.Edit1->setText(QtPath(folder / "no such file.txt"));

  QTest::mouseClick(form.Button2, Qt::LeftButton);
  // The path is shown below the message as the user entered it, on a line of its own.
  QCOMPARE(boxes_, QStringList{ErrorBox(QStringLiteral("ファイルが見つかりません.\n") +
                                         QtPath(folder / "no such file.txt"))});
  QVERIFY(form.isVisible());

  // The error must leave the window usable: the next command runs as usual and sets key 58 of slot
  // 1 to 0.
  boxes_.clear();
  QTest::mouseClick(form.Button4, Qt::LeftButton);
  QCOMPARE(boxes_, QStringList{Notice(QStringLiteral("初期化終了"))});
  QCOMPARE(Count(folder, 1, 58), QStringLiteral("0"));
}

void MainWindowTest::aFailedWriteShowsItsLineAndTheCauseBelow() {
  TempFolder folder;
  FillZanmoFolder(folder);
  // A directory with the backup's name makes writing the backup fail for any user, which taking
  // away permissions would not do for root. The failed backup has to stop the command before it
  // touches OwnMaterial.ini.
  std::filesystem::create_directory(folder / "OwnMaterial.org");
  const std::optional<std::string> before = ReadBytes(folder / "OwnMaterial.ini");
  TForm1 form(folder.path());
  QVERIFY(Show(form));

  QTest::mouseClick(form.Button4, Qt::LeftButton);
  QCOMPARE(boxes_, QStringList{ErrorBox(QtPath(folder / "OwnMaterial.org") +
                                        Q(qz::test::kBackupInTheWayBox))});
  QCOMPARE(ReadBytes(folder / "OwnMaterial.ini"), before);
}

void MainWindowTest::convertThroughTheButtons() {
  TempFolder folder;
  FillZanmoFolder(folder);
  // Two known materials and an unknown one. 幹 ends up under key 0 and 糸 under key 1, while the
  // third line is skipped and quoted in the closing notice with its number, 3. A material the file
  // does not mention is set to 0, as key 58 shows further down.
  WriteBytes(folder / "qurno.txt", J("幹,250\r\n糸,80\r\n知らない,7\r\n"));
  const std::optional<std::string> own_material = ReadBytes(folder / "OwnMaterial.ini");
  const QString qurno = QtPath(folder / "qurno.txt");
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  qz::ui::SetFileDialogHook([&](QFileDialog&) -> std::optional<QString> { return qurno; });

  QTest::mouseClick(form.Button1, Qt::LeftButton);
  QCOMPARE(form.Edit1->text(), qurno);
  form.ComboBox1->setFocus();
  // Down in the closed selector moves to the next entry at once, so no list has to be opened.
  QTest::keyClick(form.ComboBox1, Qt::Key_Down);  // slot 2
  QCOMPARE(form.ComboBox1->currentIndex(), 1);
  QTest::mouseClick(form.Button2, Qt::LeftButton);

  QCOMPARE(boxes_,
           QStringList{Notice(QStringLiteral(
               "変換終了\n\n既知の素材名ではないので 1 行を読み飛ばしました\n3: 知らない,7"))});
  QCOMPARE(Count(folder, 2, 0), QStringLiteral("250"));
  QCOMPARE(Count(folder, 2, 1), QStringLiteral("80"));
  QCOMPARE(Count(folder, 2, 58), QStringLiteral("0"));
  // The slot next to the converted one keeps what it had, which shows that the command wrote to
  // the selected slot alone.
  QCOMPARE(Count(folder, 1, 0), QStringLiteral("-"));
  // The backup holds the bytes from before the conversion.
  QCOMPARE(ReadBytes(folder / "OwnMaterial.org"), own_material);
  QCOMPARE(form.Edit1->text(), qurno);  // the field keeps its text
  QCOMPARE(undo_offers_, QStringList{QStringLiteral("変換終了")});
}

void MainWindowTest::convertTellsWhatItSkipped_data() {
  QTest::addColumn<int>("row");
  for (const qz::test::SkippedCase& c : qz::test::kSkippedCases) {
    QTest::newRow(c.rule) << static_cast<int>(&c - qz::test::kSkippedCases);
  }
}

void MainWindowTest::convertTellsWhatItSkipped() {
  QFETCH(int, row);
  const qz::test::SkippedCase& c = qz::test::kSkippedCases[row];
  TempFolder folder;
  // Writes the row's own Qurno text instead of the standard one, so each row brings the lines that
  // are to be skipped along with the box they must lead to.
  qz::test::FillForConversion(folder, c.qurno);
  TForm1 form(folder.path());
  QVERIFY(ShowForConversion(form, folder));

  QTest::mouseClick(form.Button2, Qt::LeftButton);
  QCOMPARE(boxes_, QStringList{Q(c.box)});
  QCOMPARE(Count(folder, 2, 0), QStringLiteral("250"));
}

void MainWindowTest::fileDroppedAnywhere_data() {
  QTest::addColumn<int>("row");
  for (const qz::test::DropCase& c : qz::test::kDropCases) {
    QTest::newRow(c.rule) << static_cast<int>(&c - qz::test::kDropCases);
  }
}

void MainWindowTest::fileDroppedAnywhere() {
  QFETCH(int, row);
  const qz::test::DropCase& c = qz::test::kDropCases[row];
  TempFolder folder;
  // Without the Zanmo files the window comes up in its Outside state, which is what that row
  // needs.
  if (c.dropped != qz::test::Dropped::kOneFileOutside) FillZanmoFolder(folder);
  WriteBytes(folder / "qurno.txt", J("幹,250\r\n"));
  std::filesystem::create_directory(folder / "logs");
  QList<QUrl> urls;
  for (const char* name : c.dropped == qz::test::Dropped::kTwoFiles
                              ? QList<const char*>{"qurno.txt", "OwnMaterial.ini"}
                          : c.dropped == qz::test::Dropped::kFolder
                              ? QList<const char*>{"logs"}
                              : QList<const char*>{"qurno.txt"}) {
    urls << QUrl::fromLocalFile(QtPath(folder / name));
  }
  TForm1 form(folder.path());
  QVERIFY(Show(form));

  // Onto every control and the bare window, each time to the widget Qt
  // gives the drop: the innermost one at that point that takes drops. A
  // file manager offers the files' addresses as text too, which a text
  // field would take as typed.
  QList<QPoint> points{QPoint(2, 2)};
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    const QWidget* control = ControlIn(form, ControlOf(entry));
    // Controls that are not visible in this state are left out, because childAt passes over them
    // and the drop would go to something else.
    if (control->isVisible()) points << control->geometry().center();
  }
  for (const QPoint& point : points) {
    // childAt gives null on the bare window, and the form itself then takes the drop. Otherwise
    // the loop below climbs from the innermost widget to the first one that accepts drops, as Qt
    // does.
    QWidget* target = form.childAt(point);
    if (!target) target = &form;
    while (!target->isWindow() && !target->acceptDrops()) target = target->parentWidget();
    QVERIFY(target->acceptDrops());
    const QPoint at = target->mapFrom(&form, point);
    // Set anew for each point, so the result of an earlier drop cannot pass for that of this one,
    // and a refused drop can be told by the text being unchanged.
    form.Edit1->setText(QStringLiteral("kept"));
    QMimeData data;
    data.setUrls(urls);
    data.setText(urls.constFirst().toString());
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // The enter event goes first, as in a real drag, and has to be accepted or refused on its own:
    // it decides whether the user sees that a drop is possible.
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);

    const QString where = target->objectName() + QStringLiteral(" at ") +
                          QString::number(point.x()) + QLatin1Char(',') +
                          QString::number(point.y());
    QVERIFY2(enter.isAccepted() == c.taken, qPrintable(where));
    QVERIFY2(drop.isAccepted() == c.taken, qPrintable(where));
    // The drag offers a move as well. If the window took that, the program the file came from
    // might delete it after the drop.
    if (c.taken) QCOMPARE(drop.dropAction(), Qt::CopyAction);  // never a move
    QCOMPARE(form.Edit1->text(), c.taken ? QtPath(folder / "qurno.txt") : QStringLiteral("kept"));
  }
  // Converted on 変換, not before.
  QVERIFY(boxes_.isEmpty());
  QVERIFY(!ReadBytes(folder / "OwnMaterial.org"));
  // The drops so far only filled the field. One press now converts the file into slot 1, the slot
  // selected from the start.
  if (c.taken) {
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QCOMPARE(boxes_, QStringList{Notice(QStringLiteral("変換終了"))});
    QCOMPARE(Count(folder, 1, 0), QStringLiteral("250"));
  }
}

void MainWindowTest::aQurnoFileIsTheNameItCameAs_data() {
  QTest::addColumn<bool>("dropped");  // else chosen in the file dialog
  QTest::newRow("a file dropped beside the one its name reads as") << true;
  QTest::newRow("the one file the dialog's answer shows so") << false;
}

// A Qurno file whose name is not UTF-8 (q\xFF.txt): the window shows it
// with a replacement mark and converts exactly that file, not the one its
// name reads as (q\xEF\xBF\xBD.txt, "q" and U+FFFD), while the field's text
// is as it was put there.
void MainWindowTest::aQurnoFileIsTheNameItCameAs() {
  QFETCH(bool, dropped);
  TempFolder folder;
  FillZanmoFolder(folder);
  const std::string named = folder / "q\xFF.txt";
  WriteBytes(named, J("幹,250\r\n"));
  // The dialog's answer, which both names would show, cannot tell them.
  if (dropped) WriteBytes(folder / "q\xEF\xBF\xBD.txt", J("幹,7\r\n"));
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  if (dropped) {
    QMimeData data;
    // Percent-encoding the raw bytes keeps \xFF as %FF, and the slashes are left as they are to
    // separate the folders. QUrl::fromLocalFile takes a QString, in which that byte would already
    // be lost.
    data.setUrls(
        {QUrl::fromEncoded("file://" + QByteArray::fromStdString(named).toPercentEncoding("/"))});
    const Qt::DropActions offered = Qt::CopyAction;
    QDragEnterEvent enter(QPoint(2, 2), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QDropEvent drop(QPointF(2, 2), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    QVERIFY2(drop.isAccepted(), "the drop is taken");
  } else {
    // The dialog's answer is a QString, so the byte is already replaced when the window gets it.
    // The window has to find the real file from the shown name, which is possible here because
    // just one file in the folder reads so.
    qz::ui::SetFileDialogHook(
        [&](QFileDialog&) -> std::optional<QString> { return QtPath(named); });
    QTest::mouseClick(form.Button1, Qt::LeftButton);
  }
  QCOMPARE(form.Edit1->text(), QtPath(named));
  QVERIFY(form.Edit1->text().contains(QChar::ReplacementCharacter));

  QTest::mouseClick(form.Button2, Qt::LeftButton);
  QCOMPARE(boxes_, QStringList{Notice(QStringLiteral("変換終了"))});
  // 250 is the count in the file with the odd byte. In the dropped row the file beside it holds 7,
  // so opening the wrong one would show up here.
  QCOMPARE(Count(folder, 1, 0), QStringLiteral("250"));
}

void MainWindowTest::openDialogRemembersFileAndFilter() {
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  QVERIFY(!form.OpenDialog1);  // made by the first 参照
  const QString typed = QtPath(folder / "not there yet.log");
  // The name a filter shows: Qt versions differ in whether they return the
  // patterns after it.
  const auto shown_name = [](const QString& filter) {
    // Cuts at the last space followed by a parenthesis: "txt files(*.txt) (*.txt)" becomes "txt
    // files(*.txt)". A filter without that ending is returned whole.
    const qsizetype cut = filter.lastIndexOf(QLatin1String(" ("));
    return cut < 0 ? filter : filter.left(cut);
  };

  int runs = 0;
  qz::ui::SetFileDialogHook([&](QFileDialog& shown) -> std::optional<QString> {
    const QString filter = shown_name(shown.selectedNameFilter());
    ++runs;
    // QCOMPARE leaves its function with a plain return when it fails, which does not compile in a
    // function returning a value. The checks therefore sit in a void lambda that is called at
    // once.
    [&] {
      QCOMPARE(shown.acceptMode(), QFileDialog::AcceptOpen);
      QCOMPARE(shown.fileMode(), QFileDialog::AnyFile);  // the file need not exist
      QCOMPARE(shown.nameFilters().size(), 2);
      // The first run finds the text filter chosen and switches to the other one. The second run
      // must find that choice and the file returned before, which shows that the dialog is kept
      // and not made anew.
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
  QFileDialog* dialog = form.findChild<QFileDialog*>(QStringLiteral("OpenDialog1"));
  QVERIFY(dialog);
  QCOMPARE(dialog, form.OpenDialog1);
  QCOMPARE(form.Edit1->text(), typed);
  // The field is changed between the runs, so that the cancelled second run can be seen to leave
  // it alone.
  form.Edit1->setText(QStringLiteral("kept"));
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  QCOMPARE(runs, 2);
  QCOMPARE(form.Edit1->text(), QStringLiteral("kept"));

  // The filters as the user reads them, and what they let through.
  const QComboBox* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  // The name belongs to a part of Qt's own file dialog, so it is found only when that dialog is
  // used and not the platform's.
  QVERIFY(types);
  QStringList shown_names;
  for (int i = 0; i < types->count(); ++i) shown_names << types->itemText(i);
  QCOMPARE(shown_names,
           (QStringList{QStringLiteral("txt files(*.txt)"), QStringLiteral("All files(*.*)")}));
  // Qt reads a filter's patterns from its last parentheses.
  const auto patterns = [](const QString& filter) {
    // Takes what is inside the parentheses at the very end of the filter and splits it at spaces,
    // since one filter may list several patterns. "txt files(*.txt) (*.txt)" gives the single
    // pattern "*.txt".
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
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
  // Qt's own default limit is 32767 characters, so without a change a path of 40000 would be cut
  // short.
  QCOMPARE(form.Edit1->maxLength(), INT_MAX);
  const QString long_path(40000, QLatin1Char('a'));
  form.Edit1->setText(long_path);
  QCOMPARE(form.Edit1->text(), long_path);
}

void MainWindowTest::boxesFitTheirCaptionAndAreCentredOnTheScreen() {
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  form.move(0, 0);  // the boxes do not follow the window

  struct Seen {
    QString text;
    QRect frame;
    bool style_icon = false;
  };
  QList<Seen> seen;
  // Takes the place of the hook from init(). The box is really shown for a moment, because its
  // frame and position are settled only then, and hidden again so that the command can go on.
  qz::ui::SetMessageBoxHook([&seen](QMessageBox& box) {
    box.show();
    const QAbstractButton* ok = box.buttons().value(0);
    // True when the OK button has an icon exactly if the style puts icons on dialog buttons. With
    // the hint on and an icon set it compares false with 1; with the hint off and no icon it
    // compares true with 0; both differ, as wanted.
    const bool style_icon =
        ok && (ok->icon().isNull() !=
               box.style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons, nullptr, ok));
    seen << Seen{box.text(), box.frameGeometry(), style_icon};
    box.hide();
  });
  QTest::mouseClick(form.Button4, Qt::LeftButton);  // a short notice: 初期化終了
  form.Edit1->setText(QtPath(folder / "no such file.txt"));
  QTest::mouseClick(form.Button2, Qt::LeftButton);  // an error
  QCOMPARE(seen.size(), 2);

  // The caption in the title bar's font, with room beside it for the icon,
  // the close button and a margin, each as wide as a title bar is high.
  QStyleOptionTitleBar title_bar;
  const int bar = form.style()->pixelMetric(QStyle::PM_TitleBarHeight, &title_bar);
  const int caption = QFontMetrics(QApplication::font("QTitleBar"))
                          .horizontalAdvance(QStringLiteral("Qurno to Zanmo"));
  const QRect screen = form.screen()->geometry();
  for (const Seen& box : seen) {
    QVERIFY2(box.frame.width() >= caption + 3 * bar, qPrintable(box.text));
    QCOMPARE(box.frame.topLeft(),
             QPoint(screen.left() + (screen.width() - box.frame.width()) / 2,
                    screen.top() + (screen.height() - box.frame.height()) / 2));
    QVERIFY(box.style_icon);
  }
}

void MainWindowTest::realNoticeBoxClosesWithItsKeys_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Enter presses OK") << int(Qt::Key_Return);
  QTest::newRow("Esc presses OK") << int(Qt::Key_Escape);
}

void MainWindowTest::realNoticeBoxClosesWithItsKeys() {
  QFETCH(int, key);
  // Without the hook the box really opens and waits for an answer, which the timer below gives.
  qz::ui::SetMessageBoxHook(nullptr);
  TempFolder folder;
  FillZanmoFolder(folder);
  TForm1 form(folder.path());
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
      // Gives up looking after 250 polls at 20 ms, about five seconds.
      if (++polls > 250) answer.stop();
      return;
    }
    // The first poll that finds the box notes its text and sends the key. If a later poll still
    // finds one, the key did not close it: the box is closed by force and the test fails by way of
    // forced.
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
  // Does not return until the box is closed. The timer set up above fires from the box's own event
  // loop meanwhile.
  qz::ui::ShowNoticeBox(&form, J("変換終了"));
  answer.stop();
  QCOMPARE(seen, QStringLiteral("変換終了"));
  QVERIFY(!forced);
}

void MainWindowTest::undoOnTheClosingNotice_data() {
  QTest::addColumn<int>("row");
  for (const qz::test::UndoCase& c : qz::test::kUndoCases) {
    QTest::newRow(c.rule) << static_cast<int>(&c - qz::test::kUndoCases);
  }
}

void MainWindowTest::undoOnTheClosingNotice() {
  QFETCH(int, row);
  const qz::test::UndoCase& c = qz::test::kUndoCases[row];
  qz::ui::SetMessageBoxHook(nullptr);
  TempFolder folder;
  const std::optional<std::string> before = qz::test::FillForConversion(folder);
  TForm1 form(folder.path());
  QVERIFY(ShowForConversion(form, folder));

  std::optional<std::string> zanmo_wrote;
  QString offered;
  std::vector<BoxPlayer::Act> acts{[&](QMessageBox& box) {
    // Alt+U is a shortcut of the active window.
    if (!box.isActiveWindow()) return false;
    for (QAbstractButton* button : box.buttons()) offered += button->text() + QLatin1Char('|');
    // The file changes while the notice is still open, as if the game had saved. What was written
    // is kept, because an undo chosen after that must not overwrite it; the last comparison of the
    // test checks this.
    if (c.meanwhile == qz::test::Meanwhile::kZanmoWrites) {
      qz::test::ZanmoWrites(folder);
      zanmo_wrote = ReadBytes(folder / "OwnMaterial.ini");
    }
    if (c.answer == qz::test::Answer::kUndo) {
      QTest::keyClick(&box, Qt::Key_U, Qt::AltModifier);
    } else {
      QTest::keyClick(&box, Qt::Key_Return);
    }
    return true;
  }};
  QStringList expected;
  for (const char* shown : c.boxes) {
    // A row has room for more boxes than it may use, and unused places are null. The first box is
    // answered by the act above, and each further one gets an act that presses Enter.
    if (!shown) continue;
    expected << Q(shown);
    if (expected.size() > 1) {
      acts.push_back([](QMessageBox& box) {
        QTest::keyClick(&box, Qt::Key_Return);
        return true;
      });
    }
  }
  BoxPlayer player(acts);
  QWidget* button = ControlIn(form, c.button);
  button->setFocus();
  // Runs the whole command: the call returns after the last box has closed, so the results can be
  // checked right away.
  QTest::keyClick(button, Qt::Key_Return);

  QVERIFY2(player.failure.isEmpty(), qPrintable(player.failure));
  QStringList seen;
  for (const QString& text : player.seen) seen << Notice(text);
  QCOMPARE(seen, expected);
  // Both buttons are offered in this order whatever the row answers.
  QCOMPARE(offered, QStringLiteral("OK|元に戻す(&U)|"));
  const std::optional<std::string> after = ReadBytes(folder / "OwnMaterial.ini");
  if (c.as_before) {
    QCOMPARE(after, before);
  } else {
    QVERIFY(after != before);
  }
  if (zanmo_wrote) QCOMPARE(after, zanmo_wrote);
  QVERIFY(form.isVisible());
}

void MainWindowTest::previewBoxDrivenByKeys_data() {
  QTest::addColumn<int>("row");
  for (const qz::test::PreviewCase& c : qz::test::kPreviewCases) {
    QTest::newRow(c.rule) << static_cast<int>(&c - qz::test::kPreviewCases);
  }
}

// 確認's box as the user meets it: its text and list, named for screen
// readers and inside the screen, answered from the keyboard; 変換 there
// leaves what the 変換 button alone leaves.
void MainWindowTest::previewBoxDrivenByKeys() {
  QFETCH(int, row);
  const qz::test::PreviewCase& c = qz::test::kPreviewCases[row];
  qz::ui::SetMessageBoxHook(nullptr);
  TempFolder alone;
  qz::test::FillForConversion(alone, c.qurno);
  // Converts the same input without any window, into slot 2 by its index 1 and with its messages
  // ignored. The bytes left in this folder are what the preview's own 変換 must produce later.
  qz::front::FormLogic(alone.path(), [](const qz::Text&) {}).Convert(1, alone / "qurno.txt");
  TempFolder folder;
  const std::optional<std::string> before = qz::test::FillForConversion(folder, c.qurno);
  TForm1 form(folder.path());
  QVERIFY(ShowForConversion(form, folder));

  QString list;
  QString named;
  bool inside_screen = false;
  std::vector<BoxPlayer::Act> acts{[&](QMessageBox& box) {
    // Alt+V is a shortcut of the active window.
    if (!box.isActiveWindow()) return false;
    QStringList rows;
    // The list exists only when there is something to show. Without it no list name is collected,
    // and the expected text below leaves the name out as well.
    if (const auto* shown = box.findChild<QListWidget*>(QStringLiteral("PreviewList"))) {
      for (int i = 0; i < shown->count(); ++i) rows << shown->item(i)->text();
      named += shown->accessibleName();
    }
    list = rows.join(QLatin1Char('\n'));
    for (const QAbstractButton* button : box.buttons()) named += QLatin1Char('|') + button->text();
    inside_screen = box.screen()->geometry().contains(box.frameGeometry());
    // The keys go to whatever has the focus and not to a button picked by the test, so where the
    // focus starts is tested too.
    const auto key = [](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
      QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(code), modifiers);
    };
    switch (c.key) {
      case qz::test::PreviewKey::kEnter:
        key(Qt::Key_Return);
        break;
      case qz::test::PreviewKey::kEscape:
        key(Qt::Key_Escape);
        break;
      case qz::test::PreviewKey::kAltConvert:
        key(Qt::Key_V, Qt::AltModifier);
        break;
      case qz::test::PreviewKey::kTabToConvert:
        // Five steps at most. If Tab never reaches 変換, Enter lands elsewhere and the comparisons
        // at the end fail, instead of the loop running for ever.
        for (int tab = 0; tab < 5; ++tab) {
          const auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
          if (focused && focused->text() == QStringLiteral("変換(&V)")) break;
          key(Qt::Key_Tab);
        }
        key(Qt::Key_Return);
        break;
    }
    return true;
  }};
  if (c.notice) {
    acts.push_back([](QMessageBox& box) {
      QTest::keyClick(&box, Qt::Key_Return);
      return true;
    });
  }
  BoxPlayer player(acts);
  QWidget* button = ControlIn(form, qz::front::Control("Button5"));
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Return);

  QVERIFY2(player.failure.isEmpty(), qPrintable(player.failure));
  // A row's notice is stored as the hook would record it. The first 8 characters, "notice: ", are
  // dropped, and of the rest only the part before the first empty line is kept.
  QStringList expected{Q(c.text)};
  // The player sees a box's text, without its informative text below.
  if (c.notice)
    expected
        << Q(c.notice).mid(QStringLiteral("notice: ").size()).section(QStringLiteral("\n\n"), 0, 0);
  QCOMPARE(player.seen, expected);
  QCOMPARE(list, Q(c.list));
  // *c.list is the first character of the row's list and is zero for an empty one, so the list's
  // name is expected just where a list is shown.
  QCOMPARE(named, (*c.list ? QStringLiteral("変換で変わる所持数と、確かめてほしい行") : QString()) +
                      QStringLiteral("|変換(&V)|閉じる(&C)"));
  QVERIFY(inside_screen);
  if (c.converts) {
    QCOMPARE(ReadBytes(folder / "OwnMaterial.ini"), ReadBytes(alone / "OwnMaterial.ini"));
  } else {
    QCOMPARE(ReadBytes(folder / "OwnMaterial.ini"), before);
    // A preview closed without converting must not even leave a backup behind.
    QVERIFY(!std::filesystem::exists(folder / "OwnMaterial.org"));
  }
  QVERIFY(form.isVisible());
}

void MainWindowTest::waitBoxWhileAnotherCommandHoldsTheFolder_data() {
  QTest::addColumn<int>("row");
  for (const qz::test::WaitCase& c : qz::test::kWaitCases) {
    QTest::newRow(c.rule) << static_cast<int>(&c - qz::test::kWaitCases);
  }
}

void MainWindowTest::waitBoxWhileAnotherCommandHoldsTheFolder() {
  QFETCH(int, row);
  const qz::test::WaitCase& c = qz::test::kWaitCases[row];
  qz::ui::SetMessageBoxHook(nullptr);
  TempFolder folder;
  const std::optional<std::string> before = qz::test::FillForConversion(folder);
  TForm1 form(folder.path());
  QVERIFY(ShowForConversion(form, folder));
  const PaintCounter paints(&form);

  // The other command: this test, holding the folder's lock.
  qz::platform::Folder held(folder.path());
  // Held in an optional so that the lock can be let go at a moment the test chooses, by reset(),
  // while the command is still waiting in its box.
  std::optional<qz::platform::FolderLock> other(std::in_place, held, "OwnMaterial.ini",
                                                "OwnMaterial.org");
  QVERIFY(other->held());
  std::optional<std::string> while_waiting;
  bool lock_taken = true;
  int paints_asked = -1;
  bool repainted = false;
  std::vector<BoxPlayer::Act> acts{[&](QMessageBox& box) {
    // The window repaints behind the box while the command waits.
    if (paints_asked < 0) {
      paints_asked = paints.count;
      form.update();
      return false;
    }
    if (paints.count == paints_asked) return false;
    repainted = true;
    // Read while the test still holds the lock, to show that the waiting command has written
    // nothing so far.
    while_waiting = ReadBytes(folder / "OwnMaterial.ini");
    switch (c.end) {
      case qz::test::WaitEnd::kEscape:
        QTest::keyClick(&box, Qt::Key_Escape);
        break;
      case qz::test::WaitEnd::kEnter:
        QTest::keyClick(&box, Qt::Key_Return);
        break;
      case qz::test::WaitEnd::kCloseButton:
      case qz::test::WaitEnd::kAltF4:
        // What the window manager sends for either: a request to close.
        // The other command then lets go at once, which must not let the
        // stopped command write after all.
        box.windowHandle()->close();
        break;
      case qz::test::WaitEnd::kOtherEnds:
        // The box has to close by itself here: no key is sent, and the command goes on once the
        // lock is free.
        other.reset();
        break;
      case qz::test::WaitEnd::kEscapeAsTheOtherEnds:
      case qz::test::WaitEnd::kCloseAsTheOtherEnds:
        // Queued, not yet handled, when the other lets go; handled once the
        // waiting command holds the lock.
        if (c.end == qz::test::WaitEnd::kEscapeAsTheOtherEnds) {
          // postEvent only puts the event in the queue and takes over its ownership, so it has to
          // be made with new. sendEvent would deliver it before the lock is let go, which is the
          // case of the plain Esc row.
          QCoreApplication::postEvent(
              &box, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        } else {
          QCoreApplication::postEvent(&box, new QCloseEvent());
        }
        other.reset();
        // Waits here, inside the act, until the command has the lock, so the queued request is
        // handled after that. The result is kept and checked at the end, since QVERIFY cannot be
        // used in a function returning bool.
        lock_taken = qz::test::UntilTheLockIsTaken(folder);
        break;
    }
    return true;
  }};
  if (c.box) {
    acts.push_back([](QMessageBox& box) {
      QTest::keyClick(&box, Qt::Key_Return);
      return true;
    });
  }
  // If a step fails the lock is let go as well, or the command would wait on and the test would
  // never come back from its key press.
  BoxPlayer player(acts, [&] { other.reset(); });
  QWidget* button = ControlIn(form, c.button);
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Return);
  // Has no effect where a row has already let go. For the others it frees the lock as soon as the
  // stopped command has returned, and the checks below show whether anything was written.
  other.reset();

  QVERIFY2(player.failure.isEmpty(), qPrintable(player.failure));
  QStringList expected{QStringLiteral("ほかの操作が終わるのを待っています…")};
  if (c.box) expected << QString(Q(c.box)).remove(QStringLiteral("notice: "));
  QCOMPARE(player.seen, expected);
  QVERIFY(repainted);
  QVERIFY2(lock_taken, "the waiting command never took the lock");
  QCOMPARE(while_waiting, before);
  // A command that went through leaves the old bytes in the backup; a stopped one leaves the file
  // as it was and makes no backup.
  if (c.written) {
    QVERIFY(ReadBytes(folder / "OwnMaterial.ini") != before);
    QCOMPARE(ReadBytes(folder / "OwnMaterial.org"), before);
  } else {
    QCOMPARE(ReadBytes(folder / "OwnMaterial.ini"), before);
    QCOMPARE(ReadBytes(folder / "OwnMaterial.org"), std::nullopt);
  }
  QVERIFY(form.isVisible());
}

// A Qurno file that takes long to read (a pipe here, fed by the test):
// after half a second the wait box says that the window works, and Esc
// there stops the conversion with nothing written.
void MainWindowTest::longWorkShowsTheWaitBoxAndStopsOnEsc() {
  qz::ui::SetMessageBoxHook(nullptr);
  TempFolder folder;
  FillZanmoFolder(folder);
  const std::optional<std::string> before = ReadBytes(folder / "OwnMaterial.ini");
  // A Qurno file that takes seconds to read but no room on the disk: 1000 MB
  // of holes, zero bytes that the reader looks through before any line
  // comes out. (The window takes regular files only, so no pipe that the
  // test could hold open.)
  const std::string large = folder / "qurno.txt";
  WriteBytes(large, "");
  // 1000 shifted left by 20 bits is 1,048,576,000 bytes. The 64-bit type leaves room for larger
  // sizes.
  std::filesystem::resize_file(large, std::uintmax_t{1000} << 20);
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  form.Edit1->setText(QtPath(large));
  form.ComboBox1->setCurrentIndex(1);

  QElapsedTimer since_press;
  qint64 shown_after = -1;
  BoxPlayer player({[&](QMessageBox& box) {
    shown_after = since_press.elapsed();
    QTest::keyClick(&box, Qt::Key_Escape);
    return true;
  }});
  // The player normally passes over the working box, which is the one this test has to meet. Set
  // before the key press, because the command runs inside it.
  player.pass_working_box = false;
  form.Button2->setFocus();
  since_press.start();
  QTest::keyClick(form.Button2, Qt::Key_Return);

  QVERIFY2(player.failure.isEmpty(), qPrintable(player.failure));
  QCOMPARE(player.seen, QStringList{QStringLiteral("処理しています…")});
  // shown_after starts at -1 and so fails here too if the box never came. The lower limit keeps
  // short work from flashing a box; no upper limit is tested, since a busy machine may be late.
  QVERIFY2(shown_after >= 500, qPrintable(QString::number(shown_after)));
  QCOMPARE(ReadBytes(folder / "OwnMaterial.ini"), before);
  QCOMPARE(ReadBytes(folder / "OwnMaterial.org"), std::nullopt);
}

void MainWindowTest::historyBoxDrivenByKeys_data() {
  QTest::addColumn<int>("row");
  for (const qz::test::HistoryCase& c : qz::test::kHistoryCases) {
    QTest::newRow(c.rule) << static_cast<int>(&c - qz::test::kHistoryCases);
  }
}

// The real boxes, driven by keys only: the history box as the rows say, its
// question, and the closing notice, which offers 元に戻す as after any
// command.
void MainWindowTest::historyBoxDrivenByKeys() {
  QFETCH(int, row);
  const qz::test::HistoryCase& c = qz::test::kHistoryCases[row];
  qz::ui::SetMessageBoxHook(nullptr);
  TempFolder folder;
  // Gives the contents the data file had at each stage. The row's restored is an index into them,
  // and the last comparison of the test uses it.
  const std::vector<std::string> states = qz::test::FillHistory(folder);
  TForm1 form(folder.path());
  QVERIFY(Show(form));

  // The history box, once it is up: its names for a screen reader, then
  // the row's keys.
  QString box_failure = QStringLiteral("no history box came up");
  QStringList lines;
  QTimer box_keys;
  box_keys.setInterval(20);
  QObject::connect(&box_keys, &QTimer::timeout, [&] {
    // The history box is no QMessageBox, so BoxPlayer does not see it and this timer answers it.
    // Each of the two ignores the other's boxes.
    auto* box = qobject_cast<qz::ui::HistoryBox*>(QApplication::activeModalWidget());
    if (!box || !box->isActiveWindow()) return;
    // Stopped before any key is sent: a key may open the question, whose event loop would run this
    // handler again and send the keys twice.
    box_keys.stop();
    auto* list = box->findChild<QListWidget*>(QStringLiteral("HistoryList"));
    auto* restore = box->findChild<QPushButton*>(QStringLiteral("HistoryRestore"));
    auto* close = box->findChild<QPushButton*>(QStringLiteral("HistoryClose"));
    if (!list || !restore || !close) {
      box_failure = QStringLiteral("the box lacks its list or buttons");
      // Closes the box, so that the command can end and the failure be reported.
      box->reject();
      return;
    }
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    box_failure.clear();
    if (list->accessibleName() != Q("戻せる状態（新しい順）(L)") ||
        restore->accessibleName() != Q("復元(R)") || close->accessibleName() != Q("閉じる(C)") ||
        QApplication::focusWidget() != list) {
      // Noted only; the row's keys are still sent below, because the box has to be closed for the
      // test to go on.
      box_failure = QStringLiteral("names or focus: ") + list->accessibleName() + "|" +
                    restore->accessibleName() + "|" + close->accessibleName();
    }
    switch (c.keys) {
      case qz::test::BoxKeys::kEnter:
        QTest::keyClick(list, Qt::Key_Return);
        break;
      case qz::test::BoxKeys::kDownEnter:
        // The list begins on the newest state, so one step down chooses the older of the two.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        break;
      case qz::test::BoxKeys::kAltR:
        QTest::keyClick(box, Qt::Key_R, Qt::AltModifier);
        break;
      case qz::test::BoxKeys::kEscape:
        QTest::keyClick(list, Qt::Key_Escape);
        break;
      case qz::test::BoxKeys::kAltC:
        QTest::keyClick(box, Qt::Key_C, Qt::AltModifier);
        break;
    }
  });
  box_keys.start();

  std::vector<BoxPlayer::Act> acts;
  QString question;
  // A row without a question adds no acts, and the player then reports any message box as one
  // beyond its steps.
  if (c.question != qz::test::Question::kNone) {
    acts.push_back([&](QMessageBox& box) {
      if (!box.isActiveWindow()) return false;
      question = box.text();
      if (c.question == qz::test::Question::kRestore) {
        QTest::keyClick(&box, Qt::Key_R, Qt::AltModifier);
      } else {
        QTest::keyClick(&box, Qt::Key_Escape);
      }
      return true;
    });
  }
  QString offered;
  if (c.question == qz::test::Question::kRestore) {
    acts.push_back([&](QMessageBox& box) {
      if (!box.isActiveWindow()) return false;
      for (QAbstractButton* button : box.buttons()) offered += button->text() + QLatin1Char('|');
      QTest::keyClick(&box, c.undo ? Qt::Key_U : Qt::Key_Return,
                      c.undo ? Qt::AltModifier : Qt::NoModifier);
      return true;
    });
    // Undoing brings up one more notice, 元に戻しました, which is closed with Enter.
    if (c.undo) {
      acts.push_back([](QMessageBox& box) {
        QTest::keyClick(&box, Qt::Key_Return);
        return true;
      });
    }
  }
  BoxPlayer player(acts);
  QWidget* button = HistoryButton(form);
  QVERIFY(button);
  if (c.alt_h) {
    // The button's Alt key clicks it a moment later, as its click is shown.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::AltModifier);
  } else {
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
  }
  // Counts the message boxes the row must bring: none without a question, 1 when the question is
  // declined, 2 for a restore with its notice, and 3 when that is undone as well.
  const qsizetype boxes = (c.question != qz::test::Question::kNone ? 1 : 0) +
                          (c.question == qz::test::Question::kRestore ? 1 + c.undo : 0);
  // By Alt+H the command may start after the key call has returned, so the three waits follow it:
  // until the history box was met, until the expected boxes were seen, and until nothing is modal.
  // A failure in the player ends the first two early.
  QTRY_VERIFY_WITH_TIMEOUT(!box_keys.isActive() || !player.failure.isEmpty(), BoxPlayer::kBoxWait);
  QTRY_VERIFY_WITH_TIMEOUT(player.seen.size() == boxes || !player.failure.isEmpty(),
                           BoxPlayer::kBoxWait);
  QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, BoxPlayer::kBoxWait);

  QVERIFY2(box_failure.isEmpty(), qPrintable(box_failure));
  QVERIFY2(player.failure.isEmpty(), qPrintable(player.failure));
  // The newest comes first: slot 3 was initialised after slot 1.
  QCOMPARE(lines.size(), 2);
  QVERIFY2(lines[0].endsWith(Q("初期化（キャラクタ3）")), qPrintable(lines[0]));
  QVERIFY2(lines[1].endsWith(Q("初期化（キャラクタ1）")), qPrintable(lines[1]));
  if (c.question != qz::test::Question::kNone) {
    // The question names the chosen state's date and time, as its line does.
    const QString chosen = lines[c.keys == qz::test::BoxKeys::kDownEnter ? 1 : 0];
    // A line has its date and time, then two spaces, then what was done. The part before the
    // spaces must open the question, so the user can see which state is meant.
    QVERIFY2(question.startsWith(chosen.left(chosen.indexOf(QStringLiteral("  ")))),
             qPrintable(question));
  }
  if (c.question == qz::test::Question::kRestore) {
    // The first text seen is the question, which is checked above, so the comparison starts at the
    // second.
    QCOMPARE(player.seen.mid(1), c.undo ? (QStringList{Q("復元終了"), Q("元に戻しました")})
                                        : QStringList{Q("復元終了")});
    QCOMPARE(offered, QStringLiteral("OK|元に戻す(&U)|"));
  }
  QCOMPARE(ReadBytes(folder / "OwnMaterial.ini"), states[static_cast<std::size_t>(c.restored)]);
  QVERIFY(form.isVisible());
}

// Another Zanmo folder put where the window read its names from: 初期化
// writes nothing in either, says so, and the window shows the new folder's
// names, where the next 初期化 then works.
void MainWindowTest::aFolderReplacedSinceTheNamesIsNotWrittenAndItsNamesAreRead() {
  TempFolder folder;
  FillZanmoFolder(folder);
  const std::optional<std::string> first = ReadBytes(folder / "OwnMaterial.ini");
  TForm1 form(folder.path());
  QVERIFY(Show(form));
  QCOMPARE(form.ComboBox1->itemText(0), QStringLiteral("アリス"));
  // Moves the folder the window has read aside, puts another one at the same path and gives the
  // path of the old one. The window still shows the old names, so writing by slot would change a
  // character the user has not chosen.
  const std::string aside = qz::test::ReplaceWithAnotherZanmoFolder(folder);
  const std::optional<std::string> second = ReadBytes(folder / "OwnMaterial.ini");

  QTest::mouseClick(form.Button4, Qt::LeftButton);
  QCOMPARE(
      boxes_,
      QStringList{Notice(QStringLiteral(
          "Zanmoのフォルダがほかのフォルダに置き換えられたので、何も書き込みませんでした。キャラクタ名を読み直します"))});
  // Both folders are checked, since a mistaken write could go to the old one through something
  // kept open or to the new one through its path.
  QCOMPARE(ReadBytes(aside + "OwnMaterial.ini"), first);
  QCOMPARE(ReadBytes(folder / "OwnMaterial.ini"), second);
  QVERIFY(!ReadBytes(aside + "OwnMaterial.org"));
  QVERIFY(!ReadBytes(folder / "OwnMaterial.org"));
  // 別人 is the first name in the new folder, so the names were read again as part of the refused
  // command.
  QCOMPARE(form.ComboBox1->itemText(0), QStringLiteral("別人"));

  boxes_.clear();
  QTest::mouseClick(form.Button4, Qt::LeftButton);
  QCOMPARE(boxes_, QStringList{Notice(QStringLiteral("初期化終了"))});
  // The backup has the new folder's bytes, which shows that the second press worked on the folder
  // that is now in place.
  QCOMPARE(ReadBytes(folder / "OwnMaterial.org"), second);
  std::filesystem::remove_all(aside);
}

// Makes the main function with a QApplication, which widgets need. The .moc file has to be
// included after it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
