// The program's icon: 32 x 32 pixels in 16 colours, drawn by
// scripts/make_icon.py.
#pragma once

#include <QIcon>

namespace qz::ui {

QIcon ProgramIcon();

}  // namespace qz::ui
