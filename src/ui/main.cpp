// Program start: the application object, its title, and the main window.
#include <QApplication>

#include "ui/Unit1.h"
#include "ui/program_icon.h"
#include "ui/window_text.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qurno-to-zanmo"));
  QApplication::setApplicationDisplayName(qz::ui::ApplicationTitle());
  QApplication::setDesktopFileName(QStringLiteral("qurno-to-zanmo"));
  QApplication::setWindowIcon(qz::ui::ProgramIcon());
  TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
