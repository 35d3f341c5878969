// POSIX conversions through the C library's iconv.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <optional>
#include <stdexcept>

#include "text/encoding.h"

namespace qz::encoding {
namespace {

// Bytes to skip after a stretch of input the converter could not take.
using SkipRule = std::size_t (*)(std::string_view rest);

std::size_t SkipOneByte(std::string_view) { return 1; }

// One whole UTF-8 sequence, so an unencodable character gives one '?'.
std::size_t SkipUtf8Sequence(std::string_view rest) {
  std::size_t n = 1;
  while (n < rest.size() && n < 4 && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) ++n;
  return n;
}

char16_t UnitAt(std::string_view utf16le, std::size_t pos) {
  return static_cast<char16_t>(static_cast<unsigned char>(utf16le[pos]) |
                               static_cast<unsigned char>(utf16le[pos + 1]) << 8);
}

// NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// One direction of conversion, opened at its first use. Opening may fail
// where the process has no file to spare for the system's conversion
// tables (EMFILE); it is then tried again at the next use.
class Converter {
 public:
  Converter(const char* to, const char* from) : to_(to), from_(from) {}
  ~Converter() {
    if (cd_ != kNoConverter) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // input converted, or nothing when the conversion could not be opened.
  std::optional<std::string> Run(std::string_view input, std::string_view replacement,
                                 SkipRule skip) {
    if (cd_ == kNoConverter) cd_ = iconv_open(to_, from_);
    if (cd_ == kNoConverter) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Converted straight into out, with room for the text whole: glibc
    // converts through an inner step that redoes all the input it took each
    // time the output runs out of room, so a small buffer makes a long text
    // cost many times its length.
    std::string out(input.size() * 3 + 16, '\0');
    std::size_t used = 0;
    char* in_ptr = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    while (in_left > 0) {
      char* out_ptr = out.data() + used;
      std::size_t out_left = out.size() - used;
      const std::size_t result = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
      used = static_cast<std::size_t>(out_ptr - out.data());
      if (result != static_cast<std::size_t>(-1)) break;
      const bool full = errno == E2BIG;
      if (full || out.size() - used < replacement.size()) out.resize(out.size() * 2);
      if (full) continue;
      // EILSEQ (not convertible) or EINVAL (a character cut off at the end).
      replacement.copy(out.data() + used, replacement.size());
      used += replacement.size();
      const std::size_t n = skip(std::string_view(in_ptr, in_left));
      in_ptr += n;
      in_left -= n;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return out;
  }

  // input converted; raises when the conversion could not be opened.
  std::string RunOrRaise(std::string_view input, std::string_view replacement, SkipRule skip) {
    std::optional<std::string> out = Run(input, replacement, skip);
    if (!out) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + from_ + " to " + to_);
    }
    return *std::move(out);
  }

 private:
  const char* to_;
  const char* from_;
  iconv_t cd_ = kNoConverter;
};

// The fallback of the conversions for display, which must not fail while
// an error is told: ASCII as it is, each other byte as "\xNN" (to UTF-8)
// or as replacement.
std::string AsciiOnly(std::string_view input, bool escaped, char replacement) {
  std::string out;
  for (const char c : input) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else if (escaped) {
      constexpr std::string_view kDigits = "0123456789ABCDEF";
      out.append("\\x").push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0x0F]);
    } else {
      out.push_back(replacement);
    }
  }
  return out;
}

// One UTF-16 code unit, or two when they are a surrogate pair, so that a
// character without a code page 932 form gives one '?'.
template <bool kBigEndian>
std::size_t SkipUtf16Character(std::string_view rest) {
  const auto high_byte = [&rest](std::size_t unit) {
    return static_cast<unsigned char>(rest[2 * unit + (kBigEndian ? 0 : 1)]);
  };
  if (rest.size() < 2) return rest.size();
  if (rest.size() >= 4 && (high_byte(0) & 0xFC) == 0xD8 && (high_byte(1) & 0xFC) == 0xDC) return 4;
  return 2;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  thread_local Converter converter("UTF-8", "CP932");
  return converter.Run(cp932, "\xEF\xBF\xBD", SkipOneByte).value_or(AsciiOnly(cp932, true, '?'));
}

std::string Utf8ToCp932(std::string_view utf8) {
  thread_local Converter converter("CP932", "UTF-8");
  return converter.RunOrRaise(utf8, "?", SkipUtf8Sequence);
}

std::u16string Cp932ToUtf16(std::string_view cp932) {
  thread_local Converter converter("UTF-16LE", "CP932");
  const std::string bytes = converter.RunOrRaise(cp932, "\xFD\xFF", SkipOneByte);  // U+FFFD
  std::u16string utf16(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < utf16.size(); ++i) utf16[i] = UnitAt(bytes, 2 * i);
  return utf16;
}

std::string Utf16ToCp932(std::u16string_view utf16) {
  std::string bytes(utf16.size() * 2, '\0');
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    bytes[2 * i] = static_cast<char>(utf16[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(utf16[i] >> 8);
  }
  return Utf16ToCp932(bytes, false);
}

std::string Utf16ToCp932(std::string_view bytes, bool big_endian) {
  if (big_endian) {
    thread_local Converter converter("CP932", "UTF-16BE");
    return converter.RunOrRaise(bytes, "?", SkipUtf16Character<true>);
  }
  thread_local Converter converter("CP932", "UTF-16LE");
  return converter.RunOrRaise(bytes, "?", SkipUtf16Character<false>);
}

std::string PathToText(std::string_view system_path) {
  thread_local Converter converter("CP932", "UTF-8");
  return converter.Run(system_path, "?", SkipUtf8Sequence)
      .value_or(AsciiOnly(system_path, false, '?'));
}

void LoadConversions() {
  // The first opening of each direction loads the system's tables, which
  // takes files; while this thread's converters stay open the tables stay
  // loaded, and a later opening, on any thread, takes none.
  try {
    Cp932ToUtf8({});
    PathToText({});
    Cp932ToUtf16({});
    Utf16ToCp932(std::string_view(), false);
    Utf16ToCp932(std::string_view(), true);
  } catch (const std::runtime_error&) {
    // Out of files already: each conversion tries again when it is used.
  }
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace qz::encoding

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace qz::encoding {

namespace {

std::array<bool, 2> reader_gone{};

}  // namespace

bool WriteRaw(Stream stream, std::string_view bytes) {
  // A write to a closed pipe then fails with EPIPE instead of ending the
  // process with SIGPIPE, and one past the file size limit with EFBIG
  // instead of SIGXFSZ, so the caller can tell what happened: the error
  // line that says why a command failed must not be lost with the process.
  static const bool kSignalsIgnored =
      std::signal(SIGPIPE, SIG_IGN) != SIG_ERR && std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  static_cast<void>(kSignalsIgnored);
  std::FILE* file = stream == Stream::kOut ? stdout : stderr;
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool ok = std::fflush(file) == 0 && written && std::ferror(file) == 0;
  if (!ok) reader_gone[stream == Stream::kOut ? 0 : 1] = errno == EPIPE;
  std::clearerr(file);
  return ok;
}

bool WriteLines(Stream stream, std::string_view cp932) {
  return WriteRaw(stream, Cp932ToUtf8(cp932));
}

bool ReaderGone(Stream stream) { return reader_gone[stream == Stream::kOut ? 0 : 1]; }

void KeepStandardStreams() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is stream's, the ones below it being open.
    const int null = ::open("/dev/null", stream == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (null != -1 && null != stream) ::close(null);
  }
}

}  // namespace qz::encoding
