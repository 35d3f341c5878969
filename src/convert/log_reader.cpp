#include "convert/log_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/texts.h"
#include "text/encoding.h"

namespace qz::convert {
namespace {

constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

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

LogReader::LogReader(const platform::Path& path, platform::Readable accept, LogReaderLimits limits)
    : LogReader(std::make_unique<platform::InputFile>(path, accept), nullptr, std::move(limits),
                encoding::PathToText(path)) {}

LogReader::LogReader(std::unique_ptr<platform::InputFile> file, const Text& file_name,
                     LogReaderLimits limits)
    : LogReader(std::move(file), nullptr, std::move(limits), file_name) {}

LogReader::LogReader(Source source, LogReaderLimits limits)
    : LogReader(nullptr, std::move(source), std::move(limits), Text()) {}

LogReader::LogReader(std::unique_ptr<platform::InputFile> file, Source source,
                     LogReaderLimits limits, Text file_name)
    : file_(std::move(file)),
      source_(std::move(source)),
      limits_(std::move(limits)),
      file_name_(std::move(file_name)),
      buffer_(new char[kBufferSize]) {
  Decoder::Rewind rewind;
  if (file_) {
    rewind = [this] {
      if (!file_->Rewind()) return false;
      input_read_ = 0;
      return true;
    };
  }
  decoder_ = std::make_unique<Decoder>(
      [this](char* buffer, std::size_t size) { return ReadInput(buffer, size); },
      std::move(rewind));
}

std::size_t LogReader::ReadInput(char* buffer, std::size_t size) {
  if (limits_.stop.stop_requested()) throw Stopped();
  const std::size_t n = file_ ? file_->Read(buffer, size) : source_(buffer, size);
  input_read_ += n;
  if (input_read_ > limits_.input_limit) throw Error(Text(texts::kErrorQurnoTooLarge), file_name_);
  return n;
}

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

void LogReader::NextLine(Text* line) {
  line->clear();
  while (Fill()) {
    const char* begin = buffer_.get() + pos_;
    const char* end = buffer_.get() + size_;
    // Copy the plain bytes up to the next byte that needs a decision.
    const char* stop = FindLineBreak(begin, end);
    if (static_cast<std::size_t>(stop - begin) > limits_.line_limit - line->size()) {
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
  if (file_) file_->Close();
}

}  // namespace qz::convert
