// The command-line companion run as a child process, the way a user or a
// script runs it, with the means to stop it or to limit it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qz::test {

struct CliResult {
  int status = -1;         // exit status; -1 when a signal ended it
  bool timed_out = false;  // killed after the time limit
  std::string out;         // what it printed, UTF-8
  std::string err;

  // The last line of err with its line end: the error that ended the
  // command, after any warnings about skipped Qurno lines.
  std::string LastErrorLine() const;
  // The last count lines of err, each with its line end.
  std::string LastErrorLines(int count) const;
};

struct CliLimits {
  std::chrono::milliseconds timeout{30000};
  // The size a file may grow to; a write past it fails (SIGXFSZ ignored).
  std::optional<rlim_t> file_size;
};

// Runs qurno-to-zanmo-cli with args and waits for it, at most limits.timeout.
CliResult RunCli(const std::vector<std::string>& args, const CliLimits& limits = {});

// Starts qurno-to-zanmo-cli with args, its output thrown away; the caller
// ends it with StopCli.
pid_t StartCli(const std::vector<std::string>& args);

// Sends signal (when not 0) to a child started by StartCli and waits for it;
// its wait status.
int StopCli(pid_t child, int signal);

}  // namespace qz::test
