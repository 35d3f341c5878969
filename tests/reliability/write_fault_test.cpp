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
      EXPECT_EQ(ReadBytes(org), old_backup) << "the old backup went with a command that failed";
    } else {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(ReadBytes(ini), after);
    }
    // The old backup is kept at the commit, which a command that fails
    // before it never reaches: it keeps nothing.
    EXPECT_EQ(
        ListFolder(zanmo.path()),
        ListingOf(after.size() > limit ? std::span<const std::string_view>(data::kDataFiles)
                                       : std::span<const std::string_view>(data::kLeftNames)));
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
      std::filesystem::remove_all(zanmo / std::string(texts::kHistoryFolder));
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
      // The backup is the state the edit was made on, and none where the
      // command put nothing in place, which keeps nothing either.
      EXPECT_EQ(ReadBytes(org), every_time ? std::nullopt : std::optional(left));
      EXPECT_EQ(ListFolder(zanmo.path()),
                every_time ? "OwnMaterial.ini" : WithHistory(ListingOf(data::kWrittenFiles)));
    }
  }
}

// Another program saves OwnMaterial.ini at one step of the command's commit:
// in place keeping its size and times, as a new file put in its place, or
// cut to nothing (the first half of a save, whose second half comes only
// after the command). Once: the command makes its writes again on that
// program's state, and backs that state up; at the last step, after the
// rename, that program's save is the last word. Every time, or cut (which
// between the open and the read makes a short read): the
// command gives up with the error after its tries, and puts nothing in
// place: OwnMaterial.org is the old backup, OwnMaterial.ini what that
// program wrote last.
TEST_F(WriteFaultTest, ACommitUnderAnotherProgramsSavesPutsInPlaceOneStateOrNothing) {
  TempFolder zanmo(MemoryFolder());
  const std::string ini = zanmo / "OwnMaterial.ini";
  const std::string org = zanmo / "OwnMaterial.org";
  const std::string original = RealisticOwnMaterial();
  const std::string old_backup = "[old backup]\r\n";
  const std::size_t digit = original.find("\r\n0=") + 4;  // the first count of slot 1
  // That program's n-th save: the original with another first count.
  const auto save = [&](int n) {
    std::string saved = original;
    saved[digit] = static_cast<char>('1' + n % 9);
    return saved;
  };
  enum class How { kInPlaceSameTime, kCutThenWritten, kNewFileInItsPlace };
  const auto write = [&](How how, const std::string& bytes) {
    switch (how) {
      case How::kInPlaceSameTime:
        ASSERT_TRUE(RewriteKeepingTime(ini, bytes));
        break;
      case How::kCutThenWritten: {
        const int fd = ::open(ini.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        break;
      }
      case How::kNewFileInItsPlace:
        WriteBytes(ini + ".other", bytes);
        std::filesystem::rename(ini + ".other", ini);
        break;
    }
  };
  using platform::Step;
  for (const Step at :
       {Step::kBeforeRead, Step::kAfterRead, Step::kBeforePublish, Step::kBeforeBackupReplaced,
        Step::kAfterBackupReplaced, Step::kAfterPublish}) {
    for (const How how : {How::kInPlaceSameTime, How::kCutThenWritten, How::kNewFileInItsPlace}) {
      for (const bool every_time : {false, true}) {
        SCOPED_TRACE("at step " + std::to_string(static_cast<int>(at)) + ", save " +
                     std::to_string(static_cast<int>(how)) +
                     (every_time ? ", every time" : ", once"));
        WriteBytes(ini, original);
        WriteBytes(org, old_backup);
        std::filesystem::remove_all(zanmo / std::string(texts::kHistoryFolder));
        int saves = 0;
        bool cut = false;  // the save's second half is due
        std::string last = original;
        data::CommandContext context{zanmo.path(), [](const Text&) {}};
        context.step = [&](Step step) {
          if (step != at || (saves > 0 && !every_time)) return;
          last = save(++saves);
          if (how == How::kCutThenWritten) {
            write(how, "");
            cut = true;
          } else {
            write(how, last);
          }
        };
        bool finished = false;
        try {
          convert::ConvertLog(context, kSlot - 1, qurno_);
          finished = true;
        } catch (const Error& error) {
          EXPECT_EQ(std::string(error.what()), CannotWrite(ini, FileErrorKind::kKeptChanging));
        }
        if (cut) WriteBytes(ini, last);  // that program ends its save
        // Saved in place between the open and the read, the save is what
        // is read: nothing changes after it.
        const bool read_after_save = at == Step::kBeforeRead && how == How::kInPlaceSameTime;
        if (at == Step::kAfterPublish) {
          // Saved over the command's result, by its name.
          EXPECT_TRUE(finished);
          EXPECT_EQ(ReadBytes(ini), last);
          EXPECT_EQ(ReadBytes(org), original);
        } else if ((every_time && !read_after_save) || cut) {
          // A file cut to nothing is being saved: no state to back up.
          EXPECT_FALSE(finished);
          if (!cut) {
            EXPECT_EQ(saves, data::kPublishAttempts);
          }
          EXPECT_EQ(ReadBytes(ini), last) << "not that program's last save";
          EXPECT_EQ(ReadBytes(org), old_backup) << "the old backup went with a failed command";
        } else {
          EXPECT_TRUE(finished);
          EXPECT_EQ(ReadBytes(ini), StateAfter(last, ConvertWrites()));
          EXPECT_EQ(ReadBytes(org), last) << "the backup is not the state edited";
        }
        // The old backup kept once where it went, and nothing kept where it
        // stayed; the history folder is there where a commit kept for it.
        EXPECT_EQ(KeptStates(zanmo.path()),
                  finished ? std::vector<std::string>{old_backup} : std::vector<std::string>{});
        const std::string listing = ListFolder(zanmo.path());
        EXPECT_TRUE(listing == ListingOf(data::kWrittenFiles) ||
                    listing == WithHistory(ListingOf(data::kWrittenFiles)))
            << listing;
      }
    }
  }
}

}  // namespace
}  // namespace qz::test
