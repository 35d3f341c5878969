#include "ui/Unit1.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "common/texts.h"
#include "front/file_drop.h"
#include "front/form_keys.h"
#include "front/form_logic.h"
#include "front/layout.h"
#include "ui/command_run.h"
#include "ui/dialogs.h"
#include "ui/program_icon.h"
#include "ui/selector_box.h"
#include "ui/window_text.h"

namespace {

using qz::front::Box;

// The main window as screen readers know it: a frame (Qt's default for a
// plain widget is a filler), named by its title.
QAccessibleInterface* AccessibleForm(const QString& class_name, QObject* object) {
  auto* form = qobject_cast<TForm1*>(object);
  if (class_name != QLatin1String("TForm1") || form == nullptr) return nullptr;
  return new QAccessibleWidget(form, QAccessible::Window);
}

// The filters as Qt reads them: the name the user sees, then the patterns.
// Qt's "*" stands for "*.*", which means every file name.
QStringList OpenDialogFilters() {
  QStringList filters;
  for (const qz::front::FileFilter& filter : qz::front::kOpenDialogFilters) {
    const QString pattern =
        filter.pattern == "*.*" ? QStringLiteral("*") : QString::fromLatin1(filter.pattern);
    filters << qz::ui::ToWindow(filter.name) + QStringLiteral(" (") + pattern + QLatin1Char(')');
  }
  return filters;
}

}  // namespace

TForm1::TForm1(std::optional<qz::data::Path> tool_folder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      logic_(std::move(tool_folder),
             [this](const qz::Text& text) { commands_.flow().ShowNotice(text); }) {
  static const bool kAccessibleFormInstalled = (QAccessible::installFactory(AccessibleForm), true);
  static_cast<void>(kAccessibleFormInstalled);
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(qz::ui::ApplicationTitle());
  setWindowIcon(qz::ui::ProgramIcon());

  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);

  // Tahoma at 11 pixels for 96 dots per inch. Where Tahoma is missing the
  // substitute is measured, so the layout keeps its proportions in any font.
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setStyleHint(QFont::SansSerif);
  tahoma.setPixelSize(qz::front::FontPixelsFor(qRound(screen()->logicalDotsPerInchY())));
  setFont(tahoma);
  const int line_height = QFontMetrics(tahoma).height();

  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    QWidget* control = MakeControl(entry);
    controls_[qz::front::ControlOf(entry).index()] = control;
    control->setObjectName(QString::fromLatin1(entry.name));
    control->setAccessibleDescription(qz::ui::ToWindow(entry.description));
    const Box box = qz::front::ScaledBox(qz::front::ControlOf(entry), line_height);
    control->setGeometry(box.left, box.top, box.width, box.height);
  }
  // Each widget as its kind's, for the members.
  [this]<std::size_t... row>(std::index_sequence<row...>) {
    ((std::get<row>(widgets_) =
          static_cast<std::tuple_element_t<row, qz::ui::Widgets>>(controls_[row])),
     ...);
  }
  (std::make_index_sequence<qz::front::kControls.size()>());
  const Box client = qz::front::ScaleToLineHeight(qz::front::kClientArea, line_height);
  resize(client.width, client.height);
  // The labels shrink their font where their captions do not fit.
  QFont label_font = tahoma;
  label_font.setPixelSize(qz::front::LabelFontPixels(
      tahoma.pixelSize(), line_height, [&tahoma](int pixels, std::string_view caption) {
        QFont candidate = tahoma;
        candidate.setPixelSize(pixels);
        return QFontMetrics(candidate).horizontalAdvance(qz::ui::ToWindow(caption));
      }));
  // Until FormCreate decides the state, the window is as it starts: only
  // Label3 and Button3 (the Outside state's controls) are shown.
  QWidget* previous = nullptr;
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    QWidget* control = ControlWidget(qz::front::ControlOf(entry));
    if (entry.kind == qz::front::ControlKind::kLabel) {
      control->setFont(label_font);
      NameByLabel(*static_cast<QLabel*>(control), *ControlWidget(qz::front::BuddyOf(entry)));
    }
    if (entry.kind == qz::front::ControlKind::kButton) {
      connect(static_cast<QPushButton*>(control), &QPushButton::clicked, this,
              [this, &entry] { qz::ui::RunHandler(this, [this, &entry] { Press(entry); }); });
    }
    if (!qz::front::Shows(qz::front::FormState::kOutside, qz::front::ControlOf(entry)))
      control->setVisible(false);
    if (entry.tab_order < 0) continue;
    // The window's keys come to TakeKey before the control sees them.
    control->installEventFilter(this);
    if (previous) setTabOrder(previous, control);
    previous = control;
  }

  FolderButton = qz::ui::AddFolderButton(*this, *Button3);
  FolderButton->setVisible(false);
  FolderButton->installEventFilter(this);
  setTabOrder(previous, FolderButton);
  OnClick(FolderButton, &TForm1::FolderButtonClick);
  AcceptFileDrops();

  // The native window exists before FormCreate, so that the frame size is
  // known where the system can tell it in advance.
  create();
  FormCreate();
}

