/*
 * Checks that DroppedFile hands back a path only when the form is Ready and the drop is exactly
 * one path naming an existing file. The table runs against real files and a real folder in a
 * temporary directory, since the answer depends on what is on the disk.
 */
#include "front/file_drop.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace qz::front {
namespace {

TEST(FileDrop, OnlyOneFileDroppedInTheReadyStateIsTaken) {
  test::TempFolder folder;
  const data::Path file = folder / "qurno.txt";
  const data::Path other = folder / "other.txt";
  const data::Path logs = folder / "logs";
  test::WriteBytes(file, "a,1\r\n");
  test::WriteBytes(other, "");
  // A real folder, so that a path which merely exists is not enough to be taken.
  std::filesystem::create_directory(logs);
  struct Case {
    const char* rule;
    FormState state;
    std::vector<data::Path> paths;
    bool taken;
  };
  const Case cases[] = {
      {"one file, Ready", FormState::kReady, {file}, true},
      {"an empty file is a file", FormState::kReady, {other}, true},
      {"one file, Outside", FormState::kOutside, {file}, false},
      {"two files", FormState::kReady, {file, other}, false},
      {"a folder", FormState::kReady, {logs}, false},
      {"a folder with a separator", FormState::kReady, {folder.path()}, false},
      {"a path that names nothing", FormState::kReady, {folder / "gone.txt"}, false},
      {"no path at all (a drop of something else)", FormState::kReady, {}, false},
      {"an empty path (an address that is no file)", FormState::kReady, {""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::optional<data::Path> taken = DroppedFile(c.state, c.paths);
    EXPECT_EQ(taken.has_value(), c.taken);
    // An empty optional must not be dereferenced, so the refused cases end with the check above.
    if (taken) {
      EXPECT_EQ(*taken, c.paths.front());
    }
  }
}

}  // namespace
}  // namespace qz::front
