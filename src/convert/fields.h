// The fields of a Qurno file's line: the line trimmed, split at a delimiter.
#pragma once

#include <string_view>

#include "common/error.h"

namespace qz::convert {

// line without the bytes <= 0x20 at either end (spaces, tabs and other
// control bytes; bytes of 0x80 and above are never removed).
std::string_view Trimmed(std::string_view line);

// Field number index of line: the Trimmed line, split at each delimiter
// byte. When fewer delimiters remain than asked for, the rest of the line
// stands for every further field (so a line without a delimiter gives the
// whole trimmed line for every index). Fields are not trimmed.
Text ExtractField(char delimiter, std::string_view line, int index);

// The same as a part of line, without a copy.
std::string_view FieldOf(char delimiter, std::string_view line, int index);

}  // namespace qz::convert
