// Reading a Qurno file one line at a time. The fields of a line are in
// fields.h, the encodings a file may be in are in qurno_encoding.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "common/error.h"
#include "convert/fields.h"
#include "convert/qurno_encoding.h"
#include "platform/platform.h"

namespace qz::convert {

// What bounds a LogReader's reading, and what ends it early; the same for a
// file and for a source.
struct LogReaderLimits {
  // The longest line held: a longer one, which no Qurno file has (a disk
  // image chosen by mistake may), raises "Qurnoファイルの行が長すぎます"
  // rather than exhaust the memory.
  std::size_t line_limit = std::size_t{256} << 20;

  // The most bytes read from the input, a pipe included: reading past them
  // raises "Qurnoファイルが大きすぎます", so that an endless input ends (a
  // pipe is never kept beyond them either; see Decoder). A file that is read
  // again from its start counts from there again.
  std::uint64_t input_limit = std::uint64_t{1} << 30;

  // Once stop is requested, the next read of the input raises Stopped.
  std::stop_token stop = {};
};

// Reads a Qurno file one line at a time; memory use does not grow with the
// file, only with the longest line. The file is read in its code page 932
// form (see Decoder for the encodings it may be in).
//
// Line rules: a line ends at LF or CR LF (not part of the line); a CR not
// followed by LF is dropped; a 0x1A byte ends the data (its line ends before
// it); the last line needs no line end, and a line end as the last bytes
// gives no extra empty line. Every other byte, 0x00 included, is data. The
// lines do not depend on how the reads split the data.
class LogReader {
 public:
  // Reads up to size bytes into buffer; returns 0 at the end of the data.
  using Source = ByteSource;

  // Opens the file at path, exactly as given. Raises FileError (an Error
  // with the message for the system's error). The errors of opening,
  // reading and rewinding the file, a line too long and an input too large
  // name path as their file; those of the temporary file for a pipe name
  // its folder. accept says whether a pipe is taken (see
  // platform::InputFile).
  explicit LogReader(const platform::Path& path,
                     platform::Readable accept = platform::Readable::kFileOrPipe,
                     LogReaderLimits limits = {});

  // Reads file, opened already (platform::InputFile::StandardInput); its
  // errors, and those of lines too long or an input too large, name
  // file_name.
  LogReader(std::unique_ptr<platform::InputFile> file, const Text& file_name,
            LogReaderLimits limits = {});

  // Reads from source instead of a file. The source cannot go back, as a
  // pipe cannot; its errors name no file.
  explicit LogReader(Source source, LogReaderLimits limits = {});

  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // True when no line is left. Raises Error when reading fails.
  bool AtEnd();

  // The next line into *line, reusing its storage: reading a file line by
  // line then allocates only for a line longer than every one before it.
  // Only after AtEnd() gave false. Raises Error when reading fails; the line
  // being read is then lost.
  void NextLine(Text* line);

  // Closes the file. Raises Error when the system reports a failure.
  void Close();

 private:
  LogReader(std::unique_ptr<platform::InputFile> file, Source source, LogReaderLimits limits,
            Text file_name);

  // Makes sure an unread byte is buffered; false at the end of the data.
  bool Fill();

  // What the decoder reads: up to size bytes of the file or the source,
  // counted against the input limit. Raises Stopped once stop is requested.
  std::size_t ReadInput(char* buffer, std::size_t size);

  std::unique_ptr<platform::InputFile> file_;  // the file read; none where source_ is read
  Source source_;
  LogReaderLimits limits_;
  Text file_name_;                // the path as a text, for the errors; empty without a file
  std::uint64_t input_read_ = 0;  // since the input's first byte
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  bool data_ended_ = false;  // the input is exhausted or an end mark was met
};

}  // namespace qz::convert
