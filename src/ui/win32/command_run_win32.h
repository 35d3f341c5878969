// The Windows window's commands on a thread of their own
// (front/command_thread.h), so that the window repaints while they wait or
// work, and says so.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "common/error.h"
#include "data/holdings.h"
#include "front/form_logic.h"

namespace qz::ui::win32 {

// Runs command on a thread of its own and returns once it has ended.
// Meanwhile the window's thread goes on handling messages: window is
// disabled (it repaints but takes no input), and while the command waits
// for another command, and once it has worked for half a second, a box of
// our own (OpenOwnBox) says so with キャンセル, which Enter and Esc press too;
// that asks the command to stop, which ends it with nothing written unless
// its writes have begun. An error that ends the command goes to
// ShowErrorBox. Returns what the command wrote when the user chose 元に戻す
// on its closing notice.
std::optional<data::Written> RunOffThread(
    HWND window, const std::function<void(const front::CommandHooks&)>& command);

// ShowNotice for the commands that RunOffThread runs, from any thread: the
// notice box over window on the window's thread, returning once it is
// closed. The closing notice of a command that wrote offers 元に戻す beside
// OK (ShowNoticeBoxOfferingUndo).
void ShowCommandNotice(HWND window, const Text& text);

}  // namespace qz::ui::win32
