// Windows conversions through the system's code page tables, with code page
// 932 named explicitly (never CP_ACP), so the machine's settings do not
// matter.
#include <windows.h>
// After <windows.h>, which it builds on.
#include <shellapi.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "text/cp932.h"
#include "text/encoding.h"
#include "text/encoding_win32.h"

namespace qz::encoding {
namespace {

constexpr UINT kCodePage932 = 932;
constexpr wchar_t kReplacementCharacter = L'\xFFFD';

int ToInt(std::size_t size) { return static_cast<int>(size); }

// The whole of bytes in UTF-16, or nothing when a byte sequence is not valid
// in the code page.
bool ToWideStrict(UINT code_page, std::string_view bytes, std::wstring* wide) {
  wide->clear();
  if (bytes.empty()) return true;
  const int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(),
                                    ToInt(bytes.size()), nullptr, 0);
  if (n <= 0) return false;
  wide->resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), ToInt(bytes.size()),
                             wide->data(), n) == n;
}

// The single bytes 0x80, 0xA0 and 0xFD to 0xFF have no character in code page
// 932, but the system's tables may map them (0x80 to U+0080, the others to
// private-use code points) instead of refusing them.
bool IsUnassignedSingleByte(unsigned char b) { return b == 0x80 || b == 0xA0 || b >= 0xFD; }

bool HasUnassignedSingleByte(std::string_view cp932) {
  for (std::size_t pos = 0; pos < cp932.size(); pos += cp932::CharLength(cp932, pos)) {
    if (cp932::CharLength(cp932, pos) == 1 &&
        IsUnassignedSingleByte(static_cast<unsigned char>(cp932[pos]))) {
      return true;
    }
  }
  return false;
}

// wide in code page 932, or nothing when a character has no exact form there
// (no best-fit look-alikes: they would change names).
bool WideToCp932Strict(std::wstring_view wide, std::string* cp932) {
  cp932->clear();
  if (wide.empty()) return true;
  BOOL used_default = FALSE;
  const int n = WideCharToMultiByte(kCodePage932, WC_NO_BEST_FIT_CHARS, wide.data(),
                                    ToInt(wide.size()), nullptr, 0, nullptr, &used_default);
  if (n <= 0 || used_default) return false;
  cp932->resize(static_cast<std::size_t>(n));
  return WideCharToMultiByte(kCodePage932, WC_NO_BEST_FIT_CHARS, wide.data(), ToInt(wide.size()),
                             cp932->data(), n, nullptr, &used_default) == n &&
         !used_default;
}

// One UTF-8 sequence: a byte and the continuation bytes after it.
std::size_t Utf8SequenceLength(std::string_view rest) {
  std::size_t n = 1;
  while (n < rest.size() && n < 4 && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

std::string WideToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), ToInt(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), ToInt(wide.size()), utf8.data(), n, nullptr,
                        nullptr);
  }
  return utf8;
}

std::wstring Utf8ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), ToInt(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), ToInt(utf8.size()), wide.data(), n);
  return wide;
}

// What the ANSI profile functions do with their texts before they call the
// wide ones, and with what those return.
std::wstring ProfileTextToWide(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), ToInt(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), ToInt(text.size()), wide.data(), n);
  return wide;
}

std::string WideToProfileText(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), ToInt(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_ACP, 0, wide.data(), ToInt(wide.size()), text.data(), n, nullptr,
                        nullptr);
  }
  return text;
}

std::wstring Cp932ToWide(std::string_view cp932) {
  std::wstring wide;
  if (!HasUnassignedSingleByte(cp932) && ToWideStrict(kCodePage932, cp932, &wide)) return wide;
  // Character by character; a byte that starts no valid character becomes
  // U+FFFD and the next byte is tried afresh.
  wide.clear();
  std::wstring piece;
  for (std::size_t pos = 0; pos < cp932.size();) {
    const std::size_t length = cp932::CharLength(cp932, pos);
    const bool single = length == 1;
    if (!(single && IsUnassignedSingleByte(static_cast<unsigned char>(cp932[pos]))) &&
        ToWideStrict(kCodePage932, cp932.substr(pos, length), &piece)) {
      wide += piece;
      pos += length;
    } else {
      wide += kReplacementCharacter;
      pos += 1;
    }
  }
  return wide;
}