void TForm1::NameByLabel(QLabel& label, QWidget& named) {
  label.setBuddy(&named);
  // Where a control's toolkit name would be its value (the selector's
  // entry), its label's caption names it instead, for screen readers.
  const QString name = label.text().remove(QLatin1Char('&'));
  named.setAccessibleName(name);
  for (QLineEdit* part : named.findChildren<QLineEdit*>()) part->setAccessibleName(name);
}

QWidget* TForm1::MakeControl(const qz::front::ControlEntry& entry) {
  using qz::front::ControlKind;
  switch (entry.kind) {
    case ControlKind::kLabel:
      return new QLabel(qz::ui::ToWindow(entry.caption), this);
    case ControlKind::kNotice: {
      auto* notice = new QLabel(this);
      notice->setAlignment(Qt::AlignCenter);
      notice->setWordWrap(true);
      notice->setTextFormat(Qt::PlainText);
      return notice;
    }
    case ControlKind::kSelector:
      return new qz::ui::SelectorBox(this);
    case ControlKind::kFileField: {
      auto* field = new QLineEdit(this);
      field->setMaxLength(std::numeric_limits<int>::max());
      return field;
    }
    case ControlKind::kButton:
      break;
  }
  auto* button = new QPushButton(qz::ui::ToWindow(entry.caption), this);
  // No default button: Enter presses the focused button (TakeKey).
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

void TForm1::FormCreate() {
  // The outer size counts the frame where the system already knows it; an
  // X11 window manager tells only once the window is mapped.
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  const QSize outer = size().grownBy(frame);
  const QRect area = screen()->geometry();
  const qz::front::Origin origin = qz::front::CentredOrigin(
      {area.left(), area.top(), area.width(), area.height()}, outer.width(), outer.height());
  move(origin.left, origin.top);
  ShowView();
}

void TForm1::ShowView() {
  qz::front::FormView view;
  view.notice = qz::front::OutsideNotice();
  qz::ui::RunHandler(this, [&] { view = logic_.Create(); });
  state_ = view.state;
  Label3->setText(qz::ui::ToWindowLines(view.notice));
  // Outside, why is read with the window as it opens: the notice is a label
  // the focus never reaches.
  setAccessibleDescription(view.state == qz::front::FormState::kOutside ? Label3->text()
                                                                        : QString());
  ComboBox1->clear();
  for (const qz::Text& entry : view.entries) {
    ComboBox1->addItem(qz::ui::ToWindow(entry));
    // An empty name would be a silent entry; it reads as an unset slot.
    if (entry.empty()) {
      ComboBox1->setItemData(ComboBox1->count() - 1, qz::ui::ToWindow(qz::texts::kUnsetName),
                             Qt::AccessibleTextRole);
    }
  }
  ComboBox1->setCurrentIndex(view.selected);
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    ControlWidget(qz::front::ControlOf(entry))
        ->setVisible(qz::front::Shows(view.state, qz::front::ControlOf(entry)));
  }
  FolderButton->setVisible(view.state == qz::front::FormState::kOutside);
  ControlWidget(view.focus)->setFocus();
}

void TForm1::Button1Click() {
  if (!OpenDialog1) {
    // Made on first use: the dialog looks up many icons and starts watching
    // the file system, which would slow the window's start-up.
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
    OpenDialog1->setNameFilters(OpenDialogFilters());
  }
  if (const std::optional<QString> file = qz::ui::RunFileDialog(*OpenDialog1)) {
    // Where two files show alike, the name is the text's own, as if typed.
    edit1_name_.Put(*Edit1, qz::ui::PathOfShown(*file).value_or(qz::ui::NameOfText(*file)));
  }
}

void TForm1::Button2Click() { RunButtonCommand(qz::front::EntryOf(qz::front::Control("Button2"))); }

void TForm1::Button3Click() { close(); }

void TForm1::Button4Click() { RunButtonCommand(qz::front::EntryOf(qz::front::Control("Button4"))); }

void TForm1::Press(const qz::front::ControlEntry& entry) {
  qz::front::PressButton(
      entry, [this] { Button1Click(); }, [this] { Button3Click(); },
      [this](const qz::front::ControlEntry& command) { RunButtonCommand(command); },
      [this] { HistoryClick(); });
}

void TForm1::HistoryClick() { qz::front::RunHistory(logic_, commands_.flow(), history_); }

void TForm1::RunButtonCommand(const qz::front::ControlEntry& entry) {
  commands_.flow().RunButton(entry, logic_, {ComboBox1->currentIndex(), edit1_name_.Of(*Edit1)});
  // Another folder took the place of the one the names came from.
  if (logic_.TakeFolderChanged()) ShowView();
}

