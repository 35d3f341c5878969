// Reading a Qurno file: lines, and the fields of a line.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "common/error.h"
#include "platform/platform.h"

namespace qz::convert {

// Reads a Qurno file one line at a time; memory use does not grow with the
// file, only with the longest line.
//
// Encodings: a file is code page 932 bytes, read byte for byte, unless it is
// found to be in one of the encodings that editors write, which is first
// converted to code page 932 (a character without a code page 932 form
// becomes '?') and then read by the same rules:
//  - it starts with a UTF-8 byte-order mark (EF BB BF), or a UTF-16 one, low
//    byte first (FF FE) or high byte first (FE FF); the mark is no data;
//  - it has no mark, but all of it up to its end mark 0x1A (after which
//    nothing is read anyway) is valid UTF-8 and holds a byte above 0x7F.
//    A code page 932 file that names any material is never valid UTF-8.
// The last rule needs the whole file before the first line: its first
// 64 KiB are held, and where they do not settle it, the rest is looked
// through and the file read again from its start, or, when it cannot go
// back (a pipe), the data looked through is kept in a temporary file
// (ScratchFile) rather than in memory.
//
// Line rules: a line ends at LF or CR LF (not part of the line); a CR not
// followed by LF is dropped; a 0x1A byte ends the data (its line ends before
// it); the last line needs no line end, and a line end as the last bytes
// gives no extra empty line. Every other byte, 0x00 included, is data. The
// lines do not depend on how the reads split the data.
class LogReader {
 public:
  // Reads up to size bytes into buffer; returns 0 at the end of the data.
  using Source = std::function<std::size_t(char* buffer, std::size_t size)>;

  // The longest line held: a longer one, which no Qurno file has (a disk
  // image chosen by mistake may), raises "Qurnoファイルの行が長すぎます"
  // rather than exhaust the memory.
  static constexpr std::size_t kLineLimit = std::size_t{256} << 20;

  // Opens the file at path, exactly as given. Raises Error with the message
  // for the system's error (see FileErrorMessage). The errors of opening,
  // reading and rewinding the file, and a line too long, name path as
  // their file.
  explicit LogReader(const platform::Path& path);

  // Reads from source instead of a file, with lines of up to line_limit bytes.
  // The source cannot go back, as a pipe cannot.
  explicit LogReader(Source source, std::size_t line_limit = kLineLimit);

  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // True when no line is left. Raises Error when reading fails.
  bool AtEnd();

  // The next line; only after AtEnd() gave false. Raises Error when reading
  // fails; the line being read is then lost.
  Text NextLine();

  // The same into *line, reusing its storage: reading a file line by line
  // then allocates only for a line longer than every one before it.
  void NextLine(Text* line);

  // Closes the file. Raises Error when the system reports a failure.
  void Close();

 private:
  class Decoder;

  // Makes sure an unread byte is buffered; false at the end of the data.
  bool Fill();

  std::unique_ptr<platform::InputFile> file_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  bool data_ended_ = false;  // the source is exhausted or an end mark was met
  std::size_t line_limit_ = kLineLimit;
  Text file_name_;  // the path as a text, for the errors; empty without a file
};

// The message for a failure to open or read a file.
Text FileErrorMessage(const platform::FileError& error);

// line without the bytes <= 0x20 at either end.
std::string_view Trimmed(std::string_view line);

// Field number index of line: the Trimmed line, split at each delimiter byte. When fewer delimiters
// remain than asked for, the rest of the line stands for every further field (so a line without a
// delimiter gives the whole trimmed line for every index). Fields are not
// trimmed.
Text ExtractField(char delimiter, std::string_view line, int index);

// The same as a part of line, without a copy.
std::string_view FieldOf(char delimiter, std::string_view line, int index);

}  // namespace qz::convert
