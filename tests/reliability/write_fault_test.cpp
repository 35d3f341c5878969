// Writes that fail, as on a full disk, and a file another program changes
// while a command works on it: the command ends with the "に書き込めません"
// error, OwnMaterial.ini is as it was before the command (or as the other
// program left it), and no temporary file is left in the Zanmo folder.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "cli_process.h"
#include "common/error.h"
#include "common/texts.h"
#include "convert/convert.h"
#include "data/profile.h"
#include "support/temp_folder.h"
#include "zanmo_files.h"

namespace qz::test {
namespace {

constexpr const char* kFolderAfterCommand = "OwnMaterial.ini OwnMaterial.org SaveData.ini";

class WriteFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteBytes(qurno_, QurnoOfEveryMaterial()); }

  std::vector<std::string> ConvertArgs(const std::string& folder) const {
    return {"--folder", folder, "convert", std::to_string(kSlot), qurno_};
  }

  TempFolder outside_;
  const std::string qurno_ = outside_ / "qurno.txt";
};

// A file-size limit stops a write that would make a file larger than it: a
// limit below OwnMaterial.ini stops the backup, one below the command's
// result stops its one publish, and one at the result's size stops nothing.
TEST_F(WriteFaultTest, AWriteStoppedByAFileSizeLimitLeavesTheFileAsItWas) {
  TempFolder zanmo(MemoryFolder());
  const std::string ini = zanmo / "OwnMaterial.ini";
  const std::string org = zanmo / "OwnMaterial.org";
  const std::string original = RealisticOwnMaterial();
  const std::string old_backup = "[old]\r\n";
  const std::string after = StateAfter(original, ConvertWrites());
  ASSERT_GT(after.size(), original.size());

  for (const rlim_t limit :
       {original.size() - 1, original.size(), after.size() - 1, after.size()}) {
    SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
    WriteBytes(zanmo / "SaveData.ini", SaveDataIni());
    WriteBytes(ini, original);
    WriteBytes(org, old_backup);
    const CliResult result = RunCli(ConvertArgs(zanmo.path()), {.file_size = limit});

    if (original.size() > limit) {
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.LastErrorLines(2),
                ErrorLine(CannotWrite(org, FileErrorKind::kFileTooLarge)));
      EXPECT_EQ(ReadBytes(ini), original);
      EXPECT_EQ(ReadBytes(org), old_backup);
    } else if (after.size() > limit) {
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.LastErrorLines(2),
                ErrorLine(CannotWrite(ini, FileErrorKind::kFileTooLarge)));
      EXPECT_EQ(ReadBytes(ini), original) << "not as it was before the command";
      EXPECT_EQ(ReadBytes(org), original);
    } else {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(ReadBytes(ini), after);
    }
    // The old backup is kept before it is replaced; a backup that was not
    // made keeps nothing.
    EXPECT_EQ(ListFolder(zanmo.path()), WithHistory(kFolderAfterCommand));
  }
}

// An initialise whose result would be past the limit of a whole read (which
// the command's own later reads could not read back) is refused before
// anything is written, with the words of the size limit.
TEST_F(WriteFaultTest, AResultPastTheReadLimitIsRefusedBeforeTheBackup) {
  TempFolder zanmo;
  const std::string ini = zanmo / "OwnMaterial.ini";
  WriteBytes(zanmo / "SaveData.ini", SaveDataIni());
  {
    // A memo section of long lines, a little under the limit; the slot's
    // section, which the command adds, takes it past.
    std::ofstream out(ini, std::ios::binary);
    const std::string line = "m=" + std::string(std::size_t{1} << 20, 'x') + "\r\n";
    out << "[memo]\r\n";
    std::size_t size = 8;
    while (size + line.size() < platform::kWholeFileLimit - 64) {
      out << line;
      size += line.size();
    }
    out << "z=" << std::string(platform::kWholeFileLimit - 64 - size - 4, 'y') << "\r\n";
  }
  const auto before = std::filesystem::file_size(ini);
  const CliResult result = RunCli({"--folder", zanmo.path(), "init", std::to_string(kSlot)});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.LastErrorLines(2), ErrorLine(CannotWrite(ini, FileErrorKind::kFileTooLarge)));
  EXPECT_EQ(std::filesystem::file_size(ini), before);
  EXPECT_EQ(ListFolder(zanmo.path()), "OwnMaterial.ini SaveData.ini");
}

