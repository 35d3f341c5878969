// Qt's own texts (the file and folder dialogs' labels, the standard
// buttons) in the system's language, as the rest of the window is.
#pragma once

class QCoreApplication;

namespace qz::ui {

// Installs Qt's translations (qtbase) for the system's locale into
// application, from Qt's translations folder. Where there are none for that
// locale, Qt's own texts stay in English. Returns true when they were found.
// The tool's own texts never go through a translation.
bool LoadQtTranslations(QCoreApplication& application);

}  // namespace qz::ui
