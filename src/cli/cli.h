// The command-line companion: the window's commands without the window.
//
//   qurno-to-zanmo-cli [--folder DIR] names
//   qurno-to-zanmo-cli [--folder DIR] show SLOT
//   qurno-to-zanmo-cli [--folder DIR] init SLOT
//   qurno-to-zanmo-cli [--folder DIR] convert SLOT FILE
//   qurno-to-zanmo-cli [--folder DIR] restore
//   qurno-to-zanmo-cli [--folder DIR] diff SLOT FILE
//   qurno-to-zanmo-cli [--folder DIR] export [--force] SLOT FILE
//   qurno-to-zanmo-cli [COMMAND] --help | --version
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"

namespace qz::cli {

// Exit statuses.
inline constexpr int kExitDone = 0;    // the command reached its closing message
inline constexpr int kExitNotice = 1;  // it ended on another notice
inline constexpr int kExitError = 2;   // an error ended it, or stdout failed
// init, convert, restore or export changed files, but standard output could
// not take its closing line, which went to standard error instead.
inline constexpr int kExitDoneUntold = 3;
inline constexpr int kExitUsage = 64;  // the arguments were wrong

// Where the companion's lines go: code page 932 texts, one line each, and
// bytes as they are (a file written to standard output). Each returns false
// when it could not be written; reader_gone then says whether that was
// because standard output's reader stopped reading (may be empty: never).
struct Output {
  std::function<bool(const Text&)> out;
  std::function<bool(const Text&)> err;
  std::function<bool(const Text&)> bytes = {};
  std::function<bool()> reader_gone = {};
};

// Runs the companion on its arguments (without the program name), in the
// system's form (the paths are used as given). Without --folder it works on
// program_folder (the program's own) when that holds SaveData.ini, else on
// current_folder when that one does; where neither does, the notice that
// SaveData.ini is missing is followed on standard error by a line naming
// --folder DIR. Results go to out; a notice that stops a command, warnings
// and errors to err. An argument mistake is one line naming it and one
// naming the --help to read, on err, with kExitUsage. Returns the exit
// status.
int Run(const std::vector<std::string>& args, const std::string& program_folder,
        const std::string& current_folder, const Output& output);

}  // namespace qz::cli
