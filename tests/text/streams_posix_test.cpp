// The standard streams a program was started without: no file it opens
// takes one's number and gets the lines meant for that stream.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <initializer_list>
#include <vector>

#include "support/temp_folder.h"
#include "text/encoding.h"

namespace qz::encoding {
namespace {

// What a child that was started with the streams `closed` closed finds
// after KeepStandardStreams: 0 when each closed stream is taken and still
// fails as a closed one, and a file opened for writing then gets a number
// past the three; otherwise the number of the step that failed.
int ChildWithClosed(const std::vector<int>& closed, const std::string& file) {
  for (const int stream : closed) ::close(stream);
  KeepStandardStreams();
  for (const int stream : closed) {
    if (::fcntl(stream, F_GETFD) == -1) return 1;
    char byte = 'x';
    const bool used =
        stream == STDIN_FILENO ? ::read(stream, &byte, 1) != -1 : ::write(stream, &byte, 1) != -1;
    if (used) return 2;
  }
  const int opened = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (opened <= STDERR_FILENO) return 3;
  // Lines for the streams, which must not reach the file.
  for (const int stream : closed) {
    if (stream != STDIN_FILENO && ::write(stream, "line\n", 5) != -1) return 4;
  }
  ::close(opened);
  return 0;
}

TEST(StandardStreams, AClosedOneIsTakenSoNoFileGetsItsLines) {
  test::TempFolder folder;
  const struct {
    const char* rule;
    std::vector<int> closed;
  } cases[] = {
      {"standard output closed", {STDOUT_FILENO}},
      {"standard error closed", {STDERR_FILENO}},
      {"standard input closed", {STDIN_FILENO}},
      {"all three closed", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
      {"none closed changes nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::string file = folder / "data";
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) ::_exit(ChildWithClosed(c.closed, file));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
    EXPECT_EQ(test::ReadBytes(file), std::string());
  }
}

}  // namespace
}  // namespace qz::encoding
