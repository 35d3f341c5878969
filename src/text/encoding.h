// Conversions between code page 932 texts and the encodings of the world
// outside: UTF-8 for terminals and Qt, UTF-16 for Unicode profile files, and
// the system's own form of file paths. This is the only place where texts
// change encoding.
//
// Code page 932 is always named explicitly; the machine's locale never
// decides how a text is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qz::encoding {

// Code page 932 bytes to UTF-8, for display. A byte sequence that is not
// code page 932 becomes U+FFFD; the rest of the text is still converted.
// Never raises: where the process has no file to spare to load the
// conversion (see LoadConversions), ASCII comes as it is and every other
// byte as "\xNN".
std::string Cp932ToUtf8(std::string_view cp932);

// UTF-8 to code page 932. A character that code page 932 cannot hold, and
// every byte of malformed UTF-8, becomes '?'. This and the conversions
// between code page 932 and UTF-16 below convert data: where the conversion
// cannot be loaded they raise std::runtime_error.
std::string Utf8ToCp932(std::string_view utf8);

// Code page 932 bytes to UTF-16 code units. A byte sequence that is not code
// page 932 becomes U+FFFD; the rest of the text is still converted.
std::u16string Cp932ToUtf16(std::string_view cp932);

// UTF-16 code units to code page 932. A character that code page 932 cannot
// hold, and an unpaired surrogate, becomes '?'.
std::string Utf16ToCp932(std::u16string_view utf16);

// UTF-16 to code page 932, from its code units as byte pairs, low byte first
// (or high byte first when big_endian). A character that code page 932
// cannot hold, an unpaired surrogate and a lone last byte each become '?'.
std::string Utf16ToCp932(std::string_view bytes, bool big_endian);

// UTF-16 code units to code page 932 as Windows converts them by default: a
// character without a code page 932 form takes its best-fit character where
// Windows' table has one (e with diaeresis becomes e), and '?' otherwise; an
// unpaired surrogate becomes '?', a surrogate pair one '?'. For reading what
// Windows' own programs would read, never for names the user gave.
std::string Utf16ToCp932BestFit(std::u16string_view utf16);

// A file path as the system spells it (platform::Path: UTF-8 on every
// system), turned into a text for a message: a character that code page 932
// cannot hold, and every byte of malformed UTF-8, is shown as '?'. For
// display only: a path is never opened by this text. Never raises: where the
// conversion cannot be loaded, every byte beyond ASCII is shown as '?'.
std::string PathToText(std::string_view system_path);

// Loads every conversion above while the process has files to spare, so
// that none needs a file later: a command that runs out of files (EMFILE)
// still tells its error in full. Call it early in main. Nothing to do on
// Windows, whose conversions take no files.
void LoadConversions();

// The program's arguments after its name, as paths (platform::Path): on
// POSIX argv's own bytes; on Windows the command line's UTF-16 arguments in
// UTF-8, whole, where argv would have them in the ANSI code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace qz::encoding

namespace qz::encoding {

// Writes a code page 932 text and a line end to stdout or stderr, in the
// terminal's encoding: UTF-8, or on a Windows console its wide characters.
// The line has left the process when the call returns, after any lines that
// PrintLineBuffered left waiting on either stream. Returns false when it
// could not be written (a full disk, a closed pipe, no stream at all); a
// closed pipe never ends the process.
enum class Stream { kOut, kErr };
bool PrintLine(Stream stream, std::string_view cp932);

// Like PrintLine, but the line may wait in the program's own buffer for the
// stream until it holds kPrintBufferBytes, until FlushLines, or until the
// next PrintLine. Returns false when a write it made failed.
inline constexpr std::size_t kPrintBufferBytes = std::size_t{64} * 1024;
bool PrintLineBuffered(Stream stream, std::string_view cp932);

// Writes the lines waiting for stream. Returns false when they could not be
// written.
bool FlushLines(Stream stream);

// Writes cp932, whole lines each ended by LF, to stream at once, as
// PrintLine writes one line. The platform's part of the three above. On
// POSIX a write past the file size limit fails (EFBIG) instead of ending the
// process with SIGXFSZ, as one to a closed pipe does instead of SIGPIPE.
bool WriteLines(Stream stream, std::string_view cp932);

// Writes bytes to stream at once, exactly as they are: the platform's part
// of WriteLines and WriteBytes. Remembers for ReaderGone why it failed.
bool WriteRaw(Stream stream, std::string_view bytes);

// Writes bytes to stream exactly as they are, with no conversion and no
// line end added (a file's own bytes, for standard output), after the lines
// PrintLineBuffered left waiting on either stream. Returns false when they
// could not be written. The platform's part, as WriteLines.
bool WriteBytes(Stream stream, std::string_view bytes);

// Whether the last write to stream that failed did so because nobody reads
// it any more: a pipe whose reading end was closed (EPIPE; on Windows a pipe
// broken, being closed or no longer connected). A reader that stopped early (head) is no error
// of the writer's.
bool ReaderGone(Stream stream);

// Gives each of standard input, output and error that the program was
// started without (a closed descriptor) the null device, opened so that
// using it fails as using the closed one did: no file the program opens
// later can take its number and get the lines meant for it. Call it first in
// main. Nothing to do on Windows, whose handles are never reused so.
void KeepStandardStreams();

}  // namespace qz::encoding
