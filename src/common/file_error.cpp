#include "common/file_error.h"

#include <string>

#include "common/texts.h"

namespace qz {

Text FileErrorMessage(const platform::FileError& error) {
  using Kind = platform::FileErrorKind;
  switch (error.kind) {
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
  return FillIn(texts::kErrorIo, std::to_string(error.system_code));
}

}  // namespace qz
