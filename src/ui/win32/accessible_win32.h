// What screen readers read of a control beyond what the system derives: the
// window answers their questions (WM_GETOBJECT) with the system's own
// object for the control, with the name and description given here.
#pragma once

#include <windows.h>

#include <string>

namespace qz::ui::win32 {

// From now on screen readers read name (empty: the system's own) and
// description (empty: none) for control, until it is destroyed. Both are
// UTF-16, as the readers get them. Called once for a control.
void SetAccessibleTexts(HWND control, std::wstring name, std::wstring description);

}  // namespace qz::ui::win32
