// The seam between the tool and the operating system. Everything above it is
// plain C++ that works on byte strings; each platform has one file that
// implements this header (platform_posix.cpp, platform_win32.cpp), chosen by
// the build. System error codes become one vocabulary here, so the callers
// behave alike on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qz::platform {

// A file path in the form the system's file functions take: on POSIX the
// file name's own bytes (UTF-8 as a rule), on Windows code page 932 bytes
// for the ANSI functions. Paths are never trimmed or normalised here.
using Path = std::string;

// The bytes that end a folder name in a Path: "/" on POSIX; "\" and the
// drive colon on Windows.
extern const std::string_view kPathSeparators;

// The full path of the running executable, as the system reports it; empty
// when the system cannot tell.
Path ExecutablePath();

// True when path names an existing file: anything but a folder. Opens nothing.
bool FileExists(const Path& path);

// The largest value a profile read returns, in bytes (a 2048-byte buffer
// with its terminating zero).
inline constexpr std::size_t kProfileValueLimit = 2047;

// One complete read of a profile file: the value under key in section, or
// default_value without its trailing spaces when the file, section or key is
// missing; either cut to kProfileValueLimit bytes. Never fails.
std::string GetProfileValue(const Path& file, const std::string& section, const std::string& key,
                            const std::string& default_value);

// One complete, flushed write of a profile file: stores value under key in
// section, adding the key, the section or the file when missing. Returns
// false when the system could not write; the file is then unchanged.
// On POSIX the file is replaced atomically (a symbolic link is followed and
// kept), so it is never left torn.
bool PutProfileValue(const Path& file, const std::string& section, const std::string& key,
                     const std::string& value);

// Copies from onto to, replacing an existing file. Returns false when the
// copy could not be made; to is then unchanged. On POSIX the copy appears
// atomically, with from's permission bits.
bool CopyOver(const Path& from, const Path& to);

// Makes the latest writes in the folder of path survive a power cut, the
// names as well as the contents: on POSIX the folder (of the file a link
// points to) is flushed to disk, which the writes themselves leave to the
// file system. On Windows every write is already flushed in place. Commands
// call it once, before they report that they are done.
void SyncFolderOf(const Path& path);

// Why a file could not be opened or read.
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

// Raised by InputFile. system_code is the system's own number, which the
// message for kOther shows.
struct FileError : std::runtime_error {
  FileError(FileErrorKind k, int code)
      : std::runtime_error("file error"), kind(k), system_code(code) {}
  FileErrorKind kind;
  int system_code;
};

// A file opened for reading only; other programs may read it meanwhile but
// not write it (where the system can say so). Closed by Close or on
// destruction.
class InputFile {
 public:
  // Opens an existing file. Raises FileError; a folder is kAccessDenied.
  // On POSIX so is a device or a socket (a pipe is read until its writer
  // closes it).
  explicit InputFile(const Path& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads up to size bytes; 0 means the end of the data. Raises FileError.
  std::size_t Read(char* buffer, std::size_t size);

  // Closes the file. Raises FileError when the system reports a failure.
  void Close();

 private:
  std::intptr_t handle_;
  bool open_ = false;
};

}  // namespace qz::platform
