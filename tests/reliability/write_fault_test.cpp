// Writes that fail part way, as on a full disk: the command ends with the
// "に書き込めません" error, OwnMaterial.ini is as it was before the unit that
// failed, and no temporary file is left in the Zanmo folder.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "cli_process.h"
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

// A file-size limit stops each write that would make a file larger than it,
// so a limit just below the size of any state the command passes through
// makes exactly that unit fail.
TEST_F(WriteFaultTest, AWriteStoppedByAFileSizeLimitLeavesTheStateBeforeIt) {
  TempFolder zanmo(MemoryFolder());
  const std::string ini = zanmo / "OwnMaterial.ini";
  const std::string org = zanmo / "OwnMaterial.org";
  const std::string original = RealisticOwnMaterial();
  const std::string old_backup = "[old]\r\n";
  const std::vector<std::string> states = StatesAfter(original, ConvertWrites());

  // Below the file itself (the backup copy fails), below every ninth state
  // when it grows the file (in the reset and among the counts), and above
  // them all.
  std::vector<rlim_t> limits{original.size() - 1};
  for (std::size_t i = 1; i < states.size(); ++i) {
    if (i % 9 == 1 && states[i].size() > states[i - 1].size()) {
      limits.push_back(states[i].size() - 1);
    }
  }
  limits.push_back(states.back().size());

  for (const rlim_t limit : limits) {
    SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
    WriteBytes(zanmo / "SaveData.ini", SaveDataIni());
    WriteBytes(ini, original);
    WriteBytes(org, old_backup);
    const CliResult result = RunCli(ConvertArgs(zanmo.path()), {.file_size = limit});

    const auto failing = std::find_if(states.begin(), states.end(),
                                      [&](const std::string& s) { return s.size() > limit; });
    if (original.size() > limit) {
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.LastErrorLine(), ErrorLine(CannotWrite(org)));
      EXPECT_EQ(ReadBytes(ini), original);
      EXPECT_EQ(ReadBytes(org), old_backup);
    } else if (failing != states.end()) {
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.LastErrorLine(), ErrorLine(CannotWrite(ini)));
      EXPECT_EQ(ReadBytes(ini), *(failing - 1)) << "not the state before the failed unit";
      EXPECT_EQ(ReadBytes(org), original);
    } else {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(ReadBytes(ini), states.back());
    }
    EXPECT_EQ(ListFolder(zanmo.path()), kFolderAfterCommand);
  }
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
    EXPECT_EQ(result.LastErrorLine(), ErrorLine(CannotWrite(ini)));
    EXPECT_EQ(ReadBytes(ini), original);
  }
}

// What a run on a small, nearly full file system left behind.
struct FullDiskRun {
  int status = -1;  // the companion's exit status; 77 when no file system could be mounted
  std::string err;
  std::optional<std::string> ini;
  std::optional<std::string> org;
  std::string folder;
};

// Runs the companion on a Zanmo folder on a tmpfs of its own (in a private
// mount namespace of a child process, so nothing outside sees it), filled
// until only `spare` bytes are free. The results are copied out to `out`.
FullDiskRun ConvertOnAFullDisk(const std::string& original, const std::vector<std::string>& args,
                               const TempFolder& zanmo, const TempFolder& out,
                               unsigned long spare) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("qz-full", zanmo.path().c_str(), "tmpfs", 0, "size=256k") != 0) {
      ::_exit(77);
    }
    WriteBytes(zanmo / "SaveData.ini", SaveDataIni());
    WriteBytes(zanmo / "OwnMaterial.ini", original);
    struct statvfs info;
    ::statvfs(zanmo.path().c_str(), &info);
    const unsigned long free = info.f_bavail * info.f_frsize;
    WriteBytes(zanmo / "filler", std::string(free - std::min(free, spare), 'f'));

    const CliResult result = RunCli(args);
    WriteBytes(out / "status", std::to_string(result.status));
    WriteBytes(out / "err", result.LastErrorLine());
    WriteBytes(out / "folder", ListFolder(zanmo.path()));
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
  run.ini = ReadBytes(out / "OwnMaterial.ini");
  run.org = ReadBytes(out / "OwnMaterial.org");
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
    std::filesystem::remove(entry.path());
  }
  return run;
}

// A small file system really running full: the spare space grows a page at a
// time, so the command fails at the backup, at its first write, part way
// through, and finally not at all.
TEST_F(WriteFaultTest, AWriteOnAFullDiskLeavesTheStateBeforeIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  // A padded file whose size crosses a page boundary half way through the
  // command, so that a unit there needs one more page than the one before.
  constexpr std::size_t kPage = 4096;
  const std::size_t middle = ConvertWrites().size() * 3 / 4;
  const std::size_t crossing = StatesAfter(RealisticOwnMaterial(), ConvertWrites())[middle].size();
  const std::string original = RealisticOwnMaterial(kPage + 1 - crossing % kPage);
  const std::vector<std::string> states = StatesAfter(original, ConvertWrites());
  ASSERT_EQ(states[middle].size() % kPage, 1u);

  TempFolder zanmo;
  TempFolder out;
  bool failed_part_way = false;
  bool finished = false;
  for (unsigned long pages = 0; pages <= 6; ++pages) {
    SCOPED_TRACE(std::to_string(pages) + " pages free");
    const FullDiskRun run =
        ConvertOnAFullDisk(original, ConvertArgs(zanmo.path()), zanmo, out, pages * kPage);
    if (run.status == 77) GTEST_SKIP() << "no tmpfs could be mounted here";

    const int state = StateIndex(states, run.ini.value_or(""));
    EXPECT_GE(state, 0) << "OwnMaterial.ini is no state of the write sequence";
    if (run.status == 0) {
      EXPECT_EQ(state, static_cast<int>(states.size()) - 1);
      finished = true;
    } else {
      EXPECT_EQ(run.status, 2);
      const bool backup_failed = run.err == ErrorLine(CannotWrite(zanmo / "OwnMaterial.org"));
      EXPECT_TRUE(backup_failed || run.err == ErrorLine(CannotWrite(zanmo / "OwnMaterial.ini")))
          << run.err;
      if (backup_failed) {
        EXPECT_EQ(state, 0);
      }
      failed_part_way |= state > 0;
    }
    if (run.org) {
      EXPECT_EQ(run.org, original);
    }
    EXPECT_EQ(run.folder,
              std::string(run.org ? "OwnMaterial.ini OwnMaterial.org" : "OwnMaterial.ini") +
                  " SaveData.ini filler")
        << "a temporary file was left behind";
  }
  EXPECT_TRUE(failed_part_way);
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace qz::test
