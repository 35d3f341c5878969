// A new file of the caller's, through the platform seam: it takes its name
// whole, and without kReplace only where nothing had the name at that very
// moment. The same table runs on POSIX (both ways of writing it) and, in the
// Windows build, against the system's own functions.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace qz::platform {
namespace {

namespace fs = std::filesystem;
using test::ListFolder;
using test::ReadBytes;
using test::WriteBytes;

// What has the name before the new file is placed.
enum class Before {
  kNothing,
  kFile,
  kDanglingLink,
  kLinkToFile,
  kFolder,
  kPipe,
  kLeftover,  // nothing, and beside it the side file of a killed run
  kNoFolder
};

// A side file as a run that was killed leaves it: its process id is none
// that runs (past the largest id either system gives).
constexpr const char* kLeftoverName = ".qurno-to-zanmo.999999996.abcdef01";

struct Case {
  const char* rule;
  Before before;
  TakenName taken;
  bool racer;                          // a file appears under the name just before naming
  std::optional<FileErrorKind> cause;  // nothing: placed
  const char* holds;                   // what the name reads afterwards; null: not a file
  const char* listed;                  // the folder's names afterwards: nothing else is left
};

constexpr const char* kNew = "new bytes\r\n";

// Puts what before says under name in folder; false where the system cannot
// make it here (a symbolic link without the right to make one, a pipe on
// Windows).
bool Prepare(const test::TempFolder& folder, Before before) {
  const fs::path name = fs::u8path(folder / "out.txt");
  std::error_code error;
  switch (before) {
    case Before::kNothing:
    case Before::kNoFolder:
      return true;
    case Before::kFile:
      WriteBytes(folder / "out.txt", "old");
      return true;
    case Before::kDanglingLink:
      fs::create_symlink("nowhere.txt", name, error);
      return !error;
    case Before::kLinkToFile:
      WriteBytes(folder / "target.txt", "target");
      fs::create_symlink("target.txt", name, error);
      return !error;
    case Before::kFolder:
      fs::create_directory(name);
      return true;
    case Before::kLeftover:
      WriteBytes(folder / kLeftoverName, "half");
      return true;
    case Before::kPipe:
#ifdef _WIN32
      return false;
#else
      return ::mkfifo(name.c_str(), 0644) == 0;
#endif
  }
  return false;
}

TEST(PlaceNewFile, TakesItsNameWholeAndOnlyAsAsked) {
  using Kind = FileErrorKind;
  constexpr auto kRefuse = TakenName::kRefuse;
  constexpr auto kReplace = TakenName::kReplace;
  const Case cases[] = {
      {"a free name is given the file", Before::kNothing, kRefuse, false, {}, kNew, "out.txt"},
      {"a free name is given the file, replacing",
       Before::kNothing,
       kReplace,
       false,
       {},
       kNew,
       "out.txt"},
      {"an existing file is refused and kept", Before::kFile, kRefuse, false, Kind::kAlreadyExists,
       "old", "out.txt"},
      {"an existing file is replaced", Before::kFile, kReplace, false, {}, kNew, "out.txt"},
      {"a link that leads nowhere is refused, and nothing made where it leads",
       Before::kDanglingLink, kRefuse, false, Kind::kAlreadyExists, nullptr, "out.txt"},
      {"a link that leads nowhere is replaced itself",
       Before::kDanglingLink,
       kReplace,
       false,
       {},
       kNew,
       "out.txt"},
      {"a link to a file is refused", Before::kLinkToFile, kRefuse, false, Kind::kAlreadyExists,
       "target", "out.txt target.txt"},
      {"a link to a file is replaced itself, its file kept",
       Before::kLinkToFile,
       kReplace,
       false,
       {},
       kNew,
       "out.txt target.txt"},
      {"a folder is refused", Before::kFolder, kRefuse, false, Kind::kAlreadyExists, nullptr,
       "out.txt"},
      {"a folder is not replaced", Before::kFolder, kReplace, false, Kind::kNotRegularFile, nullptr,
       "out.txt"},
      {"a pipe is refused", Before::kPipe, kRefuse, false, Kind::kAlreadyExists, nullptr,
       "out.txt"},
      {"a pipe is not replaced, nor anything written", Before::kPipe, kReplace, false,
       Kind::kNotRegularFile, nullptr, "out.txt"},
      {"a file that appears just before the naming is kept", Before::kNothing, kRefuse, true,
       Kind::kAlreadyExists, "racer", "out.txt"},
      {"a file that appears just before the naming is replaced, when asked",
       Before::kNothing,
       kReplace,
       true,
       {},
       kNew,
       "out.txt"},
      {"a missing folder", Before::kNoFolder, kRefuse, false, Kind::kPathNotFound, nullptr, ""},
      {"the side file a killed run left is removed",
       Before::kLeftover,
       kRefuse,
       false,
       {},
       kNew,
       "out.txt"},
  };
  for (const bool side_file : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.rule) + (side_file ? " (side file)" : " (unnamed file)"));
      test::TempFolder folder;
      if (!Prepare(folder, c.before)) {
        std::printf("left out, it cannot be made here: %s\n", c.rule);
        continue;
      }
      const std::string path =
          c.before == Before::kNoFolder ? folder / "missing/out.txt" : folder / "out.txt";
      PlaceNewFileHooks hooks;
      hooks.side_file = side_file;
      int naming = 0;
      hooks.before_naming = [&] {
        ++naming;
        if (c.racer) WriteBytes(path, "racer");
      };
      const WriteResult placed = PlaceNewFile(path, kNew, c.taken, hooks);
      if (c.cause) {
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.cause(), *c.cause) << placed.system_code();
      } else {
        EXPECT_TRUE(placed) << static_cast<int>(placed.cause()) << " " << placed.system_code();
        EXPECT_FALSE(fs::is_symlink(fs::u8path(path)));
      }
      if (c.holds) {
        EXPECT_EQ(ReadBytes(path), std::string(c.holds));
      } else if (c.before == Before::kDanglingLink) {
        EXPECT_TRUE(fs::is_symlink(fs::u8path(path)));
        EXPECT_FALSE(fs::exists(fs::u8path(folder / "nowhere.txt")));
      } else if (c.before == Before::kFolder) {
        EXPECT_TRUE(fs::is_directory(fs::u8path(path)));
      } else if (c.before == Before::kPipe) {
        EXPECT_TRUE(fs::is_fifo(fs::u8path(path)));
      }
      if (c.before == Before::kLinkToFile) {
        EXPECT_EQ(ReadBytes(folder / "target.txt"), "target");
      }
      // What may not be replaced is refused before anything is written.
      const bool written =
          c.before != Before::kNoFolder && c.cause != FileErrorKind::kNotRegularFile;
      EXPECT_EQ(naming, written ? 1 : 0);
      EXPECT_EQ(ListFolder(folder.path()), c.listed);
    }
  }
}