void TForm1::FolderButtonClick() {
  const qz::data::Path program_folder = qz::data::ToolFolder();
  const qz::ui::WindowFolder chosen = qz::ui::AskWindowFolder(program_folder);
  if (!chosen.folder) return;
  logic_.SetToolFolder(chosen.folder);
  ShowView();
  qz::ui::ShowFolderInTitle(*this, chosen);
  if (Ready()) qz::ui::RememberWindowFolder(chosen, program_folder);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  // Only Label3 follows the window's size; it fills the client area.
  Label3->setGeometry(rect());
  QWidget::resizeEvent(event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  if (!TakeKey(*event, nullptr)) QWidget::keyPressEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (TakeFileDrop(event)) return true;
  if (event->type() == QEvent::KeyPress && TakeKey(*static_cast<QKeyEvent*>(event), watched))
    return true;
  return QWidget::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!TakeFileDrop(event)) QWidget::dragEnterEvent(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  if (!TakeFileDrop(event)) QWidget::dragMoveEvent(event);
}

void TForm1::dropEvent(QDropEvent* event) {
  if (!TakeFileDrop(event)) QWidget::dropEvent(event);
}

bool TForm1::TakeKey(const QKeyEvent& key, QObject* focused) {
  using qz::front::Key;
  using qz::front::KeyAction;
  qz::front::KeyPress press;
  switch (key.key()) {
    case Qt::Key_Escape:
      press.key = Key::kEscape;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      press.key = Key::kEnter;
      break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      press.key = Key::kTab;
      break;
    default:
      return false;
  }
  const Qt::KeyboardModifiers modifiers = key.modifiers();
  press.shift = modifiers.testFlag(Qt::ShiftModifier) || key.key() == Qt::Key_Backtab;
  press.control = modifiers.testFlag(Qt::ControlModifier);
  press.alt = modifiers.testFlag(Qt::AltModifier);
  press.meta = modifiers.testFlag(Qt::MetaModifier);
  if (focused == FolderButton && press.key == Key::kEnter && !press.shift && !press.control &&
      !press.alt && !press.meta) {
    FolderButton->click();
    return true;
  }
  std::optional<qz::front::Control> control;
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    if (ControlWidget(qz::front::ControlOf(entry)) == focused)
      control = qz::front::ControlOf(entry);
  }
  switch (qz::front::KeyActionFor(press, control, ComboBox1->view()->isVisible())) {
    case KeyAction::kPass:
      return false;
    case KeyAction::kIgnore:
      return true;
    case KeyAction::kPressExit:
      static_cast<QPushButton*>(ControlWidget(qz::front::ExitButton()))->click();
      return true;
    case KeyAction::kPressFocused:
      static_cast<QPushButton*>(ControlWidget(*control))->click();
      return true;
    case KeyAction::kFocusNext:
      focusNextPrevChild(true);
      return true;
    case KeyAction::kFocusPrevious:
      focusNextPrevChild(false);
      return true;
  }
  return false;
}

QWidget* TForm1::ControlWidget(qz::front::Control control) const {
  return controls_[control.index()];
}

void TForm1::OnClick(QPushButton* button, void (TForm1::*handler)()) {
  connect(button, &QPushButton::clicked, this,
          [this, handler] { qz::ui::RunHandler(this, [this, handler] { (this->*handler)(); }); });
}

void TForm1::AcceptFileDrops() {
  setAcceptDrops(true);
  // Qt gives a drop to the innermost control under the pointer that takes
  // drops, the window for the labels and buttons; the text fields (Edit1
  // and the selector's text part) take drops of their own.
  for (QLineEdit* field : findChildren<QLineEdit*>()) field->installEventFilter(this);
}

bool TForm1::TakeFileDrop(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* drop = static_cast<QDropEvent*>(event);  // the base of the drag events
  const QMimeData* offered_data = drop->mimeData();
  if (!offered_data || !offered_data->hasUrls()) return false;

  // The files as the system names them.
  std::vector<qz::data::Path> paths;
  for (const QUrl& url : offered_data->urls())
    paths.push_back(qz::ui::PathOfUrl(url).value_or(qz::data::Path()));
  if (!qz::front::DroppedFile(state_, paths)) {
    drop->ignore();
    return true;
  }
  // The file is only read, never moved: a move would let the file manager
  // delete it once the drop is done.
  const Qt::DropActions offered = drop->possibleActions();
  if (!offered.testAnyFlags(Qt::CopyAction | Qt::LinkAction)) {
    drop->ignore();
    return true;
  }
  drop->setDropAction(offered.testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::LinkAction);
  drop->accept();
  if (type == QEvent::Drop) edit1_name_.Put(*Edit1, paths.back());
  return true;
}

std::unique_ptr<TForm1> qz::ui::OpenMainWindow(const WindowFolder& folder,
                                               const data::Path& program_folder) {
  auto form = std::make_unique<TForm1>(folder.folder);
  ShowFolderInTitle(*form, folder);
  if (form->Ready()) RememberWindowFolder(folder, program_folder);
  return form;
}
