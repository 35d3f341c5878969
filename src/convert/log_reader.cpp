#include "convert/log_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/texts.h"

namespace qz::convert {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kEndMark = '\x1A';

// The first LF, CR or end mark in [begin, end), or end. Looks at eight bytes
// at a time, so that finding lines costs little beside reading them.
const char* FindLineBreak(const char* begin, const char* end) {
  constexpr std::uint64_t kEachByte = 0x0101010101010101;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  // 0x80 in each byte of word that equals byte, 0 in the others. Exact (no
  // carry crosses a byte), so the first marked byte is the first match.
  const auto matches = [](std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kEachByte * byte);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
  };
  const char* p = begin;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t found = matches(word, '\n') | matches(word, '\r') | matches(word, kEndMark);
    if (found != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(found)
                                                                 : std::countl_zero(found);
      return p + bit / 8;
    }
  }
  while (p < end && *p != '\n' && *p != '\r' && *p != kEndMark) ++p;
  return p;
}

}  // namespace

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

LogReader::LogReader(const platform::Path& path) : buffer_(new char[kBufferSize]) {
  try {
    file_ = std::make_unique<platform::InputFile>(path);
  } catch (const platform::FileError& error) {
    throw Error(FileErrorMessage(error));
  }
  source_ = [this](char* buffer, std::size_t size) {
    try {
      return file_->Read(buffer, size);
    } catch (const platform::FileError& error) {
      throw Error(FileErrorMessage(error));
    }
  };
}

LogReader::LogReader(Source source, std::size_t line_limit)
    : source_(std::move(source)), buffer_(new char[kBufferSize]), line_limit_(line_limit) {}

LogReader::~LogReader() = default;

bool LogReader::Fill() {
  if (pos_ < size_) return true;
  if (data_ended_) return false;
  pos_ = 0;
  size_ = source_(buffer_.get(), kBufferSize);
  if (size_ == 0) data_ended_ = true;
  return size_ > 0;
}

bool LogReader::AtEnd() {
  if (!Fill()) return true;
  if (buffer_[pos_] == kEndMark) {
    data_ended_ = true;
    size_ = pos_;  // nothing after the mark is read
    return true;
  }
  return false;
}

Text LogReader::NextLine() {
  Text line;
  NextLine(&line);
  return line;
}

void LogReader::NextLine(Text* line) {
  line->clear();
  while (Fill()) {
    const char* begin = buffer_.get() + pos_;
    const char* end = buffer_.get() + size_;
    // Copy the plain bytes up to the next byte that needs a decision.
    const char* stop = FindLineBreak(begin, end);
    if (static_cast<std::size_t>(stop - begin) > line_limit_ - line->size()) {
      throw Error(Text(texts::kErrorLineTooLong));
    }
    line->append(begin, stop);
    pos_ += static_cast<std::size_t>(stop - begin);
    if (stop == end) continue;

    const char c = buffer_[pos_];
    if (c == kEndMark) {
      // Leave the mark unread: AtEnd() reports it.
      return;
    }
    ++pos_;
    if (c == '\n') return;
    // A CR: a line end when a LF follows, otherwise dropped.
    if (Fill() && buffer_[pos_] == '\n') {
      ++pos_;
      return;
    }
  }
}

void LogReader::Close() {
  if (!file_) return;
  try {
    file_->Close();
  } catch (const platform::FileError& error) {
    throw Error(FileErrorMessage(error));
  }
}

Text ExtractField(char delimiter, std::string_view line, int index) {
  return Text(FieldOf(delimiter, line, index));
}

std::string_view Trimmed(std::string_view line) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t first = 0;
  std::size_t last = line.size();
  while (first < last && blank(line[first])) ++first;
  while (last > first && blank(line[last - 1])) --last;
  return line.substr(first, last - first);
}

std::string_view FieldOf(char delimiter, std::string_view line, int index) {
  std::string_view rest = Trimmed(line);

  std::string_view result;
  for (int i = 0; i <= index; ++i) {
    const std::size_t at = rest.find(delimiter);
    if (at == std::string_view::npos) {
      result = rest;
    } else {
      result = rest.substr(0, at);
      rest = rest.substr(at + 1);
    }
  }
  return result;
}

}  // namespace qz::convert
