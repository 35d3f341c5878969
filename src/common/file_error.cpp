/*
 * Turns the kind of a file error and the system's number into the text a user reads. Two switches
 * share the kinds: one words errors for FileError, the other words why a write failed, and each
 * hands the kinds it has no text for to the other. Disk full and access denied have a text in
 * both, so their wording depends on which function is asked.
 */
#include "common/file_error.h"

#include "common/texts.h"
#include "text/encoding.h"

namespace qz {

// The base is built before kind and system_code are set, so it reads the parameters.
FileError::FileError(FileErrorKind k, int code, const std::string& path)
    : Error(k == FileErrorKind::kPathTooLong
                ? FillIn(texts::kErrorPathTooLong, encoding::PathToText(path))
                : FileErrorMessage(k, code),
            k == FileErrorKind::kPathTooLong ? Text() : encoding::PathToText(path)),
      kind(k),
      system_code(code) {}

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
    case Kind::kIsFolder:
      return Text(texts::kErrorIsFolder);
    case Kind::kFolderNotFound:
      return Text(texts::kErrorFolderNotFound);
    case Kind::kNotRegularFile:
    case Kind::kFolderBusy:
    case Kind::kKeptChanging:
    case Kind::kFileTooLarge:
    case Kind::kSharingViolation:
    case Kind::kAlreadyExists:
    case Kind::kUntrustedLink:
    case Kind::kPathTooLong:
      // Each kind listed here needs its own case in WriteFailureCause: the default there calls
      // back into this function, and the two would recurse without end.
      return WriteFailureCause(WriteResult(kind, system_code));
    case Kind::kOther:
      break;
  }
  return FillIn(texts::kErrorIo, std::to_string(system_code));
}

Text WriteFailureCause(const WriteResult& failure) {
  using Kind = FileErrorKind;
  switch (failure.cause()) {
    case Kind::kDiskFull:
      return Text(texts::kCauseDiskFull);
    case Kind::kAccessDenied:
      return Text(texts::kCauseAccessDenied);
    case Kind::kNotRegularFile:
      return Text(texts::kCauseNotRegularFile);
    case Kind::kFolderBusy:
      return Text(texts::kCauseFolderBusy);
    case Kind::kKeptChanging:
      return Text(texts::kCauseKeptChanging);
    case Kind::kFileTooLarge:
      return Text(texts::kCauseFileSizeLimit);
    case Kind::kSharingViolation:
      return Text(texts::kCauseSharingViolation);
    case Kind::kAlreadyExists:
      return Text(texts::kCauseAlreadyExists);
    case Kind::kUntrustedLink:
      return Text(texts::kCauseUntrustedLink);
    case Kind::kPathTooLong:
      return Text(texts::kCausePathTooLong);
    // A result that is done holds kOther and 0, so asking for its cause gives the I/O error text
    // with 0.
    default:
      return FileErrorMessage(failure.cause(), failure.system_code());
  }
}

// Not rebuilt from kind and system_code, which would lose the path a kPathTooLong message names.
Text FileErrorMessage(const FileError& error) { return error.what(); }

}  // namespace qz