std::string WideToCp932(std::wstring_view wide) { return Utf8ToCp932(WideToUtf8(wide)); }

std::string Cp932ToUtf8(std::string_view cp932) { return WideToUtf8(Cp932ToWide(cp932)); }

std::string Utf8ToCp932(std::string_view utf8) {
  std::wstring wide;
  std::string cp932;
  if (ToWideStrict(CP_UTF8, utf8, &wide) && WideToCp932Strict(wide, &cp932)) return cp932;
  // Sequence by sequence, so that each character without a code page 932
  // form, and each malformed sequence, becomes one '?'.
  cp932.clear();
  std::string piece;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t length = Utf8SequenceLength(utf8.substr(pos));
    if (ToWideStrict(CP_UTF8, utf8.substr(pos, length), &wide) && WideToCp932Strict(wide, &piece)) {
      cp932 += piece;
    } else {
      cp932 += '?';
    }
    pos += length;
  }
  return cp932;
}

// Windows' wide characters are UTF-16 code units.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::u16string Cp932ToUtf16(std::string_view cp932) {
  const std::wstring wide = Cp932ToWide(cp932);
  return std::u16string(wide.begin(), wide.end());
}

std::string Utf16ToCp932(std::u16string_view utf16) {
  return WideToCp932(std::wstring(utf16.begin(), utf16.end()));
}

std::string Utf16ToCp932(std::string_view bytes, bool big_endian) {
  std::wstring wide(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    wide[i] = static_cast<wchar_t>(big_endian ? first << 8 | second : second << 8 | first);
  }
  return WideToCp932(wide) + (bytes.size() % 2 == 0 ? "" : "?");
}

std::string Utf16ToCp932BestFit(std::u16string_view utf16) {
  if (utf16.empty()) return {};
  // No flags: the system's best-fit table, then its default character.
  const std::wstring wide(utf16.begin(), utf16.end());
  const int n = WideCharToMultiByte(kCodePage932, 0, wide.data(), ToInt(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string cp932(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(kCodePage932, 0, wide.data(), ToInt(wide.size()), cp932.data(), n, nullptr,
                        nullptr);
  }
  return cp932;
}

// Paths are UTF-8, as on POSIX.
std::string PathToText(std::string_view system_path) { return Utf8ToCp932(system_path); }

// The C runtime's argv went through the ANSI code page, which turns a
// character it lacks into a look-alike; the command line itself is UTF-16.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(WideToUtf8(wide[i]));
  LocalFree(wide);
  return args;
}

bool WriteLines(Stream stream, std::string_view cp932) {
  std::FILE* file = stream == Stream::kOut ? stdout : stderr;
  std::fflush(file);
  const HANDLE handle = GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;

  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    // A console shows wide characters whatever its own code page is, and
    // ends its lines with CR LF.
    std::wstring lines;
    for (const wchar_t c : Cp932ToWide(cp932)) {
      if (c == L'\n') lines.push_back(L'\r');
      lines.push_back(c);
    }
    std::wstring_view rest = lines;
    while (!rest.empty()) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
          written == 0) {
        return false;
      }
      rest.remove_prefix(written);
    }
    return true;
  }

  // A file or a pipe gets UTF-8 with LF line ends, the same bytes as on POSIX.
  return WriteRaw(stream, Cp932ToUtf8(cp932));
}

namespace {

std::array<bool, 2> reader_gone{};

}  // namespace

bool WriteRaw(Stream stream, std::string_view bytes) {
  std::FILE* file = stream == Stream::kOut ? stdout : stderr;
  std::fflush(file);
  const HANDLE handle = GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0) {
      const DWORD code = GetLastError();
      // A pipe whose reader closed it: being closed, broken, or (so Wine
      // says) no longer connected.
      reader_gone[stream == Stream::kOut ? 0 : 1] =
          code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED;
      return false;
    }
    rest.remove_prefix(written);
  }
  return true;
}

bool ReaderGone(Stream stream) { return reader_gone[stream == Stream::kOut ? 0 : 1]; }

void KeepStandardStreams() {}

void LoadConversions() {}

}  // namespace qz::encoding
