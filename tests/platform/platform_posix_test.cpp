// What the POSIX seam promises about the files it replaces.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace qz::platform {
namespace {

using test::ListFolder;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// A file's folder (opened as a command opens Zanmo's) and its name.
struct InFolder {
  explicit InFolder(const std::string& path)
      : folder(path.substr(0, path.rfind('/') + 1)), name(path.substr(path.rfind('/') + 1)) {}
  Folder folder;
  std::string name;
};

// One value stored as the commands store theirs: an edit of the file
// through its folder, published once.
WriteResult Put(const std::string& path, const std::string& section, const std::string& key,
                const std::string& value) {
  InFolder at(path);
  ProfileEdit edit(at.folder, at.name);
  if (!edit.ok()) return edit.Publish();
  if (const WriteResult put = edit.Put(section, key, value); !put) return put;
  return edit.Publish();
}

// The backup of from onto to, two files of one folder, as a command makes
// it: committed with an edit of from that changes nothing.
WriteResult Copy(const std::string& from, const std::string& to) {
  InFolder at(from);
  ProfileEdit edit(at.folder, at.name);
  return edit.Publish(to.substr(to.rfind('/') + 1));
}

// The value under key, as the commands read it; "<error>" where the file
// cannot be read.
std::string Get(const std::string& path, const std::string& section, const std::string& key,
                const std::string& default_value) {
  try {
    const InFolder at(path);
    return at.folder.GetProfileValues(at.name, section, {key}, default_value).front();
  } catch (const FileError&) {
    return "<error>";
  }
}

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
  ASSERT_TRUE(Put(ini, "s", "k", "2"));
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
  ASSERT_TRUE(Put(link, "s", "k", "2"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(target), "[s]\r\nk=2\r\n");
  EXPECT_EQ(ListFolder(folder / "real"), "data.ini");
}

TEST(PosixFiles, TheBackupCopyTakesTheOriginalsPermissionBits) {
  TempFolder folder;
  WriteBytes(folder / "a", "content");
  ASSERT_EQ(::chmod((folder / "a").c_str(), 0600), 0);
  WriteBytes(folder / "b", "older and longer content");
  ASSERT_TRUE(Copy(folder / "a", folder / "b"));
  EXPECT_EQ(ReadBytes(folder / "b"), "content");
  EXPECT_EQ(ModeOf(folder / "b"), 0600u);
  EXPECT_FALSE(Copy(folder / "missing", folder / "c"));
  EXPECT_FALSE(Copy(folder.path(), folder / "c"));
  EXPECT_EQ(ListFolder(folder.path()), "a b");
}

constexpr uid_t kNobody = 65534;

// Runs body in a child process as the unprivileged user nobody (or as
// root); returns body's result.
bool RunAs(uid_t user, const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) {
      ::_exit(2);
    }
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become " << user;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A POSIX access control list as the system stores it in the extended
// attribute system.posix_acl_access: the owner rw, user nobody r, the group
// r, the mask r, others nothing.
std::string AccessControlList() {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
  };
  const Entry entries[] = {
      {0x01, 6, ~0u}, {0x02, 4, kNobody}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  std::string value("\x02\0\0\0", 4);  // version 2, little-endian as the entries
  for (const Entry& entry : entries) {
    char bytes[8];
    std::memcpy(bytes, &entry.tag, 2);
    std::memcpy(bytes + 2, &entry.permissions, 2);
    std::memcpy(bytes + 4, &entry.id, 4);
    value.append(bytes, 8);
  }
  return value;
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

// Who may write OwnMaterial.ini, and what a write leaves of the file: as
// root for a user's file, and as an unprivileged user where root would
// pass every check of the system's.
TEST(PosixFiles, AWriteKeepsWhatTheFileIsOrWritesInPlaceOrIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay files out for other users";
  struct Case {
    const char* rule;
    uid_t writer;
    std::function<void(const std::string& folder, const std::string& ini)> lay;
    enum { kReplaced, kInPlace, kRefused } outcome;
  };
  const auto chown = [](const std::string& path, uid_t user) {
    ASSERT_EQ(::chown(path.c_str(), user, user), 0);
  };
  const auto chmod = [](const std::string& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  };
  const Case cases[] = {
      {"a file without write permission bits is refused, even to root", 0,
       [&](const std::string&, const std::string& ini) { chmod(ini, 0444); }, Case::kRefused},
      {"a file the caller may not write is refused, though its folder may be written", kNobody,
       [&](const std::string& folder, const std::string&) { chmod(folder, 0777); }, Case::kRefused},
      {"root replaces a user's file and keeps its owner, group, mode and attributes", 0,
       [&](const std::string&, const std::string& ini) {
         chown(ini, kNobody);
         chmod(ini, 04640);  // a set-user-ID bit, which a change of owner would cut
         const std::string acl = AccessControlList();
         ASSERT_EQ(::setxattr(ini.c_str(), "user.note", "kept", 4, 0), 0);
         ASSERT_EQ(::setxattr(ini.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0),
                   0);
       },
       Case::kReplaced},
      {"a file with a second hard link is written in place", 0,
       [&](const std::string& folder, const std::string& ini) {
         ASSERT_EQ(::link(ini.c_str(), (folder + "link").c_str()), 0);
       },
       Case::kInPlace},
      {"a file whose owner the caller cannot give is written in place", kNobody,
       [&](const std::string& folder, const std::string& ini) {
         chmod(folder, 0777);
         chmod(ini, 0666);
       },
       Case::kInPlace},
      {"a writable file in a folder the caller may not write is written in place", kNobody,
       [&](const std::string& folder, const std::string& ini) {
         chmod(folder, 0755);
         chown(ini, kNobody);
       },
       Case::kInPlace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    TempFolder folder;
    const std::string ini = folder / "OwnMaterial.ini";
    WriteBytes(ini, "[s]\r\nk=1\r\n");
    c.lay(folder.path(), ini);
    struct stat before;
    ASSERT_EQ(::stat(ini.c_str(), &before), 0);
    const std::string note = Attribute(ini, "user.note");
    const std::string acl = Attribute(ini, "system.posix_acl_access");
    const bool written =
        RunAs(c.writer, [&ini] { return static_cast<bool>(Put(ini, "s", "k", "2")); });

    EXPECT_EQ(written, c.outcome != Case::kRefused);
    EXPECT_EQ(ReadBytes(ini), written ? "[s]\r\nk=2\r\n" : "[s]\r\nk=1\r\n");
    struct stat after;
    ASSERT_EQ(::stat(ini.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.outcome != Case::kReplaced) << "replaced or not";
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(Attribute(ini, "user.note"), note);
    EXPECT_EQ(Attribute(ini, "system.posix_acl_access"), acl);
    EXPECT_EQ(ListFolder(folder.path()), c.outcome == Case::kInPlace && before.st_nlink > 1
                                             ? "OwnMaterial.ini link"
                                             : "OwnMaterial.ini");
  }
}

TEST(PosixFiles, TheBackupCopyTakesTheOriginalsOwnerWhenRootMakesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempFolder folder;
  WriteBytes(folder / "a", "content");
  ASSERT_EQ(::chown((folder / "a").c_str(), kNobody, kNobody), 0);
  for (int round = 0; round < 2; ++round) {  // a new backup, then one replaced
    ASSERT_TRUE(Copy(folder / "a", folder / "b"));
    struct stat info;
    ASSERT_EQ(::stat((folder / "b").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
  }
  // Which its owner can replace again.
  EXPECT_TRUE(
      RunAs(kNobody, [&folder] { return static_cast<bool>(Copy(folder / "a", folder / "b")); }));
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
      100, [](const std::string& path) { return static_cast<bool>(Put(path, "s", "k", "2")); },
      ini));
  EXPECT_EQ(ReadBytes(ini), before);
  EXPECT_EQ(ListFolder(folder.path()), "OwnMaterial.ini");

  EXPECT_FALSE(WithFileSizeLimit(
      100,
      [](const std::string& path) {
        return static_cast<bool>(Copy(path, path.substr(0, path.size() - 3) + "org"));
      },
      ini));
  EXPECT_EQ(ListFolder(folder.path()), "OwnMaterial.ini");
}

// A backup that is another name of the file it copies gets a file of its
// own; when that copy fails, the name is still there as it was.
TEST(PosixFiles, ACopyOntoALinkThatFailsPartWayLeavesTheLinkAsItWas) {
  const struct {
    const char* layout;
    bool symbolic;
  } cases[] = {{"the backup a hard link of the original", false},
               {"the backup a symbolic link to the original", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    TempFolder folder;
    const std::string ini = folder / "OwnMaterial.ini";
    const std::string org = folder / "OwnMaterial.org";
    WriteBytes(ini, "[s]\r\nk=1\r\n" + std::string(200, ';') + "\r\n");
    if (c.symbolic) {
      std::filesystem::create_symlink("OwnMaterial.ini", org);
    } else {
      ASSERT_EQ(::link(ini.c_str(), org.c_str()), 0);
    }
    EXPECT_FALSE(WithFileSizeLimit(
        100,
        [](const std::string& path) {
          return static_cast<bool>(Copy(path, path.substr(0, path.size() - 3) + "org"));
        },
        ini));
    EXPECT_EQ(ListFolder(folder.path()), "OwnMaterial.ini OwnMaterial.org");
    EXPECT_EQ(std::filesystem::is_symlink(org), c.symbolic);
    EXPECT_TRUE(std::filesystem::equivalent(ini, org));

    // Without the limit it is a copy of its own.
    ASSERT_TRUE(static_cast<bool>(Copy(ini, org)));
    EXPECT_FALSE(std::filesystem::is_symlink(org));
    EXPECT_FALSE(std::filesystem::equivalent(ini, org));
    EXPECT_EQ(ReadBytes(org), ReadBytes(ini));
    EXPECT_EQ(ListFolder(folder.path()), "OwnMaterial.ini OwnMaterial.org");
  }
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
      {"a folder", folder.path(), FileErrorKind::kIsFolder},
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

// A data file is a regular file: what else lies under its name is refused
// at once, with no writer waited for and no device read; a pipe is opened
// (without waiting) only where a pipe is allowed. A file past the limit of
// a whole-file read reads as one without the key and is never edited.
TEST(PosixFiles, WhatIsNoRegularFileIsRefusedAtOnce) {
  TempFolder folder;
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_symlink(fifo, folder / "to-fifo");
  std::filesystem::create_symlink("/dev/zero", folder / "to-zero");
  const std::string large = folder / "large.ini";
  WriteBytes(large, "[s]\r\nk=1\r\n");
  std::filesystem::resize_file(large, kWholeFileLimit + 1);  // sparse
  struct Case {
    const char* rule;
    std::string path;
    bool pipe;  // a pipe, opened where one is allowed
  };
  const Case cases[] = {
      {"a pipe", fifo, true},
      {"a link to a pipe", folder / "to-fifo", true},
      {"a link to /dev/zero", folder / "to-zero", false},
      {"a device", "/dev/null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    try {
      InputFile file(c.path, Readable::kRegularFile);
      ADD_FAILURE() << "opened as a data file";
    } catch (const FileError& error) {
      EXPECT_EQ(error.kind, FileErrorKind::kAccessDenied);
    }
    try {
      InputFile file(c.path, Readable::kFileOrPipe);
      EXPECT_TRUE(c.pipe) << "opened";
    } catch (const FileError& error) {
      EXPECT_FALSE(c.pipe) << error.what();
      EXPECT_EQ(error.kind, FileErrorKind::kAccessDenied);
    }
    EXPECT_EQ(Get(c.path, "s", "k", "none"), "<error>");
    InFolder at(c.path);
    EXPECT_FALSE(ProfileEdit(at.folder, at.name).ok());
    EXPECT_FALSE(Copy(c.path, folder / "copy"));
    EXPECT_FALSE(Put(c.path, "s", "k", "2"));
  }
  SCOPED_TRACE("a file past the limit");
  EXPECT_EQ(Get(large, "s", "k", "none"), "<error>");
  InFolder large_at(large);
  EXPECT_FALSE(ProfileEdit(large_at.folder, large_at.name).ok());
  EXPECT_FALSE(Copy(large, folder / "copy"));
  EXPECT_EQ(ListFolder(folder.path()), "fifo large.ini to-fifo to-zero");
}

}  // namespace
}  // namespace qz::platform

namespace qz::platform {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// What reading and replacing OwnMaterial.ini through its folder gives: its
// bytes, or the kind of error that refused it.
struct Outcome {
  std::optional<FileErrorKind> refused;
  std::string bytes;
};

Outcome ReadThrough(const Folder& folder, std::string_view name) {
  try {
    return {std::nullopt, folder.ReadFile(name)};
  } catch (const FileError& error) {
    return {error.kind, {}};
  }
}

// A data file that is a symbolic link is followed only where nobody but the
// caller and the folder's owner can have made it, never to make a file, and
// never into the files of the kernel (which would show root's reads the
// tool's own process); whatever is refused is neither read nor written.
TEST(PosixFolder, ALinkIsFollowedOnlyWhereNobodyElseCanHaveMadeIt) {
  TempFolder outside;
  const std::string target = outside / "data.ini";
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* rule;
    mode_t folder_mode;
    std::string target;
    bool links_of_nobody;  // the link, or the folder's group, another user's (needs root)
    std::optional<FileErrorKind> refused;
  };
  const Case cases[] = {
      {"the caller's link in a folder only its owner may write", 0755, target, false, std::nullopt},
      {"a link in a folder all may write", 0777, target, false, FileErrorKind::kUntrustedLink},
      {"a link in a sticky folder all may write", 01777, target, false,
       FileErrorKind::kUntrustedLink},
      {"another user's link", 0755, target, true, FileErrorKind::kUntrustedLink},
      {"a dangling link", 0755, outside / "missing.ini", false, FileErrorKind::kNotRegularFile},
      {"a link to /proc/self/maps", 0755, "/proc/self/maps", false, FileErrorKind::kUntrustedLink},
      {"a link to /dev/stdin", 0755, "/dev/stdin", false, FileErrorKind::kUntrustedLink},
      {"a link to /dev/fd/0", 0755, "/dev/fd/0", false, FileErrorKind::kUntrustedLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    if (c.links_of_nobody && !root) {
      std::printf("Left out: %s (needs root)\n", c.rule);
      continue;
    }
    WriteBytes(target, "[s]\r\nk=1\r\n");
    TempFolder zanmo;
    const std::string ini = zanmo / "OwnMaterial.ini";
    std::filesystem::create_symlink(c.target, ini);
    if (c.links_of_nobody) {
      ASSERT_EQ(::lchown(ini.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(zanmo.path().c_str(), c.folder_mode), 0);

    Folder folder(zanmo.path());
    const Outcome read = ReadThrough(folder, "OwnMaterial.ini");
    EXPECT_EQ(read.refused, c.refused);
    const WriteResult may = folder.CheckReplaceable("OwnMaterial.ini");
    const WriteResult replaced = folder.ReplaceWithBytes("OwnMaterial.ini", "[s]\r\nk=2\r\n");
    if (c.refused) {
      EXPECT_EQ(may.cause(), *c.refused);
      EXPECT_EQ(replaced.cause(), *c.refused);
      EXPECT_EQ(ReadBytes(target), "[s]\r\nk=1\r\n");
      EXPECT_FALSE(std::filesystem::exists(outside / "missing.ini")) << "a link made a file";
    } else {
      EXPECT_EQ(read.bytes, "[s]\r\nk=1\r\n");
      EXPECT_TRUE(may);
      EXPECT_TRUE(replaced);
      EXPECT_EQ(ReadBytes(target), "[s]\r\nk=2\r\n") << "the target is written";
    }
    EXPECT_TRUE(std::filesystem::is_symlink(ini)) << "the link stays";
    ASSERT_EQ(::chmod(zanmo.path().c_str(), 0755), 0);
  }
}

// The folder is the one that was opened, whatever is put at its path
// afterwards: a name is looked up once.
TEST(PosixFolder, WhatWasOpenedIsWhatIsUsed) {
  TempFolder base;
  std::filesystem::create_directory(base / "zanmo");
  std::filesystem::create_directory(base / "other");
  WriteBytes(base / "zanmo/OwnMaterial.ini", "zanmo's");
  WriteBytes(base / "other/OwnMaterial.ini", "the other's");
  ASSERT_EQ(::chmod((base / "other").c_str(), 01777), 0);
  Folder folder(base / "zanmo/");
  std::filesystem::rename(base / "zanmo", base / "moved");
  std::filesystem::create_directory_symlink(base / "other", base / "zanmo");
  EXPECT_EQ(folder.ReadFile("OwnMaterial.ini"), "zanmo's");
  EXPECT_EQ(folder.WrittenByOthers(), OtherWriters::kNobody);
  ASSERT_TRUE(folder.ReplaceWithBytes("OwnMaterial.ini", "new"));
  EXPECT_EQ(ReadBytes(base / "moved/OwnMaterial.ini"), "new");
  EXPECT_EQ(ReadBytes(base / "other/OwnMaterial.ini"), "the other's");
  // Opened now, the path is a link to a folder all may write.
  const Folder now(base / "zanmo/");
  EXPECT_EQ(now.WrittenByOthers(), OtherWriters::kEveryone);
}

// What another program does to a name between two steps of the seam, as a
// table: each row changes the folder at one step and says what the step
// after it must see.
TEST(PosixFolder, ANameChangedBetweenTwoStepsIsSeen) {
  TempFolder outside;
  WriteBytes(outside / "elsewhere.ini", "elsewhere");
  const std::string before = "[s]\r\nk=1\r\n";
  const std::string rewritten = "[s]\r\nk=9\r\n";  // the same size
  struct Case {
    const char* rule;
    Step step;
    std::function<void(const std::string& folder)> change;
    // Runs the step's work on folder and checks what it saw.
    std::function<void(Folder& folder, const std::string& path)> check;
  };
  const Case cases[] = {
      // The type is asked of the opened file: a pipe that took the name
      // after the look is not read as an empty data file.
      {"a pipe put in place between the look and the open", Step::kBeforeOpen,
       [](const std::string& path) {
         std::filesystem::remove(path + "OwnMaterial.ini");
         ASSERT_EQ(::mkfifo((path + "OwnMaterial.ini").c_str(), 0644), 0);
       },
       [](Folder& folder, const std::string&) {
         EXPECT_EQ(ReadThrough(folder, "OwnMaterial.ini").refused, FileErrorKind::kAccessDenied);
       }},
      {"a link put in place between the look and the open", Step::kBeforeOpen,
       [&](const std::string& path) {
         std::filesystem::remove(path + "OwnMaterial.ini");
         std::filesystem::create_symlink(outside / "elsewhere.ini", path + "OwnMaterial.ini");
       },
       [](Folder& folder, const std::string&) {
         EXPECT_EQ(ReadThrough(folder, "OwnMaterial.ini").refused, FileErrorKind::kUntrustedLink);
       }},
      // A rewrite that keeps the size and the modification time just before
      // the commit: only the second reading shows it, and it shows before
      // anything takes a name (the old backup is never about to go).
      {"the file rewritten within one clock step just before publishing", Step::kBeforePublish,
       [](const std::string&) {},
       [&](Folder& folder, const std::string& path) {
         WriteBytes(path + "OwnMaterial.org", "[old]\r\n");
         bool put = false;
         ProfileEdit edit(folder, "OwnMaterial.ini");
         ASSERT_TRUE(edit.Put("s", "k", "2"));
         folder.SetStepHook([&](Step step) {
           if (step == Step::kBeforePublish) {
             ASSERT_TRUE(test::RewriteKeepingTime(path + "OwnMaterial.ini", rewritten));
           }
           put |= step == Step::kBeforeBackupReplaced || step == Step::kAfterPublish;
         });
         EXPECT_EQ(edit.Publish("OwnMaterial.org").cause(), FileErrorKind::kKeptChanging);
         EXPECT_FALSE(put) << "caught only once its files had taken their names";
         EXPECT_EQ(ReadBytes(path + "OwnMaterial.ini"), rewritten);
         EXPECT_EQ(ReadBytes(path + "OwnMaterial.org"), "[old]\r\n");
         EXPECT_EQ(ListFolder(path), "OwnMaterial.ini OwnMaterial.org");
       }},
      // The old backup gone just before the new one takes its name: there is
      // nothing to keep beside it, and the commit goes on.
      {"the old backup removed just before it is replaced", Step::kBeforeBackupReplaced,
       [](const std::string& path) { std::filesystem::remove(path + "OwnMaterial.org"); },
       [&](Folder& folder, const std::string& path) {
         WriteBytes(path + "OwnMaterial.org", "[old]\r\n");
         ProfileEdit edit(folder, "OwnMaterial.ini");
         ASSERT_TRUE(edit.Put("s", "k", "2"));
         EXPECT_TRUE(edit.Publish("OwnMaterial.org"));
         EXPECT_EQ(ReadBytes(path + "OwnMaterial.org"), before);
         EXPECT_EQ(ReadBytes(path + "OwnMaterial.ini"), "[s]\r\nk=2\r\n");
         EXPECT_EQ(ListFolder(path), "OwnMaterial.ini OwnMaterial.org");
       }},
      // Written through a descriptor opened before the rename: the old file
      // takes the write, which the edit sees and puts back.
      {"a write that lands on the old file as the new one takes its place", Step::kAfterPublish,
       [&](const std::string&) {},
       [&](Folder& folder, const std::string& path) {
         const int old_file = ::open((path + "OwnMaterial.ini").c_str(), O_WRONLY);
         ASSERT_GE(old_file, 0);
         folder.SetStepHook([&](Step step) {
           if (step != Step::kAfterPublish) return;
           ASSERT_EQ(::pwrite(old_file, rewritten.data(), rewritten.size(), 0),
                     static_cast<ssize_t>(rewritten.size()));
         });
         ProfileEdit edit(folder, "OwnMaterial.ini");
         ASSERT_TRUE(edit.Put("t", "x", "1"));
         EXPECT_EQ(edit.Publish().cause(), FileErrorKind::kKeptChanging);
         ::close(old_file);
         EXPECT_EQ(ReadBytes(path + "OwnMaterial.ini"), rewritten) << "the other write was lost";
       }},
      // Another command's new file renamed into place while the lock was
      // taken on the old one: the lock is taken again, on the file now
      // under the name, so a second command waits for it.
      {"a new file renamed into place while the lock is taken", Step::kBeforeLock,
       [&](const std::string& path) {
         if (ReadBytes(path + "OwnMaterial.ini") == rewritten) return;  // once
         WriteBytes(path + "new.ini", rewritten);
         std::filesystem::rename(path + "new.ini", path + "OwnMaterial.ini");
       },
       [&](Folder& folder, const std::string& path) {
         const FolderLock lock(folder, "OwnMaterial.ini", "OwnMaterial.org");
         ASSERT_TRUE(lock.held());
         Folder second(path);
         const FolderLock other(second, "OwnMaterial.ini", "OwnMaterial.org",
                                std::chrono::milliseconds(100));
         EXPECT_TRUE(other.busy()) << "the lock is on a file no longer under the name";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    TempFolder zanmo;
    WriteBytes(zanmo / "OwnMaterial.ini", before);
    Folder folder(zanmo.path());
    folder.SetStepHook([&](Step step) {
      if (step == c.step) c.change(zanmo.path());
    });
    c.check(folder, zanmo.path());
  }
}

// A data file past the limit of a whole read is refused from its size,
// with the words a write past the size limit has.
TEST(PosixFolder, AFilePastTheReadLimitIsRefusedFromItsSize) {
  TempFolder zanmo;
  WriteBytes(zanmo / "OwnMaterial.ini", "[s]\r\nk=1\r\n");
  std::filesystem::resize_file(zanmo / "OwnMaterial.ini", kWholeFileLimit + 1);  // sparse
  const Folder folder(zanmo.path());
  try {
    folder.ReadFile("OwnMaterial.ini");
    ADD_FAILURE() << "read";
  } catch (const FileError& error) {
    EXPECT_EQ(error.kind, FileErrorKind::kFileTooLarge);
    EXPECT_EQ(FileErrorMessage(error), FileErrorMessage(FileErrorKind::kFileTooLarge, 0));
  }
}

}  // namespace
}  // namespace qz::platform
