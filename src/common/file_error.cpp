#include "common/file_error.h"

#include "common/texts.h"
#include "text/encoding.h"

namespace qz {

FileError::FileError(FileErrorKind k, int code, const std::string& path)
    : Error(FileErrorMessage(k, code), encoding::PathToText(path)), kind(k), system_code(code) {}

Text FileErrorMessage(FileErrorKind kind, int system_code) {
  using Kind = FileErrorKind;
  switch (kind) {
    case Kind::kFileNotFound:
      return Text(texts::kErrorFileNotFound);
    case Kind::kPathNotFound:
      return Text(texts::kErrorInvalidFileName);
    case Kind::kTooManyOpenFiles:
      return Text(texts::kErrorTooManyOpenFiles);
    case Kind::kAccessDenied:
      return Text(texts::kErrorAccessDenied);
    case Kind::kReadBeyondEnd:
      return Text(texts::kErrorReadBeyondEnd);
    case Kind::kDiskFull:
      return Text(texts::kErrorDiskFull);
    case Kind::kInvalidNumeric:
      return Text(texts::kErrorInvalidNumeric);
    case Kind::kOther:
      break;
  }
  return FillIn(texts::kErrorIo, std::to_string(system_code));
}

Text FileErrorMessage(const FileError& error) { return error.what(); }

}  // namespace qz
