#include "ui/selector_box.h"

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

}  // namespace

SelectorBox::SelectorBox(QWidget* parent) : QComboBox(parent) {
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
