/*
 * Checks the message each kind of file error gives and the file an error carries. The first test
 * builds errors by hand from a table; the second provokes real failures through the platform's
 * file classes and catches them as Error.
 */
#include "common/file_error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "support/cp932_literal.h"
#include "support/temp_folder.h"
#include "text/encoding.h"

namespace qz {
namespace {

using test::J;

TEST(FileErrorMessage, EveryErrorKindHasItsMessage) {
  using platform::FileError;
  using Kind = platform::FileErrorKind;
  struct Case {
    Kind kind;
    const char* message;
  };
  // Every row gets the system code 32, which shows up in the kOther text alone.
  const Case cases[] = {
      {Kind::kFileNotFound, "ファイルが見つかりません"},
      {Kind::kPathNotFound, "ファイル名の指定が間違っています"},
      {Kind::kTooManyOpenFiles, "オープンしたファイルが多すぎます"},
      {Kind::kAccessDenied, "ファイルへのアクセスが拒否されました"},
      {Kind::kReadBeyondEnd, "ファイルの末尾以降を読み込みました"},
      {Kind::kDiskFull, "ディスクがいっぱいです"},
      {Kind::kInvalidNumeric, "入力値が数値ではありません"},
      {Kind::kOther, "I/O エラー (32)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(FileErrorMessage(FileError(c.kind, 32)), J(c.message));
  }
}

// The file an error is about comes with it from where the system failed, so
// no caller has to add it.
TEST(FileError, NamesTheFileItIsAbout) {
  test::TempFolder folder;
  const std::string missing = folder / "missing.txt";
  try {
    platform::InputFile file(missing);
    ADD_FAILURE() << "opened";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), J("ファイルが見つかりません"));
    EXPECT_EQ(error.file(), encoding::PathToText(missing));
  }
#ifndef _WIN32
  // The temporary file for a pipe: its folder.
  const std::string nowhere = folder / "nowhere";
  const char* before = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TMPDIR", nowhere.c_str(), 1);
  try {
    platform::ScratchFile scratch;
    // ADD_FAILURE does not return, so TMPDIR is put back below even when the scratch file is made.
    ADD_FAILURE() << "made";
  } catch (const Error& error) {
    EXPECT_EQ(error.file(), encoding::PathToText(nowhere));
  }
  // An unset TMPDIR must end up unset again, not empty, or later tests in this process would see
  // the change.
  if (saved) {
    ::setenv("TMPDIR", saved->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
#endif
}

}  // namespace
}  // namespace qz
