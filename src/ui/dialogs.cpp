#include "ui/dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QWindow>
#include <algorithm>
#include <string_view>

#include "common/texts.h"
#include "front/form_logic.h"
#include "front/layout.h"
#include "ui/window_text.h"

namespace qz::ui {
namespace {

MessageBoxHook& MessageHook() {
  static MessageBoxHook hook;
  return hook;
}

FileDialogHook& FileHook() {
  static FileDialogHook hook;
  return hook;
}

// Centred on the screen once its size is settled, before it is mapped.
class CentredMessageBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize outer = size().grownBy(frame);
    const QRect area = screen()->geometry();
    const front::Origin origin = front::CentredOrigin(
        {area.left(), area.top(), area.width(), area.height()}, outer.width(), outer.height());
    move(origin.left, origin.top);
  }
};

// The width of a box at least as its caption needs: a row of that width
// below the rest of its layout, from which the box takes its width.
void WidenForCaption(QMessageBox& box) {
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(MessageBoxWidth(box), 0, QSizePolicy::Fixed), grid->rowCount(), 0,
                  1, grid->columnCount());
  }
}

// Runs box, or hands it to the message box hook.
void Run(QMessageBox& box) {
  if (MessageHook()) {
    MessageHook()(box);
  } else {
    box.exec();
  }
}

// Shows the box; with extra_button, that button beside OK. True when the
// user chose extra_button.
bool ShowBox(QWidget* parent, QMessageBox::Icon icon, const Text& text,
             std::string_view extra_button = {}) {
  CentredMessageBox box(parent);
  box.setWindowTitle(ApplicationTitle());
  box.setIcon(icon);
  box.setTextFormat(Qt::PlainText);
  // A text of several paragraphs (an empty line between them): the first is
  // the box's text, the rest its informative text below it.
  const std::size_t paragraph_end = text.find("\r\n\r\n");
  if (paragraph_end == Text::npos) {
    box.setText(ToWindowLines(text));
  } else {
    box.setText(ToWindowLines(std::string_view(text).substr(0, paragraph_end)));
    box.setInformativeText(ToWindowLines(std::string_view(text).substr(paragraph_end + 4)));
    // Plain text like the box's own: a line read from a file may look like
    // markup.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
      informative->setTextFormat(Qt::PlainText);
  }
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  QPushButton* extra = nullptr;
  if (!extra_button.empty()) {
    extra = box.addButton(ToWindow(extra_button), QMessageBox::ActionRole);
  }
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  WidenForCaption(box);
  Run(box);
  return extra != nullptr && box.clickedButton() == extra;
}

}  // namespace

bool ShowPreviewBox(QWidget* parent, const front::Preview& preview) {
  CentredMessageBox box(parent);
  box.setObjectName(QStringLiteral("PreviewBox"));
  box.setWindowTitle(ApplicationTitle());
  box.setIcon(QMessageBox::NoIcon);
  box.setTextFormat(Qt::PlainText);
  box.setText(ToWindowLines(preview.summary));
  if (!preview.lines.empty()) {
    auto* list = new QListWidget(&box);
    list->setObjectName(QStringLiteral("PreviewList"));
    list->setAccessibleName(ToWindow(texts::kPreviewListName));
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    int widest = 0;
    const QFontMetrics metrics(list->font());
    for (const Text& line : preview.lines) {
      const QString shown = ToWindow(line);
      list->addItem(shown);
      widest = std::max(widest, metrics.horizontalAdvance(shown));
    }
    const int frame = 2 * list->frameWidth();
    const int scroll_bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int rows = std::min(static_cast<int>(preview.lines.size()), kPreviewRows);
    const int half_screen = box.screen()->availableGeometry().width() / 2;
    list->setFixedSize(
        std::min(widest + frame + scroll_bar + metrics.averageCharWidth() * 2, half_screen),
        rows * list->sizeHintForRow(0) + frame + scroll_bar);
    // Below the text, above the buttons, across the text's columns.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
      for (int row = grid->rowCount() - 1; row >= 0; --row) {
        for (int column = 0; column < grid->columnCount(); ++column) {
          QLayoutItem* item = grid->itemAtPosition(row, column);
          if (item == nullptr || item->widget() == nullptr ||
              qobject_cast<QDialogButtonBox*>(item->widget()) == nullptr)
            continue;
          grid->removeWidget(item->widget());
        }
      }
      auto* buttons = box.findChild<QDialogButtonBox*>();
      const int row = grid->rowCount();
      grid->addWidget(list, row, 0, 1, grid->columnCount());
      if (buttons != nullptr) grid->addWidget(buttons, row + 1, 0, 1, grid->columnCount());
    }
  }
  QPushButton* convert = box.addButton(ToWindow(texts::kPreviewConvert), QMessageBox::AcceptRole);
  QPushButton* close = box.addButton(ToWindow(texts::kPreviewClose), QMessageBox::RejectRole);
  box.setDefaultButton(close);
  box.setEscapeButton(close);
  // Tab goes from the list down to the buttons, as they are placed.
  if (auto* list = box.findChild<QListWidget*>()) {
    QWidget::setTabOrder(list, convert);
    QWidget::setTabOrder(convert, close);
  }
  WidenForCaption(box);
  Run(box);
  return box.clickedButton() == convert;
}

