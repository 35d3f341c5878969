// The commands on the file systems players keep games on. scripts of
// tests/filesystems mount a small image of each (NTFS, exFAT, FAT, btrfs,
// xfs, an overlay) and run this program on it, with QZ_FS_ROOT naming the
// mounted folder and QZ_FS_KIND the row of their table; without them every
// test here is skipped. What a file system lacks (links, owners, modes,
// letter case) changes how a command writes, never what it promises.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "common/texts.h"
#include "support/temp_folder.h"
#include "text/encoding.h"
#include "zanmo_files.h"

namespace qz::test {
namespace {

using Clock = std::chrono::steady_clock;

// The data files, as the code names them.
constexpr std::array<std::string_view, 3> kDataFiles = {
    texts::kSaveDataFile, texts::kOwnMaterialFile, texts::kBackupFile};

std::string Env(const char* name) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string Utf8(std::string_view cp932) { return encoding::Cp932ToUtf8(cp932); }

std::string Lower(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string Upper(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// What a folder holds beside the known files: every name of the folder but
// theirs, in any letter case (lowntfs-3g lists names in lower case; the
// side files of the tool begin with a dot, which no known name does).
std::vector<std::string> Beside(const std::string& folder, const std::vector<std::string>& known) {
  std::vector<std::string> extra;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const bool is_known = std::any_of(known.begin(), known.end(), [&](const std::string& file) {
      return Lower(file) == Lower(name);
    });
    if (!is_known) extra.push_back(name);
  }
  std::sort(extra.begin(), extra.end());
  return extra;
}

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (root_.empty()) GTEST_SKIP() << "QZ_FS_ROOT names no mounted file system";
    zanmo_.emplace(root_);
    outside_.emplace(root_);
    Lay();
    WriteBytes(Qurno(), QurnoOfEveryMaterial());
  }

  // Zanmo's folder afresh: SaveData.ini, OwnMaterial.ini and an old backup.
  void Lay() {
    // By the names the files were made with: lowntfs-3g lists them in lower
    // case, and once one is removed by another spelling than the one the
    // kernel knows it by, that one can no longer be made there.
    for (const std::string_view name : kDataFiles) {
      std::filesystem::remove(Zanmo() + std::string(name));
    }
    for (const auto& entry : std::filesystem::directory_iterator(Zanmo())) {
      std::filesystem::remove_all(entry.path());
    }
    WriteBytes(Zanmo() + "SaveData.ini", SaveDataIni());
    WriteBytes(Ini(), original_);
    WriteBytes(Org(), old_backup_);
  }

  // Zanmo's three files as they are now.
  std::array<std::optional<std::string>, 3> DataFiles() const {
    std::array<std::optional<std::string>, 3> files;
    for (std::size_t i = 0; i < kDataFiles.size(); ++i) {
      files[i] = ReadBytes(Zanmo() + std::string(kDataFiles[i]));
    }
    return files;
  }

  // Names in Zanmo's folder besides its three files and the history
  // folder, and the side files in the history (whose states and record
  // begin with no dot).
  std::vector<std::string> BesideZanmo() const {
    std::vector<std::string> extra =
        Beside(Zanmo(), {std::string(kDataFiles[0]), std::string(kDataFiles[1]),
                         std::string(kDataFiles[2]), std::string(texts::kHistoryFolder)});
    const std::string history = Zanmo() + std::string(texts::kHistoryFolder);
    if (std::filesystem::is_directory(history)) {
      for (const std::string& name : Beside(history, {})) {
        if (name.starts_with(".")) extra.push_back(std::string(texts::kHistoryFolder) + "/" + name);
      }
    }
    return extra;
  }

  bool Kind(std::string_view kind) const { return kind_ == kind; }

  // Whether the file system finds name under another letter case.
  bool IgnoresCase() const {
    struct stat info;
    return ::stat((Zanmo() + Lower(std::string(texts::kOwnMaterialFile))).c_str(), &info) == 0;
  }

  CliResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--folder", Zanmo()});
    return RunCli(args);
  }

  const std::string& Zanmo() const { return zanmo_->path(); }
  std::string Ini() const { return *zanmo_ / "OwnMaterial.ini"; }
  std::string Org() const { return *zanmo_ / "OwnMaterial.org"; }
  std::string Qurno() const { return *outside_ / "qurno.txt"; }
  std::string Out() const { return *outside_ / "out.txt"; }

  const std::string root_ = Env("QZ_FS_ROOT");
  const std::string kind_ = Env("QZ_FS_KIND");
  std::optional<TempFolder> zanmo_;
  std::optional<TempFolder> outside_;
  std::string original_ = RealisticOwnMaterial();
  const std::string old_backup_ = RealisticOwnMaterial(40);
  const std::string slot_ = std::to_string(kSlot);
};

