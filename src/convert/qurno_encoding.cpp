#include "convert/qurno_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/error.h"
#include "text/encoding.h"

namespace qz::convert {

// Where a piece of input may be cut so that converting the two parts apart
// gives what converting them together would, and how to convert it.
struct Decoder::Form {
  std::string_view mark;  // the byte-order mark; empty for none
  std::size_t (*cut)(std::string_view input);
  Text (*convert)(std::string_view input);
};

namespace {

// After the last ASCII byte, or before the last byte that starts a UTF-8
// sequence (a conversion never takes such a byte into the sequence before
// it). Past four bytes without a start, a sequence is broken anyway: all of
// it.
std::size_t CutUtf8(std::string_view input) {
  for (std::size_t back = 1; back <= 4 && back <= input.size(); ++back) {
    const auto byte = static_cast<unsigned char>(input[input.size() - back]);
    if (byte < 0x80) return input.size() - back + 1;
    if ((byte & 0xC0) != 0x80) return input.size() - back;
  }
  return input.size();
}

// After the last whole unit, or before a unit that opens a surrogate pair.
std::size_t CutUtf16(std::string_view input, bool big_endian) {
  std::size_t cut = input.size() & ~std::size_t{1};
  if (cut >= 2 && (static_cast<unsigned char>(input[cut - (big_endian ? 2 : 1)]) & 0xFC) == 0xD8) {
    cut -= 2;
  }
  return cut;
}

const Decoder::Form kUtf8 = {"\xEF\xBB\xBF", CutUtf8, encoding::Utf8ToCp932};

// The encodings a file names by its byte-order mark, in the order they are
// tried.
const Decoder::Form kMarked[] = {
    kUtf8,
    {"\xFF\xFE", [](std::string_view input) { return CutUtf16(input, false); },
     [](std::string_view input) { return encoding::Utf16ToCp932(input, false); }},
    {"\xFE\xFF", [](std::string_view input) { return CutUtf16(input, true); },
     [](std::string_view input) { return encoding::Utf16ToCp932(input, true); }},
};

// What is held before the first byte is handed out, and read at a time
// when converting.
constexpr std::size_t kHeadSize = std::size_t{64} * 1024;

}  // namespace

// Whether bytes are valid UTF-8 holding a byte above 0x7F, looked at piece
// by piece up to the end mark. Settled at the first byte that is not valid
// UTF-8 or at the end mark; otherwise only at the end of the data.
class Decoder::Utf8Check {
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

