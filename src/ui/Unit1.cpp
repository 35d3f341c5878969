#include "ui/Unit1.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <limits>
#include <utility>

#include "front/form_logic.h"
#include "front/layout.h"
#include "ui/dialogs.h"
#include "ui/program_icon.h"
#include "ui/selector_box.h"
#include "ui/window_text.h"

namespace {

using qz::front::Box;

// The labels' font shrinks to fit their room, but not below this.
constexpr int kSmallestLabelPixels = 8;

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
             [this](const qz::Text& text) { qz::ui::ShowNoticeBox(this, text); }) {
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

  using qz::front::Control;
  const auto caption = [](Control control) {
    return qz::ui::ToWindow(qz::front::EntryOf(control).caption);
  };
  Label1 = new QLabel(caption(Control::kLabel1), this);
  Label2 = new QLabel(caption(Control::kLabel2), this);
  Label3 = new QLabel(this);
  ComboBox1 = new qz::ui::SelectorBox(this);
  Edit1 = new QLineEdit(this);
  Button1 = new QPushButton(caption(Control::kButton1), this);
  Button2 = new QPushButton(caption(Control::kButton2), this);
  Button3 = new QPushButton(caption(Control::kButton3), this);
  Button4 = new QPushButton(caption(Control::kButton4), this);
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));

  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    QWidget* control = ControlWidget(entry.control);
    control->setObjectName(QString::fromLatin1(entry.name));
    const Box box = qz::front::ScaledBox(entry.control, line_height);
    control->setGeometry(box.left, box.top, box.width, box.height);
  }
  const Box client = qz::front::ScaleToLineHeight(qz::front::kClientArea, line_height);
  resize(client.width, client.height);
  // The layout was drawn for a narrower Japanese font than most machines
  // have. A label has the room up to the field beside it (ScaledBox); when
  // its text is wider still, both labels get the largest smaller font that
  // fits.
  const QLabel* const labels[] = {Label1, Label2};
  QFont label_font = tahoma;
  const auto fits = [&labels](const QFont& candidate) {
    for (const QLabel* label : labels) {
      if (QFontMetrics(candidate).horizontalAdvance(label->text()) > label->width()) return false;
    }
    return true;
  };
  while (!fits(label_font) && label_font.pixelSize() > kSmallestLabelPixels) {
    label_font.setPixelSize(label_font.pixelSize() - 1);
  }
  Label1->setFont(label_font);
  Label2->setFont(label_font);

  Label3->setAlignment(Qt::AlignCenter);
  Label3->setWordWrap(true);
  Label3->setTextFormat(Qt::PlainText);
  Edit1->setMaxLength(std::numeric_limits<int>::max());
  for (QPushButton* button : {Button1, Button2, Button3, Button4}) {
    // No default button: Enter presses the focused button (eventFilter).
    button->setAutoDefault(false);
    button->setDefault(false);
    button->installEventFilter(this);
  }
  // Until FormCreate decides the state, the window is as it starts: only
  // Label3 and Button3 (the Outside state's controls) are shown.
  QWidget* previous = nullptr;
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    QWidget* control = ControlWidget(entry.control);
    if (!qz::front::Shows(qz::front::FormState::kOutside, entry.control))
      control->setVisible(false);
    if (entry.tab_order < 0) continue;
    if (previous) setTabOrder(previous, control);
    previous = control;
  }

  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::AnyFile);
  OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
  OpenDialog1->setNameFilters(OpenDialogFilters());

  OnClick(Button1, &TForm1::Button1Click);
  OnClick(Button2, &TForm1::Button2Click);
  OnClick(Button3, &TForm1::Button3Click);
  OnClick(Button4, &TForm1::Button4Click);

  // The native window exists before FormCreate, so that the frame size is
  // known where the system can tell it in advance.
  create();
  FormCreate();
}

void TForm1::FormCreate() {
  // The outer size counts the frame where the system already knows it; an
  // X11 window manager tells only once the window is mapped.
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  const QSize outer = size().grownBy(frame);
  const QSize screen_size = screen()->geometry().size();
  const qz::front::Origin origin = qz::front::CentredOrigin(
      screen_size.width(), screen_size.height(), outer.width(), outer.height());
  move(origin.left, origin.top);

  const qz::front::FormView view = logic_.Create();
  Label3->setText(qz::ui::ToWindowLines(view.notice));
  for (const qz::Text& entry : view.entries) ComboBox1->addItem(qz::ui::ToWindow(entry));
  ComboBox1->setCurrentIndex(view.selected);
  for (const qz::front::ControlEntry& entry : qz::front::kControls) {
    ControlWidget(entry.control)->setVisible(qz::front::Shows(view.state, entry.control));
  }
  ControlWidget(view.focus)->setFocus();
}

void TForm1::Button1Click() {
  if (const std::optional<QString> file = qz::ui::RunFileDialog(*OpenDialog1)) {
    Edit1->setText(*file);
  }
}

void TForm1::Button2Click() {
  logic_.Convert(ComboBox1->currentIndex(), QFile::encodeName(Edit1->text()).toStdString());
}

void TForm1::Button3Click() { close(); }

void TForm1::Button4Click() { logic_.Initialize(ComboBox1->currentIndex()); }

void TForm1::resizeEvent(QResizeEvent* event) {
  // Only Label3 follows the window's size; it fills the client area.
  Label3->setGeometry(rect());
  QWidget::resizeEvent(event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // Button3 is the cancel button: Esc comes here from every control, none
  // of which takes it. While the selector's list is open the list has the
  // keyboard, and Esc only closes it.
  if (event->key() == Qt::Key_Escape &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    Button3->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      static_cast<QPushButton*>(watched)->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QWidget* TForm1::ControlWidget(qz::front::Control control) const {
  return qz::front::ControlOf<QWidget*>(*this, control);
}

void TForm1::OnClick(QPushButton* button, void (TForm1::*handler)()) {
  connect(button, &QPushButton::clicked, this,
          [this, handler] { qz::ui::RunHandler(this, [this, handler] { (this->*handler)(); }); });
}
