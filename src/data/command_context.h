// What a command needs from its caller (CommandContext), and what a command
// that changed a character tells it it left (Written).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "common/error.h"
#include "platform/platform.h"

namespace qz::data {

using platform::Path;

// What a file held at one moment: its bytes, compared whole.
struct FileSeal {
  std::string bytes;

  bool operator==(const FileSeal&) const = default;
};

// What a command that changed a character left in Zanmo's folder: the seals
// of OwnMaterial.ini as it published it and of OwnMaterial.org, the backup
// it made just before. While both files still hold that, the command can be
// undone (UndoCommand).
struct Written {
  FileSeal ini;
  FileSeal backup;

  bool operator==(const Written&) const = default;
};

// Why a recognised Qurno line's count may not land as the player meant,
// though it is written as it stands.
enum class OddCount {
  kNotWholeNumber,  // it does not read back as digits alone (letters, a sign, "1.5", "", ...)
  kMoreFields,      // a field follows it ("1,500": a thousands separator, likely)
};

// What a command needs from its caller: the folder holding Zanmo's files
// (the tool folder, or another one given on the command line or by a test)
// and the way to show its notices.
struct CommandContext {
  Path tool_folder;
  ShowNotice show_notice;
  // Told of each Qurno line that names no known material, with its number
  // (from 1) and its bytes as read, before anything is written. Lines that
  // are empty once trimmed are not told of. May be empty.
  std::function<void(std::size_t line_number, const Text& line)> skipped_line = {};
  // Told of each recognised Qurno line whose count is odd, with its number,
  // its bytes as read and why (OddCount), before anything is written. May be
  // empty.
  std::function<void(std::size_t line_number, const Text& line, OddCount why)> odd_count = {};
  // For tests: runs at each step of the command's work in Zanmo's folder
  // (platform::Step), where a test may change its files. May be empty.
  std::function<void(platform::Step)> step = {};
  // A request to stop, which a command heeds until it begins to write: while
  // it reads a Qurno file and while it waits for another command's lock. It
  // then raises Stopped with nothing written. Without a stop source it runs
  // to its end.
  std::stop_token stop = {};
  // Told, on the command's thread, when it begins to wait for the lock of
  // Zanmo's folder because another command holds it. May be empty.
  std::function<void()> waiting = {};
  // Asked, on the command's thread, once it holds the lock it had to wait
  // for and before it writes anything: false stops it there (Stopped, the
  // lock let go, nothing written), as a stop request does. The window asks
  // the user's input given by then (a closed wait box). May be empty.
  std::function<bool()> after_wait = {};
  // Told, under the command's WriteGuard, what the initialise, convert or
  // restore command left once its writes are published. Not told where a file could
  // not be read back. May be empty.
  std::function<void(const Written&)> written = {};
  // Whether the Qurno file may be a pipe (the command line's); otherwise it
  // is read only when it is a regular file (see platform::Readable).
  bool qurno_file_may_be_pipe = false;
  // Whether a Qurno file named "-" is the standard input (the command
  // line's); otherwise it is the file of that name.
  bool dash_is_standard_input = false;
  // The folder the caller read what it shows from (the window's names):
  // where the folder now at tool_folder is another one, the command writes
  // nothing there (OpenCommandFolder). Nothing: any folder.
  std::optional<platform::FolderIdentity> folder_identity = {};
  // Told, on the command's thread, when the command found another folder
  // at tool_folder than folder_identity. May be empty.
  std::function<void()> folder_changed = {};
};

}  // namespace qz::data
