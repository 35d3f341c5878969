#include "ui/window_text.h"

#include "common/texts.h"
#include "text/encoding.h"

namespace qz::ui {

QString ToWindow(std::string_view text) {
  return QString::fromStdString(encoding::Cp932ToUtf8(text));
}

QString ToWindowLines(std::string_view text) {
  // Qt breaks lines at LF only; a CR of its own would show as a glyph.
  return ToWindow(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

Text FromWindow(const QString& text) { return encoding::Utf8ToCp932(text.toStdString()); }

QString ApplicationTitle() { return ToWindow(texts::kApplicationTitle); }

}  // namespace qz::ui