// Every command that writes, as on ext4: the result whole, the backup the
// state before it, nothing left beside, and the output that says so. The
// result of each is longer than the file was, which FAT's driver once
// turned into a reported failure.
TEST_F(FileSystemTest, EveryCommandWritesWhatItSaysAndLeavesNothingBeside) {
  // A file of a few lines as well: fusefat, which frees a replaced file's
  // clusters while it is still open, lost such a file's bytes where the
  // command renamed its new file over the one it held.
  for (const std::string& original :
       {RealisticOwnMaterial(), "[" + SlotSection() + "]\r\n0=1\r\n"}) {
    SCOPED_TRACE(std::to_string(original.size()) + " bytes");
    original_ = original;
    const std::string converted = StateAfter(original_, ConvertWrites());
    const std::string initialised = StateAfter(original_, InitializeWrites());
    struct Row {
      const char* rule;
      std::vector<std::string> args;
      std::string_view notice;
      std::string ini;
      std::string org;
    };
    const Row rows[] = {
        {"init zeroes the slot after the backup",
         {"init", slot_},
         texts::kNoticeInitializeDone,
         initialised,
         original_},
        {"convert writes the counts after the backup",
         {"convert", slot_, Qurno()},
         texts::kNoticeConvertDone,
         converted,
         original_},
        {"restore puts the backup back after backing OwnMaterial.ini up",
         {"restore"},
         texts::kNoticeRestoreDone,
         old_backup_,
         original_},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.rule);
      Lay();
      const CliResult run = Run(row.args);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, NoticeLine(row.notice));
      EXPECT_EQ(ReadBytes(Ini()), row.ini);
      EXPECT_EQ(ReadBytes(Org()), row.org);
      EXPECT_EQ(KeptStates(Zanmo()), std::vector<std::string>{old_backup_})
          << "the backup replaced is not kept";
      EXPECT_TRUE(BesideZanmo().empty()) << BesideZanmo().front();
    }
    // Twice in a row: the second reads what the first wrote.
    Lay();
    ASSERT_EQ(Run({"convert", slot_, Qurno()}).status, 0);
    const CliResult again = Run({"init", slot_});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ReadBytes(Org()), converted);
    EXPECT_EQ(ReadBytes(Ini()), StateAfter(converted, InitializeWrites()));
  }
}

// On an overlay whose lower layer holds Zanmo's folder (a launcher's
// image), a command copies the files up and changes only the upper layer's.
TEST_F(FileSystemTest, OnAnOverlayACommandChangesTheUpperLayerOnly) {
  if (!Kind("overlay")) GTEST_SKIP() << "an overlay's lower layer";
  const std::string lower = Env("QZ_FS_LOWER") + "/lower-zanmo/OwnMaterial.ini";
  const std::string zanmo = root_ + "/lower-zanmo/";
  const std::optional<std::string> before = ReadBytes(lower);
  ASSERT_TRUE(before) << lower;
  ASSERT_EQ(ReadBytes(zanmo + "OwnMaterial.ini"), before);
  const CliResult run = RunCli({"--folder", zanmo, "init", slot_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(zanmo + "OwnMaterial.ini"), StateAfter(*before, InitializeWrites()));
  EXPECT_EQ(ReadBytes(zanmo + "OwnMaterial.org"), before);
  EXPECT_EQ(ReadBytes(lower), before) << "the lower layer changed";
  EXPECT_EQ(Beside(zanmo, {"SaveData.ini", "OwnMaterial.ini", "OwnMaterial.org",
                           std::string(texts::kHistoryFolder)}),
            std::vector<std::string>{});
}

// export makes a new file only where the name is free, replaces one only
// with --force, and never one of Zanmo's files, however the file system
// lets the name be spelled.
TEST_F(FileSystemTest, ExportCreatesOnlyWhereFreeAndNeverReplacesZanmosFiles) {
  const std::string folder = Zanmo().substr(0, Zanmo().size() - 1);
  const std::string other_folder =
      folder.substr(0, folder.rfind('/') + 1) + Upper(folder.substr(folder.rfind('/') + 1)) + "/";
  const auto spellings = [&](std::string_view data_file) {
    const std::string name(data_file);
    return std::vector<std::string>{Zanmo() + name, Zanmo() + Lower(name), Zanmo() + Upper(name),
                                    other_folder + name};
  };
  // Looked up before the command replaces the files: where the kernel keeps
  // such a lookup (lowntfs-3g), the spelling afterwards reads as missing.
  for (const std::string_view data_file : kDataFiles) {
    for (const std::string& path : spellings(data_file)) {
      struct stat info;
      ::stat(path.c_str(), &info);
    }
  }
  ASSERT_EQ(Run({"convert", slot_, Qurno()}).status, 0);
  const auto before = DataFiles();

  const CliResult made = Run({"export", slot_, Out()});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, NoticeLine(texts::kNoticeExportDone));
  const std::optional<std::string> exported = ReadBytes(Out());
  ASSERT_TRUE(exported);
  EXPECT_FALSE(exported->empty());

  const std::string taken = IgnoresCase() ? *outside_ / "OUT.TXT" : Out();
  const CliResult refused = Run({"export", slot_, taken});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, taken + ": " + Utf8(texts::kErrorExportFileExists) + ".\n");

  WriteBytes(Out(), "old\r\n");
  const CliResult forced = Run({"export", "--force", slot_, Out()});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReadBytes(Out()), exported);
  EXPECT_EQ(Beside(outside_->path(), {"qurno.txt", "out.txt"}), std::vector<std::string>{});

  // Every spelling of every data file, and of Zanmo's folder: in Zanmo's
  // folder always refused; in the other spelling of the folder refused
  // where the file system finds the file there, and where it finds no such
  // folder, nothing written. Zanmo's files stay, byte for byte.
  for (const std::string_view data_file : kDataFiles) {
    for (const std::string& path : spellings(data_file)) {
      SCOPED_TRACE(path);
      struct stat info;
      const bool found = path.starts_with(Zanmo()) || ::stat(path.c_str(), &info) == 0;
      const CliResult run = Run({"export", "--force", slot_, path});
      if (found) {
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, path + ": " + Utf8(texts::kErrorExportOntoDataFile) + ".\n");
      } else {
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, ErrorLine(CannotWrite(path, FileErrorKind::kPathNotFound)))
            << "the file system found no such folder";
      }
      EXPECT_TRUE(DataFiles() == before) << "a data file changed";
    }
  }
  EXPECT_TRUE(BesideZanmo().empty()) << BesideZanmo().front();
}

