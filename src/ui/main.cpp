// Program start: the application object, its title, Zanmo's folder and the
// main window. --help and --version are answered before any window (or
// display) is needed; the manual page is made from them.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/texts.h"
#include "common/version.h"
#include "data/profile.h"
#include "front/full_stop.h"
#include "front/zanmo_folder.h"
#include "text/encoding.h"
#include "ui/Unit1.h"
#include "ui/program_icon.h"
#include "ui/qt_translations.h"
#include "ui/window_folder.h"
#include "ui/window_text.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: qurno-to-zanmo [[--folder] DIR] [--help | --version]\n"
    "\n"
    "Opens the window of Qurno to Zanmo, which writes the material counts of a\n"
    "Qurno file into a character's section of Zanmo's OwnMaterial.ini, after a\n"
    "backup to OwnMaterial.org.\n"
    "\n"
    "Zanmo's folder is the one holding SaveData.ini and OwnMaterial.ini, under Wine\n"
    "a folder such as ~/.wine/drive_c/Zanmo. The window works on DIR when it is\n"
    "given (with --folder or without); else on the folder this program lies in, when that holds SaveData.ini\n"
    "(a copy put into Zanmo's folder, which keeps no settings); else on the folder\n"
    "it last worked on, when that still holds SaveData.ini; else it asks for the\n"
    "folder before it opens. The dialog looks for the folders holding both files\n"
    "in the Wine prefixes of $WINEPREFIX, ~/.wine, Steam (Proton), Lutris,\n"
    "Bottles and Heroic: one found is selected, several are listed in the\n"
    "dialog's sidebar. Without one it opens in the drive_c of $WINEPREFIX or\n"
    "~/.wine, else in the home folder. The search is bounded (64 prefixes, 1,000\n"
    "entries of a folder, 20,000 in all, 0.3 seconds) so that the dialog comes\n"
    "up at once.\n"
    "\n"
    "A folder holding SaveData.ini, other than the program's own, is remembered in\n"
    "qurno-to-zanmo/qurno-to-zanmo.conf in the user's configuration folder\n"
    "($XDG_CONFIG_HOME, else ~/.config) once its names have been read; without\n"
    "either, or where no regular file lies there, no settings are kept. Working\n"
    "on a folder other than its own, the window names it in its title, after the\n"
    "program's name. Without SaveData.ini in the folder, or when the dialog is\n"
    "cancelled, the window says that the file it needs is missing and offers to\n"
    "exit or to choose the folder again.\n"
    "\n"
    "Qt's own texts (the dialogs' labels, the standard buttons) follow the\n"
    "system's language, from Qt's translations where they are installed.\n"
    "\n"
    "Options:\n"
    "  --folder DIR  Zanmo's folder (DIR alone says the same)\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n"
    "\n"
    "Qt's own options, such as -platform, are accepted as well. Any other option,\n"
    "or a second folder, is a mistake: one line names it, one points here, and the\n"
    "exit status is 64. Without a display to open the window on, a line says so\n"
    "and the exit status is 2.\n";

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

// While the application starts: Qt's complaints about the display it could
// not open (its platform plugin's warnings) are left out, and its fatal
// message becomes the tool's own line, exit status 2.
void NoDisplayInOurWords(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
  const std::string_view category = context.category ? context.category : "";
  if (type == QtFatalMsg) {
    qz::encoding::PrintLine(
        qz::encoding::Stream::kErr,
        "qurno-to-zanmo: " + qz::front::WithFullStop(qz::Text(qz::texts::kErrorNoDisplay)));
    std::_Exit(2);
  }
  if (category.starts_with("qt.qpa")) return;
  std::fputs((message.toStdString() + "\n").c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt's own warnings go to standard error, whatever file holds its number.
  qz::encoding::KeepStandardStreams();
  qz::encoding::LoadConversions();
  qz::front::WindowArguments arguments =
      qz::front::ParseWindowArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (arguments.help) return Print(std::string(kHelp));
  if (arguments.version) return Print("qurno-to-zanmo " + std::string(qz::kVersion) + "\n");
  if (arguments.wrong) {
    using qz::encoding::PrintLine;
    using qz::encoding::Stream;
    PrintLine(Stream::kErr, "qurno-to-zanmo: " + qz::front::WithFullStop(arguments.mistake));
    PrintLine(Stream::kErr,
              qz::front::WithFullStop(qz::FillIn(qz::texts::kArgumentSeeHelp, "qurno-to-zanmo")));
    return 64;
  }
  // Qt takes the program's name and the arguments that are not ours.
  std::vector<char*> qt_arguments{argv[0]};
  for (std::string& argument : arguments.rest) qt_arguments.push_back(argument.data());
  int qt_count = static_cast<int>(qt_arguments.size());
  qt_arguments.push_back(nullptr);
  // Where Qt finds no display to open the window on, it ends the process
  // with its own advice; the tool says what is wrong in its words instead.
  qInstallMessageHandler(NoDisplayInOurWords);
  QApplication application(qt_count, qt_arguments.data());
  qInstallMessageHandler(nullptr);
  QApplication::setApplicationName(QStringLiteral("qurno-to-zanmo"));
  QApplication::setApplicationDisplayName(qz::ui::ApplicationTitle());
  QApplication::setDesktopFileName(QStringLiteral("qurno-to-zanmo"));
  QApplication::setWindowIcon(qz::ui::ProgramIcon());
  qz::ui::LoadQtTranslations(application);
  const qz::data::Path program_folder = qz::data::ToolFolder();
  const qz::ui::WindowFolder folder = qz::ui::DecideWindowFolder(arguments.folder, program_folder);
  // The folder is remembered only once its names are read: a folder that
  // cannot be read is not come back to at the next start.
  const std::unique_ptr<TForm1> Form1 = qz::ui::OpenMainWindow(folder, program_folder);
  Form1->show();
  return QApplication::exec();
}
