// A Qurno file's encoding: which one it is, and its bytes as code page 932.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace qz::convert {

// The end mark: a Qurno file's data ends before its first 0x1A byte, and
// nothing after it is read.
inline constexpr char kEndMark = '\x1A';

// Reads up to size bytes into buffer; returns 0 at the end of the data.
// Raises Error when reading fails.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// The bytes of a Qurno file as code page 932.
//
// A file is code page 932 bytes, handed on byte for byte, unless it is found
// to be in one of the encodings that editors write, which is converted to
// code page 932 (a character without a code page 932 form becomes '?'):
//  - it starts with a UTF-8 byte-order mark (EF BB BF), or a UTF-16 one, low
//    byte first (FF FE) or high byte first (FE FF); the mark is no data;
//  - it has no mark, but all of it up to its end mark (after which nothing
//    is read anyway) is valid UTF-8 and holds a byte above 0x7F. A code
//    page 932 file that names any material is never valid UTF-8.
// The last rule needs the whole file before the first byte is handed out:
// its first 64 KiB are held, and where they do not settle it, the rest is
// looked through and the file read again from its start. A source that
// cannot go back (a pipe) is handed on as it comes as long as it is plain
// ASCII, which reads the same either way, and is decided at its first byte
// above 0x7F; only where the bytes from there on do not settle it is the
// data looked through kept, in a temporary file (ScratchFile) rather than in
// memory, as far as the source goes (the reader bounds how far that is).
//
// The encodings with a mark are rows of one table in qurno_encoding.cpp: a
// new one is a new row there.
class Decoder {
 public:
  // Goes back to the source's first byte and returns true; returns false,
  // with nothing changed, when the source cannot go back (a pipe). A source
  // that went back once goes back again. Raises Error when it fails.
  using Rewind = std::function<bool()>;

  // Decodes what source gives. Without rewind the source cannot go back.
  // Reads nothing yet.
  Decoder(ByteSource source, Rewind rewind);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Up to size bytes of the data as code page 932; 0 at its end. The first
  // call decides the encoding. The bytes after an end mark may or may not
  // be handed out; a reader stops at the mark. Raises what the source and
  // rewind raise, and FileError when the temporary file fails.
  std::size_t Read(char* buffer, std::size_t size);

  struct Form;  // an encoding that is converted (qurno_encoding.cpp)

 private:
  class Utf8Check;

  std::size_t ReadHead(char* buffer, std::size_t size);
  void Decide();
  void LookThroughTheRest(Utf8Check* check);
  void SpoolTheRest(Utf8Check* check);
  void ReadAsciiPiece();
  void Spool(const char* bytes, std::size_t size);
  std::size_t ReadBytes(char* buffer, std::size_t size);
  void ConvertPiece();

  ByteSource source_;
  Rewind rewind_;
  bool decided_ = false;
  const Form* form_ = nullptr;  // once decided: nullptr for code page 932
  std::string held_;            // the first bytes, read to find the encoding
  std::size_t held_pos_ = 0;
  std::unique_ptr<platform::ScratchFile> spool_;
  std::unique_ptr<Utf8Check> ascii_check_;  // a pipe, plain ASCII so far
  std::string pending_;                     // read, not yet converted
  std::string converted_;
  std::size_t converted_pos_ = 0;
  bool input_ended_ = false;
};

}  // namespace qz::convert
