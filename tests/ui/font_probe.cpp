// Prints the height of a text line in the main window's font on the current
// display, for the smoke test to work out the window's client size.
#include <QApplication>
#include <QFontMetrics>
#include <cstdio>

#include "ui/Unit1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const TForm1 form(qz::data::Path("/nonexistent/"));
  std::printf("%d\n", QFontMetrics(form.font()).height());
  return 0;
}
