// The Qt window's history box (front/history_box.h): a dialog with the
// list of earlier states, 復元 and 閉じる, and the question before 復元.
#pragma once

#include <QDialog>
#include <functional>

#include "front/history_box.h"

class QListWidget;
class QWidget;

namespace qz::ui {

// The box 履歴 as HistoryScreen::ChooseState says, modal for its window:
// HistoryBox (its objectName) with the label and list (HistoryList), the
// buttons HistoryRestore and HistoryClose.
class HistoryBox final : public QDialog {
  Q_OBJECT

 public:
  HistoryBox(QWidget* parent, const std::vector<Text>& lines);
  // The row chosen in the list; -1 for none.
  int ChosenRow() const;

 private:
  QListWidget* list_;
};

// Test hook: while set, each history box is built as usual and handed to
// the hook instead of being run; the hook may drive it (keys included) and
// closes it, and its result is the box's. nullptr shows the real box again.
using HistoryBoxHook = std::function<void(HistoryBox&)>;
void SetHistoryBoxHook(HistoryBoxHook hook);

// The window's HistoryScreen.
class HistoryBoxes final : public front::HistoryScreen {
 public:
  explicit HistoryBoxes(QWidget* window) : window_(window) {}
  std::optional<std::size_t> ChooseState(const std::vector<Text>& lines) override;
  // AskToRestore (ui/dialogs.h).
  bool ConfirmRestore(const Text& question) override;

 private:
  QWidget* window_;
};

}  // namespace qz::ui
