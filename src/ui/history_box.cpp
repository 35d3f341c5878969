/*
 * Lets the user pick one of the earlier states and confirm restoring it. ChooseState builds a
 * modal dialog on the stack, runs it or hands it to the test hook, then turns the dialog's result
 * and current row into an index. The dialog itself restores nothing; the choice lives in its list
 * until ChosenRow reads it.
 */
#include "ui/history_box.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/texts.h"
#include "ui/dialogs.h"
#include "ui/window_text.h"

namespace qz::ui {
namespace {

HistoryBoxHook& BoxHook() {
  static HistoryBoxHook hook;
  return hook;
}

}  // namespace

HistoryBox::HistoryBox(QWidget* parent, const std::vector<Text>& lines)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("HistoryBox"));
  setWindowTitle(ToWindow(texts::kHistoryBoxTitle));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(ToWindow(texts::kHistoryBoxLabel), this);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("HistoryList"));
  for (const Text& line : lines) list_->addItem(ToWindow(line));
  // The first line starts out chosen; with no lines the current row stays -1.
  list_->setCurrentRow(0);
  label->setBuddy(list_);
  // A screen reader reads the list by its label, without the Alt mark.
  list_->setAccessibleName(label->text().remove(QLatin1Char('&')));
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* restore =
      buttons->addButton(ToWindow(texts::kButtonRestoreState), QDialogButtonBox::AcceptRole);
  restore->setObjectName(QStringLiteral("HistoryRestore"));
  QPushButton* close =
      buttons->addButton(ToWindow(texts::kButtonCloseBox), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("HistoryClose"));
  for (QPushButton* button : {restore, close}) {
    button->setAccessibleName(button->text().remove(QLatin1Char('&')));
  }
  // Enter presses 復元 wherever the focus is in the box; Esc is 閉じる.
  restore->setDefault(true);
  // An auto-default button would take Enter from 復元 while it has the focus.
  close->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Activating a row, by a double click for instance, counts as 復元 on that row.
  connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
  layout->addWidget(label);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  list_->setFocus();
}

int HistoryBox::ChosenRow() const { return list_->currentRow(); }

void SetHistoryBoxHook(HistoryBoxHook hook) { BoxHook() = std::move(hook); }

std::optional<std::size_t> HistoryBoxes::ChooseState(const std::vector<Text>& lines) {
  HistoryBox box(window_, lines);
  if (BoxHook()) {
    BoxHook()(box);
  } else {
    box.exec();
  }
  // Closing the box without 復元 gives Rejected. Accepting with an empty list gives row -1, which
  // the cast below would turn into a huge index.
  if (box.result() != QDialog::Accepted || box.ChosenRow() < 0) return std::nullopt;
  return static_cast<std::size_t>(box.ChosenRow());
}

bool HistoryBoxes::ConfirmRestore(const Text& question) { return AskToRestore(window_, question); }

}  // namespace qz::ui
