// Zanmo's data files that are not files: a pipe, a link to one, a link to a
// device that never ends, under each of their names, for every command of
// the real command-line companion. Each run ends at once in its answer or
// its error; the odd file is left as it is and nothing else is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli_process.h"
#include "common/file_error.h"
#include "common/texts.h"
#include "support/temp_folder.h"
#include "text/encoding.h"
#include "zanmo_files.h"

namespace qz::test {
namespace {

// What lies under a data file's name, and how to lay it there.
struct Odd {
  const char* what;
  mode_t type;  // of what the name leads to
  std::function<void(const std::string& path, const std::string& aside)> lay;
};

const Odd kOdd[] = {
    {"a pipe", S_IFIFO,
     [](const std::string& path, const std::string&) {
       ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
     }},
    {"a link to a pipe", S_IFIFO,
     [](const std::string& path, const std::string& aside) {
       ASSERT_EQ(::mkfifo(aside.c_str(), 0644), 0);
       std::filesystem::create_symlink(aside, path);
     }},
    {"a link to /dev/zero", S_IFCHR,
     [](const std::string& path, const std::string&) {
       std::filesystem::create_symlink("/dev/zero", path);
     }},
};

class OddFilesTest : public ::testing::Test {
 protected:
  // The folder laid out afresh, with what under name.
  void Lay(const std::string& name, const Odd& odd) {
    for (const std::string& folder : {zanmo_.path(), outside_.path()}) {
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::remove_all(entry.path());
      }
    }
    WriteBytes(qurno_, QurnoOfEveryMaterial());
    for (const auto& [file, bytes] : Files()) {
      if (file != name) WriteBytes(zanmo_ / file, bytes);
    }
    odd.lay(zanmo_ / name, outside_ / "aside");
  }

  std::vector<std::pair<std::string, std::string>> Files() const {
    return {{"SaveData.ini", SaveDataIni()},
            {"OwnMaterial.ini", original_},
            {"OwnMaterial.org", std::string(kLastGoodBackup)}};
  }

  TempFolder zanmo_{MemoryFolder()};
  TempFolder outside_{MemoryFolder()};
  const std::string qurno_ = outside_ / "qurno.txt";
  const std::string original_ = RealisticOwnMaterial();
  static constexpr std::string_view kLastGoodBackup = "[last good backup]\r\n";
};

TEST_F(OddFilesTest, EveryCommandEndsAtOnceAndLeavesTheOddFileAndTheOthersAsTheyWere) {
  const std::string ini = zanmo_ / "OwnMaterial.ini";
  const std::string org = zanmo_ / "OwnMaterial.org";
  const std::string slot = std::to_string(kSlot);
  struct Command {
    const char* name;
    std::vector<std::string> args;
  };
  const Command commands[] = {
      {"names", {"names"}},     {"show", {"show", slot}},
      {"init", {"init", slot}}, {"convert", {"convert", slot, qurno_}},
      {"restore", {"restore"}},
  };
  // How a command ends with the odd file under a name: its exit status and,
  // for an error, the message. A data file that cannot be read is an error
  // that names it (names and show never answer with blanks); one that cannot
  // be written stops the command before anything is written.
  struct Case {
    const char* name;
    const char* command;
    int status;
    Text error;
  };
  const Text access_denied =
      FileErrorMessage(FileErrorKind::kAccessDenied, 0);  // the message names no number
  const Case cases[] = {
      {"SaveData.ini", "names", 2,
       encoding::PathToText(zanmo_ / "SaveData.ini") + ": " + access_denied},
      {"SaveData.ini", "show", 0, {}},
      {"SaveData.ini", "init", 0, {}},
      {"SaveData.ini", "convert", 0, {}},
      {"SaveData.ini", "restore", 0, {}},
      {"OwnMaterial.ini", "names", 0, {}},
      {"OwnMaterial.ini", "show", 2, encoding::PathToText(ini) + ": " + access_denied},
      {"OwnMaterial.ini", "init", 2, CannotWrite(ini, FileErrorKind::kNotRegularFile)},
      {"OwnMaterial.ini", "convert", 2, CannotWrite(ini, FileErrorKind::kNotRegularFile)},
      {"OwnMaterial.ini", "restore", 2, CannotWrite(ini, FileErrorKind::kNotRegularFile)},
      {"OwnMaterial.org", "names", 0, {}},
      {"OwnMaterial.org", "show", 0, {}},
      {"OwnMaterial.org", "init", 2, CannotWrite(org, FileErrorKind::kNotRegularFile)},
      {"OwnMaterial.org", "convert", 2, CannotWrite(org, FileErrorKind::kNotRegularFile)},
      {"OwnMaterial.org", "restore", 2, encoding::PathToText(org) + ": " + access_denied},
  };
  for (const Odd& odd : kOdd) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(odd.what) + " as " + c.name + ", " + c.command);
      Lay(c.name, odd);
      std::vector<std::string> args{"--folder", zanmo_.path()};
      for (const Command& command : commands) {
        if (command.name == std::string_view(c.command)) {
          args.insert(args.end(), command.args.begin(), command.args.end());
        }
      }
      const CliResult result =
          RunCli(args, {.timeout = std::chrono::seconds(20), .file_size = std::nullopt});
      ASSERT_FALSE(result.timed_out) << "the command waited";
      EXPECT_EQ(result.status, c.status) << result.err;
      if (c.status != 0) {
        const auto lines =
            static_cast<std::size_t>(std::count(c.error.begin(), c.error.end(), '\n'));
        EXPECT_EQ(result.LastErrorLines(lines + 1), ErrorLine(c.error));
      }

      struct stat info {};
      ASSERT_EQ(::stat((zanmo_ / c.name).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & S_IFMT, odd.type) << "the odd file was replaced";
      for (const auto& [file, bytes] : Files()) {
        if (file == c.name) continue;
        const bool written_by_the_command =
            c.status == 0 && std::string(c.command) != "names" && std::string(c.command) != "show";
        if (!written_by_the_command) {
          EXPECT_EQ(ReadBytes(zanmo_ / file), bytes) << file;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qz::test