void ShowNoticeBox(QWidget* parent, const Text& text) {
  ShowBox(parent, QMessageBox::NoIcon, text);
}

void ShowErrorBox(QWidget* parent, const Text& text) {
  ShowBox(parent, QMessageBox::Critical, text);
}

bool AskToRestore(QWidget* parent, const Text& text) {
  CentredMessageBox box(parent);
  box.setWindowTitle(ApplicationTitle());
  box.setIcon(QMessageBox::Question);
  box.setTextFormat(Qt::PlainText);
  box.setText(ToWindowLines(text));
  QPushButton* restore =
      box.addButton(ToWindow(texts::kButtonRestoreState), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(ToWindow(texts::kButtonCancel), QMessageBox::RejectRole);
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  WidenForCaption(box);
  if (MessageHook()) {
    MessageHook()(box);
  } else {
    box.exec();
  }
  return box.clickedButton() == restore;
}

bool ShowNoticeBoxOfferingUndo(QWidget* parent, const Text& text) {
  return ShowBox(parent, QMessageBox::NoIcon, text, texts::kButtonUndo);
}

QMessageBox* OpenWaitBox(QWidget* parent, const Text& text, const std::function<void()>& closed) {
  auto* box = new CentredMessageBox(parent);
  box->setObjectName(QStringLiteral("WaitBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(ApplicationTitle());
  box->setIcon(QMessageBox::NoIcon);
  box->setTextFormat(Qt::PlainText);
  box->setText(ToWindowLines(text));
  QPushButton* cancel = box->addButton(ToWindow(texts::kButtonCancel), QMessageBox::RejectRole);
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  WidenForCaption(*box);
  // However the user closes it, the box is done: its button and Esc click
  // キャンセル, and a close request from the title bar rejects it.
  QObject::connect(box, &QDialog::finished, box, [closed] { closed(); });
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
  return box;
}

void CloseWaitBox(QMessageBox* box) {
  if (box == nullptr) return;
  QObject::disconnect(box, &QDialog::finished, nullptr, nullptr);
  box->close();
}

int MessageBoxWidth(const QWidget& box) {
  QStyleOptionTitleBar title_bar;
  title_bar.initFrom(&box);
  const int bar_height = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, &title_bar, &box);
  const QFontMetrics title_font(QApplication::font("QTitleBar"));
  return title_font.horizontalAdvance(ApplicationTitle()) + 4 * bar_height;
}

void RunHandler(QWidget* parent, const std::function<void()>& handler) {
  front::RunHandler(handler, [parent](const Text& shown) { ShowErrorBox(parent, shown); });
}

std::optional<QString> RunFileDialog(QFileDialog& dialog) {
  std::optional<QString> chosen;
  if (FileHook()) {
    chosen = FileHook()(dialog);
  } else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    chosen = dialog.selectedFiles().constFirst();
  }
  // The next run starts in the chosen file's folder with its name filled
  // in. A folder that does not exist cannot be opened; the dialog then keeps
  // the path as typed.
  if (chosen && QFileInfo(*chosen).absoluteDir().exists()) dialog.selectFile(*chosen);
  return chosen;
}

void SetMessageBoxHook(MessageBoxHook hook) { MessageHook() = std::move(hook); }

void SetFileDialogHook(FileDialogHook hook) { FileHook() = std::move(hook); }

}  // namespace qz::ui
