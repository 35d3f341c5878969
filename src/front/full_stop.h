// Presentation rules shared by every front-end.
#pragma once

#include "common/error.h"

namespace qz::front {

// The error box's full-stop rule: a message whose last character is a
// double-byte character or a byte above 0x2E gets "." appended; one ending
// in ".", ")" or any other byte up to 0x2E is unchanged; empty stays empty.
Text WithFullStop(const Text& message);

}  // namespace qz::front
