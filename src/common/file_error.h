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
  kIsFolder,        // a folder where a file to read was expected
  kFolderNotFound,  // the folder itself is missing (gone, or never there)
  // Why a file could not be written, besides kDiskFull and kAccessDenied:
  kNotRegularFile,    // a folder, a device or a pipe where the file should be
  kFolderBusy,        // another command of the tool held the folder all the wait
  kKeptChanging,      // another program changed the file every time it was tried
  kFileTooLarge,      // past the process's file size limit
  kSharingViolation,  // another program has the file open (Windows)
  kAlreadyExists,     // the name is taken, where only a new file may have it
  kUntrustedLink,     // a symbolic link others could have made, or one into the system's own files
  kPathTooLong,       // longer than the system takes, the file's or a side file's (Windows)
  kOther,
};

// An Error about a file. what() is the message for kind (FileErrorMessage);
// file() is path as a text for the user. kPathTooLong is the exception: its
// message names path ("<path> のパスが長すぎます"), and file() is empty. system_code is the
// system's own number, which the message for kOther shows.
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

// How a write ended: done, or why not, with the system's own number where
// the system gave one. Tests as true when done.
class WriteResult {
 public:
  WriteResult() = default;
  WriteResult(FileErrorKind cause, int system_code)
      : done_(false), cause_(cause), system_code_(system_code) {}
  explicit operator bool() const { return done_; }
  FileErrorKind cause() const { return cause_; }
  int system_code() const { return system_code_; }

 private:
  bool done_ = true;
  FileErrorKind cause_ = FileErrorKind::kOther;
  int system_code_ = 0;
};

// The line that says why a write failed, for the user: the disk is full, no
// permission or read-only, not a regular file, ... ; for kOther and the
// kinds that only reading meets, the message of FileErrorMessage.
Text WriteFailureCause(const WriteResult& failure);

}  // namespace qz
