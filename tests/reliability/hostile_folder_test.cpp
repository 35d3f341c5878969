// A Zanmo folder laid out to make a command harm something: links planted
// by the folder's owner for root to follow, a backup that shares the ini's
// file, a file size limit, leftovers of killed commands, folders that share
// one OwnMaterial.ini, and one that cannot be locked. Real command-line
// processes and real files owned by another user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "cli_process.h"
#include "common/texts.h"
#include "data/holdings.h"
#include "data/write_guard.h"
#include "front/form_logic.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "zanmo_files.h"

namespace qz::test {
namespace {

constexpr uid_t kNobody = 65534;

gid_t GroupOfNobody() {
  const passwd* entry = ::getpwuid(kNobody);
  return entry == nullptr ? kNobody : entry->pw_gid;
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

void GiveTo(const std::string& path, uid_t user, gid_t group, mode_t mode) {
  ASSERT_EQ(::lchown(path.c_str(), user, group), 0) << path;
  if (!std::filesystem::is_symlink(path)) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
}

std::vector<std::string> Init(const std::string& folder) {
  return {"--folder", folder, "init", std::to_string(kSlot)};
}

// Runs body in a child process as the user nobody; returns body's result.
bool AsNobody(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(GroupOfNobody()) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become nobody";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A process id that no process has: a child's, once it has ended.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A Zanmo folder of the user nobody's, inside a folder of root's (which also
// holds root's own files), the way a user's home lies in /home.
class HostileFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to lay files out for another user";
    ASSERT_EQ(::chmod(base_.path().c_str(), 0755), 0);
    std::filesystem::create_directory(zanmo_);
    std::filesystem::create_directory(roots_);
    ASSERT_EQ(::chmod(roots_.c_str(), 0755), 0);
    WriteBytes(zanmo_ + "SaveData.ini", SaveDataIni());
    WriteBytes(ini_, original_);
    WriteBytes(secret_, "root's own\n");
    for (const std::string& path : {zanmo_, zanmo_ + "SaveData.ini", ini_}) {
      GiveTo(path, kNobody, GroupOfNobody(), 0755);
    }
    GiveTo(ini_, kNobody, GroupOfNobody(), 0644);
  }

  TempFolder base_{DiskFolder()};
  const std::string zanmo_ = base_ / "zanmo/";
  const std::string roots_ = base_ / "root/";
  const std::string secret_ = roots_ + "secret";
  const std::string ini_ = zanmo_ + "OwnMaterial.ini";
  const std::string org_ = zanmo_ + "OwnMaterial.org";
  const std::string original_ = RealisticOwnMaterial();
};

// The user's Zanmo folder with its history folder, as the tool makes it.
class HistoryFolderTest : public HostileFolderTest {
 protected:
  static void MakeHistory(const std::string& history) {
    std::filesystem::create_directory(history);
    GiveTo(history, kNobody, GroupOfNobody(), 0700);
  }
};

// Root initialising a slot in a user's folder reaches only what the user
// could: a backup link planted to a file of root's, or dangling into a
// folder of root's, is refused with nothing of root's changed; the user's
// own link is followed, and a new backup is the user's.
TEST_F(HostileFolderTest, RootWorksWithTheRightsOfTheFoldersOwner) {
  struct Case {
    const char* rule;
    std::string link;  // what OwnMaterial.org (or, with ini_link, OwnMaterial.ini) links to
    bool ini_link;
    std::string refused;  // the file named by the error; empty when it succeeds
  };
  const std::string mine = zanmo_ + "mine";
  const Case cases[] = {
      {"a backup linked to a file of root's", secret_, false, org_},
      {"a backup linked to nothing, in root's folder", roots_ + "new", false, org_},
      {"an ini linked to a file of root's", secret_, true, ini_},
      {"a backup linked to the user's own file", mine, false, ""},
      {"no backup yet", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    for (const std::string& path : {org_, mine, ini_}) std::filesystem::remove(path);
    WriteBytes(ini_, original_);
    WriteBytes(mine, "the user's\n");
    WriteBytes(secret_, "root's own\n");
    GiveTo(ini_, kNobody, GroupOfNobody(), 0644);
    GiveTo(mine, kNobody, GroupOfNobody(), 0644);
    if (!c.link.empty()) {
      const std::string name = c.ini_link ? ini_ : org_;
      if (c.ini_link) std::filesystem::remove(ini_);
      std::filesystem::create_symlink(c.link, name);
      GiveTo(name, kNobody, GroupOfNobody(), 0);
    }

    const CliResult result = RunCli(Init(zanmo_));
    EXPECT_EQ(ReadBytes(secret_), "root's own\n");
    EXPECT_EQ(StatOf(secret_).st_uid, 0u);
    EXPECT_FALSE(Exists(roots_ + "new"));
    if (!c.refused.empty()) {
      EXPECT_NE(result.status, 0);
      EXPECT_TRUE(result.LastErrorLines(2).starts_with(CannotWriteLine(c.refused))) << result.err;
      if (!c.ini_link) {
        EXPECT_EQ(ReadBytes(ini_), original_);
      }
      continue;
    }
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(org_), original_);
    EXPECT_NE(ReadBytes(ini_), original_);
    const std::string backup = c.link.empty() ? org_ : c.link;
    EXPECT_EQ(StatOf(backup).st_uid, kNobody);
    EXPECT_EQ(StatOf(backup).st_gid, GroupOfNobody());
    EXPECT_EQ(std::filesystem::is_symlink(org_), !c.link.empty());
    EXPECT_EQ(StatOf(ini_).st_uid, kNobody);
  }
}

// The calling thread's credentials as the system shows them: its user and
// group ids (real, effective, saved and file system) and its groups.
std::string ThreadCredentials() {
  std::ifstream status("/proc/thread-self/status");
  std::string line;
  std::string credentials;
  while (std::getline(status, line)) {
    if (line.starts_with("Uid:") || line.starts_with("Gid:") || line.starts_with("Groups:")) {
      credentials += line + "\n";
    }
  }
  return credentials;
}

// The owner's rights are the guarding thread's alone, and only while the
// guard is held: another thread, and the same one afterwards, write as root,
// and the other thread's ids and groups stay root's all the while.
TEST_F(HostileFolderTest, TheOwnersRightsAreTheGuardingThreadsAloneAndGoWithTheGuard) {
  const auto may_write = [this] {
    return ::faccessat(AT_FDCWD, secret_.c_str(), W_OK, AT_EACCESS) == 0;
  };
  ASSERT_TRUE(may_write());
  const std::string roots = ThreadCredentials();
  ASSERT_NE(roots.find("Groups:"), std::string::npos) << roots;
  struct Seen {
    bool may_write;
    std::string credentials;
  };
  std::promise<void> go;
  std::future<Seen> elsewhere =
      std::async(std::launch::async, [&, started = go.get_future()]() mutable {
        started.wait();
        return Seen{may_write(), ThreadCredentials()};
      });
  {
    const data::WriteGuard guard(zanmo_);
    EXPECT_FALSE(may_write()) << "still root in the user's folder";
    EXPECT_NE(ThreadCredentials(), roots) << "the guarding thread kept root's ids and groups";
    go.set_value();
    const Seen seen = elsewhere.get();
    EXPECT_TRUE(seen.may_write) << "another thread lost root's rights";
    EXPECT_EQ(seen.credentials, roots) << "another thread's ids or groups changed";
  }
  EXPECT_EQ(ThreadCredentials(), roots) << "root's ids and groups not given back";
  EXPECT_TRUE(may_write()) << "root's rights not given back";
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
  ASSERT_EQ(::getgroups(static_cast<int>(groups.size()), groups.data()),
            static_cast<int>(groups.size()));
  EXPECT_EQ(std::count(groups.begin(), groups.end(), GroupOfNobody()), 0)
      << "the user's groups left behind";
}

// restore gives OwnMaterial.ini the backup's bytes and keeps everything else
// the ini was: owner, group, permission bits, extended attributes and its
// access control list, all unlike the backup's.
TEST_F(HostileFolderTest, RestoreKeepsWhatTheIniIs) {
  TempFolder folder(DiskFolder());  // root's, so the command runs as root
  const std::string ini = folder / "OwnMaterial.ini";
  const std::string org = folder / "OwnMaterial.org";
  WriteBytes(folder / "SaveData.ini", SaveDataIni());
  WriteBytes(ini, original_);
  WriteBytes(org, RealisticOwnMaterial(100));
  GiveTo(ini, kNobody, GroupOfNobody(), 0640);
  GiveTo(org, 0, 0, 0600);
  // Owner rw, the group r, user root r, the mask r, others nothing.
  const std::string acl(
      "\x02\0\0\0"
      "\x01\0\x06\0\xff\xff\xff\xff"
      "\x02\0\x04\0\0\0\0\0"
      "\x04\0\x04\0\xff\xff\xff\xff"
      "\x10\0\x04\0\xff\xff\xff\xff"
      "\x20\0\0\0\xff\xff\xff\xff",
      44);
  ASSERT_EQ(::setxattr(ini.c_str(), "user.kept", "ini", 3, 0), 0);
  ASSERT_EQ(::setxattr(ini.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
  ASSERT_EQ(::setxattr(org.c_str(), "user.kept", "org", 3, 0), 0);
  ASSERT_EQ(::setxattr(org.c_str(), "user.backup", "only", 4, 0), 0);
  const struct stat before = StatOf(ini);

  const CliResult result = RunCli({"--folder", folder.path(), "restore"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadBytes(ini), RealisticOwnMaterial(100));
  const struct stat after = StatOf(ini);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  char value[64];
  EXPECT_EQ(::getxattr(ini.c_str(), "user.kept", value, sizeof value), 3);
  EXPECT_EQ(std::string(value, 3), "ini");
  EXPECT_LT(::getxattr(ini.c_str(), "user.backup", value, sizeof value), 0);
  std::string acl_after(64, '\0');
  const ssize_t n =
      ::getxattr(ini.c_str(), "system.posix_acl_access", acl_after.data(), acl_after.size());
  ASSERT_GT(n, 0);
  EXPECT_EQ(acl_after.substr(0, static_cast<std::size_t>(n)), acl);
}

// A backup that is the ini under another name gets a file of its own; one
// that shares its file with a third name leaves that name as it was; where
// the backup's name is the only name of the ini's file, no backup can be
// made and nothing is written.
TEST_F(HostileFolderTest, TheBackupIsAFileOfItsOwn) {
  enum class Lay { kHardLinkToIni, kSymbolicLinkToIni, kHardLinkToAnother, kIniLinksToBackup };
  struct Case {
    const char* rule;
    Lay lay;
  };
  const Case cases[] = {
      {"the backup a hard link of the ini", Lay::kHardLinkToIni},
      {"the backup a symbolic link to the ini", Lay::kSymbolicLinkToIni},
      {"the backup a hard link of another file", Lay::kHardLinkToAnother},
      {"the ini a symbolic link to the backup", Lay::kIniLinksToBackup},
  };
  const std::string another = zanmo_ + "another";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    std::filesystem::remove(org_);
    std::filesystem::remove(ini_);
    WriteBytes(ini_, original_);
    WriteBytes(another, "another\n");
    GiveTo(ini_, kNobody, GroupOfNobody(), 0644);
    GiveTo(another, kNobody, GroupOfNobody(), 0644);
    switch (c.lay) {
      case Lay::kHardLinkToIni:
        std::filesystem::create_hard_link(ini_, org_);
        break;
      case Lay::kSymbolicLinkToIni:
        std::filesystem::create_symlink("OwnMaterial.ini", org_);
        break;
      case Lay::kHardLinkToAnother:
        std::filesystem::create_hard_link(another, org_);
        break;
      case Lay::kIniLinksToBackup:
        std::filesystem::rename(ini_, org_);
        std::filesystem::create_symlink("OwnMaterial.org", ini_);
        break;
    }

    const CliResult result = RunCli(Init(zanmo_));
    EXPECT_EQ(ReadBytes(another), "another\n");
    if (c.lay == Lay::kIniLinksToBackup) {
      EXPECT_TRUE(result.LastErrorLines(2).starts_with(CannotWriteLine(org_))) << result.err;
      EXPECT_EQ(ReadBytes(org_), original_);
      EXPECT_TRUE(std::filesystem::is_symlink(ini_));
      continue;
    }
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(org_), original_);
    EXPECT_NE(ReadBytes(ini_), original_);
    EXPECT_FALSE(std::filesystem::is_symlink(org_));
    EXPECT_EQ(StatOf(org_).st_nlink, 1u);
    EXPECT_EQ(StatOf(ini_).st_nlink, 1u);
  }
}

// Runs the command-line companion with files limited to limit bytes and
// SIGXFSZ left as a shell leaves it, so that a write past the limit would
// end it. Its wait status; what it printed on its error output in *err.
int RunWithFileSizeLimit(const std::vector<std::string>& args, rlim_t limit,
                         const std::string& err_file, std::string* err) {
  std::vector<std::string> strings = args;
  strings.insert(strings.begin(), QZ_CLI);
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open("/dev/null", O_WRONLY);
    const int error = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(error, STDERR_FILENO);
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  *err = ReadBytes(err_file).value_or("");
  return status;
}

// A file size limit fails the write with the command's error and nothing
// changed, where it used to end the tool silently (status 153).
TEST_F(HostileFolderTest, AFileSizeLimitGivesTheErrorWithNothingChanged) {
  TempFolder outside;
  TempFolder folder(DiskFolder());
  const std::string ini = folder / "OwnMaterial.ini";
  const std::string org = folder / "OwnMaterial.org";
  // Without the slot's section, every write of init makes the file larger.
  const std::string before = OutsideSlotSection(original_);
  struct Case {
    const char* rule;
    std::vector<std::string> args;
    std::string backup;  // OwnMaterial.org before the command, if any
  };
  // A restore keeps the backup it replaces first, which the limit stops:
  // then nothing is kept, and nothing else changes.
  const Case cases[] = {
      {"init, which grows the file", Init(folder.path()), ""},
      {"restore of a larger backup, which cannot be kept",
       {"--folder", folder.path(), "restore"},
       RealisticOwnMaterial(100)},
  };
  const std::string history = folder / std::string(texts::kHistoryFolder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    WriteBytes(folder / "SaveData.ini", SaveDataIni());
    WriteBytes(ini, before);
    std::filesystem::remove(org);
    std::filesystem::remove_all(history);
    if (!c.backup.empty()) WriteBytes(org, c.backup);
    std::string err;
    const int status = RunWithFileSizeLimit(c.args, before.size(), outside / "err", &err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "wait status " << status;
    if (c.backup.empty()) {
      EXPECT_TRUE(err.ends_with(ErrorLine(CannotWrite(ini, FileErrorKind::kFileTooLarge)))) << err;
    } else {
      const std::string cannot_keep =
          ErrorLine(CannotWrite(history + "/x", FileErrorKind::kFileTooLarge));
      EXPECT_TRUE(err.starts_with(history + "/")) << err;
      EXPECT_TRUE(err.ends_with(cannot_keep.substr(cannot_keep.find('\n')))) << err;
    }
    EXPECT_EQ(ReadBytes(ini), before);
    EXPECT_EQ(ReadBytes(org), c.backup.empty() ? std::nullopt : std::optional(c.backup))
        << "the backup changed with a command that failed";
    // No state half kept: the history is empty where the keep was tried.
    EXPECT_EQ(ListFolder(folder.path()),
              c.backup.empty() ? "OwnMaterial.ini SaveData.ini" : ListingOf(data::kLeftNames));
    if (!c.backup.empty()) {
      EXPECT_EQ(ListFolder(history), "");
    }
  }
}

// The temporary names of commands killed before their rename are removed by
// the next command that writes there; those of running processes, and
// other names, stay.
TEST_F(HostileFolderTest, TheLeftoversOfKilledCommandsAreRemoved) {
  const std::string dead = std::to_string(EndedProcess());
  const std::string live = std::to_string(::getpid());
  const std::vector<std::string> gone = {".OwnMaterial.ini." + dead,
                                         ".OwnMaterial.org." + dead + ".a1B2c3"};
  const std::vector<std::string> kept = {".OwnMaterial.ini." + live, ".OwnMaterial.ini.notes",
                                         ".OwnMaterial.ini." + dead + ".long-tail",
                                         ".OwnMaterial.ini.0" + dead};
  for (const auto& names : {gone, kept}) {
    for (const std::string& name : names) WriteBytes(zanmo_ + name, "left\n");
  }
  const CliResult result = RunCli(Init(zanmo_));
  ASSERT_EQ(result.status, 0) << result.err;
  for (const std::string& name : gone) EXPECT_FALSE(Exists(zanmo_ + name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(Exists(zanmo_ + name)) << name;
}

// Folders whose OwnMaterial.ini is one file share one lock, however they
// share it; separate files do not. Only a user who may write OwnMaterial.ini
// can take it.
TEST_F(HostileFolderTest, TheLockIsWhereTheFileReallyLies) {
  enum class Share { kSymbolicLinks, kHardLink, kNothing };
  const struct {
    const char* rule;
    Share share;
  } cases[] = {
      {"both folders link to a third", Share::kSymbolicLinks},
      {"the ini hard-linked into the second folder", Share::kHardLink},
      {"separate files", Share::kNothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    TempFolder first;
    TempFolder second;
    TempFolder third;
    WriteBytes(third / "real.ini", original_);
    switch (c.share) {
      case Share::kSymbolicLinks:
        std::filesystem::create_symlink(third / "real.ini", first / "OwnMaterial.ini");
        std::filesystem::create_symlink(third / "real.ini", second / "OwnMaterial.ini");
        break;
      case Share::kHardLink:
        WriteBytes(first / "OwnMaterial.ini", original_);
        std::filesystem::create_hard_link(first / "OwnMaterial.ini", second / "OwnMaterial.ini");
        break;
      case Share::kNothing:
        WriteBytes(first / "OwnMaterial.ini", original_);
        WriteBytes(second / "OwnMaterial.ini", original_);
        break;
    }
    const data::WriteGuard guard(first.path());
    bool taken = false;
    try {
      const data::WriteGuard other(second.path(), std::chrono::milliseconds(100));
      taken = true;
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()),
                CannotWrite(second / "OwnMaterial.ini", FileErrorKind::kFolderBusy));
    }
    EXPECT_EQ(taken, c.share == Share::kNothing);
  }

  // A user who may only read the files cannot take the lock, so cannot make
  // the commands of those who may write them wait; a folder that may be
  // written but not listed holds no one back who may write the file.
  GiveTo(zanmo_, 0, 0, 0755);
  GiveTo(ini_, 0, 0, 0644);
  const auto refused = [this] {
    try {
      const data::WriteGuard guard(zanmo_, std::chrono::milliseconds(100));
      return false;
    } catch (const Error& error) {
      return std::string(error.what()) == CannotWrite(ini_, FileErrorKind::kAccessDenied);
    }
  };
  EXPECT_TRUE(AsNobody(refused)) << "a user who may only read OwnMaterial.ini";
  GiveTo(zanmo_, kNobody, GroupOfNobody(), 0300);
  GiveTo(ini_, kNobody, GroupOfNobody(), 0644);
  EXPECT_TRUE(AsNobody([this] {
    const data::WriteGuard guard(zanmo_, std::chrono::milliseconds(100));
    return true;
  })) << "the owner of a folder that may be written but not read";
}

// A user's own folder that others may write (here all, as 0777): a link
// another user planted under a data file's name is never followed, by the
// user's own commands either. The command ends with the cause under the
// file's name, and the user's file the link leads to is neither written nor
// copied into the folder.
TEST_F(HostileFolderTest, AFolderOthersMayWriteFollowsNoPlantedLink) {
  const std::string victim_folder = base_ / "victim/";
  const std::string victim = victim_folder + "bashrc";
  const std::string secret = "the user's own\n";
  struct Case {
    const char* planted;
    bool restore;  // else init
  };
  const Case cases[] = {
      {"OwnMaterial.org", false},
      {"OwnMaterial.ini", false},
      {"OwnMaterial.ini", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.planted) + (c.restore ? ", restore" : ", init"));
    std::filesystem::remove_all(victim_folder);
    std::filesystem::create_directory(victim_folder);
    WriteBytes(victim, secret);
    GiveTo(victim_folder, kNobody, GroupOfNobody(), 0700);
    GiveTo(victim, kNobody, GroupOfNobody(), 0600);
    std::filesystem::remove(org_);
    std::filesystem::remove(ini_);
    WriteBytes(ini_, original_);
    WriteBytes(org_, "[backup]\r\n");
    GiveTo(ini_, kNobody, GroupOfNobody(), 0644);
    GiveTo(org_, kNobody, GroupOfNobody(), 0644);
    GiveTo(zanmo_, kNobody, GroupOfNobody(), 0777);
    // Planted by another user (root here).
    std::filesystem::remove(zanmo_ + c.planted);
    std::filesystem::create_symlink(victim, zanmo_ + c.planted);

    const std::string planted = zanmo_ + c.planted;
    const bool restore = c.restore;
    EXPECT_TRUE(AsNobody([&] {
      const data::CommandContext context{zanmo_, [](const Text&) {}};
      try {
        if (restore) {
          data::RestoreBackup(context);
        } else {
          data::InitializeHoldings(context, kSlot - 1);
        }
        return false;
      } catch (const Error& error) {
        return std::string(error.what()) == CannotWrite(planted, FileErrorKind::kUntrustedLink);
      }
    })) << "not refused with the cause";
    EXPECT_EQ(ReadBytes(victim), secret);
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
    if (std::string(c.planted) != "OwnMaterial.ini") {
      EXPECT_EQ(ReadBytes(ini_), original_);
    }
    GiveTo(zanmo_, kNobody, GroupOfNobody(), 0755);
  }
}

// Every command reads another user's folder with that user's rights: a data
// file linked by the user to a file only root may read cannot be read, so
// nothing of it is printed or copied, and the command says so.
TEST_F(HostileFolderTest, RootReadsTheUsersFolderWithTheUsersRights) {
  const std::string secret =
      J("[キャラクタ名]\r\n1=Secret\r\n[") + SlotSection() + "]\r\n0=31337\r\n";
  struct Case {
    const char* file;  // linked to root's file
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"SaveData.ini", {"names"}, 2},
      {"OwnMaterial.ini", {"show", std::to_string(kSlot)}, 2},
      {"OwnMaterial.org", {"restore"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteBytes(secret_, secret);
    ASSERT_EQ(::chmod(secret_.c_str(), 0600), 0);
    for (const char* name : {"SaveData.ini", "OwnMaterial.ini", "OwnMaterial.org"}) {
      std::filesystem::remove(zanmo_ + name);
    }
    WriteBytes(zanmo_ + "SaveData.ini", SaveDataIni());
    WriteBytes(ini_, original_);
    WriteBytes(org_, "[the user's backup]\r\n");
    for (const std::string& path : {zanmo_ + "SaveData.ini", ini_, org_}) {
      GiveTo(path, kNobody, GroupOfNobody(), 0644);
    }
    std::filesystem::remove(zanmo_ + c.file);
    std::filesystem::create_symlink(secret_, zanmo_ + c.file);
    GiveTo(zanmo_ + c.file, kNobody, GroupOfNobody(), 0);

    std::vector<std::string> args{"--folder", zanmo_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out.find("Secret"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("31337"), std::string::npos) << result.out;
    EXPECT_EQ(ReadBytes(ini_).value_or("") == original_, std::string(c.file) != "OwnMaterial.ini");
    EXPECT_EQ(ReadBytes(secret_), secret);

    // The window's start reads the names as names does.
    const front::FormView view = front::FormLogic(zanmo_, [](const Text&) {}).Create();
    EXPECT_EQ(view.state, std::string(c.file) == "SaveData.ini" ? front::FormState::kOutside
                                                                : front::FormState::kReady);
    for (const Text& name : view.entries) EXPECT_NE(name, "Secret");
  }
}

// Root refuses a folder that others than root and its owner may write, as
// logrotate does: a link planted there could lead it to any file. Nothing
// is read or written; the message names the folder and why. A folder whose
// group is root's, or that only its owner may write, is worked in.
TEST_F(HostileFolderTest, RootRefusesAFolderThatOthersMayWrite) {
  TempFolder base(DiskFolder());
  const std::string folder = base / "zanmo/";
  const std::string qurno = base / "qurno.txt";
  struct Case {
    const char* rule;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string_view reason;  // empty when root works there
  };
  const Case cases[] = {
      {"everyone may write", 0, 0, 0777, texts::kReasonWorldWritable},
      {"everyone may write, sticky", 0, 0, 01777, texts::kReasonWorldWritable},
      {"the user's, everyone may write", kNobody, GroupOfNobody(), 0777,
       texts::kReasonWorldWritable},
      {"a group other than root's may write", 0, GroupOfNobody(), 0775,
       texts::kReasonGroupWritable},
      {"root's group may write", 0, 0, 0775, ""},
      {"only its owner may write", 0, 0, 0755, ""},
  };
  const std::string slot = std::to_string(kSlot);
  const std::vector<std::vector<std::string>> commands = {
      {"names"}, {"show", slot}, {"init", slot}, {"convert", slot, qurno}, {"restore"}};
  WriteBytes(qurno, QurnoOfEveryMaterial());
  for (const Case& c : cases) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(c.rule) + ", " + command[0]);
      std::filesystem::remove_all(folder);
      std::filesystem::create_directory(folder);
      WriteBytes(folder + "SaveData.ini", SaveDataIni());
      WriteBytes(folder + "OwnMaterial.ini", original_);
      WriteBytes(folder + "OwnMaterial.org", "[backup]\r\n");
      WriteBytes(secret_, "root's own\n");
      if (!c.reason.empty()) {
        // What another user could plant there.
        std::filesystem::remove(folder + "OwnMaterial.org");
        std::filesystem::create_symlink(secret_, folder + "OwnMaterial.org");
      }
      ASSERT_EQ(::chown(folder.c_str(), c.owner, c.group), 0);
      ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
      const std::string laid = ListFolder(folder);

      std::vector<std::string> args{"--folder", folder};
      args.insert(args.end(), command.begin(), command.end());
      const CliResult result = RunCli(args);
      // The window's start: the outside state, with the refusal as its notice.
      const front::FormView view = front::FormLogic(folder, [](const Text&) {}).Create();
      EXPECT_EQ(view.state,
                c.reason.empty() ? front::FormState::kReady : front::FormState::kOutside);
      if (c.reason.empty()) {
        EXPECT_EQ(result.status, 0) << result.err;
        continue;
      }
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.err,
                ErrorLine(FillIn(texts::kErrorRootInSharedFolder, folder) + Text(c.reason)));
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(view.notice, FillIn(texts::kErrorRootInSharedFolder, folder) + Text(c.reason));
      EXPECT_EQ(ReadBytes(folder + "OwnMaterial.ini"), original_);
      EXPECT_EQ(ReadBytes(secret_), "root's own\n");
      EXPECT_EQ(ListFolder(folder), laid) << "the refused folder changed";
    }
  }
}

// The history folder is the tool's own: one that is a link, another user's,
// or one others may write is neither read nor written, and what lies in it
// under a state's name is read only as a regular file within the bounds,
// so that nothing planted there leads a command anywhere or makes it wait.
TEST_F(HistoryFolderTest, WhatOthersPlantedInTheHistoryLeadsNowhereAndEndsAtOnce) {
  const std::string history = zanmo_ + std::string(texts::kHistoryFolder);
  const std::string elsewhere = base_ / "elsewhere";
  const std::string state = history + "/00000009-1-c1.org";
  const Text untrusted(texts::kCauseUntrustedLink);
  const struct {
    const char* rule;
    std::function<void()> plant;
    bool folder_refused;  // else the planted state alone
  } cases[] = {
      {"the folder a link to another",
       [&] {
         std::filesystem::create_directory(elsewhere);
         GiveTo(elsewhere, kNobody, GroupOfNobody(), 0700);
         std::filesystem::create_directory_symlink(elsewhere, history);
         GiveTo(history, kNobody, GroupOfNobody(), 0);
       },
       true},
      {"the folder another user's",
       [&] {
         std::filesystem::create_directory(history);
         GiveTo(history, kNobody + 1, GroupOfNobody(), 0700);
       },
       true},
      {"the folder one that others may write",
       [&] {
         std::filesystem::create_directory(history);
         GiveTo(history, kNobody, GroupOfNobody(), 0777);
       },
       true},
      {"a state another user's link to root's file",
       [&] {
         MakeHistory(history);
         std::filesystem::create_symlink(secret_, state);
         GiveTo(state, kNobody + 1, GroupOfNobody(), 0);
       },
       false},
      {"a state that is a FIFO",
       [&] {
         MakeHistory(history);
         ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
         GiveTo(state, kNobody, GroupOfNobody(), 0600);
       },
       false},
      {"a state past the size limit",
       [&] {
         MakeHistory(history);
         WriteBytes(state, "");
         std::filesystem::resize_file(state, platform::kWholeFileLimit + 1);
         GiveTo(state, kNobody, GroupOfNobody(), 0600);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    std::filesystem::remove_all(history);
    std::filesystem::remove_all(elsewhere);
    WriteBytes(ini_, original_);
    WriteBytes(org_, "[old]\r\n");
    GiveTo(org_, kNobody, GroupOfNobody(), 0644);
    c.plant();
    const std::string secret = ReadBytes(secret_).value_or("");

    const CliResult listed = RunCli({"--folder", zanmo_, "history"});
    const CliResult restored = RunCli({"--folder", zanmo_, "restore", "2"});
    const CliResult init = RunCli(Init(zanmo_));
    ASSERT_FALSE(listed.timed_out || restored.timed_out || init.timed_out);
    EXPECT_EQ(restored.status, 2) << restored.err;
    if (c.folder_refused) {
      EXPECT_EQ(listed.status, 2) << listed.out;
      EXPECT_TRUE(listed.err.starts_with(history)) << listed.err;
      EXPECT_EQ(init.status, 2);
      EXPECT_EQ(init.LastErrorLines(2),
                ErrorLine(CannotWrite(history, FileErrorKind::kUntrustedLink)));
      EXPECT_EQ(ReadBytes(org_), "[old]\r\n");
      EXPECT_EQ(ReadBytes(ini_), original_);
    } else {
      EXPECT_EQ(listed.status, 0) << listed.err;
      EXPECT_TRUE(restored.err.starts_with(
          ErrorLine(FillIn(texts::kErrorHistoryStateUnreadable, "2")) + state + ": "))
          << restored.err;
      EXPECT_EQ(init.status, 0) << init.err;
    }
    EXPECT_EQ(ReadBytes(secret_), secret);
    EXPECT_TRUE(!std::filesystem::exists(elsewhere) || std::filesystem::is_empty(elsewhere));
  }
}

// A history folder of more names than are ever read (a million planted
// files would be) is refused at once, and no command then replaces the
// backup it could not keep.
TEST_F(HistoryFolderTest, AHistoryOfTooManyNamesIsRefusedAtOnce) {
  const std::string history = zanmo_ + std::string(texts::kHistoryFolder);
  MakeHistory(history);
  for (std::size_t i = 0; i <= data::kHistoryNamesLimit; ++i) {
    WriteBytes(history + "/planted" + std::to_string(i), "");
  }
  WriteBytes(org_, "[old]\r\n");
  GiveTo(org_, kNobody, GroupOfNobody(), 0644);
  const std::string too_many = FillIn(texts::kErrorHistoryTooManyFiles, history + "/");
  const CliResult listed = RunCli({"--folder", zanmo_, "history"});
  EXPECT_EQ(listed.status, 2);
  EXPECT_EQ(listed.err, ErrorLine(too_many));
  const CliResult init = RunCli(Init(zanmo_));
  EXPECT_EQ(init.status, 2);
  EXPECT_EQ(init.LastErrorLine(), ErrorLine(too_many));
  EXPECT_EQ(ReadBytes(org_), "[old]\r\n");
  EXPECT_EQ(ReadBytes(ini_), original_);
}

}  // namespace
}  // namespace qz::test
