#include "ui/selector_box.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <vector>

#include "front/layout.h"
#include "ui/window_text.h"

namespace qz::ui {
namespace {

// Bytes of the code page 932 form of text's first `characters` QChars.
std::size_t ByteOffset(const QString& text, qsizetype characters) {
  return FromWindow(text.left(characters)).size();
}

// QChars of the Qt form of text's first `bytes` bytes.
int CharOffset(const Text& text, std::size_t bytes) {
  return static_cast<int>(ToWindow(std::string_view(text).substr(0, bytes)).size());
}

bool IsTypedText(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    if (!c.isPrint() && !c.isSurrogate()) return false;
  }
  return true;
}

// The selector as screen readers see it: a combo box named by its
// accessible name (its label's caption), whose value is its text. Qt's own
// gives it its text as its name on Linux and leaves the naming to the
// label's relation, which not every reader follows.
class AccessibleSelector final : public QAccessibleWidget {
 public:
  explicit AccessibleSelector(SelectorBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    // An entry whose name is empty reads as its item's accessible text
    // (未設定), not as silence.
    if (kind == QAccessible::Value) {
      const QString accessible = box()->currentData(Qt::AccessibleTextRole).toString();
      return box()->currentText().isEmpty() && !accessible.isEmpty() ? accessible
                                                                     : box()->currentText();
    }
    return QAccessibleWidget::text(kind);
  }

  // The list, then the text part, as Qt's own combo box has them.
  int childCount() const override { return 2; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(box()->view());
    if (index == 1) return QAccessible::queryAccessibleInterface(box()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    if (child->object() == box()->view()) return 0;
    if (child->object() == box()->lineEdit()) return 1;
    return -1;
  }

  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  void doAction(const QString& action) override {
    if (action != showMenuAction() && action != pressAction()) return;
    if (box()->view()->isVisible()) {
      box()->hidePopup();
    } else {
      box()->showPopup();
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  SelectorBox* box() const { return static_cast<SelectorBox*>(widget()); }
};

QAccessibleInterface* AccessibleSelectorFactory(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String(SelectorBox::staticMetaObject.className())) return nullptr;
  auto* box = qobject_cast<SelectorBox*>(object);
  return box != nullptr ? new AccessibleSelector(box) : nullptr;
}

}  // namespace

SelectorBox::SelectorBox(QWidget* parent) : QComboBox(parent) {
  static const bool factory_installed = [] {
    QAccessible::installFactory(AccessibleSelectorFactory);
    return true;
  }();
  (void)factory_installed;
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setMaxVisibleItems(front::kSelectorVisibleRows);
  // The typing rules replace Qt's own completion, and the selection must not
  // follow the typed text when the focus leaves: the commands use only the
  // selected position.
  setCompleter(nullptr);
  disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
}

void SelectorBox::focusInEvent(QFocusEvent* event) {
  QComboBox::focusInEvent(event);
  if (event->reason() != Qt::MouseFocusReason) lineEdit()->selectAll();
}

void SelectorBox::keyPressEvent(QKeyEvent* event) {
  const bool chord =
      (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
  if (!chord && event->key() == Qt::Key_Backspace) {
    Apply(front::BackspaceInSelector(State()));
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Escape) {
    // Enter belongs to the buttons only (here it would pick an entry by its
    // text), and Esc to the window.
    event->ignore();
    return;
  }
  if (!chord && IsTypedText(event->text())) {
    Type(event->text());
    return;
  }
  QComboBox::keyPressEvent(event);
}

void SelectorBox::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty() && event->preeditString().isEmpty() &&
      event->replacementLength() == 0) {
    // Let the text part drop its composition first, then type what was
    // composed, one character after another.
    QInputMethodEvent done;
    QComboBox::inputMethodEvent(&done);
    Type(event->commitString());
    event->accept();
    return;
  }
  QComboBox::inputMethodEvent(event);
}

front::SelectorState SelectorBox::State() const {
  const QLineEdit* edit = lineEdit();
  const QString text = edit->text();
  front::SelectorState state;
  state.text = FromWindow(text);
  if (edit->hasSelectedText()) {
    state.highlight_start = ByteOffset(text, edit->selectionStart());
    state.highlight_length = ByteOffset(text, edit->selectionEnd()) - state.highlight_start;
  }
  state.caret = ByteOffset(text, edit->cursorPosition());
  state.selected = currentIndex();
  return state;
}

void SelectorBox::Apply(const front::SelectorState& state) {
  // Selecting an entry rewrites the text part, so the text comes after it.
  if (state.selected != currentIndex()) setCurrentIndex(state.selected);
  QLineEdit* edit = lineEdit();
  edit->setText(ToWindow(state.text));
  if (state.highlight_length > 0) {
    const int start = CharOffset(state.text, state.highlight_start);
    edit->setSelection(
        start, CharOffset(state.text, state.highlight_start + state.highlight_length) - start);
  } else {
    edit->setCursorPosition(CharOffset(state.text, state.caret));
  }
}

void SelectorBox::Type(const QString& typed) {
  std::vector<Text> entries;
  entries.reserve(static_cast<std::size_t>(count()));
  for (int i = 0; i < count(); ++i) entries.push_back(FromWindow(itemText(i)));
  for (qsizetype i = 0; i < typed.size();) {
    // One character: a surrogate pair stays whole.
    const qsizetype length = typed.at(i).isHighSurrogate() && i + 1 < typed.size() ? 2 : 1;
    Apply(front::TypeIntoSelector(entries, State(), FromWindow(typed.mid(i, length))));
    i += length;
  }
}

}  // namespace qz::ui