// An OwnMaterial.ini without write permission bits is Linux's read-only
// file, which the administrator may not write either (these tests run as
// root in CI).
TEST_F(WriteFaultTest, AReadOnlyOwnMaterialIniEndsTheCommandAndStaysAsItWas) {
  TempFolder zanmo(MemoryFolder());
  const std::string ini = zanmo / "OwnMaterial.ini";
  const std::string original = RealisticOwnMaterial();
  WriteBytes(zanmo / "SaveData.ini", SaveDataIni());
  WriteBytes(ini, original);
  WriteBytes(zanmo / "OwnMaterial.org", "[old]\r\n");
  ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
  for (const auto& args :
       {ConvertArgs(zanmo.path()), std::vector<std::string>{"--folder", zanmo.path(), "restore"}}) {
    SCOPED_TRACE(args.back());
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.LastErrorLines(2), ErrorLine(CannotWrite(ini, FileErrorKind::kAccessDenied)));
    EXPECT_EQ(ReadBytes(ini), original);
  }
}

// What a run on a small, nearly full file system left behind.
struct FullDiskRun {
  int status = -1;  // the companion's exit status; 77 when no file system could be mounted
  std::string err;
  std::optional<std::string> ini;
  std::optional<std::string> org;
  std::string folder;   // without the history folder, whose names follow
  std::string history;  // the history folder's names, without its record
  std::string kept;     // the bytes of the states kept there, one after the other
};

// Runs the companion on a Zanmo folder on a tmpfs of its own (in a private
// mount namespace of a child process, so nothing outside sees it), filled
// until only `spare` bytes are free (its root only root may write, as a
// folder root works in must be), with old_backup as OwnMaterial.org where
// given. The results are copied out to `out`.
FullDiskRun ConvertOnAFullDisk(const std::string& original, const std::vector<std::string>& args,
                               const TempFolder& zanmo, const TempFolder& out, unsigned long spare,
                               const std::optional<std::string>& old_backup = std::nullopt) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("qz-full", zanmo.path().c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
      ::_exit(77);
    }
    WriteBytes(zanmo / "SaveData.ini", SaveDataIni());
    WriteBytes(zanmo / "OwnMaterial.ini", original);
    if (old_backup) WriteBytes(zanmo / "OwnMaterial.org", *old_backup);
    struct statvfs info;
    ::statvfs(zanmo.path().c_str(), &info);
    const unsigned long free = info.f_bavail * info.f_frsize;
    WriteBytes(zanmo / "filler", std::string(free - std::min(free, spare), 'f'));

    const CliResult result = RunCli(args);
    WriteBytes(out / "status", std::to_string(result.status));
    WriteBytes(out / "err", result.LastErrorLines(2));
    const std::string history = zanmo / std::string(texts::kHistoryFolder);
    std::string folder = ListFolder(zanmo.path());
    std::string kept_names;
    std::string kept;
    if (std::filesystem::is_directory(history)) {
      folder.resize(folder.size() - std::string(texts::kHistoryFolder).size() - 1);
      for (const auto& entry : std::filesystem::directory_iterator(history)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".label")) continue;  // the record of what made the backup
        kept_names += (kept_names.empty() ? "" : " ") + name;
        kept += ReadBytes(entry.path().string()).value_or("");
      }
    }
    WriteBytes(out / "folder", folder);
    WriteBytes(out / "history", kept_names);
    WriteBytes(out / "kept", kept);
    for (const char* name : {"OwnMaterial.ini", "OwnMaterial.org"}) {
      if (const auto content = ReadBytes(zanmo / name)) WriteBytes(out / name, *content);
    }
    ::_exit(0);
  }
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  FullDiskRun run;
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 77) {
    run.status = 77;
    return run;
  }
  run.status = std::stoi(ReadBytes(out / "status").value_or("-1"));
  run.err = ReadBytes(out / "err").value_or("");
  run.folder = ReadBytes(out / "folder").value_or("");
  run.history = ReadBytes(out / "history").value_or("");
  run.kept = ReadBytes(out / "kept").value_or("");
  run.ini = ReadBytes(out / "OwnMaterial.ini");
  run.org = ReadBytes(out / "OwnMaterial.org");
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
    std::filesystem::remove(entry.path());
  }
  return run;
}

