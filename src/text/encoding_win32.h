// Code page 932 texts as Windows' wide-character (UTF-16) functions take
// them, for the window controls that keep their text in UTF-16. Windows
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

}  // namespace qz::encoding
