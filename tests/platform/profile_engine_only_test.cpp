// Rows where our engine deliberately differs from the Windows profile
// functions, so they cannot stand in the shared table
// (data/profile_contract_test.cpp) that also runs against Windows.
#include <gtest/gtest.h>

#include <string>

#include "data/profile.h"
#include "support/temp_folder.h"

namespace qz::data {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// Windows reads and writes a file that starts with FF FE as UTF-16LE. Our
// engine works on code page 932 bytes only; rather than write such lines into
// a UTF-16 file, it refuses the write and reads nothing from it.
TEST(ProfileEngineOnly, AUtf16FileIsLeftAlone) {
  TempFolder folder;
  const std::string file = folder / "p.ini";
  const std::string utf16("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0", 22);  // [s] k=v
  WriteBytes(file, utf16);
  EXPECT_EQ(ReadProfileString(file, "s", "k", "DEFAULT"), "DEFAULT");
  EXPECT_THROW(WriteProfileString(file, "s", "k", "w"), Error);
  EXPECT_EQ(ReadBytes(file), utf16);
}

}  // namespace
}  // namespace qz::data
