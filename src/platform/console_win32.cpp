// Interruptions from the console (Ctrl+C, Ctrl+Break), held while a command
// must not be cut short and acted on once it may.
#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace qz::platform {

namespace {

// Whether Ctrl+C or Ctrl+Break arrived while they were held.
int held_count = 0;
std::atomic<bool> interrupted{false};

// Called on a thread of its own for each console event.
BOOL WINAPI HoldInterruption(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupted = true;
  return TRUE;
}

}  // namespace

HeldInterruptions::HeldInterruptions() {
  if (held_count++ > 0) return;
  interrupted = false;
  SetConsoleCtrlHandler(HoldInterruption, TRUE);
}

HeldInterruptions::~HeldInterruptions() {
  if (--held_count > 0) return;
  SetConsoleCtrlHandler(HoldInterruption, FALSE);
  // What the system does with Ctrl+C or Ctrl+Break when no handler takes it.
  constexpr UINT kControlCExit = 0xC000013A;
  if (interrupted) ExitProcess(kControlCExit);
}

}  // namespace qz::platform
