/*
 * Runs the command-line program as a child process and collects how it ended. Both ways of
 * starting it build the argument array first and then share one fork-and-exec helper. The waiting
 * way captures output in temporary files, polls until exit or deadline, then reads them back; the
 * other discards output and leaves the child for its caller to reap.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace qz::test {
namespace {

// argv for execv, built before fork: the child only calls what is safe
// between fork and exec.
struct Argv {
  explicit Argv(const std::vector<std::string>& args) : strings(args) {
    // The program path becomes argv[0]. All strings must be in place before their pointers are
    // taken, since inserting moves them.
    strings.insert(strings.begin(), QZ_CLI);
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

std::string ReadAll(std::FILE* file) {
  std::string content;
  // The child's descriptor shares this file's offset, which its writes have moved to the end, so
  // reading must start over.
  std::rewind(file);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  std::fclose(file);
  return content;
}

pid_t Spawn(const Argv& argv, int out, int err, const std::optional<rlim_t>& file_size) {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // Set in the child only, so the test process itself keeps its own file size limit.
    if (file_size) {
      ::signal(SIGXFSZ, SIG_IGN);  // kept across exec: a write past the limit fails with EFBIG
      const rlimit limit{*file_size, *file_size};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(argv.pointers[0], argv.pointers.data());
    ::_exit(127);
  }
  return child;
}

int StatusOf(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

}  // namespace

CliResult RunCli(const std::vector<std::string>& args, const CliLimits& limits) {
  const Argv argv(args);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) throw std::runtime_error("no temporary file");
  const pid_t child = Spawn(argv, ::fileno(out), ::fileno(err), limits.file_size);

  CliResult result;
  const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
  int wait_status = 0;
  // WNOHANG returns 0 while the child runs. After a kill, the second waitpid reaps it, and the
  // status becomes -1.
  while (::waitpid(child, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &wait_status, 0);
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  result.status = StatusOf(wait_status);
  result.out = ReadAll(out);
  result.err = ReadAll(err);
  return result;
}

pid_t StartCli(const std::vector<std::string>& args) {
  const Argv argv(args);
  // The copies dup2 makes lack the close-on-exec flag, so only this extra descriptor closes at
  // exec.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t child = Spawn(argv, null, null, std::nullopt);
  ::close(null);
  return child;
}

int StopCli(pid_t child, int signal) {
  if (signal != 0) ::kill(child, signal);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  return wait_status;
}

std::string CliResult::LastErrorLines(int count) const {
  std::string_view lines = err;
  if (lines.ends_with('\n')) lines.remove_suffix(1);
  std::size_t start = lines.size();
  for (int i = 0; i < count && start != std::string_view::npos; ++i) {
    // With "a\nb\n" and count 1, the search from index 2 finds 1, giving "b\n". At 0, start - 1
    // would wrap round and search from the end again.
    start = start == 0 ? std::string_view::npos : lines.rfind('\n', start - 1);
  }
  return err.substr(start == std::string_view::npos ? 0 : start + 1);
}

std::string CliResult::LastErrorLine() const {
  std::string_view lines = err;
  if (lines.ends_with('\n')) lines.remove_suffix(1);
  const std::size_t start = lines.rfind('\n');
  return err.substr(start == std::string_view::npos ? 0 : start + 1);
}

}  // namespace qz::test