// Whether two paths are one file is asked of the file system, never of
// their spelling: a hard link is the file, a copy of it is not, and another
// letter case is the file exactly where the file system finds it so.
TEST(SameFile, AsksTheFileSystemNotTheSpelling) {
  test::TempFolder folder;
  const std::string file = folder / "OwnMaterial.ini";
  WriteBytes(file, "[a]\r\n");
  WriteBytes(folder / "copy.ini", "[a]\r\n");
  std::error_code error;
  fs::create_hard_link(fs::u8path(file), fs::u8path(folder / "link.ini"), error);
  const bool ignores_case = fs::exists(fs::u8path(folder / "ownmaterial.INI"));
  struct Row {
    const char* rule;
    std::string other;
    bool same;
  };
  const Row rows[] = {
      {"the file itself", file, true},
      {"a copy with the same bytes", folder / "copy.ini", false},
      {"a hard link", folder / "link.ini", !error},
      {"another letter case, where the file system finds the file so", folder / "ownmaterial.INI",
       ignores_case},
      {"its folder", folder.path(), false},
      {"a name that nothing has", folder / "missing.ini", false},
#ifdef _WIN32
      {"the \\\\?\\ form of its path", "\\\\?\\" + file, true},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    EXPECT_EQ(SameFile(file, row.other), row.same);
    EXPECT_EQ(SameFile(row.other, file), row.same);
  }
  EXPECT_TRUE(SameFile(folder.path(), folder.path() + "."));
}

}  // namespace
}  // namespace qz::platform
