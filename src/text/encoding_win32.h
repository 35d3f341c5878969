// Texts and paths as Windows' wide-character (UTF-16) functions take them:
// code page 932 texts for the window controls that keep their text in
// UTF-16, paths (UTF-8, see platform.h) for every file function, and the
// texts of the profile functions as their ANSI forms hand them on. Windows
// build only; the conversions live with the others in encoding_win32.cpp.
#pragma once

#include <string>
#include <string_view>

namespace qz::encoding {

// Code page 932 bytes to UTF-16. A byte sequence that is not code page 932
// becomes U+FFFD; the rest of the text is still converted.
std::wstring Cp932ToWide(std::string_view cp932);

// UTF-16 to code page 932. A character that code page 932 cannot hold, and
// an unpaired surrogate, becomes '?'.
std::string WideToCp932(std::wstring_view wide);

// UTF-8 to UTF-16 and back, losing nothing: the form of a path (a name is
// opened by its real characters, never by a look-alike). A malformed
// sequence becomes U+FFFD, and an unpaired surrogate becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// A text of the profile functions (a section, a key, a value) to UTF-16 and
// back exactly as their ANSI forms convert it on the way to their wide
// forms: through the ANSI code page with the system's defaults, so every
// byte the ANSI functions kept is kept, and a character of a Unicode profile
// file without a form there becomes the system's best-fit look-alike or
// '?'. Values only: never a path.
std::wstring ProfileTextToWide(std::string_view text);
std::string WideToProfileText(std::wstring_view wide);

}  // namespace qz::encoding
