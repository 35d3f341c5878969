/*
 * Loads the qtbase catalogue for the default locale and installs it application-wide.
 */
#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qz::ui {

bool LoadQtTranslations(QCoreApplication& application) {
  // The application is its parent and deletes it; installTranslator takes no ownership.
  auto* translator = new QTranslator(&application);
  if (!translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace qz::ui
