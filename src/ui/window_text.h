// Texts at the window's edge: the program's texts are code page 932 bytes,
// Qt's are QStrings. The conversion itself is the encoding module's.
#pragma once

#include <QString>
#include <string_view>

#include "common/error.h"

namespace qz::ui {

// A code page 932 text as Qt shows it.
QString ToWindow(std::string_view text);

// A text as the window shows it on several lines: CR LF starts a new line.
QString ToWindowLines(std::string_view text);

// What a Qt control holds, as a code page 932 text; a character the code
// page cannot hold becomes '?'.
Text FromWindow(const QString& text);

// The application title: the window's caption and every message box's.
QString ApplicationTitle();

}  // namespace qz::ui
