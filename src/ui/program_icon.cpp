/*
 * Builds the icon from compiled-in XPM data; QPixmap needs QApplication first.
 */
#include "ui/program_icon.h"

#include <QPixmap>

#include "ui/icon/qurno-to-zanmo.xpm"

namespace qz::ui {

QIcon ProgramIcon() { return QIcon(QPixmap(qurno_to_zanmo_xpm)); }

}  // namespace qz::ui