// A small file system really running full: the spare space grows a page at a
// time, so the command fails at the backup, at its publish after the
// backup, and finally not at all.
TEST_F(WriteFaultTest, AWriteOnAFullDiskLeavesTheFileAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  constexpr std::size_t kPage = 4096;
  const std::string original = RealisticOwnMaterial(kPage);
  const std::string after = StateAfter(original, ConvertWrites());
  // With an old backup, the disk also runs full while it is kept: then it
  // is neither lost nor half kept.
  const struct {
    const char* rule;
    std::optional<std::string> old_backup;
  } cases[] = {
      {"no backup yet", std::nullopt},
      {"an old backup to keep", RealisticOwnMaterial(2 * kPage)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    TempFolder zanmo;
    TempFolder out;
    const std::string history = zanmo / std::string(texts::kHistoryFolder);
    bool failed_after_the_backup = false;
    bool failed_keeping = false;
    bool finished = false;
    for (unsigned long pages = 0; pages <= 10; ++pages) {
      SCOPED_TRACE(std::to_string(pages) + " pages free");
      const FullDiskRun run = ConvertOnAFullDisk(original, ConvertArgs(zanmo.path()), zanmo, out,
                                                 pages * kPage, c.old_backup);
      if (run.status == 77) GTEST_SKIP() << "no tmpfs could be mounted here";

      const std::string full = ErrorLine(CannotWrite(history, FileErrorKind::kDiskFull));
      const bool keeping_failed = run.status != 0 && run.err.starts_with(history + "/") &&
                                  run.err.ends_with(full.substr(full.find('\n')));
      if (run.status == 0) {
        EXPECT_EQ(run.ini, after);
        finished = true;
      } else {
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.ini, original) << "not as it was before the command";
        const bool backup_failed =
            keeping_failed ||
            run.err == ErrorLine(CannotWrite(zanmo / "OwnMaterial.org", FileErrorKind::kDiskFull));
        EXPECT_TRUE(backup_failed || run.err == ErrorLine(CannotWrite(zanmo / "OwnMaterial.ini",
                                                                      FileErrorKind::kDiskFull)))
            << run.err;
        failed_after_the_backup |= !backup_failed;
        failed_keeping |= keeping_failed;
      }
      // Every earlier state is somewhere: the old backup in its place or
      // kept, whole.
      if (run.org != c.old_backup) {
        EXPECT_EQ(run.org, original);
        if (c.old_backup) {
          EXPECT_EQ(run.kept, *c.old_backup);
        }
      } else {
        EXPECT_EQ(run.kept, "") << "half kept";
      }
      EXPECT_EQ(run.folder,
                std::string(run.org ? "OwnMaterial.ini OwnMaterial.org" : "OwnMaterial.ini") +
                    " SaveData.ini filler")
          << "a temporary file was left behind";
      EXPECT_EQ((" " + run.history).find(" ."), std::string::npos)
          << "a temporary file was left behind: " << run.history;
    }
    // With a backup kept, the space the old one took stays taken, so the
    // steps come in another order: keeping, then the backup, fail first.
    if (!c.old_backup) {
      EXPECT_TRUE(failed_after_the_backup);
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(failed_keeping, c.old_backup.has_value());
  }
}

// Every failed write says why on a line of its own, under "<file> に書き込めません",
// for the causes not shown in the other tests here (a full disk, the file
// size limit, a read-only file, another program changing the file every
// time) and in write_guard_test.cpp (another command holding the folder).
TEST_F(WriteFaultTest, AFailedWriteSaysWhyOnALineOfItsOwn) {
  TempFolder zanmo(MemoryFolder());
  const std::string ini = zanmo / "OwnMaterial.ini";
  const std::string org = zanmo / "OwnMaterial.org";
  const std::string original = RealisticOwnMaterial();
  const auto lay = [&] {
    std::filesystem::remove_all(org);
    WriteBytes(zanmo / "SaveData.ini", SaveDataIni());
    WriteBytes(ini, original);
    WriteBytes(org, "[old]\r\n");
  };
  // What the command said, or the empty text when it finished.
  const auto convert = [&](const std::function<void()>& before_publish) -> Text {
    data::CommandContext context{zanmo.path(), [](const Text&) {}};
    context.step = [before_publish](platform::Step step) {
      if (step == platform::Step::kBeforePublish && before_publish) before_publish();
    };
    const std::string qurno = zanmo / "qurno.txt";
    WriteBytes(qurno, QurnoOfEveryMaterial());
    try {
      convert::ConvertLog(context, kSlot - 1, qurno);
    } catch (const Error& error) {
      return error.what();
    }
    return {};
  };
  const struct {
    const char* cause;
    std::function<Text()> run;
    Text expected;
  } cases[] = {
      {"a folder where the backup should be",
       [&] {
         std::filesystem::remove(org);
         std::filesystem::create_directory(org);
         return convert({});
       },
       CannotWrite(org, FileErrorKind::kNotRegularFile)},
      {"a user who may not write the file",
       [&] {
         ::chown(zanmo.path().c_str(), 0, 0);
         ::chmod(zanmo.path().c_str(), 0755);
         int pipe_ends[2];
         if (::pipe(pipe_ends) != 0) return Text("no pipe");
         const pid_t child = ::fork();
         if (child == 0) {
           ::close(pipe_ends[0]);
           Text said = "could not become nobody";
           if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
             try {
               platform::Folder folder(zanmo.path());
               data::PendingWrites writes("s");
               writes.Add("k", "1");
               data::WriteProfileStrings(folder, "OwnMaterial.ini", writes);
               said.clear();
             } catch (const Error& error) {
               said = error.what();
             }
           }
           (void)!::write(pipe_ends[1], said.data(), said.size());
           ::_exit(0);
         }
         ::close(pipe_ends[1]);
         Text said;
         char buffer[4096];
         for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
           said.append(buffer, static_cast<std::size_t>(n));
         }
         ::close(pipe_ends[0]);
         ::waitpid(child, nullptr, 0);
         return said;
       },
       CannotWrite(ini, FileErrorKind::kAccessDenied)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    lay();
    EXPECT_EQ(c.run(), c.expected);
    // As it was, or as the other program left it.
    EXPECT_TRUE(ReadBytes(ini).value_or("").starts_with(original));
  }
}

