// Program start on Windows: the common controls and COM, the main window on Zanmo's
// folder (--folder DIR, or its own), and the message loop, which hands the
// window its keys before anything else.
#include <windows.h>
// After <windows.h>, which it builds on.
#include <commctrl.h>
#include <objbase.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/encoding.h"
#include "ui/win32/Unit1_win32.h"
#include "ui/win32/dialogs_win32.h"
#include "ui/win32/window_folder_win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show_command) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
  // Screen readers get the controls' objects (WM_GETOBJECT) through COM.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  // --folder DIR names Zanmo's folder, as a shortcut may pass it; without it
  // the window works on its own folder.
  const std::optional<qz::data::Path> folder =
      qz::ui::win32::FolderArgument(qz::encoding::ProgramArguments(__argc, __argv));
  std::unique_ptr<TForm1> Form1;
  qz::ui::win32::RunHandler(nullptr,
                            [&Form1, &folder] { Form1 = std::make_unique<TForm1>(folder); });
  if (!Form1) return 1;
  if (folder) qz::ui::win32::ShowFolderInTitle(Form1->Handle, *folder, qz::data::ToolFolder());
  Form1->Show(show_command);

  MSG msg{};
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (Form1->TakeKey(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  Form1.reset();
  if (SUCCEEDED(com)) CoUninitialize();
  return static_cast<int>(msg.wParam);
}
