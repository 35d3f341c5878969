// Errors about a file: why it could not be opened, read or written, and
// which file it is. The platform raises them (platform.h); every message is
// made here, from texts.txt.
#pragma once

#include <string>

#include "common/error.h"

namespace qz {

// Why a file could not be opened, read or written.
enum class FileErrorKind {
  kFileNotFound,
  kPathNotFound,
  kTooManyOpenFiles,
  kAccessDenied,
  kReadBeyondEnd,
  kDiskFull,
  kInvalidNumeric,
  kOther,
};

// An Error about a file. what() is the message for kind (FileErrorMessage);
// file() is path as a text for the user. system_code is the system's own
// number, which the message for kOther shows.
struct FileError : Error {
  // path: the file, in the system's form (platform::Path).
  FileError(FileErrorKind k, int code, const std::string& path = {});
  FileErrorKind kind;
  int system_code;
};

// The message for a kind of file error: a text of its own for each kind,
// "I/O エラー (n)" with the system's number n for kOther.
Text FileErrorMessage(FileErrorKind kind, int system_code);

// The message error carries (its what()).
Text FileErrorMessage(const FileError& error);

}  // namespace qz
