// Program start: the application object, its title, and the main window.
// --help and --version are answered before any window (or display) is
// needed; the manual page is made from them.
#include <QApplication>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/version.h"
#include "ui/Unit1.h"
#include "ui/program_icon.h"
#include "ui/window_text.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: qurno-to-zanmo [--help | --version]\n"
    "\n"
    "Opens the window of Qurno to Zanmo, which writes the material counts of a\n"
    "Qurno file into a character's section of Zanmo's OwnMaterial.ini, after a\n"
    "backup to OwnMaterial.org.\n"
    "\n"
    "The tool works on the folder its program lies in: copy qurno-to-zanmo into\n"
    "Zanmo's folder (the one holding SaveData.ini and OwnMaterial.ini) and start\n"
    "it from there. Started anywhere else, it says that the file it needs is\n"
    "missing and offers only to exit.\n"
    "\n"
    "Options:\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Qt's own options, such as -platform, are accepted as well.\n";

// Prints text on standard output; exit status 0, or 2 when it could not be
// written.
int Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("qurno-to-zanmo: cannot write to standard output\n", stderr);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") return Print(std::string(kHelp));
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    return Print("qurno-to-zanmo " + std::string(qz::kVersion) + "\n");
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qurno-to-zanmo"));
  QApplication::setApplicationDisplayName(qz::ui::ApplicationTitle());
  QApplication::setDesktopFileName(QStringLiteral("qurno-to-zanmo"));
  QApplication::setWindowIcon(qz::ui::ProgramIcon());
  TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
