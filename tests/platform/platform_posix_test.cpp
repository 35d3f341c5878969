// What the POSIX seam promises about the files it replaces.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace qz::platform {
namespace {

using test::ListFolder;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(PosixFiles, AWriteKeepsPermissionBitsAndLeavesNoTemporaryFile) {
  TempFolder folder;
  const std::string ini = folder / "OwnMaterial.ini";
  WriteBytes(ini, "[s]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(ini.c_str(), 0640), 0);
  ASSERT_TRUE(PutProfileValue(ini, "s", "k", "2"));
  EXPECT_EQ(ModeOf(ini), 0640u);
  EXPECT_EQ(ListFolder(folder.path()), "OwnMaterial.ini");
}

TEST(PosixFiles, AWriteThroughASymbolicLinkUpdatesItsTargetAndKeepsTheLink) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "real");
  const std::string target = folder / "real/data.ini";
  const std::string link = folder / "OwnMaterial.ini";
  WriteBytes(target, "[s]\r\nk=1\r\n");
  std::filesystem::create_symlink("real/data.ini", link);
  ASSERT_TRUE(PutProfileValue(link, "s", "k", "2"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(target), "[s]\r\nk=2\r\n");
  EXPECT_EQ(ListFolder(folder / "real"), "data.ini");
}

TEST(PosixFiles, TheBackupCopyTakesTheOriginalsPermissionBits) {
  TempFolder folder;
  WriteBytes(folder / "a", "content");
  ASSERT_EQ(::chmod((folder / "a").c_str(), 0600), 0);
  WriteBytes(folder / "b", "older and longer content");
  ASSERT_TRUE(CopyOver(folder / "a", folder / "b"));
  EXPECT_EQ(ReadBytes(folder / "b"), "content");
  EXPECT_EQ(ModeOf(folder / "b"), 0600u);
  EXPECT_FALSE(CopyOver(folder / "missing", folder / "c"));
  EXPECT_FALSE(CopyOver(folder.path(), folder / "c"));
  EXPECT_EQ(ListFolder(folder.path()), "a b");
}

// Runs body in a child process whose files may not grow past limit bytes,
// the way a full disk stops a write part way; returns body's result.
bool WithFileSizeLimit(rlim_t limit, bool (*body)(const std::string&), const std::string& arg) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    ::_exit(body(arg) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PosixFiles, AWriteThatFailsPartWayLeavesTheFileAsItWas) {
  TempFolder folder;
  const std::string ini = folder / "OwnMaterial.ini";
  const std::string before = "[s]\r\nk=1\r\n" + std::string(200, ';') + "\r\n";
  WriteBytes(ini, before);
  EXPECT_FALSE(WithFileSizeLimit(
      100, [](const std::string& path) { return PutProfileValue(path, "s", "k", "2"); }, ini));
  EXPECT_EQ(ReadBytes(ini), before);
  EXPECT_EQ(ListFolder(folder.path()), "OwnMaterial.ini");

  EXPECT_FALSE(WithFileSizeLimit(
      100,
      [](const std::string& path) {
        return CopyOver(path, path.substr(0, path.size() - 3) + "org");
      },
      ini));
  EXPECT_EQ(ListFolder(folder.path()), "OwnMaterial.ini");
}

TEST(PosixFiles, UnreadableFilesHaveTheirKinds) {
  TempFolder folder;
  struct Case {
    const char* rule;
    std::string path;
    FileErrorKind kind;
  };
  WriteBytes(folder / "file", "x");
  const Case cases[] = {
      {"a missing file", folder / "missing.txt", FileErrorKind::kFileNotFound},
      {"a missing folder", folder / "missing/log.txt", FileErrorKind::kPathNotFound},
      {"a file used as a folder", folder / "file/log.txt", FileErrorKind::kPathNotFound},
      {"a folder", folder.path(), FileErrorKind::kAccessDenied},
      {"the empty path", "", FileErrorKind::kFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    try {
      InputFile file(c.path);
      ADD_FAILURE() << "opened";
    } catch (const FileError& error) {
      EXPECT_EQ(error.kind, c.kind);
    }
  }
}

}  // namespace
}  // namespace qz::platform