  // A byte above 0x7F was fed.
  bool high_bytes() const { return high_; }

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

Decoder::Decoder(ByteSource source, Rewind rewind)
    : source_(std::move(source)), rewind_(std::move(rewind)) {}

Decoder::~Decoder() = default;

std::size_t Decoder::Read(char* buffer, std::size_t size) {
  if (!decided_) Decide();
  while (ascii_check_ && held_pos_ == held_.size()) ReadAsciiPiece();
  if (form_ == nullptr) return ReadBytes(buffer, size);
  while (converted_pos_ == converted_.size()) {
    if (input_ended_) return 0;
    ConvertPiece();
  }
  const std::size_t n = std::min(size, converted_.size() - converted_pos_);
  std::memcpy(buffer, converted_.data() + converted_pos_, n);
  converted_pos_ += n;
  return n;
}

// Fills buffer as far as the source goes, or up to an end mark, past which
// nothing is read.
std::size_t Decoder::ReadHead(char* buffer, std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    const std::size_t n = source_(buffer + total, size - total);
    if (n == 0 || std::memchr(buffer + total, kEndMark, n) != nullptr) return total + n;
    total += n;
  }
  return total;
}

void Decoder::Decide() {
  decided_ = true;
  held_.resize(kHeadSize);
  held_.resize(ReadHead(held_.data(), held_.size()));
  const bool whole = held_.size() < kHeadSize;
  for (const Form& form : kMarked) {
    if (held_.starts_with(form.mark)) {
      form_ = &form;
      held_pos_ = form.mark.size();
      return;
    }
  }
  Utf8Check check;
  check.Feed(held_.data(), held_.size());
  if (!check.settled() && !whole) LookThroughTheRest(&check);
  if (check.Utf8WithHighBytes()) form_ = &kUtf8;
}

// Feeds check the rest of the data, until it is settled, and arranges for
// the data to be read again from the first byte; or, for a pipe that has
// been plain ASCII so far, for it to be handed on while it stays so.
void Decoder::LookThroughTheRest(Utf8Check* check) {
  if (rewind_ && rewind_()) {
    // A file: looked through from its start, then read again from there.
    std::string piece(kHeadSize, '\0');
    held_.clear();
    *check = Utf8Check();
    for (std::size_t n; !check->settled() && (n = source_(piece.data(), piece.size())) > 0;) {
      check->Feed(piece.data(), n);
    }
    // It went back once, so it goes back again (see Rewind).
    rewind_();
    return;
  }
  if (!check->high_bytes()) {
    ascii_check_ = std::make_unique<Utf8Check>(*check);
    return;
  }
  SpoolTheRest(check);
}

// Keeps what is held and the rest of the source in a temporary file while
// check looks through it, until it is settled.
void Decoder::SpoolTheRest(Utf8Check* check) {
  spool_ = std::make_unique<platform::ScratchFile>();
  Spool(held_.data() + held_pos_, held_.size() - held_pos_);
  held_.clear();
  held_pos_ = 0;
  std::string piece(kHeadSize, '\0');
  for (std::size_t n; !check->settled() && (n = source_(piece.data(), piece.size())) > 0;) {
    Spool(piece.data(), n);
    check->Feed(piece.data(), n);
  }
}

// The next piece of a pipe that has been plain ASCII so far, into held_ to
// be handed on. What was handed on reads the same in either encoding, so the
// encoding is decided at the first byte above 0x7F: there when the piece
// settles it, otherwise once the rest is looked through (SpoolTheRest).
void Decoder::ReadAsciiPiece() {
  held_.resize(kHeadSize);
  held_.resize(source_(held_.data(), held_.size()));
  held_pos_ = 0;
  Utf8Check* check = ascii_check_.get();
  check->Feed(held_.data(), held_.size());
  if (!held_.empty() && !check->settled()) {
    if (!check->high_bytes()) return;
    SpoolTheRest(check);
  }
  if (check->Utf8WithHighBytes()) form_ = &kUtf8;
  ascii_check_.reset();
}

void Decoder::Spool(const char* bytes, std::size_t size) { spool_->Append(bytes, size); }

// The file's bytes after its byte-order mark: those held, those spooled,
// then the source's.
std::size_t Decoder::ReadBytes(char* buffer, std::size_t size) {
  if (held_pos_ < held_.size()) {
    const std::size_t n = std::min(size, held_.size() - held_pos_);
    std::memcpy(buffer, held_.data() + held_pos_, n);
    held_pos_ += n;
    return n;
  }
  if (spool_) {
    if (const std::size_t n = spool_->Read(buffer, size); n > 0) return n;
    spool_.reset();
  }
  return source_(buffer, size);
}

// Converts the next piece of input, keeping back a character it may end
// part way through.
void Decoder::ConvertPiece() {
  const std::size_t kept = pending_.size();
  pending_.resize(kept + kHeadSize);
  const std::size_t n = ReadBytes(pending_.data() + kept, kHeadSize);
  pending_.resize(kept + n);
  input_ended_ = n == 0;
  const std::size_t cut = input_ended_ ? pending_.size() : form_->cut(pending_);
  converted_ = form_->convert(std::string_view(pending_).substr(0, cut));
  converted_pos_ = 0;
  pending_.erase(0, cut);
}

}  // namespace qz::convert
