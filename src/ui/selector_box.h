// The character selector: an editable drop-down list whose text part follows
// the typing rules of front/selector_typing.h. Entries keep the order they
// were added in; typed text never adds one. Its whole text is selected
// when it gets the focus other than by a mouse click, which places the
// caret as usual.
#pragma once

#include <QComboBox>

#include "front/selector_typing.h"

namespace qz::ui {

class SelectorBox : public QComboBox {
  Q_OBJECT

 public:
  explicit SelectorBox(QWidget* parent = nullptr);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  // The control's text, highlight, caret and selection as the rules see them.
  front::SelectorState State() const;
  void Apply(const front::SelectorState& state);
  // Applies the typing rule to each character of typed in turn.
  void Type(const QString& typed);
};

}  // namespace qz::ui
