#include "convert/log_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/texts.h"
#include "text/encoding.h"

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

// Whether bytes are valid UTF-8 holding a byte above 0x7F, looked at piece
// by piece up to the end mark. Settled at the first byte that is not valid
// UTF-8 or at the end mark; otherwise only at the end of the data.
class Utf8Check {
 public:
  void Feed(const char* bytes, std::size_t size) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    constexpr std::uint64_t kEachByte = 0x0101010101010101;
    std::size_t i = 0;
    while (i < size && !settled()) {
      // Plain ASCII eight bytes at a time, as long as no end mark is among them.
      if (needed_ == 0 && size - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        const std::uint64_t marks = word ^ (kEachByte * kEndMark);
        if ((word & kHighBits) == 0 && ((marks - kEachByte) & ~marks & kHighBits) == 0) {
          i += 8;
          continue;
        }
      }
      Take(static_cast<unsigned char>(bytes[i++]));
    }
  }

  // Nothing after the bytes fed so far can change the outcome.
  bool settled() const { return invalid_ || ended_; }

  // The outcome, once settled or at the end of the data.
  bool Utf8WithHighBytes() const { return !invalid_ && needed_ == 0 && high_; }

 private:
  void Take(unsigned char byte) {
    if (needed_ > 0) {
      if (byte < lowest_ || byte > highest_) {
        invalid_ = true;
        return;
      }
      lowest_ = 0x80;
      highest_ = 0xBF;
      --needed_;
      return;
    }
    if (byte < 0x80) {
      ended_ = byte == kEndMark;
      return;
    }
    high_ = true;
    // The shortest form only, and no surrogates or code points past U+10FFFF.
    if (byte >= 0xC2 && byte <= 0xDF) {
      needed_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      needed_ = 2;
      if (byte == 0xE0) lowest_ = 0xA0;
      if (byte == 0xED) highest_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      needed_ = 3;
      if (byte == 0xF0) lowest_ = 0x90;
      if (byte == 0xF4) highest_ = 0x8F;
    } else {
      invalid_ = true;
    }
  }

  int needed_ = 0;  // continuation bytes still to come
  unsigned char lowest_ = 0x80;
  unsigned char highest_ = 0xBF;
  bool high_ = false;
  bool invalid_ = false;
  bool ended_ = false;
};

// Where a piece of input may be cut so that converting the two parts apart
// gives what converting them together would: after its last ASCII byte, or
// before the last byte that starts a UTF-8 sequence (a conversion never
// takes such a byte into the sequence before it), or before a UTF-16 unit
// that opens a surrogate pair. Past four bytes without a start, a sequence
// is broken anyway: all of it.
std::size_t CutUtf8(std::string_view input) {
  for (std::size_t back = 1; back <= 4 && back <= input.size(); ++back) {
    const auto byte = static_cast<unsigned char>(input[input.size() - back]);
    if (byte < 0x80) return input.size() - back + 1;
    if ((byte & 0xC0) != 0x80) return input.size() - back;
  }
  return input.size();
}

std::size_t CutUtf16(std::string_view input, bool big_endian) {
  std::size_t cut = input.size() & ~std::size_t{1};
  if (cut >= 2 && (static_cast<unsigned char>(input[cut - (big_endian ? 2 : 1)]) & 0xFC) == 0xD8) {
    cut -= 2;
  }
  return cut;
}

}  // namespace

// The bytes of the file as code page 932: the source's bytes, or their
// conversion once the encoding is known (see the class comment).
class LogReader::Decoder {
 public:
  using Rewind = std::function<bool()>;

  Decoder(Source source, Rewind rewind) : source_(std::move(source)), rewind_(std::move(rewind)) {}

  std::size_t Read(char* buffer, std::size_t size) {
    if (encoding_ == Encoding::kUnknown) Decide();
    if (encoding_ == Encoding::kCp932) return ReadBytes(buffer, size);
    while (converted_pos_ == converted_.size()) {
      if (input_ended_) return 0;
      ConvertPiece();
    }
    const std::size_t n = std::min(size, converted_.size() - converted_pos_);
    std::memcpy(buffer, converted_.data() + converted_pos_, n);
    converted_pos_ += n;
    return n;
  }

 private:
  enum class Encoding { kUnknown, kCp932, kUtf8, kUtf16Le, kUtf16Be };

  // What is held before the first line, and read at a time when converting.
  static constexpr std::size_t kHeadSize = 64 * 1024;

