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

#include "common/texts.h"
#include "convert/convert.h"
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
// "*" stands for the "*.*" of the name, which means every file name.
QStringList OpenDialogFilters() {
  return {qz::ui::ToWindow(qz::texts::kFilterTxt) + QStringLiteral(" (*.txt)"),
          qz::ui::ToWindow(qz::texts::kFilterAll) + QStringLiteral(" (*)")};
}

}  // namespace

TForm1::TForm1(std::optional<qz::data::Path> tool_folder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      tool_folder_(std::move(tool_folder)) {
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

  Label1 = new QLabel(qz::ui::ToWindow(qz::texts::kLabelCharacterName), this);
  Label2 = new QLabel(qz::ui::ToWindow(qz::texts::kLabelQurnoFile), this);
  Label3 = new QLabel(this);
  ComboBox1 = new qz::ui::SelectorBox(this);
  Edit1 = new QLineEdit(this);
  Button1 = new QPushButton(qz::ui::ToWindow(qz::texts::kButtonBrowse), this);
  Button2 = new QPushButton(qz::ui::ToWindow(qz::texts::kButtonConvert), this);
  Button3 = new QPushButton(qz::ui::ToWindow(qz::texts::kButtonExit), this);
  Button4 = new QPushButton(qz::ui::ToWindow(qz::texts::kButtonInitialize), this);
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));

  const struct {
    QWidget* control;
    const char* name;
    Box design;
  } controls[] = {
      {Label1, "Label1", qz::front::kLabel1Box},
      {Label2, "Label2", qz::front::kLabel2Box},
      {Label3, "Label3", qz::front::kLabel3Box},
      {ComboBox1, "ComboBox1", qz::front::kComboBox1Box},
      {Edit1, "Edit1", qz::front::kEdit1Box},
      {Button1, "Button1", qz::front::kButton1Box},
      {Button2, "Button2", qz::front::kButton2Box},
      {Button3, "Button3", qz::front::kButton3Box},
      {Button4, "Button4", qz::front::kButton4Box},
  };
  for (const auto& [control, name, design] : controls) {
    control->setObjectName(QString::fromLatin1(name));
    const Box box = qz::front::ScaleToLineHeight(design, line_height);
    control->setGeometry(box.left, box.top, box.width, box.height);
  }
  const Box client = qz::front::ScaleToLineHeight(qz::front::kClientArea, line_height);
  resize(client.width, client.height);
  // The layout was drawn for a narrower Japanese font than most machines
  // have. A label takes the room up to the field beside it; when its text
  // is wider still, both labels get the largest smaller font that fits.
  const std::pair<QLabel*, QWidget*> labels[] = {{Label1, ComboBox1}, {Label2, Edit1}};
  QFont label_font = tahoma;
  const auto fits = [&labels](const QFont& candidate) {
    for (const auto& [label, field] : labels) {
      const int room = field->x() - label->x();
      if (QFontMetrics(candidate).horizontalAdvance(label->text()) > room) return false;
    }
    return true;
  };
  while (!fits(label_font) && label_font.pixelSize() > kSmallestLabelPixels) {
    label_font.setPixelSize(label_font.pixelSize() - 1);
  }
  for (const auto& [label, field] : labels) {
    label->setFont(label_font);
    label->resize(field->x() - label->x(), label->height());
  }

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
  for (QWidget* hidden : std::initializer_list<QWidget*>{Label1, Label2, ComboBox1, Edit1, Button1,
                                                         Button2, Button4}) {
    hidden->setVisible(false);
  }
  setTabOrder(ComboBox1, Edit1);
  setTabOrder(Edit1, Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Button3);
  setTabOrder(Button3, Button4);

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

  const qz::data::Path tool_folder = tool_folder_ ? *tool_folder_ : qz::data::ToolFolder();
  const qz::data::Path save_data = qz::data::DataFilePath(tool_folder, qz::texts::kSaveDataFile);
  if (!qz::data::IsExistingFile(save_data)) {
    Label3->setText(qz::ui::ToWindowLines(qz::Text(qz::texts::kNoticeOutsideLine1) + "\r\n" +
                                          qz::Text(qz::texts::kNoticeOutsideLine2)));
    Button3->setFocus();
    return;
  }
  for (const qz::Text& character : qz::data::LoadCharacterNames(save_data)) {
    ComboBox1->addItem(qz::ui::ToWindow(character));
  }
  ComboBox1->setCurrentIndex(0);
  Label3->setVisible(false);
  for (QWidget* control : std::initializer_list<QWidget*>{Label1, Label2, ComboBox1, Edit1, Button1,
                                                          Button2, Button3, Button4}) {
    control->setVisible(true);
  }
  ComboBox1->setFocus();
}

void TForm1::Button1Click() {
  if (const std::optional<QString> file = qz::ui::RunFileDialog(*OpenDialog1)) {
    Edit1->setText(*file);
  }
}

void TForm1::Button2Click() {
  qz::convert::ConvertLog(Context(), ComboBox1->currentIndex(),
                          QFile::encodeName(Edit1->text()).toStdString());
}

void TForm1::Button3Click() { close(); }

void TForm1::Button4Click() { qz::data::InitializeHoldings(Context(), ComboBox1->currentIndex()); }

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

qz::data::CommandContext TForm1::Context() {
  return {tool_folder_ ? *tool_folder_ : qz::data::ToolFolder(),
          [this](const qz::Text& text) { qz::ui::ShowNoticeBox(this, text); }};
}

void TForm1::OnClick(QPushButton* button, void (TForm1::*handler)()) {
  connect(button, &QPushButton::clicked, this,
          [this, handler] { qz::ui::RunHandler(this, [this, handler] { (this->*handler)(); }); });
}