// Another program (a real second process, as Zanmo would be) writes
// OwnMaterial.ini after the command has read it and before it publishes its
// result: in place keeping the size, in place growing it, or by putting a new
// file in its place. Once: the command backs the new content up and makes
// its writes again on it, keeping the other program's change. Every time:
// the command gives up with the error after its attempts, leaving the file
// as the other program left it and the backup a whole earlier state.
TEST_F(WriteFaultTest, AFileChangedBeforeThePublishIsWrittenAgainOrLeftAsTheOtherProgramLeftIt) {
  TempFolder zanmo(MemoryFolder());
  const std::string ini = zanmo / "OwnMaterial.ini";
  const std::string org = zanmo / "OwnMaterial.org";
  const std::string original = RealisticOwnMaterial();
  const std::size_t digit = original.find("\r\n0=") + 4;  // the first count of slot 1
  struct Change {
    const char* how;
    std::function<std::string(const std::string&, int)> content;  // of the file, at attempt n
    bool replace;
  };
  const Change changes[] = {
      {"in place, the same size",
       [&](const std::string& file, int n) {
         std::string changed = file;
         changed[digit] = static_cast<char>('1' + n % 9);
         return changed;
       },
       false},
      {"in place, growing",
       [](const std::string& file, int n) {
         return file + "[z]\r\nn=" + std::to_string(n) + "\r\n";
       },
       false},
      {"a new file in its place",
       [](const std::string& file, int n) {
         return "[z]\r\nn=" + std::to_string(n) + "\r\n" + file;
       },
       true},
  };
  for (const Change& change : changes) {
    for (const bool every_time : {false, true}) {
      SCOPED_TRACE(std::string(change.how) + (every_time ? ", every time" : ", once"));
      WriteBytes(ini, original);
      std::filesystem::remove(org);
      int attempts = 0;
      std::string left = original;
      std::string before_change = original;
      const auto other_program = [&](platform::Step step) {
        if (step != platform::Step::kBeforePublish) return;
        if (attempts++ > 0 && !every_time) return;
        before_change = ReadBytes(ini).value_or("");
        left = change.content(before_change, attempts);
        const pid_t child = ::fork();
        if (child == 0) {
          const std::string target = change.replace ? ini + ".other" : ini;
          const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT, 0644);
          const bool written =
              fd >= 0 &&
              ::write(fd, left.data(), left.size()) == static_cast<ssize_t>(left.size()) &&
              ::ftruncate(fd, static_cast<off_t>(left.size())) == 0;
          ::_exit(written && (!change.replace || ::rename(target.c_str(), ini.c_str()) == 0) ? 0
                                                                                             : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      };
      WriteBytes(qurno_, QurnoOfEveryMaterial());
      std::vector<Text> notices;
      data::CommandContext context{zanmo.path(),
                                   [&](const Text& notice) { notices.push_back(notice); }};
      context.step = other_program;
      try {
        convert::ConvertLog(context, kSlot - 1, qurno_);
        EXPECT_FALSE(every_time) << "no error";
        EXPECT_EQ(attempts, 2);
        EXPECT_EQ(ReadBytes(ini), StateAfter(left, ConvertWrites()));
      } catch (const Error& error) {
        EXPECT_TRUE(every_time) << error.what();
        EXPECT_EQ(std::string(error.what()), CannotWrite(ini, FileErrorKind::kKeptChanging));
        EXPECT_EQ(attempts, data::kPublishAttempts);
        EXPECT_EQ(ReadBytes(ini), left);
        EXPECT_TRUE(notices.empty());
      }
      // The backup is the state the last edit was made on.
      EXPECT_EQ(ReadBytes(org), every_time ? before_change : left);
      EXPECT_EQ(ListFolder(zanmo.path()), WithHistory("OwnMaterial.ini OwnMaterial.org"));
    }
  }
}

// Another program (a real second process) rewrites OwnMaterial.ini in place
// while the backup is read: cut and written anew, or written over keeping
// its size. Once: the backup is copied again and holds the new state, whole.
// Every time: no whole copy can be made, the error says so after its tries,
// and the earlier backup stays as it was.
TEST_F(WriteFaultTest, TheBackupIsAWholeStateOfTheFileOrTheEarlierBackupStays) {
  TempFolder zanmo(MemoryFolder());
  const std::string ini = zanmo / "OwnMaterial.ini";
  const std::string org = zanmo / "OwnMaterial.org";
  const std::string original = RealisticOwnMaterial(1 << 20);
  const std::string earlier = "[earlier backup]\r\n";
  struct Rewrite {
    const char* how;
    int flags;
    std::function<std::string(int)> content;  // of the file at rewrite n
  };
  const Rewrite rewrites[] = {
      {"cut and written anew", O_TRUNC,
       [&](int n) { return original.substr(0, original.size() / 2) + std::to_string(n); }},
      {"written over, the same size", 0,
       [&](int n) {
         std::string changed = original;
         changed[changed.size() / 2] = static_cast<char>('a' + n);
         return changed;
       }},
  };
  for (const Rewrite& rewrite : rewrites) {
    for (const bool every_time : {false, true}) {
      SCOPED_TRACE(std::string(rewrite.how) + (every_time ? ", every time" : ", once"));
      WriteBytes(ini, original);
      WriteBytes(org, earlier);
      int reads = 0;
      std::string left = original;
      const auto other_program = [&] {
        if (reads++ > 0 && !every_time) return;
        left = rewrite.content(reads);
        const pid_t child = ::fork();
        if (child == 0) {
          const int fd = ::open(ini.c_str(), O_WRONLY | rewrite.flags);
          const bool written =
              fd >= 0 && ::write(fd, left.data(), left.size()) == static_cast<ssize_t>(left.size());
          ::_exit(written ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      };
      platform::Folder folder(zanmo.path());
      folder.SetStepHook([&](platform::Step step) {
        if (step == platform::Step::kAfterCopyRead) other_program();
      });
      try {
        data::BackupCopy(folder, {});
        EXPECT_FALSE(every_time) << "no error";
        EXPECT_EQ(reads, 2);
        EXPECT_EQ(ReadBytes(org), left);
      } catch (const Error& error) {
        EXPECT_TRUE(every_time) << error.what();
        EXPECT_EQ(std::string(error.what()), CannotWrite(org, FileErrorKind::kKeptChanging));
        EXPECT_EQ(reads, platform::kCopyAttempts);
        EXPECT_EQ(ReadBytes(org), earlier) << "the earlier backup is gone";
      }
      EXPECT_EQ(ReadBytes(ini), left);
      EXPECT_EQ(ListFolder(zanmo.path()), WithHistory("OwnMaterial.ini OwnMaterial.org"));
    }
  }
}

}  // namespace
}  // namespace qz::test
