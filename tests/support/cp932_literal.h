// Japanese test data written readably: J("キャラ") is the code page 932
// bytes of a UTF-8 literal. The conversion itself is tested with escapes.
#pragma once

#include <string>
#include <string_view>

#include "text/encoding.h"

namespace qz::test {

inline std::string J(std::string_view utf8) { return encoding::Utf8ToCp932(utf8); }

}  // namespace qz::test