// export --force gives a regular file's name a new file, and refuses what
// is no regular file, naming it, with nothing changed.
TEST_F(FileSystemTest, ExportForceRefusesWhatIsNoRegularFile) {
  struct Row {
    const char* rule;
    std::string name;
    bool (*make)(const std::string& path);
  };
  const Row rows[] = {
      {"a folder", "folder",
       [](const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }},
      {"a pipe", "pipe", [](const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }},
      {"a device", "null",
       [](const std::string& path) {
         return ::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    const std::string path = *outside_ / row.name;
    if (!row.make(path)) {
      std::cout << kind_ << ": left out, it cannot be made here: " << row.rule << "\n";
      continue;
    }
    const CliResult run = Run({"export", "--force", slot_, path});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, ErrorLine(CannotWrite(path, FileErrorKind::kNotRegularFile)));
    struct stat info;
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_FALSE(S_ISREG(info.st_mode));
  }
}

// Kills on the file systems without unnamed files or a rename that never
// replaces: init, convert and export killed at moments spread over a whole
// run leave the character as before or after, the backup whole, the
// exported file missing or whole, and whatever side file a kill left is
// gone after the next command on that name.
TEST_F(FileSystemTest, AKilledCommandLeavesWholeFilesAndTheNextOneCleansUp) {
  if (!Kind("ntfs") && !Kind("exfat")) GTEST_SKIP() << "kills run on NTFS and exFAT";
  const std::string converted = StateAfter(original_, ConvertWrites());
  ASSERT_EQ(Run({"export", slot_, Out()}).status, 0);
  const std::string exported = *ReadBytes(Out());
  std::filesystem::remove(Out());

  struct Command {
    std::vector<std::string> args;
    bool exports;
  };
  const Command commands[] = {
      {{"convert", slot_, Qurno()}, false},
      {{"init", slot_}, false},
      {{"export", slot_, Out()}, true},
      {{"export", "--force", slot_, Out()}, true},
  };
  for (const Command& command : commands) {
    std::vector<std::string> args{"--folder", Zanmo()};
    args.insert(args.end(), command.args.begin(), command.args.end());
    Lay();
    const auto start = Clock::now();
    StopCli(StartCli(args), 0);
    const Clock::duration run = Clock::now() - start;
    int left = 0;
    for (int i = 0; i < 24 && !HasFailure(); ++i) {
      Lay();
      std::filesystem::remove(Out());
      if (command.args[1] == "--force") WriteBytes(Out(), "old\r\n");
      const double fraction = i * 0.6180339887 - static_cast<int>(i * 0.6180339887);
      SCOPED_TRACE(command.args[0] + " killed after " +
                   std::to_string(static_cast<int>(fraction * 120)) + " % of a run");
      const pid_t child = StartCli(args);
      std::this_thread::sleep_for(
          std::chrono::duration_cast<Clock::duration>(run * 1.2 * fraction));
      StopCli(child, SIGKILL);

      const std::string ini = ReadBytes(Ini()).value_or("(missing)");
      const std::string after =
          command.args[0] == "init" ? StateAfter(original_, InitializeWrites()) : converted;
      EXPECT_TRUE(ini == original_ || (!command.exports && ini == after));
      const std::optional<std::string> org = ReadBytes(Org());
      EXPECT_TRUE(org == old_backup_ || (!command.exports && org == original_));
      if (command.exports) {
        // Where the name is claimed before the file takes it (no links:
        // exFAT), a kill in between leaves the claim, an empty file.
        const bool forced = command.args[1] == "--force";
        const std::optional<std::string> out = ReadBytes(Out());
        EXPECT_TRUE(out == exported || (forced ? out == "old\r\n" : !out) ||
                    (!forced && Kind("exfat") && out == ""))
            << "no whole state of the exported file: " << out.value_or("(missing)").size();
      }
      const std::vector<std::string> beside_out =
          Beside(outside_->path(), {"qurno.txt", "out.txt"});
      left += static_cast<int>(beside_out.size() + BesideZanmo().size());

      // The next command on that name finishes and leaves nothing beside.
      std::vector<std::string> next{"--folder", Zanmo()};
      if (command.exports) {
        next.insert(next.end(), {"export", "--force", slot_, Out()});
      } else {
        next.insert(next.end(), command.args.begin(), command.args.end());
      }
      const CliResult cleaned = RunCli(next);
      EXPECT_EQ(cleaned.status, 0) << cleaned.err;
      EXPECT_EQ(BesideZanmo(), std::vector<std::string>{});
      EXPECT_EQ(Beside(outside_->path(), {"qurno.txt", "out.txt"}), std::vector<std::string>{});
    }
    std::cout << kind_ << ": " << command.args[0]
              << (command.args[1] == "--force" ? " --force" : "")
              << ", 24 kills, side files left by kills: " << left << "\n";
  }
}

// A volume with no room: fill it, then free it a step at a time, so that
// a command fails at the backup, at its publish, or not at all. A failure
// leaves both files as they were, says so, and leaves nothing beside.
TEST_F(FileSystemTest, AFullVolumeLeavesBothFilesAsTheyWere) {
  if (!Kind("ntfs") && !Kind("exfat")) GTEST_SKIP() << "full volumes run on NTFS and exFAT";
  const std::string filler = root_ + "/filler";
  const std::string converted = StateAfter(original_, ConvertWrites());
  bool failed = false;
  bool finished = false;
  for (int step = 0; step <= 40 && !finished; ++step) {
    SCOPED_TRACE("room freed: " + std::to_string(step * 4) + " KiB");
    Lay();
    std::filesystem::remove(filler);
    {
      // As much as the volume takes, less step pages.
      const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      const std::string block(65536, 'x');
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      const std::string page(4096, 'x');
      while (::write(fd, page.data(), page.size()) > 0) {
      }
      ::fsync(fd);
      struct stat info;
      ::fstat(fd, &info);
      ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, info.st_size - off_t{4096} * step)), 0);
      ::close(fd);
    }
    const CliResult run = Run({"convert", slot_, Qurno()});
    if (run.status == 0) {
      EXPECT_EQ(ReadBytes(Ini()), converted);
      EXPECT_EQ(ReadBytes(Org()), original_);
      EXPECT_EQ(KeptStates(Zanmo()), std::vector<std::string>{old_backup_});
      finished = true;
    } else {
      failed = true;
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_EQ(ReadBytes(Ini()), original_) << run.err;
      const std::optional<std::string> org = ReadBytes(Org());
      EXPECT_TRUE(org == old_backup_ || org == original_) << run.err;
      // Where the backup went, it is kept; where it stayed, nothing is.
      EXPECT_EQ(KeptStates(Zanmo()), org == old_backup_ ? std::vector<std::string>{}
                                                        : std::vector<std::string>{old_backup_});
      const std::string said = run.LastErrorLines(2);
      const std::string full = ErrorLine(CannotWrite(Org(), FileErrorKind::kDiskFull));
      const std::string history = Zanmo() + std::string(texts::kHistoryFolder);
      EXPECT_TRUE(said == full || said == ErrorLine(CannotWrite(Ini(), FileErrorKind::kDiskFull)) ||
                  (said.starts_with(history) && said.ends_with(full.substr(full.find('\n')))))
          << said;
      EXPECT_EQ(BesideZanmo(), std::vector<std::string>{}) << "a failed write left a file beside";
    }
  }
  std::filesystem::remove(filler);
  EXPECT_TRUE(failed) << "the volume never ran full";
  EXPECT_TRUE(finished) << "no command finished once room was freed";
  const CliResult next = Run({"init", slot_});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(BesideZanmo(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qz::test
