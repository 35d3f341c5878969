// Program start on Windows: the common controls, the main window, and the
// message loop, which hands the window its keys before anything else.
#include <windows.h>
// After <windows.h>, which it builds on.
#include <commctrl.h>

#include <memory>

#include "ui/win32/Unit1_win32.h"
#include "ui/win32/dialogs_win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show_command) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);

  std::unique_ptr<TForm1> Form1;
  qz::ui::win32::RunHandler(nullptr, [&Form1] { Form1 = std::make_unique<TForm1>(); });
  if (!Form1) return 1;
  Form1->Show(show_command);

  MSG msg{};
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (Form1->TakeKey(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}
