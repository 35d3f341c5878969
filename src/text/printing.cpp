// The lines of the command line, through the platform's WriteLines, some of
// them held back a while so that many lines make few writes.
#include <string>

#include "text/encoding.h"

namespace qz::encoding {
namespace {

std::string& Waiting(Stream stream) {
  static std::string out;
  static std::string err;
  return stream == Stream::kOut ? out : err;
}

}  // namespace

bool FlushLines(Stream stream) {
  std::string& waiting = Waiting(stream);
  if (waiting.empty()) return true;
  const bool written = WriteLines(stream, waiting);
  waiting.clear();
  return written;
}

bool PrintLine(Stream stream, std::string_view cp932) {
  // Lines held back go first, so a terminal that shows both streams shows
  // the lines in the order they were printed. A failure to write the other
  // stream's lines is that stream's, not this line's.
  FlushLines(stream == Stream::kOut ? Stream::kErr : Stream::kOut);
  const bool waiting_written = FlushLines(stream);
  return WriteLines(stream, std::string(cp932) + "\n") && waiting_written;
}

bool WriteBytes(Stream stream, std::string_view bytes) {
  FlushLines(stream == Stream::kOut ? Stream::kErr : Stream::kOut);
  const bool waiting_written = FlushLines(stream);
  return WriteRaw(stream, bytes) && waiting_written;
}

bool PrintLineBuffered(Stream stream, std::string_view cp932) {
  std::string& waiting = Waiting(stream);
  waiting.append(cp932).push_back('\n');
  return waiting.size() < kPrintBufferBytes || FlushLines(stream);
}

}  // namespace qz::encoding