  // Fills buffer as far as the source goes, or up to an end mark, past which
  // nothing is read.
  std::size_t ReadHead(char* buffer, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
      const std::size_t n = source_(buffer + total, size - total);
      if (n == 0 || std::memchr(buffer + total, kEndMark, n) != nullptr) return total + n;
      total += n;
    }
    return total;
  }

  void Decide() {
    held_.resize(kHeadSize);
    held_.resize(ReadHead(held_.data(), held_.size()));
    const bool whole = held_.size() < kHeadSize;
    const auto starts_with = [this](std::string_view mark) { return held_.starts_with(mark); };
    if (starts_with("\xEF\xBB\xBF")) {
      encoding_ = Encoding::kUtf8;
      held_pos_ = 3;
      return;
    }
    if (starts_with("\xFF\xFE") || starts_with("\xFE\xFF")) {
      encoding_ = held_[0] == '\xFF' ? Encoding::kUtf16Le : Encoding::kUtf16Be;
      held_pos_ = 2;
      return;
    }
    Utf8Check check;
    check.Feed(held_.data(), held_.size());
    if (!check.settled() && !whole) LookThroughTheRest(&check);
    encoding_ = check.Utf8WithHighBytes() ? Encoding::kUtf8 : Encoding::kCp932;
  }

  // Feeds check the rest of the data, until it is settled, and arranges for
  // the data to be read again from the first byte.
  void LookThroughTheRest(Utf8Check* check) {
    std::string piece(kHeadSize, '\0');
    const auto feed = [&](bool spool) {
      for (std::size_t n; !check->settled() && (n = source_(piece.data(), piece.size())) > 0;) {
        if (spool) Spool(piece.data(), n);
        check->Feed(piece.data(), n);
      }
    };
    if (rewind_ && rewind_()) {
      // A file: looked through from its start, then read again from there.
      held_.clear();
      *check = Utf8Check();
      feed(false);
      if (!rewind_()) throw Error(FillIn(texts::kErrorIo, "0"));
      return;
    }
    spool_ = std::make_unique<platform::ScratchFile>();
    Spool(held_.data(), held_.size());
    held_.clear();
    feed(true);
  }

  void Spool(const char* bytes, std::size_t size) {
    try {
      spool_->Append(bytes, size);
    } catch (const platform::FileError& error) {
      throw Error(FileErrorMessage(error));
    }
  }

  // The file's bytes after its byte-order mark: those held, those spooled,
  // then the source's.
  std::size_t ReadBytes(char* buffer, std::size_t size) {
    if (held_pos_ < held_.size()) {
      const std::size_t n = std::min(size, held_.size() - held_pos_);
      std::memcpy(buffer, held_.data() + held_pos_, n);
      held_pos_ += n;
      return n;
    }
    if (spool_) {
      try {
        if (const std::size_t n = spool_->Read(buffer, size); n > 0) return n;
      } catch (const platform::FileError& error) {
        throw Error(FileErrorMessage(error));
      }
      spool_.reset();
    }
    return source_(buffer, size);
  }

  // Converts the next piece of input, keeping back a character it may end
  // part way through.
  void ConvertPiece() {
    const std::size_t kept = pending_.size();
    pending_.resize(kept + kHeadSize);
    const std::size_t n = ReadBytes(pending_.data() + kept, kHeadSize);
    pending_.resize(kept + n);
    input_ended_ = n == 0;
    const bool big_endian = encoding_ == Encoding::kUtf16Be;
    std::size_t cut = pending_.size();
    if (!input_ended_) {
      cut = encoding_ == Encoding::kUtf8 ? CutUtf8(pending_) : CutUtf16(pending_, big_endian);
    }
    const std::string_view input = std::string_view(pending_).substr(0, cut);
    converted_ = encoding_ == Encoding::kUtf8 ? encoding::Utf8ToCp932(input)
                                              : encoding::Utf16ToCp932(input, big_endian);
    converted_pos_ = 0;
    pending_.erase(0, cut);
  }

  Source source_;
  Rewind rewind_;
  Encoding encoding_ = Encoding::kUnknown;
  std::string held_;  // the first bytes, read to find the encoding
  std::size_t held_pos_ = 0;
  std::unique_ptr<platform::ScratchFile> spool_;
  std::string pending_;  // read, not yet converted
  std::string converted_;
  std::size_t converted_pos_ = 0;
  bool input_ended_ = false;
};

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

LogReader::LogReader(const platform::Path& path)
    : buffer_(new char[kBufferSize]), file_name_(encoding::PathToText(path)) {
  try {
    file_ = std::make_unique<platform::InputFile>(path);
  } catch (const platform::FileError& error) {
    throw Error(FileErrorMessage(error), file_name_);
  }
  const auto read = [this](char* buffer, std::size_t size) {
    try {
      return file_->Read(buffer, size);
    } catch (const platform::FileError& error) {
      throw Error(FileErrorMessage(error), file_name_);
    }
  };
  const auto rewind = [this] {
    try {
      return file_->Rewind();
    } catch (const platform::FileError& error) {
      throw Error(FileErrorMessage(error), file_name_);
    }
  };
  decoder_ = std::make_unique<Decoder>(read, rewind);
}

LogReader::LogReader(Source source, std::size_t line_limit)
    : decoder_(std::make_unique<Decoder>(std::move(source), nullptr)),
      buffer_(new char[kBufferSize]),
      line_limit_(line_limit) {}

LogReader::~LogReader() = default;

bool LogReader::Fill() {
  if (pos_ < size_) return true;
  if (data_ended_) return false;
  pos_ = 0;
  size_ = decoder_->Read(buffer_.get(), kBufferSize);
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
      throw Error(Text(texts::kErrorLineTooLong), file_name_);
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
    throw Error(FileErrorMessage(error), file_name_);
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
