#include "common/file_error.h"

#include <gtest/gtest.h>

#include "support/cp932_literal.h"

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

}  // namespace
}  // namespace qz
